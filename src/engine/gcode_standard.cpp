// G-code as CAM post-processors and LinuxCNC's sample programs write it: the
// RS274/NGC core, read line by line in the order the language executes a
// line. Words in any letter case, blanks anywhere outside comments ("X 12.5",
// "G 01"), line numbers, block delete, comments in parentheses and after ';',
// '%' around the program. Modal state: motion (G0 to G3, the drilling cycles
// G81 to G83, G80), units (G20 inches, G21 millimetres), distance (G90
// absolute, G91 relative; G90.1 and G91.1 for arc centres), plane (G17, G18,
// G19), retract (G98, G99).
//
// G17 arcs become arcs of the job (centre by I and J, or by R, a negative R
// for the long way round; a whole circle when the arc ends where it starts),
// with their Z change as a helix. Arcs in the other planes become straight
// feed moves that stay within 0.01 mm of the arc. Drilling cycles become
// their rapid and feed moves. M2 and M30 end the program.
//
// LinuxCNC's own language (O-word subroutines and flow, '#' parameters,
// expressions in brackets) is not read: a coordinate that cannot be computed
// must not become a guess, so the run fails naming the line.
#include <cmath>
#include <cstring>

#include "lexing.h"
#include "reading.h"

namespace kervia {
namespace {

using Severity = ConversionReport::Severity;

constexpr double kPi = 3.14159265358979323846;
constexpr double kMmPerInch = 25.4;
constexpr double kArcTolerance = 0.01;  // mm: straight segments of an arc stay this close to it
// Most straight pieces one arc or one drilling line may become: a hostile
// radius or peck depth must not keep a run busy for hours.
constexpr double kMaxPieces = 1e6;

inline char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// The words of one line. G and M words are kept in order; every other letter
// holds its last value.
struct Words {
    static constexpr int kMaxCodes = 16;
    int g[kMaxCodes];  // G number times ten: G90.1 is 901
    int gCount = 0;
    int m[kMaxCodes];
    int mCount = 0;
    double value[26] = {};
    unsigned has = 0;  // bit (letter - 'A')
    bool Has(char letter) const { return (has >> (letter - 'A')) & 1u; }
    double Get(char letter) const { return value[letter - 'A']; }
};

class StandardGcodeReading : public IReading {
public:
    explicit StandardGcodeReading(const ReadingSetup& setup) : sink_(setup.sink), report_(setup.report) {}

    ReaderMode Mode() const override { return ReaderMode::Lines; }
    const std::string& Error() const override { return error_; }
    bool Read(std::string_view statement, std::int64_t line) override;

private:
    bool Fail(const std::string& what) {
        error_ = "第 " + std::to_string(line_) + " 行: " + what;
        return false;
    }
    bool Scan(const char* p, const char* end, Words& w);
    bool Execute(const Words& w);
    bool Motion(const Words& w);
    bool Arc(const Words& w, double x, double y, double z);
    bool Cycle(const Words& w);
    void Emit(kervia::Motion motion, double x, double y, double z, double i = 0, double j = 0) {
        sink_.OnMove({motion, x, y, z, i, j, line_});
        x_ = x, y_ = y, z_ = z;
    }
    void Ignored(std::string_view kind, Severity s) { report_.Ignored(kind, line_, s); }
    // An axis value of this line in mm, absolute.
    double Axis(const Words& w, char letter, double current) const {
        if (!w.Has(letter)) return current;
        const double v = w.Get(letter) * scale_;
        return relative_ ? current + v : v;
    }

