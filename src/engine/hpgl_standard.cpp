// The standard reading of HP-GL and HP-GL/2: drawings as plotters take them
// and as drawing programs, CAD systems and printer drivers write them
// (Inkscape, AutoCAD, xfig, Windows drivers). It turns the drawing into moves
// of the job: pen up travels at the safe height, pen down cuts at the depth
// the operator chose, arcs and circles stay arcs. It writes no device
// commands; the sink does. What it passes over goes to the report.
//
// Read it top to bottom in the order of the language:
//   1. Instructions and parameters: how a statement splits into them
//   2. Escape sequences: device control and PCL wrappers, skipped
//   3. Where a point lies: plotter units, P1/P2 (IP, IR), user units (SC),
//      the rotation (RO) and the window (IW)
//   4. The tool: pen up and pen down as moves of the job
//   5. Lines: PU, PD, PA, PR
//   6. Arcs, circles and curves: AA, AR, AT, RT, CI, BZ, BR
//   7. Polygons, rectangles and wedges: PM, EP, FP, EA, ER, RA, RR, EW, WG
//   8. Encoded polylines: PE
//   9. Labels, set-up and attributes: nothing to cut, counted in the report
//  10. The end of the data
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <numbers>
#include <vector>

#include "lexing.h"
#include "numbers.h"
#include "reading.h"

