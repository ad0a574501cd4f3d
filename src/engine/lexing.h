// The lexing layer of the program's readers: the characters of a number, the
// value of a word, the fields of an HPGL pen statement. The engine's
// interpreters and the preview's reader both read their input through these,
// so that a statement means the same to both.
#pragma once

#include <climits>
#include <string_view>

#include "numbers.h"

namespace kervia {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The characters of a coordinate's number: digits, the point and the minus
// sign ("X-12.5"). A '+' or an exponent ends the number.
inline bool IsNumberChar(char c) { return IsDigit(c) || c == '.' || c == '-'; }

// The number of a coordinate word (X, Y, Z, I, J, K, R) at p: the run of
// number characters, read as Atof reads it (no characters give 0; "1-2" gives
// 1; too large a value is infinite). Moves p past the run.
inline double WordNumber(const char*& p, const char* end) {
    const char* const number = p;
    while (p < end && IsNumberChar(*p)) ++p;
    return number == p ? 0.0 : Atof(number, p);
}

// The digits of a G or M word at p: their value, or -1 when it does not fit an
// int (such a word is unknown and ignored). No digits at all is 0. Moves p past
// the digits.
inline int WordValue(const char*& p, const char* end) {
    long long v = 0;
    bool tooLarge = false;
    for (; p < end && IsDigit(*p); ++p) {
        if (!tooLarge) {
            v = v * 10 + (*p - '0');
            if (v > INT_MAX) tooLarge = true;
        }
    }
    return tooLarge ? -1 : static_cast<int>(v);
}

// The up to three fields of an HPGL pen statement after its instruction
// ("PD10,20,5": p at "10"), separated by ',' or a blank. The character right
// after a separator belongs to the next field whatever it is; fields after the
// third and a separator at the very end are ignored. Missing fields are empty.
struct PenFields {
    std::string_view field[3];
    int count = 0;  // fields found, 4 when more than three were there (the rest is ignored)
};
PenFields SplitPenFields(const char* p, const char* end);

}  // namespace kervia
