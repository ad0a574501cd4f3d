// Number reading and writing held against the C library: atof, atol and printf give
// the oracles, whatever the process locale.

#include "engine/numbers.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kervia {
namespace {

// std::strtod is the oracle: it reads the longest prefix that forms a number and gives 0 when
// there is none. So "1e" and "1e+" read as 1, "0x" as 0, "2.5e-3x" as 0.0025 and "+-5" as 0, and
// Atof must give the same.
TEST(Atof, GivesTheCLibraryResult) {
    const char* cases[] = {
        "0",
        "12",
        "-12",
        "+12",
        "4000",
        "3.25",
        "-.5",
        ".5",
        "5.",
        "1e3",
        "1E-2",
        "1e",
        "1e+",
        "2.5e-3x",
        "  42",
        "\t7",
        "0x1p3",
        "-0X.8",
        "0x",
        "0xg",
        "+-5",
        "--5",
        "-",
        "+",
        ".",
        "",
        "abc",
        "12abc",
        "1,5",
        "0.1",
        "0.3",
        "123456789012345678901234567890",
        "9007199254740993",
        "1e308",
        "4e-320",
        "1e-400",
        "0.000000000000000000000000000000000000000000001",
        "-0",
        "00012",
        "1.2.3",
        "1-2",
    };
    for (const char* text : cases) {
        // With a null end pointer, strtod only returns the value. Its result follows LC_NUMERIC,
        // which is still "C" here because the locale test puts back whatever it found.
        const double expected = std::strtod(text, nullptr);
        // Atof takes a [begin, end) range rather than a NUL-terminated string.
        const double got = Atof(text, text + std::strlen(text));
        // memcmp compares bit patterns, so "-0" must keep its sign where == would accept 0.
        // "9007199254740993" (2^53 + 1, halfway between two doubles) must round to the same
        // neighbour.
        EXPECT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << '"' << text << "\" " << expected << " vs " << got;
    }
}

TEST(Atof, ReadsInfAndNanAsNonFinite) {
    for (const char* text : {"inf", "-INF", "infinity", "nan", "NaN(123)", "1e999"}) {
        // Only non-finiteness is checked here: which infinity or NaN comes back, and the payload
        // of "NaN(123)", are left open.
        EXPECT_FALSE(std::isfinite(Atof(text, text + std::strlen(text)))) << text;
    }
}

TEST(Atof, IgnoresTheProcessLocale) {
    const char* saved = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied at once, because a later setlocale call may overwrite the string it
    // returned; a null result falls back to "C".
    const std::string keep = saved ? saved : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    // In a comma locale, strtod would stop at the '.' of this hex float. Atof must still read 1.5
    // × 2^1 = 3; the 7 is the length of the text.
    const char* text = "0x1.8p1";
    EXPECT_EQ(Atof(text, text + 7), 3.0);
    char out[400];
    *FormatFixed2(out, 2.5) = '\0';
    EXPECT_STREQ(out, "2.50");
    // EXPECT failures do not return, so this line runs and the process locale is always put back.
    std::setlocale(LC_NUMERIC, keep.c_str());
}

// As with strtoll, values past the 64-bit range clamp to INT64_MAX or INT64_MIN, and text without
// leading digits gives 0.
TEST(Atol, ParsesLikeTheCLibraryAndSaturates) {
    const struct {
        const char* text;
        std::int64_t value;
    } cases[] = {{"3200", 3200},
                 {"-3200", -3200},
                 {"  +7x", 7},
                 {"--5", 0},
                 {"5-3", 5},
                 {"", 0},
                 {"-", 0},
                 {"99999999999999999999999", INT64_MAX},
                 {"-99999999999999999999999", INT64_MIN}};
    for (const auto& c : cases) EXPECT_EQ(Atol(c.text, c.text + std::strlen(c.text)), c.value) << c.text;
}

TEST(Format, MatchesPrintf) {
    // INT64_MIN is listed directly because it has no positive counterpart; every value generated
    // below stays small enough to negate.
    std::vector<std::int64_t> ints = {0, 1, -1, 3200, -2147483648LL, 2147483647, INT64_MIN, INT64_MAX};
    // Either side of every power of ten: one digit more or less.
    for (std::int64_t p = 10; p <= INT64_MAX / 10; p *= 10)
        for (std::int64_t v : {p - 1, p, p + 1}) ints.insert(ints.end(), {v, -v});
    ints.insert(ints.end(), {1'000'000'000'000'000'000LL - 1, 1'000'000'000'000'000'000LL, INT64_MAX - 1});
    // Either side of every power of two: the count of digits starts from the count of bits.
    for (int bit = 1; bit < 63; ++bit)
        for (std::int64_t v : {(1LL << bit) - 1, 1LL << bit, (1LL << bit) + 1}) ints.insert(ints.end(), {v, -v});
    for (std::int64_t v : ints) {
        // 32 bytes hold the longest result, the 20 characters of INT64_MIN, plus the terminator.
        char buf[32];
        *FormatInt(buf, v) = '\0';
        EXPECT_EQ(std::string(buf), std::to_string(v));
    }
    // printf rounds the exact binary value: 2.675 is stored a little below itself and prints
    // "2.67". These near-half cases catch any decimal rounding that differs.
    for (double v : {0.0, 10.0, -0.001, 0.005, 0.015, 2.675, 1e15, -123.456, 99.995, 1.0 / 3}) {
        char expected[400], got[400];
        // "%0.2f" has no width, so its 0 flag changes nothing. 400 bytes fit any finite double at
        // two decimals.
        std::snprintf(expected, sizeof expected, "%0.2f", v);
        *FormatFixed2(got, v) = '\0';
        EXPECT_STREQ(got, expected) << v;
    }
}

}  // namespace
}  // namespace kervia