namespace kervia {
namespace {

// The tool's travel height, as the machine's own reading lifts it (mm).
constexpr double kSafeHeightMm = 5.0;
// Parameters beyond this magnitude are out of the language's range: the
// instruction that holds one is passed over.
constexpr double kParameterLimit = 1073741823.0;  // 2^30 - 1
// The page until PS gives one, in plotter units: the span of a classic pen
// plotter's P1 and P2, with P1 at the origin of the machine.
constexpr double kPageWidth = 10000.0;
constexpr double kPageHeight = 7200.0;
// Points closer than this (plotter units) are the same point.
constexpr double kSamePoint = 1e-6;
constexpr double kPi = std::numbers::pi;

constexpr char kEsc = 0x1b;
constexpr char kEtx = 0x03;

constexpr int Mnemonic(char a, char b) { return (a << 8) | b; }
constexpr int Mn(const char (&s)[3]) { return Mnemonic(s[0], s[1]); }

inline bool IsLetter(char c) { return static_cast<unsigned>((c | 0x20) - 'a') < 26u; }
inline char Upper(char c) { return static_cast<char>(c & ~0x20); }

// The two-letter names, for the report: "AA" .. "ZZ" without building text.
constexpr std::array<char, 26 * 26 * 2> MakeNames() {
    std::array<char, 26 * 26 * 2> n{};
    for (int i = 0; i < 26 * 26; ++i) {
        n[static_cast<std::size_t>(2 * i)] = static_cast<char>('A' + i / 26);
        n[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('A' + i % 26);
    }
    return n;
}
constexpr std::array<char, 26 * 26 * 2> kNames = MakeNames();

inline std::string_view NameOf(int code) {
    const int i = ((code >> 8) - 'A') * 26 + ((code & 0xff) - 'A');
    return {kNames.data() + 2 * i, 2};
}

struct Pt {
    double x = 0, y = 0;
};

inline bool Same(Pt a, Pt b) { return std::fabs(a.x - b.x) <= kSamePoint && std::fabs(a.y - b.y) <= kSamePoint; }

// ---------------------------------------------------------------------------
// 1. Instructions and parameters.
//
// An instruction is a two-letter mnemonic (either case) and its parameters,
// up to the next mnemonic, ';' or the end of the line. Numeric parameters are
// separated by commas, blanks or their own signs ("PA10-20" is 10, -20), may
// carry a decimal point, and have no exponent. A few instructions take text
// (LB, DT, SM, PE, quoted strings); they are read where they are met.

class Params {
public:
    Params(const char* p, const char* end) : p_(p), end_(end) {}

    // The next number of this instruction; false when the instruction's
    // parameters are over (a letter, an escape, a quote or the end).
    bool Next(double& v) {
        while (p_ < end_) {
            const char c = *p_;
            if (IsDigit(c) || c == '.' || c == '-' || c == '+') {
                const char* const start = p_;
                if (c == '-' || c == '+') ++p_;
                const char* const digits = p_;
                while (p_ < end_ && IsDigit(*p_)) ++p_;
                bool any = p_ > digits;
                if (p_ < end_ && *p_ == '.') {
                    ++p_;
                    const char* const fraction = p_;
                    while (p_ < end_ && IsDigit(*p_)) ++p_;
                    any = any || p_ > fraction;
                }
                if (!any) continue;  // a lone sign or point separates
                v = Atof(start, p_);
                return true;
            }
            if (IsLetter(c) || c == kEsc || c == '"') return false;
            ++p_;  // commas, blanks, control bytes
        }
        return false;
    }

    // Where the instruction ends: its unread parameters passed over.
    const char* Rest() {
        double v;
        while (Next(v)) {}
        return p_;
    }

    // Up to n numbers into v; returns how many there were (at most n).
    int Take(double* v, int n) {
        int k = 0;
        while (k < n && Next(v[k])) ++k;
        return k;
    }

private:
    const char* p_;
    const char* end_;
};

inline bool InRange(double v) { return std::fabs(v) <= kParameterLimit; }

// The whole part of a parameter that selects something (a mode, an angle).
// A value past any int, or not a number, selects nothing valid: it becomes the
// int nearest it (NaN 0) instead of an out-of-range conversion.
inline int Whole(double v) {
    if (!(v == v)) return 0;
    return static_cast<int>(std::clamp(v, double{INT_MIN}, double{INT_MAX}));
}

// ---------------------------------------------------------------------------
// The reading.

class StandardHpglReading final : public IReading {
public:
    explicit StandardHpglReading(const ReadingSetup& setup)
        : sink_(setup.sink), report_(setup.report), unitsPerMm_(setup.settings.plotResolution / 25.4),
          cutZ_(-(setup.depthMm > 0 ? setup.depthMm : 0.0)) {
        Initialize();
    }

    ReaderMode Mode() const override { return ReaderMode::Semicolons; }
    bool Read(std::string_view statement, std::int64_t line) override;
    bool Finish() override;
    const std::string& Error() const override { return error_; }

private:
    enum class Carry { None, Label, Quote, DeviceControl };
    enum class Scaling { Off, Anisotropic, Isotropic, PointFactor };
    enum class EdgeKind : unsigned char { Start, Line, Arc };

    // One edge of the polygon buffer, in plotter units.
    struct Edge {
        EdgeKind kind;
        bool down;
        Pt to;
        Pt centre;     // arcs
        double sweep;  // arcs: degrees, counter-clockwise positive
    };

    // 1.
    const char* Instruction(int code, const char* p, const char* end);
    const char* Continue(const char* p, const char* end);
    void Count(int code, ConversionReport::Severity s) { report_.Ignored(NameOf(code), line_, s); }
    void Count(std::string_view kind, ConversionReport::Severity s) { report_.Ignored(kind, line_, s); }
    // 2.
    const char* Escape(const char* p, const char* end);
    const char* SkipPcl(const char* p, const char* end);
    // 3.
    void Initialize();
    void Defaults();
    void RecomputeScaling();
    void DefaultP1P2();
    Pt Logical(double ux, double uy) const { return {ax_ * ux + bx_, ay_ * uy + by_}; }
    Pt ToPhysical(Pt l) const;
    Pt FromPhysical(Pt p) const;
    Pt RotateVector(Pt v) const;
    Pt UserToPlotter(double ux, double uy) const { return ToPhysical(Logical(ux, uy)); }
    Pt UserDelta(double dx, double dy) const { return RotateVector({ax_ * dx, ay_ * dy}); }
    Pt PlotterToUser(Pt p) const;
    bool Similar() const { return std::fabs(std::fabs(ax_) - std::fabs(ay_)) <= 1e-12 * std::fabs(ax_); }
    bool Mirrored() const { return (ax_ < 0) != (ay_ < 0); }
    const char* InputP1P2(const char* p, const char* end);
    const char* InputRelative(const char* p, const char* end);
    const char* Scale(const char* p, const char* end);
    const char* InputWindow(const char* p, const char* end);
    const char* Rotate(const char* p, const char* end);
    const char* PlotSize(const char* p, const char* end);
    // 4.
    void Emit(Motion motion, Pt to, double z, Pt centre = {});
    void Lift();
    void DownAt(Pt a);
    void CutLine(Pt a, Pt b);
    void CutArc(Pt start, Pt centre, double sweep);
    void CutChords(Pt start, Pt centre, double sweep);
    bool Clip(Pt& a, Pt& b) const;
    bool ArcInsideWindow(Pt centre, double radius) const;
    void LineTo(Pt b, bool down);
    void ArcTo(Pt centre, double sweep, bool down);
    // 5.
    const char* Plot(int code, const char* p, const char* end);
    // 6.
    const char* ArcCentre(bool relative, const char* p, const char* end);
    const char* ArcThreePoint(bool relative, const char* p, const char* end);
    const char* Circle(const char* p, const char* end);
    const char* Bezier(bool relative, const char* p, const char* end);
    double ChordAngle(double value, double radius) const;
    void UserArc(Pt centreUser, double sweep, bool down, double chordValue, bool hasChord);
    // 7.
    const char* PolygonMode(const char* p, const char* end);
    void ClosePolygon();
    void EdgePolygon();
    const char* Rectangle(int code, const char* p, const char* end);
    const char* Wedge(int code, const char* p, const char* end);
    // 8.
    const char* Encoded(const char* p, const char* end);
    // 9.
    const char* Label(const char* p, const char* end);
    const char* LabelTerminator(const char* p, const char* end);
    const char* Symbol(const char* p, const char* end);
    const char* Quote(const char* p, const char* end);

    IMoveSink& sink_;
    ConversionReport& report_;
    const double unitsPerMm_;
    const double cutZ_;
    std::int64_t line_ = 0;
    std::string error_;

    // Statements and the text that runs across them.
    Carry carry_ = Carry::None;
    bool pcl_ = false;       // inside a PCL or PJL part of the file
    int lastPlot_ = 0;       // PA, PD, PR or PU whose numbers may go on in the next statement
    bool halfPair_ = false;  // its x is read, the y is still to come
    double halfX_ = 0;
    char labelTerminator_ = kEtx;

    // The pen, in plotter units where the machine's origin is 0, 0.
    Pt pen_;
    bool penDown_ = false;
    bool relative_ = false;
    bool noPen_ = false;           // SP0: pen-down moves draw nothing
    bool chordDeviation_ = false;  // CT1: chord parameters are distances

    // Scaling: the page (PS), P1 and P2 in the rotated frame, user units on
    // top of them.
    double pageW_ = kPageWidth, pageH_ = kPageHeight;
    Pt p1_, p2_;
    bool p1p2Set_ = false;
    int rotation_ = 0;
    Scaling scaling_ = Scaling::Off;
    double sc_[4] = {0, 0, 0, 0};
    double scLeft_ = 50, scBottom_ = 50;
    double ax_ = 1, bx_ = 0, ay_ = 1, by_ = 0;
    // The window, in plotter units of the machine's frame.
    bool window_ = false;
    Pt windowMin_, windowMax_;

    // Polygon mode.
    bool polygonMode_ = false;
    bool newSubpolygon_ = false;
    bool polygonOutlined_ = false;
    std::vector<Edge> polygon_;

    // The tool: where the moves so far leave it.
    Pt tool_;
    double toolZ_ = 0;
    bool toolDown_ = false;
    bool cutAny_ = false;
};

// ---------------------------------------------------------------------------
// 1. Instructions and parameters (continued): the statement loop.

bool StandardHpglReading::Read(std::string_view statement, std::int64_t line) {
    line_ = line;
    const char* p = statement.data();
    const char* const end = p + statement.size();
    p = Continue(p, end);
    while (p < end) {
        const char c = *p;
        if (c == kEsc) {
            p = Escape(p + 1, end);
        } else if (pcl_) {
            p = SkipPcl(p, end);
        } else if (IsLetter(c)) {
            if (p + 1 < end && IsLetter(p[1])) {
                if (halfPair_) Count("odd coordinate", ConversionReport::Severity::Warning);
                lastPlot_ = 0;
                halfPair_ = false;
                p = Instruction(Mnemonic(Upper(c), Upper(p[1])), p + 2, end);
            } else {
                // A letter alone is no instruction; its parameters go with it.
                Count("stray letter", ConversionReport::Severity::Warning);
                p = Params(p + 1, end).Rest();
            }
        } else if (c == '"') {
            p = Quote(p + 1, end);
        } else if (lastPlot_ != 0 && (IsDigit(c) || c == '.' || c == '-' || c == '+')) {
            // Numbers after a line end go on with the plot instruction before
            // them, as a plotter takes a coordinate list broken over lines.
            p = Plot(lastPlot_, p, end);
        } else if (IsDigit(c) || c == '.' || c == '-' || c == '+') {
            Count("orphan numbers", ConversionReport::Severity::Warning);
            p = Params(p, end).Rest();
        } else {
            ++p;  // separators and control bytes between instructions
        }
    }
    return error_.empty();
}

const char* StandardHpglReading::Continue(const char* p, const char* end) {
    switch (carry_) {
        case Carry::None: return p;
        case Carry::Label: return Label(p, end);
        case Carry::Quote: return Quote(p, end);
        case Carry::DeviceControl: {
            // Parameters of a device-control escape: digits and ';' up to ':'.
            while (p < end && (IsDigit(*p) || *p == ' ')) ++p;
            if (p < end) {
                carry_ = Carry::None;
                if (*p == ':') ++p;
            }
            return p;
        }
    }
    return p;
}

const char* StandardHpglReading::Instruction(int code, const char* p, const char* end) {
    using S = ConversionReport::Severity;
    switch (code) {
        // 3. Where a point lies.
        case Mn("IP"): return InputP1P2(p, end);
        case Mn("IR"): return InputRelative(p, end);
        case Mn("SC"): return Scale(p, end);
        case Mn("IW"): return InputWindow(p, end);
        case Mn("RO"): return Rotate(p, end);
        case Mn("PS"): return PlotSize(p, end);
        // 5. Lines.
        case Mn("PA"):
        case Mn("PR"):
        case Mn("PU"):
        case Mn("PD"): return Plot(code, p, end);
        // 6. Arcs, circles and curves.
        case Mn("AA"): return ArcCentre(false, p, end);
        case Mn("AR"): return ArcCentre(true, p, end);
        case Mn("AT"): return ArcThreePoint(false, p, end);
        case Mn("RT"): return ArcThreePoint(true, p, end);
        case Mn("CI"): return Circle(p, end);
        case Mn("BZ"):
        case Mn("BR"): return Bezier(code == Mn("BR"), p, end);
        case Mn("CT"): {
            double v = 0;
            chordDeviation_ = Params(p, end).Next(v) && v == 1;
            return Params(p, end).Rest();
        }
        // 7. Polygons, rectangles, wedges.
        case Mn("PM"): return PolygonMode(p, end);
        case Mn("EP"):
            if (!polygonMode_) EdgePolygon();
            return Params(p, end).Rest();
        case Mn("FP"):
            // A carving tool cuts the outline of an area, not its inside.
            if (!polygonMode_) {
                Count("fill (outline cut)", S::Warning);
                EdgePolygon();
            }
            return Params(p, end).Rest();
        case Mn("EA"):
        case Mn("ER"):
        case Mn("RA"):
        case Mn("RR"): return Rectangle(code, p, end);
        case Mn("EW"):
        case Mn("WG"): return Wedge(code, p, end);
        // 8. Encoded polylines.
        case Mn("PE"): return Encoded(p, end);
        // 9. Labels and text.
        case Mn("LB"): Count(code, S::Warning); return Label(p, end);
        case Mn("BL"):  // a label kept for later: text to the terminator
        case Mn("WD"):  // text for the plotter's display
            Count(code, S::Harmless);
            return Label(p, end);
        case Mn("DT"): Count(code, S::Harmless); return LabelTerminator(p, end);
        case Mn("SM"): return Symbol(p, end);
        case Mn("PB"):  // prints the kept label
        case Mn("UC"):  // a character drawn from strokes
        case Mn("XT"):  // tick marks
        case Mn("YT"):
        case Mn("FR"):  // frame advance
            Count(code, S::Warning);
            return Params(p, end).Rest();
        // Set-up, pens and lines, label and fill attributes, the plotter's
        // own business: nothing on this machine.
        case Mn("IN"):
            Count(code, S::Harmless);
            Initialize();
            return Params(p, end).Rest();
        case Mn("DF"):
            Count(code, S::Harmless);
            Defaults();
            return Params(p, end).Rest();
        case Mn("SP"): {
            Count(code, S::Harmless);
            double v = 0;
            noPen_ = !Params(p, end).Next(v) || v < 1;
            if (noPen_ && !polygonMode_) Lift();
            return Params(p, end).Rest();
        }
        case Mn("AC"):
        case Mn("AD"):
        case Mn("AF"):
        case Mn("AH"):
        case Mn("AP"):
        case Mn("AS"):
        case Mn("BF"):
        case Mn("BP"):
        case Mn("CA"):
        case Mn("CC"):
        case Mn("CF"):
        case Mn("CM"):
        case Mn("CO"):
        case Mn("CP"):
        case Mn("CR"):
        case Mn("CS"):
        case Mn("CV"):
        case Mn("DC"):
        case Mn("DI"):
        case Mn("DL"):
        case Mn("DP"):
        case Mn("DR"):
        case Mn("DS"):
        case Mn("DV"):
        case Mn("EC"):
        case Mn("ES"):
        case Mn("FI"):
        case Mn("FN"):
        case Mn("FS"):
        case Mn("FT"):
        case Mn("GC"):
        case Mn("GM"):
        case Mn("GP"):
        case Mn("IM"):
        case Mn("IV"):
        case Mn("KY"):
        case Mn("LA"):
        case Mn("LM"):
        case Mn("LO"):
        case Mn("LT"):
        case Mn("MC"):
        case Mn("MG"):
        case Mn("NP"):
        case Mn("NR"):
        case Mn("OA"):
        case Mn("OC"):
        case Mn("OD"):
        case Mn("OE"):
        case Mn("OF"):
        case Mn("OG"):
        case Mn("OH"):
        case Mn("OI"):
        case Mn("OK"):
        case Mn("OL"):
        case Mn("OO"):
        case Mn("OP"):
        case Mn("OS"):
        case Mn("OT"):
        case Mn("OW"):
        case Mn("PC"):
        case Mn("PG"):
        case Mn("PP"):
        case Mn("PT"):
        case Mn("PW"):
        case Mn("QL"):
        case Mn("RF"):
        case Mn("RP"):
        case Mn("SA"):
        case Mn("SB"):
        case Mn("SD"):
        case Mn("SG"):
        case Mn("SI"):
        case Mn("SL"):
        case Mn("SR"):
        case Mn("SS"):
        case Mn("ST"):
        case Mn("SV"):
        case Mn("TD"):
        case Mn("TL"):
        case Mn("TR"):
        case Mn("UL"):
        case Mn("VS"):
        case Mn("WU"): Count(code, S::Harmless); return Params(p, end).Rest();
        default: Count(code, S::Warning); return Params(p, end).Rest();
    }
}

// ---------------------------------------------------------------------------
// 2. Escape sequences.
//
// Device control (ESC . letter, parameters up to ':') talks to the plotter's
// interface; PCL escapes (ESC E, ESC & l 1 O, ESC % 1 B, ...) and PJL lines
// wrap HP-GL/2 in a printer job. None of them draws. ESC % n B enters HP-GL/2;
// the universal exit (ESC % -12345 X) and ESC % n A leave it for PCL, whose
// text is passed over until HP-GL/2 is entered again.

const char* StandardHpglReading::Escape(const char* p, const char* end) {
    if (p >= end) return p;
    const char c = *p++;
    if (c == '.') {
        if (p >= end) return p;
        const char command = Upper(*p++);
        // These take parameters up to a ':'.
        switch (command) {
            case '@':
            case 'H':
            case 'I':
            case 'M':
            case 'N':
            case 'P':
            case 'S':
            case 'T': carry_ = Carry::DeviceControl; return Continue(p, end);
            default: return p;
        }
    }
    if (c == 'E') return p;  // printer reset
    if (c >= 0x21 && c <= 0x2f) {
        // ESC, a parameterized character, maybe a group character, then
        // value fields each ended by a parameter character: lower case goes
        // on, upper case ends the escape.
        const char group = p < end && *p >= 0x60 && *p <= 0x7e ? *p++ : 0;
        for (;;) {
            const char* const value = p;
            if (p < end && (*p == '+' || *p == '-')) ++p;
            while (p < end && (IsDigit(*p) || *p == '.')) ++p;
            if (p >= end) return p;
            const char parameter = *p++;
            if (c == '%' && group == 0) {
                const double v = Atof(value, p - 1);
                if (parameter == 'X' || parameter == 'A') pcl_ = true;  // exit, or PCL mode
                if (parameter == 'B' && v >= -1) pcl_ = false;          // HP-GL/2 mode
            }
            if (!(parameter >= 0x60 && parameter <= 0x7e)) return p;
        }
    }
    return p;  // any other escape: the escape and its character
}

const char* StandardHpglReading::SkipPcl(const char* p, const char* end) {
    // PCL text and PJL lines, up to the next escape. A PJL line that enters
    // HP-GL/2 switches back.
    const char* const start = p;
    while (p < end && *p != kEsc) ++p;
    const std::string_view text(start, static_cast<std::size_t>(p - start));
    if (text.size() >= 4 && text.substr(0, 4) == "@PJL") {
        for (std::size_t i = 0; i + 4 <= text.size(); ++i)
            if (Upper(text[i]) == 'H' && Upper(text[i + 1]) == 'P' && Upper(text[i + 2]) == 'G' &&
                Upper(text[i + 3]) == 'L') {
                pcl_ = false;
                break;
            }
    }
    return p;
}

// ---------------------------------------------------------------------------
// 3. Where a point lies.
//
// Plotter units are 1/resolution inch (the settings' plotter resolution, 1016
// per inch by default, 40 per mm). PS sets the page. P1 and P2 (IP, IR) are
// two points in plotter units, at the page's corners until set; SC puts user units on them: anisotropic (type 0, each
// axis spans P1-P2), isotropic (type 1, equal units, the spare room split by the left and bottom percentages) or by
// point factor (type 2, P1 is the user origin, a factor of plotter units per user unit). RO turns the plotter's frame
// by 90, 180 or 270 degrees within the page; IW keeps drawing inside a window. Everything below works in plotter units
// of the machine's frame.

void StandardHpglReading::Initialize() {
    // IN: everything DF resets, plus the pen up, the frame unturned and the
    // scaling points at their start.
    Defaults();
    if (toolDown_) Lift();
    penDown_ = false;
    noPen_ = false;
    rotation_ = 0;
    p1p2Set_ = false;
    DefaultP1P2();
}

void StandardHpglReading::Defaults() {
    relative_ = false;
    scaling_ = Scaling::Off;
    window_ = false;
    polygonMode_ = false;
    polygon_.clear();
    polygonOutlined_ = false;
    chordDeviation_ = false;
    labelTerminator_ = kEtx;
    RecomputeScaling();
}

void StandardHpglReading::RecomputeScaling() {
    ax_ = ay_ = 1;
    bx_ = by_ = 0;
    const double spanX = p2_.x - p1_.x, spanY = p2_.y - p1_.y;
    switch (scaling_) {
        case Scaling::Off: return;
        case Scaling::Anisotropic:
        case Scaling::Isotropic: {
            const double ux = sc_[1] - sc_[0], uy = sc_[3] - sc_[2];
            ax_ = spanX / ux;
            ay_ = spanY / uy;
            bx_ = p1_.x - ax_ * sc_[0];
            by_ = p1_.y - ay_ * sc_[2];
            if (scaling_ == Scaling::Isotropic) {
                const double s = std::fmin(std::fabs(ax_), std::fabs(ay_));
                ax_ = std::copysign(s, ax_);
                ay_ = std::copysign(s, ay_);
                // The room left over on the longer axis, split as asked.
                bx_ = p1_.x - ax_ * sc_[0] + (spanX - ax_ * ux) * scLeft_ / 100.0;
                by_ = p1_.y - ay_ * sc_[2] + (spanY - ay_ * uy) * scBottom_ / 100.0;
            }
            break;
        }
        case Scaling::PointFactor:
            ax_ = sc_[1];
            ay_ = sc_[3];
            bx_ = p1_.x - ax_ * sc_[0];
            by_ = p1_.y - ay_ * sc_[2];
            break;
    }
    // Degenerate P1-P2 spans leave no usable scale: scaling off.
    if (!(std::isfinite(ax_) && std::isfinite(ay_) && std::isfinite(bx_) && std::isfinite(by_)) || ax_ == 0 ||
        ay_ == 0) {
        ax_ = ay_ = 1;
        bx_ = by_ = 0;
    }
}

void StandardHpglReading::DefaultP1P2() {
    // The corners of the page, turned with the frame.
    p1_ = {0, 0};
    p2_ = rotation_ % 180 == 0 ? Pt{pageW_, pageH_} : Pt{pageH_, pageW_};
    RecomputeScaling();
}

Pt StandardHpglReading::ToPhysical(Pt l) const {
    switch (rotation_) {
        case 90: return {pageW_ - l.y, l.x};
        case 180: return {pageW_ - l.x, pageH_ - l.y};
        case 270: return {l.y, pageH_ - l.x};
        default: return l;
    }
}

Pt StandardHpglReading::FromPhysical(Pt p) const {
    switch (rotation_) {
        case 90: return {p.y, pageW_ - p.x};
        case 180: return {pageW_ - p.x, pageH_ - p.y};
        case 270: return {pageH_ - p.y, p.x};
        default: return p;
    }
}

Pt StandardHpglReading::RotateVector(Pt v) const {
    switch (rotation_) {
        case 90: return {-v.y, v.x};
        case 180: return {-v.x, -v.y};
        case 270: return {v.y, -v.x};
        default: return v;
    }
}

Pt StandardHpglReading::PlotterToUser(Pt p) const {
    const Pt l = FromPhysical(p);
    return {(l.x - bx_) / ax_, (l.y - by_) / ay_};
}

const char* StandardHpglReading::InputP1P2(const char* p, const char* end) {
    Params prm(p, end);
    double v[4];
    const int n = prm.Take(v, 4);
    if (n == 0) {
        p1p2Set_ = false;
        DefaultP1P2();
        return prm.Rest();
    } else if (n == 2 || n == 4) {
        for (int i = 0; i < n; ++i)
            if (!InRange(v[i])) {
                Count("IP out of range", ConversionReport::Severity::Warning);
                return prm.Rest();
            }
        // P2 keeps its distance from P1 when only P1 is given.
        const Pt d{p2_.x - p1_.x, p2_.y - p1_.y};
        p1_ = {v[0], v[1]};
        p2_ = n == 4 ? Pt{v[2], v[3]} : Pt{v[0] + d.x, v[1] + d.y};
        p1p2Set_ = true;
    } else {
        Count("IP odd parameters", ConversionReport::Severity::Warning);
        return prm.Rest();
    }
    RecomputeScaling();
    return prm.Rest();
}

const char* StandardHpglReading::InputRelative(const char* p, const char* end) {
    // IR: P1 and P2 as percentages of the page.
    Params prm(p, end);
    double v[4];
    const int n = prm.Take(v, 4);
    const double w = rotation_ % 180 == 0 ? pageW_ : pageH_;
    const double h = rotation_ % 180 == 0 ? pageH_ : pageW_;
    if (n == 0) return InputP1P2(p, p);
    if (n != 2 && n != 4) {
        Count("IR odd parameters", ConversionReport::Severity::Warning);
        return prm.Rest();
    }
    for (int i = 0; i < n; ++i) v[i] = std::fmin(std::fmax(v[i], 0.0), 100.0) / 100.0;
    const Pt d{p2_.x - p1_.x, p2_.y - p1_.y};
    p1_ = {v[0] * w, v[1] * h};
    p2_ = n == 4 ? Pt{v[2] * w, v[3] * h} : Pt{p1_.x + d.x, p1_.y + d.y};
    p1p2Set_ = true;
    RecomputeScaling();
    return prm.Rest();
}

const char* StandardHpglReading::Scale(const char* p, const char* end) {
    Params prm(p, end);
    double v[7];
    const int n = prm.Take(v, 7);
    if (n == 0) {
        scaling_ = Scaling::Off;
        RecomputeScaling();
        return prm.Rest();
    }
    for (int i = 0; i < n; ++i)
        if (!InRange(v[i])) {
            Count("SC out of range", ConversionReport::Severity::Warning);
            return prm.Rest();
        }
    const int type = n >= 5 ? Whole(v[4]) : 0;
    const bool ok =
        n >= 4 && (type == 2 ? v[1] != 0 && v[3] != 0 : v[0] != v[1] && v[2] != v[3]) && type >= 0 && type <= 2;
    if (!ok) {
        Count("SC unusable", ConversionReport::Severity::Warning);
        return prm.Rest();
    }
    for (int i = 0; i < 4; ++i) sc_[i] = v[i];
    scaling_ = type == 0 ? Scaling::Anisotropic : type == 1 ? Scaling::Isotropic : Scaling::PointFactor;
    scLeft_ = type == 1 && n >= 6 ? std::fmin(std::fmax(v[5], 0.0), 100.0) : 50.0;
    scBottom_ = type == 1 && n >= 7 ? std::fmin(std::fmax(v[6], 0.0), 100.0) : 50.0;
    RecomputeScaling();
    return prm.Rest();
}

const char* StandardHpglReading::InputWindow(const char* p, const char* end) {
    Params prm(p, end);
    double v[4];
    const int n = prm.Take(v, 4);
    if (n == 0) {
        window_ = false;
        return prm.Rest();
    }
    if (n != 4 || !InRange(v[0]) || !InRange(v[1]) || !InRange(v[2]) || !InRange(v[3])) {
        Count("IW unusable", ConversionReport::Severity::Warning);
        return prm.Rest();
    }
    // Given in the current units; fixed in plotter units from here on.
    const Pt a = UserToPlotter(v[0], v[1]), b = UserToPlotter(v[2], v[3]);
    windowMin_ = {std::fmin(a.x, b.x), std::fmin(a.y, b.y)};
    windowMax_ = {std::fmax(a.x, b.x), std::fmax(a.y, b.y)};
    window_ = true;
    return prm.Rest();
}

const char* StandardHpglReading::PlotSize(const char* p, const char* end) {
    // PS length, width: the page; P1 and P2 go to its corners.
    Params prm(p, end);
    double v[2];
    const int n = prm.Take(v, 2);
    if (n == 0 || v[0] <= 0 || !InRange(v[0]) || (n == 2 && (v[1] <= 0 || !InRange(v[1])))) {
        Count("PS unusable", ConversionReport::Severity::Warning);
        return prm.Rest();
    }
    pageW_ = v[0];
    if (n == 2) pageH_ = v[1];
    p1p2Set_ = false;
    DefaultP1P2();
    return prm.Rest();
}

const char* StandardHpglReading::Rotate(const char* p, const char* end) {
    Params prm(p, end);
    double v = 0;
    prm.Next(v);
    const int angle = Whole(v);
    if (angle != 0 && angle != 90 && angle != 180 && angle != 270) {
        Count("RO angle", ConversionReport::Severity::Warning);
        return prm.Rest();
    }
    // P1 and P2 stay where they are on the page when they were set, and go
    // to the turned page's corners when they were not.
    const Pt a = ToPhysical(p1_), b = ToPhysical(p2_);
    rotation_ = angle;
    if (p1p2Set_) {
        p1_ = FromPhysical(a);
        p2_ = FromPhysical(b);
        RecomputeScaling();
    } else {
        DefaultP1P2();
    }
    return prm.Rest();
}

// ---------------------------------------------------------------------------
// 4. The tool.
//
// Pen up: the tool travels at the safe height; the first travel after a cut
// lifts it straight up first (the writer moves Z before X and Y). Pen down:
// the tool goes straight down to the cut depth where it is, then cuts. A
// travel is only made when a cut needs the tool elsewhere, so pen-up moves in
// a row cost one travel. Drawing outside the window is travel.

void StandardHpglReading::Emit(Motion motion, Pt to, double z, Pt centre) {
    Move m;
    m.motion = motion;
    m.x = to.x / unitsPerMm_;
    m.y = to.y / unitsPerMm_;
    m.z = z;
    if (motion == Motion::ArcCw || motion == Motion::ArcCcw) {
        m.i = (centre.x - tool_.x) / unitsPerMm_;
        m.j = (centre.y - tool_.y) / unitsPerMm_;
    }
    m.line = line_;
    cutAny_ = cutAny_ || motion != Motion::Rapid;
    sink_.OnMove(m);
    tool_ = to;
    toolZ_ = z;
}

void StandardHpglReading::Lift() {
    if (toolDown_ && toolZ_ != kSafeHeightMm) Emit(Motion::Rapid, tool_, kSafeHeightMm);
    toolDown_ = false;
}

void StandardHpglReading::DownAt(Pt a) {
    if (toolDown_ && Same(tool_, a)) return;
    if (toolDown_) Lift();
    if (!Same(tool_, a)) Emit(Motion::Rapid, a, kSafeHeightMm);
    if (toolZ_ != cutZ_) Emit(Motion::Feed, tool_, cutZ_);
    toolDown_ = true;
}

bool StandardHpglReading::Clip(Pt& a, Pt& b) const {
    // Liang-Barsky against the window.
    if (!window_) return true;
    double t0 = 0, t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double pv[4] = {-dx, dx, -dy, dy};
    const double qv[4] = {a.x - windowMin_.x, windowMax_.x - a.x, a.y - windowMin_.y, windowMax_.y - a.y};
    for (int i = 0; i < 4; ++i) {
        if (pv[i] == 0) {
            if (qv[i] < 0) return false;
            continue;
        }
        const double t = qv[i] / pv[i];
        if (pv[i] < 0) {
            if (t > t1) return false;
            if (t > t0) t0 = t;
        } else {
            if (t < t0) return false;
            if (t < t1) t1 = t;
        }
    }
    const Pt a0 = a;
    if (t0 > 0) a = {a0.x + t0 * dx, a0.y + t0 * dy};
    if (t1 < 1) b = {a0.x + t1 * dx, a0.y + t1 * dy};
    return true;
}

void StandardHpglReading::CutLine(Pt a, Pt b) {
    if (!Clip(a, b)) return;
    DownAt(a);
    if (!Same(a, b)) Emit(Motion::Feed, b, cutZ_);
}

bool StandardHpglReading::ArcInsideWindow(Pt c, double r) const {
    return !window_ ||
           (c.x - r >= windowMin_.x && c.x + r <= windowMax_.x && c.y - r >= windowMin_.y && c.y + r <= windowMax_.y);
}

void StandardHpglReading::CutArc(Pt start, Pt centre, double sweep) {
    // A true arc of the job, in pieces of at most half a turn so that no
    // piece ends where it starts.
    const double r = std::hypot(start.x - centre.x, start.y - centre.y);
    if (r <= kSamePoint || sweep == 0) {
        CutLine(start, start);
        return;
    }
    if (!ArcInsideWindow(centre, r)) {
        CutChords(start, centre, sweep);
        return;
    }
    DownAt(start);
    const int pieces = static_cast<int>(std::ceil(std::fabs(sweep) / 180.0 - 1e-9));
    const double a0 = std::atan2(start.y - centre.y, start.x - centre.x);
    for (int k = 1; k <= pieces; ++k) {
        const double a = a0 + sweep * kPi / 180.0 * k / pieces;
        const Pt to{centre.x + r * std::cos(a), centre.y + r * std::sin(a)};
        // A piece too short to leave its start would read as a whole circle.
        if (Same(tool_, to)) continue;
        Emit(sweep > 0 ? Motion::ArcCcw : Motion::ArcCw, to, cutZ_, centre);
    }
}

void StandardHpglReading::CutChords(Pt start, Pt centre, double sweep) {
    // An arc crossing the window's edge: short chords, each clipped.
    const double r = std::hypot(start.x - centre.x, start.y - centre.y);
    const double a0 = std::atan2(start.y - centre.y, start.x - centre.x);
    const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / 2.0)));
    Pt prev = start;
    for (int k = 1; k <= n; ++k) {
        const double a = a0 + sweep * kPi / 180.0 * k / n;
        const Pt to{centre.x + r * std::cos(a), centre.y + r * std::sin(a)};
        CutLine(prev, to);
        prev = to;
    }
}

