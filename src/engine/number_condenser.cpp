// The number condenser (see number_condenser.h): long numbers rewritten, as they
// arrive in pieces, into short texts that read as the same double.

#include "number_condenser.h"

#include <algorithm>

namespace kervia {
namespace {

// Counters of characters and exponents stop here: far beyond any exponent a
// double can use, far below where their sums could overflow.
constexpr std::int64_t kCounterLimit = 100'000'000'000'000'000;  // 1e17
// A written exponent of this magnitude makes any kept mantissa infinite or 0.
constexpr std::int64_t kExponentLimit = 999'999'999;

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsHexDigit(char c) { return IsDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
inline void Count(std::int64_t& n) { n += n < kCounterLimit; }

}  // namespace

void NumberCondenser::Start() {
    hex_ = digits_ = false;
    verbatim_.clear();
    length_ = 0;
    mantissaEnd_ = 0;
    intPart_ = leadingZero_ = point_ = sticky_ = false;
    intDigits_ = fracZeros_ = exponent_ = 0;
    kept_.clear();
    expLetter_ = expSign_ = 0;
}

void NumberCondenser::Digits(const char* p, const char* q) {
    const std::size_t n = static_cast<std::size_t>(q - p);
    if (verbatim_.size() < kShortNumber + 2) verbatim_.append(p, std::min(n, kShortNumber + 2 - verbatim_.size()));
    length_ = std::min(length_ + static_cast<std::int64_t>(n), kCounterLimit);
    digits_ = true;
    if (state_ == State::Int && !intPart_) {
        intPart_ = true;
        leadingZero_ = *p == '0';
    }
    // Zeros before the first significant digit only place it.
    if (intDigits_ == 0 && kept_.empty()) {
        const char* s = p;
        while (s < q && *s == '0') ++s;
        if (state_ == State::Frac) fracZeros_ = std::min(fracZeros_ + (s - p), kCounterLimit);
        p = s;
    }
    if (p == q) return;
    if (state_ == State::Int) intDigits_ = std::min(intDigits_ + (q - p), kCounterLimit);
    // The first kDigitsKept significant digits are kept; of the rest, only
    // whether one of them was not 0.
    const std::size_t limit = hex_ ? kHexDigitsKept : kDigitsKept;
    const std::size_t take = std::min(static_cast<std::size_t>(q - p), limit - kept_.size());
    kept_.append(p, take);
    p += take;
    if (!sticky_) {
        while (p < q && *p == '0') ++p;
        sticky_ = p < q;
    }
}

void NumberCondenser::Emit(std::string& out) {
    state_ = State::Text;
    if (length_ <= static_cast<std::int64_t>(kShortNumber)) {
        out += verbatim_;
        return;
    }
    // Integer digits: at most kDigitsKept, the rest counted into the exponent
    // (a hex digit is 4 in the binary exponent).
    const std::int64_t unit = hex_ ? 4 : 1;
    const std::size_t keptInt =
        static_cast<std::size_t>(std::min<std::int64_t>(intDigits_, hex_ ? kHexDigitsKept : kDigitsKept));
    std::int64_t shift = (intDigits_ - static_cast<std::int64_t>(keptInt)) * unit;
    if (hex_) out.append(verbatim_, 0, 2);  // "0x"
    if (intPart_) {
        if (leadingZero_) out += '0';
        out.append(kept_, 0, keptInt);
        // A lone 0 would make "0x" of an 'x' that follows: a hexadecimal
        // number where there was none.
        if (leadingZero_ && keptInt == 0 && !point_ && expLetter_ == 0 && !hex_) out += '0';
    }
    if (!point_) {
        // Without a point the sticky digit is one more integer digit.
        if (sticky_) {
            out += '1';
            shift -= unit;
        }
    } else {
        out += '.';
        if (intDigits_ == 0) {
            const std::int64_t zeros = std::min<std::int64_t>(fracZeros_, hex_ ? kHexZerosKept : kZerosKept);
            out.append(static_cast<std::size_t>(zeros), '0');
            shift -= (fracZeros_ - zeros) * unit;
        }
        out.append(kept_, keptInt);
        if (sticky_) out += '1';
    }
    if (expLetter_ == 0) return;  // no exponent: the value was infinite or 0 and stays so
    std::int64_t e = (expSign_ == '-' ? -exponent_ : exponent_) + shift;
    e = std::clamp(e, -kExponentLimit, kExponentLimit);
    out += expLetter_;
    if (e < 0)
        out += '-';
    else if (expSign_ != 0)
        out += '+';
    out += std::to_string(e < 0 ? -e : e);
}

void NumberCondenser::Feed(const char* p, const char* end, std::string& out) {
    // A character of the number: its text is kept while the number is short
    // (two more than that, for an exponent letter and sign that may turn out
    // not to belong to it).
    auto take = [this](char c) {
        if (verbatim_.size() < kShortNumber + 2) verbatim_ += c;
        Count(length_);
    };
    // An 'e' (and sign) without exponent digits: the number ends before them.
    auto withoutExponent = [this, &out] {
        const char letter = expLetter_, sign = expSign_;
        const std::int64_t pending = sign != 0 ? 2 : 1;
        length_ -= pending;
        if (length_ <= static_cast<std::int64_t>(kShortNumber)) verbatim_.resize(mantissaEnd_);
        expLetter_ = expSign_ = 0;
        Emit(out);
        out += letter;
        if (sign != 0) out += sign;
    };
    while (p < end) {
        const char c = *p;
        switch (state_) {
            case State::Text: {
                const char* q = p;
                while (q < end && !IsDigit(*q) && *q != '.') ++q;
                out.append(p, q);
                p = q;
                if (p == end) return;
                Start();
                state_ = *p == '.' ? State::Dot : State::Int;
                if (state_ == State::Dot) ++p;
                continue;
            }
            case State::Dot:
                if (!IsDigit(c)) {
                    out += '.';
                    state_ = State::Text;
                    continue;
                }
                take('.');
                point_ = true;
                state_ = State::Frac;
                continue;
            case State::Int:
            case State::Frac:
                if (hex_ ? IsHexDigit(c) : IsDigit(c)) {
                    const char* q = p + 1;
                    if (hex_)
                        while (q < end && IsHexDigit(*q)) ++q;
                    else
                        while (q < end && IsDigit(*q)) ++q;
                    Digits(p, q);
                    p = q;
                    continue;
                }
                if (c == '.' && state_ == State::Int) {
                    take(c);
                    point_ = true;
                    state_ = State::Frac;
                    ++p;
                    continue;
                }
                if (hex_ ? (c == 'p' || c == 'P') && digits_ : (c == 'e' || c == 'E')) {
                    mantissaEnd_ = verbatim_.size();
                    take(c);
                    expLetter_ = c;
                    state_ = State::ExpMark;
                    ++p;
                    continue;
                }
                if ((c == 'x' || c == 'X') && state_ == State::Int && length_ == 1 && leadingZero_ && !hex_) {
                    ++p;
                    if (c == 'X') {
                        // "0X": passed on as it is
                        out += "0X";
                        state_ = State::Hex;
                        continue;
                    }
                    Start();
                    hex_ = true;
                    verbatim_ = "0x";
                    length_ = 2;
                    continue;  // in State::Int
                }
                // (a "0x" without hex digits is short: it passes as it is)
                Emit(out);
                continue;
            case State::ExpMark:
                if (c == '+' || c == '-') {
                    take(c);
                    expSign_ = c;
                    state_ = State::ExpSign;
                    ++p;
                    continue;
                }
                if (IsDigit(c)) {
                    state_ = State::Exp;
                    continue;
                }
                withoutExponent();
                continue;
            case State::ExpSign:
                if (IsDigit(c)) {
                    state_ = State::Exp;
                    continue;
                }
                withoutExponent();
                continue;
            case State::Exp:
                if (!IsDigit(c)) {
                    Emit(out);
                    continue;
                }
                take(c);
                exponent_ = std::min(exponent_ * 10 + (c - '0'), kCounterLimit);
                ++p;
                continue;
            case State::Hex:
                if (IsHexDigit(c) || c == '.') {
                    out += c;
                    ++p;
                    continue;
                }
                if (c == 'p' || c == 'P') {
                    out += c;
                    state_ = State::HexSign;
                    ++p;
                    continue;
                }
                state_ = State::Text;
                continue;
            case State::HexSign:
                // the binary exponent's sign; its digits pass as text
                if (c == '+' || c == '-') {
                    out += c;
                    ++p;
                }
                state_ = State::Text;
                continue;
        }
    }
}

void NumberCondenser::Finish(std::string& out) {
    switch (state_) {
        case State::Dot: out += '.'; break;
        case State::Int:
        case State::Frac:
        case State::Exp: Emit(out); break;
        case State::ExpMark:
        case State::ExpSign: {
            // the same as a following character that is no exponent digit
            const char none = ' ';
            std::string tail;
            Feed(&none, &none + 1, tail);
            tail.pop_back();
            out += tail;
            break;
        }
        case State::Text:
        case State::Hex:
        case State::HexSign: break;
    }
    state_ = State::Text;
}

}  // namespace kervia
