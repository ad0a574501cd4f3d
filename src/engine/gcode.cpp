// G-code statements: upper-case words, absolute millimetres, motion G0 to G3,
// arcs in the XY plane by radius or by centre offsets, a few end words. What
// the reading passes over, or does not honour, goes to the report.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "job_converter.h"
#include "lexing.h"

namespace kervia {
namespace {

using Severity = ConversionReport::Severity;

// "G17", "M8": the kind a G or M word is counted under.
std::string_view WordName(char (&buf)[16], char letter, int value) {
    buf[0] = letter;
    char* const end = value < 0 ? std::copy_n("(too large)", 11, buf + 1) : FormatInt(buf + 1, value);
    return std::string_view(buf, static_cast<std::size_t>(end - buf));
}

void ReportG(ConversionReport& report, int value, std::int64_t line) {
    switch (value) {
        // what the machine's reading does anyway, or what needs nothing here
        case 4:
        case 17:
        case 21:
        case 40:
        case 49:
        case 54:
        case 61:
        case 64:
        case 80:
        case 90:
        case 94: break;
        case 20: report.Ignored("G20 inches not honoured", line, Severity::Warning); return;
        case 91: report.Ignored("G91 not honoured", line, Severity::Warning); return;
        case 18: report.Ignored("G18 not honoured", line, Severity::Warning); return;
        case 19: report.Ignored("G19 not honoured", line, Severity::Warning); return;
        default: {
            char buf[16];
            report.Ignored(WordName(buf, 'G', value), line, Severity::Warning);
            return;
        }
    }
    char buf[16];
    report.Ignored(WordName(buf, 'G', value), line, Severity::Harmless);
}

void ReportM(ConversionReport& report, int value, std::int64_t line) {
    char buf[16];
    const bool harmless = value >= 3 && value <= 9 && value != 5;
    report.Ignored(WordName(buf, 'M', value), line, harmless ? Severity::Harmless : Severity::Warning);
}

// Where a scan stopped: the kind of text the rest of the statement starts with.
std::string_view StopKind(char c) {
    if (c >= 'a' && c <= 'z') return "lower-case ignored";
    if (IsDigit(c) || c == '.' || c == '+' || c == '-') return "stray number ignored";
    switch (c) {
        case '/': return "block delete skipped";
        case 'O': return "O-word ignored";
        case '#': return "# parameter ignored";
        case '[': return "[ ] expression ignored";
        case '\t': return "tab: rest ignored";
        default: break;
    }
    if (c >= 'A' && c <= 'Z') {
        static constexpr std::string_view kWords = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        static constexpr const char* kNames[26] = {
            "A: rest ignored", "B: rest ignored", "C: rest ignored", "D: rest ignored", "E: rest ignored",
            "F: rest ignored", "G: rest ignored", "H: rest ignored", "I: rest ignored", "J: rest ignored",
            "K: rest ignored", "L: rest ignored", "M: rest ignored", "N: rest ignored", "O: rest ignored",
            "P: rest ignored", "Q: rest ignored", "R: rest ignored", "S: rest ignored", "T: rest ignored",
            "U: rest ignored", "V: rest ignored", "W: rest ignored", "X: rest ignored", "Y: rest ignored",
            "Z: rest ignored"};
        return kNames[kWords.find(c)];
    }
    return "unreadable, ignored";
}

// Whether only blanks and comments lie in [p, end).
bool OnlyComments(const char* p, const char* end) {
    while (p < end) {
        if (*p == ' ') {
            ++p;
        } else if (*p == '(') {
            const void* close = std::memchr(p, ')', static_cast<std::size_t>(end - p));
            if (close == nullptr) return true;
            p = static_cast<const char*>(close) + 1;
        } else {
            return false;
        }
    }
    return true;
}

constexpr std::string_view kIgnoredWordKinds[] = {"F", "S", "T", "H", "K", "A axis ignored"};

}  // namespace

void CJobConverter::IgnoreWordSlowly(IgnoredWord word) {
    const std::string_view kind = kIgnoredWordKinds[word];
    m_report.Ignored(kind, m_fileIn.Line(), word == kWordA ? Severity::Warning : Severity::Harmless);
    m_bWordLinesKept[word] = m_report.LinesKept(kind);
}

void CJobConverter::HandOverWords() {
    for (int w = 0; w < kIgnoredWords; ++w) {
        if (m_nWordsLater[w] > 0) m_report.CountMore(kIgnoredWordKinds[w], m_nWordsLater[w]);
        m_nWordsLater[w] = 0;
        m_bWordLinesKept[w] = false;
    }
}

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
            if (lineNumberSeen) {
                m_report.Ignored("N then %: rest ignored", m_fileIn.Line(), Severity::Warning);
                break;
            }
            // The second '%' ends the program; the count stops there.
            if (m_nPercentCount < 2 && ++m_nPercentCount == 2) {
                m_bEnd = true;
                m_pszEndWord = "%";
            }
            ++p;
            continue;
        }
        if (c == '(') {
            if (lineNumberSeen) {
                const void* close = std::memchr(p, ')', static_cast<std::size_t>(end - p));
                if (close != nullptr && !OnlyComments(static_cast<const char*>(close) + 1, end))
                    m_report.Ignored("words after ( ) ignored", m_fileIn.Line(), Severity::Warning);
                break;
            }
            const char* close = static_cast<const char*>(std::memchr(p, ')', static_cast<std::size_t>(end - p)));
            if (close == nullptr) break;  // unclosed comment: the rest is comment
            p = close + 1;
            continue;
        }
        if (c == 'G' || c == 'M') {
            ++p;
            const int v = WordValue(p, end);
            if (c == 'G') {
                if (v >= 0 && v <= 3)
                    m_nMotion = v;  // G17-19, G90, G91 and others: no effect
                else
                    ReportG(m_report, v, m_fileIn.Line());
            } else if (v == 0 || v == 1 || v == 2 || v == 30 || v == 5) {
                m_bEnd = true;
                m_pszEndWord = v == 0 ? "M0" : v == 1 ? "M1" : v == 2 ? "M2" : v == 30 ? "M30" : "M5";
            } else {
                ReportM(m_report, v, m_fileIn.Line());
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
            case 'K':
                target = &m_dK, bit = 0, centreWordSeen = true;
                IgnoreWord(kWordK);
                break;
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
            IgnoreWord(c == 'F' ? kWordF : c == 'S' ? kWordS : kWordA);
            for (++p; p < end && IsNumberChar(*p); ++p) {}
            continue;
        }
        if (c == 'T' || c == 'H') {
            IgnoreWord(c == 'T' ? kWordT : kWordH);
            for (++p; p < end && IsDigit(*p); ++p) {}
            continue;
        }
        if (c == 'N' && !lineNumberSeen) {
            lineNumberSeen = true;
            for (++p; p < end && IsDigit(*p); ++p) {}
            continue;
        }
        // Anything else ends the scan: the rest is ignored. A last word such
        // as the P of "G4 P1" is counted by its letter; a dwell's P is no loss.
        if (c >= 'A' && c <= 'Z' && c != 'N' && c != 'O') {
            const char* q = p + 1;
            while (q < end && (IsNumberChar(*q) || *q == '+')) ++q;
            if (OnlyComments(q, end)) {
                m_report.Ignored(std::string_view(p, 1), m_fileIn.Line(),
                                 c == 'P' ? Severity::Harmless : Severity::Warning);
                break;
            }
        }
        m_report.Ignored(c == 'N' ? "second N: rest ignored" : StopKind(c), m_fileIn.Line(), Severity::Warning);
        break;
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