// The pen moves to b, drawing when `down`; in polygon mode the move goes to
// the buffer instead.
void StandardHpglReading::LineTo(Pt b, bool down) {
    if (polygonMode_) {
        polygon_.push_back({newSubpolygon_ ? EdgeKind::Start : EdgeKind::Line, down && !newSubpolygon_, b, {}, 0});
        newSubpolygon_ = false;
    } else if (down && !noPen_) {
        CutLine(pen_, b);
    }
    pen_ = b;
}

// The pen turns `sweep` degrees (counter-clockwise positive) about the centre.
void StandardHpglReading::ArcTo(Pt centre, double sweep, bool down) {
    const double a = sweep * kPi / 180.0;
    const double dx = pen_.x - centre.x, dy = pen_.y - centre.y;
    const Pt to{centre.x + dx * std::cos(a) - dy * std::sin(a), centre.y + dx * std::sin(a) + dy * std::cos(a)};
    if (polygonMode_) {
        if (newSubpolygon_) {
            polygon_.push_back({EdgeKind::Start, false, pen_, {}, 0});
            newSubpolygon_ = false;
        }
        polygon_.push_back({EdgeKind::Arc, down, to, centre, sweep});
    } else if (down && !noPen_) {
        CutArc(pen_, centre, sweep);
    }
    pen_ = to;
}