    IMoveSink& sink_;
    ConversionReport& report_;
    std::string error_;
    std::int64_t line_ = 0;
    int percents_ = 0;
    // Modal state.
    int motion_ = 0;      // G number times ten: 0, 10, 20, 30, 810, 820, 830; -1 after G80
    int plane_ = 170;     // 170, 180, 190
    double scale_ = 1.0;  // mm per program unit
    bool relative_ = false;
    bool arcRelative_ = true;  // I, J, K from the start point (G91.1, the default)
    bool retractToR_ = true;   // G99 (the default); G98 returns to the Z before the cycle when higher
    double cycleR_ = 0, cycleZ_ = 0, cycleQ_ = 0;  // sticky cycle words, mm absolute (Q a length)
    bool cycleRSet_ = false, cycleZSet_ = false;
    // Where the program has put the tool, mm.
    double x_ = 0, y_ = 0, z_ = 0;
};

bool StandardGcodeReading::Read(std::string_view statement, std::int64_t line) {
    line_ = line;
    const char* p = statement.data();
    const char* const end = p + statement.size();
    while (p < end && IsBlank(*p)) ++p;
    if (p == end) return true;
    // A '%' line opens the program; the second one ends it.
    if (*p == '%') return ++percents_ < 2;
    // A line of the optional blocks: skipped, as with the block-delete switch on.
    if (*p == '/') {
        Ignored("block delete skipped", Severity::Warning);
        return true;
    }
    Words w;
    if (!Scan(p, end, w)) return false;
    return Execute(w);
}

bool StandardGcodeReading::Scan(const char* p, const char* end, Words& w) {
    while (p < end) {
        const char c = *p;
        if (IsBlank(c)) {
            ++p;
            continue;
        }
        if (c == '(') {  // a comment, up to its ')' (or the line's end)
            const void* close = std::memchr(p, ')', static_cast<std::size_t>(end - p));
            p = close ? static_cast<const char*>(close) + 1 : end;
            continue;
        }
        if (c == ';') break;  // the rest of the line is a comment
        if (c == '#') return Fail("不支持 # 参数 (LinuxCNC 的扩展语言): " + std::string(p, end));
        if (c == '[') return Fail("不支持 [ ] 表达式 (LinuxCNC 的扩展语言): " + std::string(p, end));
        const char letter = Upper(c);
        if (letter == 'O') return Fail("不支持 O 字 (LinuxCNC 的子程序与流程控制): " + std::string(p, end));
        if (letter < 'A' || letter > 'Z') return Fail("无法读取的字符 '" + std::string(1, c) + "'");
        // The number: a sign, digits and a point, blanks allowed between.
        ++p;
        char digits[72];
        std::size_t n = 0;
        bool seenDigit = false;
        for (; p < end; ++p) {
            const char d = *p;
            if (IsBlank(d)) continue;
            const bool sign = (d == '-' || d == '+') && n == 0;
            if (!sign && !IsDigit(d) && d != '.') break;
            if (n == sizeof digits) break;
            seenDigit = seenDigit || IsDigit(d);
            digits[n++] = d;
        }
        if (p < end && *p == '#') return Fail("不支持 # 参数 (LinuxCNC 的扩展语言): " + std::string(p, end));
        if (p < end && *p == '[') return Fail("不支持 [ ] 表达式 (LinuxCNC 的扩展语言): " + std::string(p, end));
        if (n == sizeof digits) return Fail(std::string("数值太长: ") + letter);
        if (!seenDigit) return Fail(std::string("字 ") + letter + " 后没有数值");
        const double v = Atof(digits, digits + n);
        if (!std::isfinite(v)) return Fail(std::string("数值无效: ") + letter);
        if (letter == 'G' || letter == 'M') {
            int& count = letter == 'G' ? w.gCount : w.mCount;
            if (count == Words::kMaxCodes) return Fail(std::string("一行中的 ") + letter + " 字太多");
            const double tenths = std::round(v * 10);
            (letter == 'G' ? w.g : w.m)[count++] = std::fabs(tenths) < 1e6 ? static_cast<int>(tenths) : -1;
            continue;
        }
        if (letter == 'N') continue;  // a line number
        w.value[letter - 'A'] = v;
        w.has |= 1u << (letter - 'A');
    }
    return true;
}

bool StandardGcodeReading::Execute(const Words& w) {
    // 1. Feed, speed, tool: nothing to do on this machine.
    if (w.Has('F')) Ignored("F", Severity::Harmless);
    if (w.Has('S')) Ignored("S", Severity::Harmless);
    if (w.Has('T')) Ignored("T", Severity::Harmless);
    if (w.Has('H')) Ignored("H", Severity::Harmless);
    if (w.Has('D')) Ignored("D", Severity::Harmless);
    static constexpr const char* kOtherAxes[] = {"A axis ignored", "B axis ignored", "C axis ignored",
                                                 "U axis ignored", "V axis ignored", "W axis ignored"};
    static constexpr char kOtherLetters[] = {'A', 'B', 'C', 'U', 'V', 'W'};
    for (int i = 0; i < 6; ++i)
        if (w.Has(kOtherLetters[i])) Ignored(kOtherAxes[i], Severity::Warning);
    if (w.Has('E')) Ignored("E", Severity::Warning);
    // 2. M words other than the ends: spindle, tool change, coolant, pauses.
    bool end = false;
    for (int k = 0; k < w.mCount; ++k) {
        const int m = w.m[k];
        char name[16] = "M";
        char* const nameEnd = m >= 0 && m % 10 == 0 ? FormatInt(name + 1, m / 10) : std::strcpy(name + 1, "?") + 1;
        const std::string_view kind(name, static_cast<std::size_t>(nameEnd - name));
        if (m == 20 || m == 300) {
            end = true;
        } else if (m == 0 || m == 10) {
            Ignored(m == 0 ? "M0 pause ignored" : "M1 pause ignored", Severity::Warning);
        } else if (m >= 30 && m <= 90 && m % 10 == 0) {
            Ignored(kind, Severity::Harmless);
        } else {
            Ignored(kind, Severity::Warning);
        }
    }
    // 3. Modes, in the order the language sets them; then the motion.
    bool axesTaken = false;  // by a G word that uses them for something else than a move
    for (int k = 0; k < w.gCount; ++k) {
        const int g = w.g[k];
        switch (g) {
            case 0:
            case 10:
            case 20:
            case 30:
            case 810:
            case 820:
            case 830: motion_ = g; break;
            case 800: motion_ = -1; break;
            case 170:
            case 180:
            case 190: plane_ = g; break;
            case 200: scale_ = kMmPerInch; break;
            case 210: scale_ = 1.0; break;
            case 900: relative_ = false; break;
            case 910: relative_ = true; break;
            case 901: arcRelative_ = false; break;
            case 911: arcRelative_ = true; break;
            case 980: retractToR_ = false; break;
            case 990: retractToR_ = true; break;
            // dwell, cutter radius and tool length offsets off or as set on
            // the machine, work offsets, path modes, feed modes
            case 40:
            case 400:
            case 430:
            case 490:
            case 540:
            case 550:
            case 560:
            case 570:
            case 580:
            case 590:
            case 610:
            case 611:
            case 640:
            case 930:
            case 940:
            case 950: {
                char name[16] = "G";
                char* e = FormatInt(name + 1, g / 10);
                if (g % 10 != 0) *e++ = '.', e = FormatInt(e, g % 10);
                Ignored(std::string_view(name, static_cast<std::size_t>(e - name)), Severity::Harmless);
                break;
            }
            default: {
                // G10, G28, G30, G53, G92 and the probes take the axis words
                // for positions this machine does not know: nothing moves.
                axesTaken = axesTaken || g == 100 || g == 280 || g == 300 || g == 530 || g == 920 || g == 382 ||
                            g == 383 || g == 384 || g == 385;
                char name[16] = "G";
                char* e = g < 0 ? std::strcpy(name + 1, "?") + 1 : FormatInt(name + 1, g / 10);
                if (g > 0 && g % 10 != 0) *e++ = '.', e = FormatInt(e, g % 10);
                Ignored(std::string_view(name, static_cast<std::size_t>(e - name)), Severity::Warning);
                break;
            }
        }
    }
    if (w.Has('P')) Ignored("P", Severity::Harmless);  // a dwell's time, a path tolerance
    if (!axesTaken && !Motion(w)) return false;
    return !end;
}

bool StandardGcodeReading::Motion(const Words& w) {
    const bool axes = w.Has('X') || w.Has('Y') || w.Has('Z');
    const bool centre = w.Has('I') || w.Has('J') || w.Has('K') || w.Has('R');
    if (!axes && !(centre && (motion_ == 20 || motion_ == 30))) return true;
    if (motion_ < 0) {
        Ignored("axis words after G80", Severity::Warning);
        return true;
    }
    if (motion_ >= 810) return Cycle(w);
    const double x = Axis(w, 'X', x_), y = Axis(w, 'Y', y_), z = Axis(w, 'Z', z_);
    if (motion_ == 0 || motion_ == 10) {
        Emit(motion_ == 0 ? kervia::Motion::Rapid : kervia::Motion::Feed, x, y, z);
        return true;
    }
    return Arc(w, x, y, z);
}

bool StandardGcodeReading::Arc(const Words& w, double x, double y, double z) {
    const bool cw = motion_ == 20;
    // The plane's two axes (a, b) and the axis along it (c), with the
    // centre's letters: XY with I, J; ZX with K, I; YZ with J, K.
    double* const start[3] = {&x_, &y_, &z_};
    const double target[3] = {x, y, z};
    int ia, ib, ic;
    char la, lb;
    if (plane_ == 170) {
        ia = 0, ib = 1, ic = 2, la = 'I', lb = 'J';
    } else if (plane_ == 180) {
        ia = 2, ib = 0, ic = 1, la = 'K', lb = 'I';
    } else {
        ia = 1, ib = 2, ic = 0, la = 'J', lb = 'K';
    }
    const double a0 = *start[ia], b0 = *start[ib], c0 = *start[ic];
    double a1 = target[ia], b1 = target[ib];
    const double c1 = target[ic];
    if (w.Has('P') && w.Get('P') != 1) Ignored("arc P turns ignored", Severity::Warning);
    // 1. The centre.
    double ca, cb;
    const bool sameEnds = std::fabs(a1 - a0) < 1e-9 && std::fabs(b1 - b0) < 1e-9;
    if (w.Has('R')) {
        const double r = w.Get('R') * scale_;
        if (sameEnds) return Fail("圆弧的起点与终点相同, 无法由 R 定出圆心");
        const double da = a1 - a0, db = b1 - b0;
        const double chord = std::sqrt(da * da + db * db);
        const double half = chord / 2;
        double h2 = r * r - half * half;
        if (h2 < 0) {
            if (half - std::fabs(r) > kArcTolerance) return Fail("圆弧半径小于起点到终点距离的一半");
            h2 = 0;
        }
        // Centre on the left of the chord for a counter-clockwise arc of at
        // most half a turn, on the right for a clockwise one; a negative R
        // takes the other side (the long way round).
        const double side = (cw ? -1.0 : 1.0) * (r < 0 ? -1.0 : 1.0);
        const double h = std::sqrt(h2) * side;
        ca = (a0 + a1) / 2 - db / chord * h;
        cb = (b0 + b1) / 2 + da / chord * h;
    } else {
        if (!w.Has(la) && !w.Has(lb)) return Fail("圆弧缺少圆心 (I、J、K 或 R)");
        const double oa = w.Has(la) ? w.Get(la) * scale_ : 0.0;
        const double ob = w.Has(lb) ? w.Get(lb) * scale_ : 0.0;
        ca = arcRelative_ ? a0 + oa : (w.Has(la) ? oa : a0);
        cb = arcRelative_ ? b0 + ob : (w.Has(lb) ? ob : b0);
        if (sameEnds) a1 = a0, b1 = b0;  // a whole circle ends exactly where it starts
    }
    if (!std::isfinite(ca) || !std::isfinite(cb)) return Fail("圆弧的圆心无效");
    // 2. In the XY plane the machine walks the arc itself.
    if (plane_ == 170) {
        Emit(cw ? kervia::Motion::ArcCw : kervia::Motion::ArcCcw, a1, b1, c1, ca - a0, cb - b0);
        return true;
    }
    // 3. In the other planes: straight feed moves along the arc, the radius
    // going evenly from the start's to the end's, the third axis evenly too.
    const double r0 = std::hypot(a0 - ca, b0 - cb), r1 = std::hypot(a1 - ca, b1 - cb);
    const double t0 = std::atan2(b0 - cb, a0 - ca), t1 = std::atan2(b1 - cb, a1 - ca);
    double sweep = cw ? t0 - t1 : t1 - t0;  // the turn in the arc's direction, (0, 2 pi]
    while (sweep <= 1e-12) sweep += 2 * kPi;
    while (sweep > 2 * kPi + 1e-12) sweep -= 2 * kPi;
    const double r = std::max(r0, r1);
    const double step = r > kArcTolerance ? 2 * std::acos(1 - kArcTolerance / r) : kPi / 2;
    const double count = std::ceil(sweep / step);
    if (!(count <= kMaxPieces)) return Fail("圆弧分段太多 (多于 1000000 段)");
    const int n = std::max(1, static_cast<int>(count));
    double p[3];
    for (int k = 1; k <= n; ++k) {
        if (k == n) {
            p[ia] = a1, p[ib] = b1;
        } else {
            const double f = static_cast<double>(k) / n;
            const double t = t0 + (cw ? -sweep : sweep) * f;
            const double rk = r0 + (r1 - r0) * f;
            p[ia] = ca + rk * std::cos(t);
            p[ib] = cb + rk * std::sin(t);
        }
        p[ic] = c0 + (c1 - c0) * k / n;
        Emit(kervia::Motion::Feed, p[0], p[1], p[2]);
    }
    return true;
}

bool StandardGcodeReading::Cycle(const Words& w) {
    // Drilling in the XY plane: to the hole at the clearance height, down to
    // Z (in pecks of Q for G83), back up to R (G99) or to where Z was (G98).
    if (plane_ != 170) {
        Ignored("drilling outside G17 ignored", Severity::Warning);
        return true;
    }
    const double zBefore = z_;
    if (w.Has('R')) cycleR_ = relative_ ? z_ + w.Get('R') * scale_ : w.Get('R') * scale_, cycleRSet_ = true;
    if (w.Has('Z')) cycleZ_ = relative_ ? cycleR_ + w.Get('Z') * scale_ : w.Get('Z') * scale_, cycleZSet_ = true;
    if (w.Has('Q')) cycleQ_ = std::fabs(w.Get('Q') * scale_);
    if (!cycleRSet_ || !cycleZSet_) return Fail("钻孔循环缺少 R 或 Z");
    if (motion_ == 830 && !(cycleQ_ > 0)) return Fail("G83 缺少正的 Q (每次进给深度)");
    const double r = cycleR_, bottom = cycleZ_;
    const double clear = retractToR_ ? r : std::max(zBefore, r);
    double repeats = w.Has('L') ? w.Get('L') : 1;
    if (!(repeats >= 0 && repeats <= 100000)) return Fail("钻孔循环的 L 无效");
    const double pecks = motion_ == 830 ? std::ceil((r - bottom) / cycleQ_) : 1;
    if (!(pecks * repeats <= kMaxPieces)) return Fail("钻孔循环的进给次数太多 (多于 1000000 次)");
    // First the tool up to R when below it.
    if (z_ < r) Emit(kervia::Motion::Rapid, x_, y_, r);
    for (int k = 0; k < static_cast<int>(repeats); ++k) {
        const double x = Axis(w, 'X', x_), y = Axis(w, 'Y', y_);
        Emit(kervia::Motion::Rapid, x, y, z_);
        if (z_ != r) Emit(kervia::Motion::Rapid, x, y, r);
        if (motion_ == 830) {
            // Pecks: down by Q, up to R, quickly back to just above the last depth.
            constexpr double kBackOff = 0.254;
            double depth = r;
            while (depth - cycleQ_ > bottom) {
                depth -= cycleQ_;
                Emit(kervia::Motion::Feed, x, y, depth);
                Emit(kervia::Motion::Rapid, x, y, r);
                Emit(kervia::Motion::Rapid, x, y, std::min(r, depth + kBackOff));
            }
        }
        Emit(kervia::Motion::Feed, x, y, bottom);
        Emit(kervia::Motion::Rapid, x, y, clear);
    }
    return true;
}

}  // namespace

std::unique_ptr<IReading> MakeStandardGcodeReading(const ReadingSetup& setup) {
    return std::make_unique<StandardGcodeReading>(setup);
}

}  // namespace kervia
