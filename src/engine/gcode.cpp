// G-code statements: upper-case words, absolute millimetres, motion G0 to G3,
// arcs in the XY plane by radius or by centre offsets, a few end words.
#include <cmath>

#include "job_converter.h"
#include "lexing.h"

namespace kervia {

void CJobConverter::InterpretGcode(std::string_view stmt) {
    // Per-statement values; the motion, the target, R and K stay modal.
    m_dI = m_dJ = 0.0;
    m_nWordMask = 0;
    m_bCentreFromIJ = false;
    bool centreWordSeen = false;  // I, J or K
    bool lineNumberSeen = false;

    // 1. Scan the words.
    const char* p = stmt.data();
    const char* const end = p + stmt.size();
    while (p < end) {
        const char c = *p;
        if (c == ' ') {
            ++p;
            continue;
        }
        if (c == '%') {
            if (lineNumberSeen) break;
            // The second '%' ends the program; the count stops there.
            if (m_nPercentCount < 2 && ++m_nPercentCount == 2) m_bEnd = true;
            ++p;
            continue;
        }
        if (c == '(') {
            if (lineNumberSeen) break;
            const char* close = static_cast<const char*>(std::memchr(p, ')', static_cast<std::size_t>(end - p)));
            if (close == nullptr) break;  // unclosed comment: the rest is comment
            p = close + 1;
            continue;
        }
        if (c == 'G' || c == 'M') {
            ++p;
            const int v = WordValue(p, end);
            if (c == 'G') {
                if (v >= 0 && v <= 3) m_nMotion = v;  // G17-19, G90, G91 and others: no effect
            } else if (v == 0 || v == 1 || v == 2 || v == 30 || v == 5) {
                m_bEnd = true;
            }
            continue;
        }
        double* target = nullptr;
        int bit = 0;
        switch (c) {
            case 'X': target = &m_dTgtX, bit = 1; break;
            case 'Y': target = &m_dTgtY, bit = 2; break;
            case 'Z': target = &m_dTgtZ, bit = 4; break;
            case 'I': target = &m_dI, bit = 8, centreWordSeen = true; break;
            case 'J': target = &m_dJ, bit = 16, centreWordSeen = true; break;
            case 'K': target = &m_dK, bit = 0, centreWordSeen = true; break;
            case 'R': target = &m_dR, bit = 32; break;
            default: break;
        }
        if (target != nullptr) {
            const double v = WordNumber(++p, end);
            if (!CheckFinite(v)) return;
            *target = v;
            m_nWordMask += bit;
            continue;
        }
        if (c == 'F' || c == 'A' || c == 'S') {
            for (++p; p < end && IsNumberChar(*p); ++p) {}
            continue;
        }
        if (c == 'T' || c == 'H') {
            for (++p; p < end && IsDigit(*p); ++p) {}
            continue;
        }
        if (c == 'N' && !lineNumberSeen) {
            lineNumberSeen = true;
            for (++p; p < end && IsDigit(*p); ++p) {}
            continue;
        }
        break;  // anything else ends the scan: the rest is ignored
    }
    // 2. Without a coordinate, centre or radius word nothing moves; modal
    // words have taken effect all the same.
    if (m_nWordMask == 0) {
        m_bMove = false;
        return;
    }
    m_bMove = true;
    // 3. An arc with centre offsets: the radius follows from them.
    if ((m_nMotion == 2 || m_nMotion == 3) && centreWordSeen) {
        m_bCentreFromIJ = true;
        m_dR = std::sqrt(m_dI * m_dI + m_dJ * m_dJ);
        if (!CheckFinite(m_dR)) return;
    }
    // 4. Extents.
    WidenExtents();
}

}  // namespace kervia