// ---------------------------------------------------------------------------
// 5. Lines.
//
// PU and PD lift and lower the pen and move through any number of points;
// PA and PR make the points absolute or relative (and keep the pen as it is).
// The points are in the current units. PD alone lowers the pen where it is:
// a dot. An odd number left over is passed over.

const char* StandardHpglReading::Plot(int code, const char* p, const char* end) {
    const bool continuing = lastPlot_ == code;
    if (!continuing) {
        if (code == Mn("PA")) relative_ = false;
        if (code == Mn("PR")) relative_ = true;
        if (code == Mn("PU") && penDown_) {
            penDown_ = false;
            if (!polygonMode_) Lift();
        }
        if (code == Mn("PD")) penDown_ = true;
    }
    Params prm(p, end);
    double v;
    int points = 0;
    bool outOfRange = false;
    while (prm.Next(v)) {
        if (!halfPair_) {
            halfX_ = v;
            halfPair_ = true;
            continue;
        }
        halfPair_ = false;
        ++points;
        if (!InRange(halfX_) || !InRange(v)) {
            outOfRange = true;
            continue;
        }
        if (relative_) {
            const Pt d = UserDelta(halfX_, v);
            LineTo({pen_.x + d.x, pen_.y + d.y}, penDown_);
        } else {
            LineTo(UserToPlotter(halfX_, v), penDown_);
        }
    }
    if (outOfRange) Count("coordinate out of range", ConversionReport::Severity::Warning);
    if (code == Mn("PD") && points == 0 && !continuing && !polygonMode_ && !noPen_ && !halfPair_) {
        Pt a = pen_, b = pen_;
        if (Clip(a, b)) DownAt(pen_);
    }
    const char* const stop = prm.Rest();
    // The list may go on after a line end; anything else ends it.
    if (stop == end) {
        lastPlot_ = code;
    } else {
        if (halfPair_) Count("odd coordinate", ConversionReport::Severity::Warning);
        lastPlot_ = 0;
        halfPair_ = false;
    }
    return stop;
}

