// The condensed text of a long number reads as strtod reads the full text,
// however the text was cut into pieces, and the text after it is unchanged.
#include "engine/number_condenser.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "engine/numbers.h"

namespace kervia {
namespace {

// Feeds the text in slices of `piece` bytes, the last one possibly shorter, all into one output
// string, then calls Finish to flush whatever is still held. For example, 10 bytes in pieces of 4
// go in as [0,4), [4,8) and [8,10).
std::string Condensed(const std::string& text, std::size_t piece) {
    NumberCondenser c;
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += piece)
        c.Feed(text.data() + at, text.data() + std::min(text.size(), at + piece), out);
    c.Finish(out);
    return out;
}

// strtod of the text: the value and what follows the number.
struct Read {
    double value;
    std::string rest;
};
// The text is NUL-terminated, so strtod stops at its end at the latest. The rest is taken from
// strtod's end pointer, which lets the test check that the condensed text leaves whatever follows
// the number unchanged.
Read Strtod(const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    return {v, std::string(end)};
}

// The number as a reading takes it that stops at the exponent letter (the
// machine's G-code: digits, point and minus).
double WithoutExponent(const std::string& text) {
    // Takes the leading run of digits, points and minus signs, so 'e', 'x' and '+' end it, and
    // hands only that prefix to Atof.
    std::size_t n = 0;
    while (n < text.size() && (std::isdigit(static_cast<unsigned char>(text[n])) || text[n] == '.' || text[n] == '-'))
        ++n;
    return Atof(text.data(), text.data() + n);
}

// Compares bits, so -0.0 and 0.0 differ even though == treats them as equal. NaNs are matched with
// isnan because NaN never equals itself.
bool SameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

// 2^-1075, half the smallest subnormal, in decimal: 5^1075 * 10^-1075 (752
// significant digits: the midpoint with the most of them).
std::string HalfSmallestSubnormalDigits() {
    std::string d = "1";  // little-endian decimal
    // Multiplies by 5 a total of 1075 times. Since 5^1075 / 10^1075 = 2^-1075, the digits of
    // 5^1075 scaled by 10^-1075 are exactly the half-subnormal.
    for (int i = 0; i < 1075; ++i) {
        int carry = 0;
        for (char& c : d) {
            const int v = (c - '0') * 5 + carry;
            c = static_cast<char>('0' + v % 10);
            carry = v / 10;
        }
        // Each digit gives v of at most 9 * 5 + 4 = 49, so the carry never exceeds 4 and this loop
        // adds at most one digit per pass.
        while (carry) {
            d += static_cast<char>('0' + carry % 10);
            carry /= 10;
        }
    }
    // Reversed so that the most significant digit comes first, as strtod reads it.
    return std::string(d.rbegin(), d.rend());
}

TEST(NumberCondenser, LongNumbersReadAsStrtodReadsTheFullText) {
    const std::size_t M = 1'000'000;
    const std::string half = HalfSmallestSubnormalDigits();  // times 10^-1075
    const struct {
        const char* name;
        std::string text;
        double expected;  // NAN: whatever strtod gives (it is the oracle anyway)
    } cases[] = {
        {"million-digit integer part", std::string("1").append(M, '7') + ",5", INFINITY},
        {"million-digit integer, exponent brings it back",
         std::string("1234").append(M, '0') + "e-" + std::to_string(M + 3), 1.234},
        {"integer and fraction both long, exponent",
         std::string(M, '3') + std::string(".").append(M, '3') + "e-" + std::to_string(M), NAN},
        {"0.000...(10^6 zeros)1", std::string("0.").append(M, '0') + "1", 0.0},
        {"0.000...(10^6 zeros)1 with its exponent", std::string("0.").append(M, '0') + "1e" + std::to_string(M + 1),
         1.0},
        {"leading point, zeros, exponent", std::string(".").append(M, '0') + "5E+" + std::to_string(M), 0.5},
        {"negative zero", std::string("-0.").append(M, '0') + ";", -0.0},
        {"1e-(10^6 digits)", std::string("1e-").append(M, '9'), 0.0},
        {"1e+(10^6 digits)", std::string("1e+").append(M, '9'), INFINITY},
        {"exponent of 10^6 zeros then 5", std::string("1e").append(M, '0') + "5", 1e5},
        {"zero mantissa, huge exponent", std::string(M, '0') + std::string(".0e").append(5000, '9'), 0.0},
        {"integer zeros then an x: no hexadecimal number made", std::string(M, '0') + "xa.1", 0.0},
        {"integer zeros then digits", std::string(M, '0') + "42.5,1", 42.5},
        {"long run of digits then a non-digit", std::string("0.").append(M, '3') + "-2", NAN},
        {"long run then a second point", std::string("7.").append(M, '1') + ".5", NAN},
        {"letter e without exponent digits", std::string("12").append(5000, '4') + "e+x", INFINITY},
        {"letter e at the very end", std::string("0.").append(5000, '0') + "7e", 0.0},
        {"tie broken by a far 1", std::string("9007199254740993.").append(M, '0') + "1", 9007199254740994.0},
        {"tie without it goes to even", std::string("9007199254740993.").append(M, '0'), 9007199254740992.0},
        {"tie broken by a far 1, integer form",
         std::string("9007199254740993").append(M, '0') + "1e-" + std::to_string(M + 1), 9007199254740994.0},
        {"subnormal midpoint, a far 1 rounds up", half + std::string(M, '0') + "1e-" + std::to_string(1075 + M + 1),
         0x1p-1074},
        {"subnormal midpoint exactly: to even", half + std::string(M, '0') + "e-" + std::to_string(1075 + M), 0.0},
        {"subnormal midpoint, point form",
         std::string("0.").append(1075 - half.size(), '0') + half + std::string(M, '0') + "1", 0x1p-1074},
        {"hexadecimal, 5000 digits", std::string("0x1").append(5000, 'a') + "p-20000,3", NAN},
        {"hexadecimal integer of 10^6 digits brought back by p",
         std::string("0x1").append(M, '0') + "p-" + std::to_string(4 * M), 1.0},
        {"hexadecimal fraction after 10^6 zeros", std::string("0x.").append(M, '0') + "8p" + std::to_string(4 * M + 1),
         1.0},
        {"hexadecimal tie broken by a far 1", std::string("0x1.00000000000008").append(M, '0') + "1",
         1.0000000000000002},
        {"hexadecimal tie without it goes to even", std::string("0x1.00000000000008").append(M, '0'), 1.0},
        {"hexadecimal with a long binary exponent", std::string("0x1p-").append(M, '0') + "3", 0.125},
        {"upper-case 0X passes as it is", std::string("0X1").append(5000, 'a') + "p-20000,3", NAN},
        {"short numbers untouched", "PD12.5e1,-3", NAN},
    };
    for (const auto& c : cases) {
        // strtod of the full text is the reference for every piece size.
        const Read want = Strtod(c.text);
        // Where a value is known by hand, it first confirms that the case builds the number its
        // name claims.
        if (!std::isnan(c.expected)) {
            EXPECT_TRUE(SameDouble(want.value, c.expected)) << c.name << ": strtod gives " << want.value;
        }
        // The sizes are single bytes, a size that cuts numbers at uneven places, 4096, and 1 MiB.
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{1} << 20}) {
            // Texts over three million bytes skip only the byte-by-byte run; the other sizes still
            // cover them.
            if (piece == 1 && c.text.size() > 3 * M) continue;  // byte by byte once is enough
            const std::string got = Condensed(c.text, piece);
            const Read read = Strtod(got);
            EXPECT_TRUE(SameDouble(read.value, want.value))
                << c.name << " in pieces of " << piece << ": " << read.value << " != " << want.value;
            EXPECT_EQ(read.rest, want.rest) << c.name;
            // The condensed number takes at most 2048 bytes plus the unchanged rest. Upper-case
            // "0X" texts are exempt, since that row expects them to pass as they are.
            if (c.text.compare(0, 2, "0X") != 0) {
                EXPECT_LE(got.size(), 2048 + want.rest.size()) << c.name;
            }
            // The first byte is kept, so a sign, a leading digit or a leading point stays where it
            // was.
            EXPECT_EQ(got.substr(0, 1), c.text.substr(0, 1)) << c.name;
            // A reading that stops at the exponent letter gets the same value from the condensed
            // text as from the original.
            EXPECT_TRUE(SameDouble(WithoutExponent(got), WithoutExponent(c.text))) << c.name;
            // Texts shorter than kShortNumber must come back byte for byte, as "PD12.5e1,-3" does
            // here.
            if (c.text.size() < NumberCondenser::kShortNumber) {
                EXPECT_EQ(got, c.text) << c.name;
            }
        }
    }
}

}  // namespace
}  // namespace kervia
