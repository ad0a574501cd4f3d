// HPGL statements: pen up and pen down moves in plotter units, the end of the
// drawing (SP0); every other instruction moves nothing.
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
        std::uint64_t m = 0;
        for (; p < end && IsDigit(*p) && p - first < 16; ++p) m = m * 10 + static_cast<unsigned>(*p - '0');
        const std::ptrdiff_t digits = p - first;
        if (digits == 0 || digits > 15) return false;
        out = negative ? -static_cast<double>(m) : static_cast<double>(m);
        return true;
    };
    if (!integer(a) || p == end || *p != ',') return false;
    ++p;
    return integer(b) && p == end;
}

}  // namespace

void CJobConverter::InterpretHpgl(std::string_view stmt) {
    const char* p = stmt.data();
    const char* const end = p + stmt.size();
    // Blanks before the instruction are passed over; blanks alone move nothing.
    while (p < end && *p == ' ') ++p;
    if (p == end) {
        m_bMove = false;
        return;
    }
    // 1. The instruction at the scan position.
    for (;;) {
        const char c = p < end ? *p : '\0';
        if (c == ' ' || c == '\0') {
            // after S: the statement is stored as the origin, m_bMove unchanged
            p = end;
            break;
        }
        if (c == 'P') {
            const char next = p + 1 < end ? p[1] : '\0';
            if (next == 'U') {
                m_nMotion = 0;
                m_bMove = true;
            } else if (next == 'A') {
                m_bMove = false;
                return;
            } else if (next == 'D') {
                m_nMotion = 1;
                m_bMove = true;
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
            if (p < end && *p == '0') m_bEnd = true;
            continue;
        }
        m_bMove = false;  // IN, VS, SP1, ... : no move
        return;
    }
    // 2. Up to three fields (SplitPenFields); the usual two integers in one
    // pass (TwoIntegers), with the values the fields give.
    double v[3] = {0.0, 0.0, 0.0};
    if (TwoIntegers(p, end, v[0], v[1])) {
        for (double& mm : v) mm /= m_nPlotUnitsPerMm;
        m_dTgtX = v[0];
        m_dTgtY = v[1];
        m_dTgtZ = v[2];
        WidenExtents();
        return;
    }
    const PenFields pen = SplitPenFields(p, end);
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