// ---------------------------------------------------------------------------
// 6. Arcs, circles and curves.
//
// AA x, y, angle: about the centre x, y from where the pen is, through the
// angle (degrees, counter-clockwise positive); AR gives the centre relative
// to the pen. AT and RT pass through an intermediate point to an end point.
// CI r: a whole circle about the pen, which stays at the centre with its
// state unchanged (the tool leaves the circle up). The pen state decides
// whether an arc draws. With equal units on both axes an arc is an arc of
// the job (mirrored scaling turns it the other way); with unequal units it is
// an ellipse, cut as chords within 0.01 mm of it (or finer, when the chord
// angle asks for it; CT1: chord height).

double StandardHpglReading::ChordAngle(double value, double radius) const {
    double angle;
    if (chordDeviation_ && radius > 0) {
        const double d = std::fmin(std::fabs(value), 2 * radius);
        angle = 2 * std::acos(1 - d / radius) * 180.0 / kPi;
    } else {
        angle = std::fabs(value);
    }
    return std::fmin(std::fmax(angle, 0.5), 180.0);
}

void StandardHpglReading::UserArc(Pt centreUser, double sweep, bool down, double chordValue, bool hasChord) {
    if (Similar()) {
        const Pt centre = UserToPlotter(centreUser.x, centreUser.y);
        ArcTo(centre, Mirrored() ? -sweep : sweep, down);
        return;
    }
    // An ellipse in plotter units: points on the circle in user units.
    const Pt s = PlotterToUser(pen_);
    const double r = std::hypot(s.x - centreUser.x, s.y - centreUser.y);
    // The file's chord angle, or finer: chords within 0.01 mm of the ellipse.
    const double longest = r * std::fmax(std::fabs(ax_), std::fabs(ay_));
    const double tolerance = 0.01 * unitsPerMm_;
    const double fine = longest <= tolerance ? 180.0 : 2 * std::acos(1 - tolerance / longest) * 180.0 / kPi;
    const double step = std::fmax(std::fmin(ChordAngle(hasChord ? chordValue : 180.0, r), fine), 0.05);
    const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / step - 1e-9)));
    const double a0 = std::atan2(s.y - centreUser.y, s.x - centreUser.x);
    for (int k = 1; k <= n; ++k) {
        const double a = a0 + sweep * kPi / 180.0 * k / n;
        LineTo(UserToPlotter(centreUser.x + r * std::cos(a), centreUser.y + r * std::sin(a)), down);
    }
}

