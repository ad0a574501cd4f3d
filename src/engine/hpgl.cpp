// HPGL statements: pen up and pen down moves in plotter units, the end of the
// drawing (SP0); every other instruction moves nothing. What the reading
// passes over, or takes otherwise than a plotter would, goes to the report.
#include <algorithm>
#include <array>

#include "job_converter.h"
#include "lexing.h"

namespace kervia {
namespace {

// The fields of the usual pen statement, "120,-45" and nothing else: two
// integers of at most 15 digits, each with an optional minus. Their values
// are exact, as Atof reads the two fields SplitPenFields cuts; the third is
// empty. False for any other text.
bool TwoIntegers(const char* p, const char* end, double& a, double& b) {
    auto integer = [&](double& out) {
        const bool negative = p < end && *p == '-';
        p += negative;
        const char* const first = p;
        // A run of more than 15 digits is refused below: what m became then
        // does not matter.
        std::uint64_t m = 0;
        for (; p < end && IsDigit(*p); ++p) m = m * 10 + static_cast<unsigned>(*p - '0');
        const std::ptrdiff_t digits = p - first;
        if (digits == 0 || digits > 15) return false;
        out = negative ? -static_cast<double>(m) : static_cast<double>(m);
        return true;
    };
    if (!integer(a) || p == end || *p != ',') return false;
    ++p;
    return integer(b) && p == end;
}

using Severity = ConversionReport::Severity;

// Instructions that set up the plotter, the pen or the lettering and change
// nothing this machine draws.
constexpr std::array<std::string_view, 40> kHarmless = {"IN", "DF", "SP", "VS", "LT", "PW", "PT", "CA", "CS", "SA",
                                                        "SS", "DI", "DR", "SI", "SL", "ES", "LO", "DT", "BP", "PS",
                                                        "NP", "PC", "CO", "WU", "TD", "SB", "QL", "MC", "PP", "FS",
                                                        "AS", "LA", "UL", "CR", "NR", "PG", "EC", "FT", "TR", "CT"};

inline bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
inline bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
inline bool StartsNumber(char c) { return IsDigit(c) || c == '-' || c == '+' || c == '.'; }

}  // namespace

void CJobConverter::ReportHpglStatement(const char* first, const char* end) {
    // `first` is the statement's first character after blanks; it moved nothing.
    const std::int64_t line = m_fileIn.Line();
    const char c = *first;
    if (end - first >= 2 && IsUpper(c) && IsUpper(first[1])) {
        // PA alone selects absolute plotting, as this reading always plots.
        const std::string_view name(first, 2);
        const bool harmless = (name == "PA" && end - first == 2) ||
                              std::find(kHarmless.begin(), kHarmless.end(), name) != kHarmless.end();
        m_report.Ignored(name, line, harmless ? Severity::Harmless : Severity::Warning);
    } else if (c == 'L' && !(end - first >= 2 && (first[1] == 'A' || first[1] == 'O' || first[1] == 'T'))) {
        m_report.Ignored("LB", line, Severity::Warning);  // a label, its B dropped by the cut
    } else if (StartsNumber(c)) {
        // The rest of a pen statement cut at its third comma: the further
        // points of a standard polyline. One count per pen statement.
        if (m_bPenRest && m_nPenRests++ == 0) m_nFirstPenRestLine = line;
    } else if (IsLower(c)) {
        m_report.Ignored("lower-case ignored", line, Severity::Warning);
    } else if (c == 0x1b) {
        m_report.Ignored("device control", line, Severity::Harmless);
    } else {
        m_report.Ignored("unreadable, ignored", line, Severity::Warning);
    }
    m_bPenRest = false;
}

void CJobConverter::InterpretHpgl(std::string_view stmt) {
    const char* p = stmt.data();
    const char* const end = p + stmt.size();
    // Blanks before the instruction are passed over; blanks alone move nothing.
    while (p < end && *p == ' ') ++p;
    if (p == end) {
        m_bMove = false;
        return;
    }
    const char* const first = p;
    // 1. The instruction at the scan position.
    for (;;) {
        const char c = p < end ? *p : '\0';
        if (c == ' ' || c == '\0') {
            // after S: the statement is stored as the origin, m_bMove unchanged
            p = end;
            ReportHpglStatement(first, end);
            break;
        }
        if (c == 'P') {
            const char next = p + 1 < end ? p[1] : '\0';
            if (next == 'U') {
                m_nMotion = 0;
                m_bMove = true;
            } else if (next == 'A') {
                m_bMove = false;
                ReportHpglStatement(first, end);
                return;
            } else if (next == 'D') {
                m_nMotion = 1;
                m_bMove = true;
            } else {
                // PR, PM, PE, PW, ...: a move with the pen as it was
                char name[24] = "P  taken as a move";
                name[1] = IsUpper(next) ? next : ' ';
                m_report.Ignored(IsUpper(next) ? std::string_view(name) : std::string_view("P taken as a move"),
                                 m_fileIn.Line(), Severity::Warning);
            }
            p = p + 2 < end ? p + 2 : end;
            break;
        }
        if (c == 'U' || c == 'D') {
            m_nMotion = c == 'D' ? 1 : 0;
            m_bMove = true;
            ++p;
            break;
        }
        if (c == 'S') {
            m_bMove = false;
            ++p;
            if (p < end && *p == 'P') ++p;
            if (p < end && *p == '0') {
                m_bEnd = true;
                m_pszEndWord = "SP0";
            }
            continue;
        }
        m_bMove = false;  // IN, VS, SP1, ... : no move
        ReportHpglStatement(first, end);
        return;
    }
    // 2. Up to three fields (SplitPenFields); the usual two integers in one
    // pass (TwoIntegers), with the values the fields give.
    double v[3] = {0.0, 0.0, 0.0};
    if (TwoIntegers(p, end, v[0], v[1])) {
        m_dTgtX = v[0] / m_nPlotUnitsPerMm;
        m_dTgtY = v[1] / m_nPlotUnitsPerMm;
        m_dTgtZ = 0.0;  // the empty third field
        m_bPenRest = false;
        WidenExtents();
        return;
    }
    const PenFields pen = SplitPenFields(p, end);
    if (pen.count > 3 && m_nPenRests++ == 0) m_nFirstPenRestLine = m_fileIn.Line();
    m_bPenRest = pen.count == 3;  // what follows may be the rest of it
    // 3. Plotter units to millimetres (empty fields are 0).
    for (int i = 0; i < 3; ++i) {
        const std::string_view f = pen.field[i];
        v[i] = f.empty() ? 0.0 : Atof(f.data(), f.data() + f.size());
        if (!CheckFinite(v[i])) return;
        v[i] /= m_nPlotUnitsPerMm;
    }
    // 4. Store the target and widen the extents.
    m_dTgtX = v[0];
    m_dTgtY = v[1];
    m_dTgtZ = v[2];
    WidenExtents();
}

}  // namespace kervia
