// Shortens the long numbers of a statement to short texts of the same value,
// so that a statement of any length can be held in bounded memory while every
// number in it still reads as atof() reads the full text.
//
// A decimal number (digits, maybe a point and digits, maybe an exponent) of
// more than kShortNumber characters is written anew: its first kDigitsKept
// significant digits, a 1 in place of the dropped digits when one of them was
// not 0 (enough for correct rounding: a double and the midpoints between
// doubles have at most 767 significant digits), and the integer digits and
// leading fraction zeros it drops counted into its exponent, kept as a
// saturating integer together with the exponent the text gave. The shape of
// the text stays: the first character, the point, the exponent letter, so a
// reading that cuts numbers by their characters cuts the new text where it
// cut the old one. A number without an exponent keeps at least kDigitsKept
// integer digits (it is infinite either way) and at least kZerosKept leading
// fraction zeros (it is 0 either way): a reading that does not take the
// exponent gets the value of the mantissa alone, as before.
//
// A hexadecimal number with a lower-case x ("0x1.8p3") is written anew the
// same way, in hex digits, with 4 per dropped digit in its binary exponent:
// the machine's G-code reading ends a statement's scan at a lower-case letter,
// so only its HPGL fields read such a number, and they read it as atof does.
// After "0X" the machine's G-code reads an X word, so that text passes
// unchanged, as does all text that is no number. The text is fed in pieces as
// it arrives; a number may be cut anywhere between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kervia {

class NumberCondenser {
public:
    static constexpr std::size_t kShortNumber = 4096;  // longer numbers are written anew
    static constexpr std::size_t kDigitsKept = 800;    // significant digits
    static constexpr std::size_t kZerosKept = 400;     // leading fraction zeros
    // The same for hexadecimal numbers: 300 hex digits (1200 bits) are beyond
    // any double either way.
    static constexpr std::size_t kHexDigitsKept = 300, kHexZerosKept = 300;

    // Appends the condensed text of [p, end) to out; a number that may go on
    // in the next piece is held back.
    void Feed(const char* p, const char* end, std::string& out);
    // The text ends: what was held back goes to out, and the condenser starts
    // afresh.
    void Finish(std::string& out);

private:
    enum class State {
        Text,     // between numbers
        Dot,      // a '.' that starts a number if a digit follows
        Int,      // integer digits
        Frac,     // after the point
        ExpMark,  // after 'e' or 'E': an exponent if a digit follows (maybe after a sign)
        ExpSign,  // after the exponent's sign
        Exp,      // exponent digits
        Hex,      // after "0X": passes unchanged
        HexSign,  // after its 'p': a sign may follow
    };
    void Start();
    void Digits(const char* p, const char* q);  // a run of digits of the mantissa
    void Emit(std::string& out);                // the number held, as it was or written anew

    State state_ = State::Text;
    // The number being read.
    bool hex_ = false;             // "0x": hex digits, a binary exponent after 'p'
    bool digits_ = false;          // it has a digit (a hex number may have none yet)
    std::string verbatim_;         // its text while it is short
    std::int64_t length_ = 0;      // its characters (saturating)
    std::size_t mantissaEnd_ = 0;  // verbatim_ before an exponent letter that may not belong to it
    bool intPart_ = false;         // it has integer digits
    bool leadingZero_ = false;     // its first integer digit is 0
    bool point_ = false;
    std::int64_t intDigits_ = 0;  // significant integer digits
    std::int64_t fracZeros_ = 0;  // fraction zeros before the first significant digit (no integer value)
    std::string kept_;            // the first significant digits
    bool sticky_ = false;         // a dropped digit was not 0
    char expLetter_ = 0, expSign_ = 0;
    std::int64_t exponent_ = 0;  // magnitude of the written exponent (saturating)
};

}  // namespace kervia