const char* StandardHpglReading::ArcCentre(bool relative, const char* p, const char* end) {
    Params prm(p, end);
    double v[4];
    const int n = prm.Take(v, 4);
    if (n < 3 || !InRange(v[0]) || !InRange(v[1]) || !InRange(v[2])) {
        Count(relative ? "AR unusable" : "AA unusable", ConversionReport::Severity::Warning);
        return prm.Rest();
    }
    const Pt u = PlotterToUser(pen_);
    const Pt centre = relative ? Pt{u.x + v[0], u.y + v[1]} : Pt{v[0], v[1]};
    const double sweep = std::fmin(std::fmax(v[2], -360.0), 360.0);
    UserArc(centre, sweep, penDown_, v[3], n >= 4);
    return prm.Rest();
}

const char* StandardHpglReading::ArcThreePoint(bool relative, const char* p, const char* end) {
    Params prm(p, end);
    double v[5];
    const int n = prm.Take(v, 5);
    if (n < 4 || !InRange(v[0]) || !InRange(v[1]) || !InRange(v[2]) || !InRange(v[3])) {
        Count(relative ? "RT unusable" : "AT unusable", ConversionReport::Severity::Warning);
        return prm.Rest();
    }
    // Three points in user units: the circle through them.
    const Pt s = PlotterToUser(pen_);
    const Pt m = relative ? Pt{s.x + v[0], s.y + v[1]} : Pt{v[0], v[1]};
    const Pt e = relative ? Pt{s.x + v[2], s.y + v[3]} : Pt{v[2], v[3]};
    const double d = 2 * ((m.x - s.x) * (e.y - s.y) - (m.y - s.y) * (e.x - s.x));
    const double span = std::hypot(e.x - s.x, e.y - s.y) + std::hypot(m.x - s.x, m.y - s.y);
    if (std::fabs(d) <= 1e-12 * span * span || !std::isfinite(d)) {
        // In a line (or points the same): a straight line to the end, or
        // through the far point and back when the end lies between.
        const Pt eu = UserToPlotter(e.x, e.y);
        LineTo(eu, penDown_);
        return prm.Rest();
    }
    const double sm = (m.x - s.x) * (m.x - s.x) + (m.y - s.y) * (m.y - s.y);
    const double se = (e.x - s.x) * (e.x - s.x) + (e.y - s.y) * (e.y - s.y);
    const Pt c{s.x + ((e.y - s.y) * sm - (m.y - s.y) * se) / d, s.y + ((m.x - s.x) * se - (e.x - s.x) * sm) / d};
    // The sweep from start to end that passes the intermediate point.
    auto angle = [&](Pt q) { return std::atan2(q.y - c.y, q.x - c.x); };
    auto ccw = [](double from, double to) {
        double a = to - from;
        while (a < 0) a += 2 * kPi;
        while (a >= 2 * kPi) a -= 2 * kPi;
        return a;
    };
    const double a0 = angle(s), toMid = ccw(a0, angle(m)), toEnd = ccw(a0, angle(e));
    double sweep = toMid <= toEnd ? toEnd : toEnd - 2 * kPi;
    if (Same(s, e)) sweep = toMid <= kPi ? 2 * kPi : -2 * kPi;
    UserArc(c, sweep * 180.0 / kPi, penDown_, v[4], n >= 5);
    return prm.Rest();
}

const char* StandardHpglReading::Circle(const char* p, const char* end) {
    Params prm(p, end);
    double v[2];
    const int n = prm.Take(v, 2);
    if (n < 1 || !InRange(v[0])) {
        Count("CI unusable", ConversionReport::Severity::Warning);
        return prm.Rest();
    }
    const Pt centre = pen_;
    const Pt cu = PlotterToUser(centre);
    // Starts at 0 degrees (180 for a negative radius) and turns counter-clockwise.
    const double r = v[0];
    if (polygonMode_) {
        // A circle in the buffer is a subpolygon of its own.
        newSubpolygon_ = true;
        pen_ = UserToPlotter(cu.x + r, cu.y);
        LineTo(pen_, false);
        UserArc(cu, 360.0, true, v[1], n >= 2);
        newSubpolygon_ = true;
        pen_ = centre;
        return prm.Rest();
    }
    if (!noPen_ && r != 0) {
        pen_ = UserToPlotter(cu.x + r, cu.y);
        UserArc(cu, 360.0, true, v[1], n >= 2);
        Lift();
    }
    pen_ = centre;
    return prm.Rest();
}

// BZ and BR: cubic Bezier curves from the pen through two control points to
// an end point, any number in a row; BR gives each curve's points relative to
// where that curve starts. Cut as straight pieces that stay within 0.01 mm of
// the curve.
const char* StandardHpglReading::Bezier(bool relative, const char* p, const char* end) {
    Params prm(p, end);
    double v[6];
    int n;
    while ((n = prm.Take(v, 6)) == 6) {
        bool usable = true;
        for (double x : v) usable = usable && InRange(x);
        if (!usable) {
            Count("coordinate out of range", ConversionReport::Severity::Warning);
            continue;
        }
        // The curve's points in plotter units (scaling keeps a Bezier a Bezier).
        const Pt p0 = pen_;
        Pt c[3];
        for (int k = 0; k < 3; ++k) {
            const Pt d = UserDelta(v[2 * k], v[2 * k + 1]);
            c[k] = relative ? Pt{p0.x + d.x, p0.y + d.y} : UserToPlotter(v[2 * k], v[2 * k + 1]);
        }
        // Pieces from the curve's second differences: the deviation of n
        // pieces is at most 3/4 of the larger one over n squared.
        const double ddx = std::fmax(std::fabs(p0.x - 2 * c[0].x + c[1].x), std::fabs(c[0].x - 2 * c[1].x + c[2].x));
        const double ddy = std::fmax(std::fabs(p0.y - 2 * c[0].y + c[1].y), std::fabs(c[0].y - 2 * c[1].y + c[2].y));
        const double tolerance = 0.01 * unitsPerMm_;
        const double pieces = std::ceil(std::sqrt(0.75 * std::hypot(ddx, ddy) / tolerance));
        const int count = static_cast<int>(std::fmin(std::fmax(pieces, 1.0), 1000.0));
        for (int k = 1; k <= count; ++k) {
            const double t = static_cast<double>(k) / count, s = 1 - t;
            const double a = s * s * s, b = 3 * s * s * t, d = 3 * s * t * t, e = t * t * t;
            const Pt q = k == count ? c[2]
                                    : Pt{a * p0.x + b * c[0].x + d * c[1].x + e * c[2].x,
                                         a * p0.y + b * c[0].y + d * c[1].y + e * c[2].y};
            LineTo(q, penDown_);
        }
    }
    if (n != 0) Count("odd coordinate", ConversionReport::Severity::Warning);
    return prm.Rest();
}

// ---------------------------------------------------------------------------
// 7. Polygons, rectangles and wedges.
//
// PM0 starts the polygon buffer at the pen's position; the moves that follow
// are kept instead of drawn. PM1 closes a subpolygon (the next point starts
// the next one), PM2 closes and leaves polygon mode; closing adds an edge back
// to the subpolygon's first point, drawn when the pen is down. EP cuts the
// edges drawn with the pen down. FP, RA, RR and WG fill areas, which a carving
// tool cannot do here: their outlines are cut (once, however often the same
// buffer is filled and edged). EA, ER, RA and RR are rectangles from the pen
// to a corner; EW and WG wedges of a circle about the pen. The pen ends where
// it began.

const char* StandardHpglReading::PolygonMode(const char* p, const char* end) {
    Params prm(p, end);
    double v = 0;
    const int mode = prm.Next(v) ? Whole(v) : 0;
    if (mode == 0) {
        polygon_.clear();
        polygon_.push_back({EdgeKind::Start, false, pen_, {}, 0});
        polygonMode_ = true;
        polygonOutlined_ = false;
        newSubpolygon_ = false;
    } else if (polygonMode_ && (mode == 1 || mode == 2)) {
        ClosePolygon();
        newSubpolygon_ = true;
        if (mode == 2) polygonMode_ = false;
    }
    return prm.Rest();
}

void StandardHpglReading::ClosePolygon() {
    // Back to the first point of the open subpolygon.
    std::size_t first = polygon_.size();
    while (first > 0 && polygon_[first - 1].kind != EdgeKind::Start) --first;
    if (first == 0 || newSubpolygon_) return;
    const Pt start = polygon_[first - 1].to;
    if (!Same(pen_, start)) polygon_.push_back({EdgeKind::Line, penDown_, start, {}, 0});
}

void StandardHpglReading::EdgePolygon() {
    if (polygonOutlined_ || noPen_) return;
    polygonOutlined_ = true;
    Pt at = pen_;
    for (const Edge& e : polygon_) {
        if (e.down && e.kind == EdgeKind::Line) CutLine(at, e.to);
        if (e.down && e.kind == EdgeKind::Arc) CutArc(at, e.centre, e.sweep);
        at = e.to;
    }
    Lift();
}

const char* StandardHpglReading::Rectangle(int code, const char* p, const char* end) {
    Params prm(p, end);
    double v[2];
    if (prm.Take(v, 2) != 2 || !InRange(v[0]) || !InRange(v[1])) {
        Count(code, ConversionReport::Severity::Warning);
        return prm.Rest();
    }
    if (polygonMode_) {
        Count(code, ConversionReport::Severity::Warning);  // not taken in polygon mode
        return prm.Rest();
    }
    const bool fill = code == Mn("RA") || code == Mn("RR");
    const bool relative = code == Mn("ER") || code == Mn("RR");
    if (fill) Count("fill (outline cut)", ConversionReport::Severity::Warning);
    const Pt a = pen_;
    const Pt u = PlotterToUser(a);
    const Pt uc = relative ? Pt{u.x + v[0], u.y + v[1]} : Pt{v[0], v[1]};
    const Pt b = UserToPlotter(uc.x, u.y), c = UserToPlotter(uc.x, uc.y), d = UserToPlotter(u.x, uc.y);
    // The rectangle becomes the polygon buffer, as a plotter keeps it.
    polygon_.clear();
    polygon_.push_back({EdgeKind::Start, false, a, {}, 0});
    for (const Pt q : {b, c, d, a}) polygon_.push_back({EdgeKind::Line, true, q, {}, 0});
    polygonOutlined_ = false;
    EdgePolygon();
    pen_ = a;
    return prm.Rest();
}

const char* StandardHpglReading::Wedge(int code, const char* p, const char* end) {
    Params prm(p, end);
    double v[4];
    const int n = prm.Take(v, 4);
    if (n < 3 || !InRange(v[0]) || polygonMode_) {
        Count(code, ConversionReport::Severity::Warning);
        return prm.Rest();
    }
    if (code == Mn("WG")) Count("fill (outline cut)", ConversionReport::Severity::Warning);
    const Pt centre = pen_;
    const Pt cu = PlotterToUser(centre);
    const double start = v[1] * kPi / 180.0;
    const double sweep = std::fmin(std::fmax(v[2], -360.0), 360.0);
    // Into the buffer: centre, out to the arc, round it, back to the centre.
    polygon_.clear();
    polygon_.push_back({EdgeKind::Start, false, centre, {}, 0});
    polygonMode_ = true;
    newSubpolygon_ = false;
    const bool whole = std::fabs(sweep) >= 360.0;
    const Pt rim = UserToPlotter(cu.x + v[0] * std::cos(start), cu.y + v[0] * std::sin(start));
    if (whole) {
        newSubpolygon_ = true;
        LineTo(rim, false);
    } else {
        LineTo(rim, true);
    }
    UserArc(cu, sweep, true, v[3], n >= 4);
    if (!whole) LineTo(centre, true);
    polygonMode_ = false;
    polygonOutlined_ = false;
    EdgePolygon();
    pen_ = centre;
    return prm.Rest();
}

// ---------------------------------------------------------------------------
// 8. Encoded polylines.
//
// PE packs relative (or, after '=', absolute) coordinate pairs into base-64
// digits (base 32 after '7'): the bytes 63..126 are digits with more to come,
// 191..254 (95..126 in base 32) end a number. A number is twice its magnitude,
// plus one when negative; '>' sets fractional bits, ':' selects a pen, '<'
// lifts the pen for the next point. The points draw with the pen down.

const char* StandardHpglReading::Encoded(const char* p, const char* end) {
    bool sevenBit = false;
    int fractionBits = 0;
    enum class Next { Point, Pen, Fraction } next = Next::Point;
    bool up = false, absolute = false, haveX = false;
    double x = 0;
    std::uint64_t value = 0;
    int shift = 0;
    bool bad = false;
    for (; p < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        int digit = -1;
        bool last = false;
        if (c == ':' || c == '<' || c == '>' || c == '=' || c == '7') {
            if (shift != 0) bad = true;  // a flag inside a number
            value = 0;
            shift = 0;
            if (c == ':') next = Next::Pen;
            if (c == '>') next = Next::Fraction;
            if (c == '<') up = true;
            if (c == '=') absolute = true;
            if (c == '7') sevenBit = true;
            continue;
        }
        if (sevenBit) {
            if (c >= 63 && c <= 94) digit = c - 63;
            if (c >= 95 && c <= 126) digit = c - 95, last = true;
        } else {
            if (c >= 63 && c <= 126) digit = c - 63;
            if (c >= 191 && c <= 254) digit = c - 191, last = true;
        }
        if (digit < 0) continue;  // blanks and other bytes are passed over
        if (shift > 57) {
            bad = true;  // no number of the language is that long
            value = 0;
            shift = 0;
            if (!last) continue;
        } else {
            value |= static_cast<std::uint64_t>(digit) << shift;
            shift += sevenBit ? 5 : 6;
        }
        if (!last) continue;
        const double magnitude = static_cast<double>(value >> 1);
        const double number = (value & 1 ? -magnitude : magnitude) / std::ldexp(1.0, fractionBits);
        value = 0;
        shift = 0;
        if (next == Next::Pen) {
            noPen_ = number < 1;
            next = Next::Point;
            continue;
        }
        if (next == Next::Fraction) {
            fractionBits = std::clamp(Whole(number), 0, 26);
            next = Next::Point;
            continue;
        }
        if (!haveX) {
            x = number;
            haveX = true;
            continue;
        }
        haveX = false;
        if (!InRange(x) || !InRange(number)) {
            bad = true;
        } else if (absolute) {
            LineTo(UserToPlotter(x, number), !up);
        } else {
            const Pt d = UserDelta(x, number);
            LineTo({pen_.x + d.x, pen_.y + d.y}, !up);
        }
        penDown_ = !up;
        up = absolute = false;
    }
    if (bad || haveX || shift != 0) Count("PE damaged", ConversionReport::Severity::Warning);
    return end;
}

// ---------------------------------------------------------------------------
// 9. Labels, set-up and attributes.
//
// LB text runs to the label terminator (ETX unless DT set another), across
// statements and lines; a carving job does not draw text, so labels are
// reported. DT sets the terminator, SM a symbol drawn at each point (also
// not drawn). Quoted strings (CO, BP, ...) are passed over whole. Pen and
// line attributes, set-up and the plotter's own status instructions mean
// nothing to this machine and are counted as harmless.

const char* StandardHpglReading::Label(const char* p, const char* end) {
    // A terminator the reader takes as a statement end ends the label there.
    const char t = labelTerminator_;
    if (t == '\n' || t == '\r' || t == '\0' || t == ';') {
        carry_ = Carry::None;
        return end;
    }
    while (p < end && *p != t) ++p;
    if (p == end) {
        carry_ = Carry::Label;
        return end;
    }
    carry_ = Carry::None;
    return p + 1;
}

const char* StandardHpglReading::LabelTerminator(const char* p, const char* end) {
    labelTerminator_ = p < end ? *p : kEtx;
    if (p < end) ++p;
    return Params(p, end).Rest();
}

const char* StandardHpglReading::Symbol(const char* p, const char* end) {
    // SM c: the character is taken as it is; SM alone turns symbols off.
    if (p<end&& static_cast<unsigned char>(*p)> ' ') {
        Count(Mn("SM"), ConversionReport::Severity::Warning);
        return p + 1;
    }
    Count(Mn("SM"), ConversionReport::Severity::Harmless);
    return p;
}

const char* StandardHpglReading::Quote(const char* p, const char* end) {
    while (p < end && *p != '"') ++p;
    carry_ = p == end ? Carry::Quote : Carry::None;
    return p == end ? end : p + 1;
}

// ---------------------------------------------------------------------------
// 10. The end of the data.

bool StandardHpglReading::Finish() {
    if (carry_ == Carry::Label) report_.Warn("第 " + std::to_string(line_) + " 行: 标签 (LB) 没有结束符");
    if (polygonMode_) Count("PM not closed", ConversionReport::Severity::Warning);
    // The job ends with the tool up; a travel asked for last is made when
    // there was a cut (travel alone is no job).
    if (toolDown_) Lift();
    if (cutAny_ && !Same(tool_, pen_) && !polygonMode_) Emit(Motion::Rapid, pen_, kSafeHeightMm);
    return error_.empty();
}

}  // namespace

std::unique_ptr<IReading> MakeStandardHpglReading(const ReadingSetup& setup) {
    return std::make_unique<StandardHpglReading>(setup);
}

}  // namespace kervia
