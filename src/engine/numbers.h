// Number reading and writing for the engine: the C library's results, without
// its locale and without allocation.
#pragma once

#include <cstdint>
#include <cstring>

namespace kervia {

// Plain decimals of at most 15 significant digits ("-12", "3.25", ".5"):
// the digits form an exact integer and dividing it by an exact power of ten
// rounds once, so the result is the correctly rounded value strtod gives.
// Returns false for anything else (exponents, hex, inf, long numbers, ...).
inline bool PlainDecimal(const char* p, const char* end, double& out) {
    static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    auto digit = [](char c) { return static_cast<unsigned>(c - '0') < 10u; };
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    // Digits, then maybe a point and more digits; a longer run wraps the
    // mantissa but is refused below by its count.
    std::uint64_t mantissa = 0;
    const char* const first = p;
    for (; p < end && digit(*p); ++p) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    std::ptrdiff_t digits = p - first, fraction = 0;
    if (p < end && *p == '.') {
        const char* const point = ++p;
        for (; p < end && digit(*p); ++p) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
        fraction = p - point;
        digits += fraction;
    }
    if (digits == 0 || digits > 15) return false;
    // What follows must not continue the number: an exponent, or the 'x' of a
    // hex prefix after a lone zero.
    if (p < end && (*p == 'e' || *p == 'E' || *p == 'x' || *p == 'X')) return false;
    const double v = fraction == 0 ? static_cast<double>(mantissa) : static_cast<double>(mantissa) / kPow10[fraction];
    out = negative ? -v : v;
    return true;
}

// Atof for everything PlainDecimal does not take.
double AtofSlow(const char* begin, const char* end);

// The value atof() gives for the text [begin, end) in the C locale: leading
// white space, a sign, decimals, exponents, hex floats, "inf" and "nan"; the
// longest valid prefix counts, no number gives 0.
inline double Atof(const char* begin, const char* end) {
    double v;
    return PlainDecimal(begin, end, v) ? v : AtofSlow(begin, end);
}

// atol() of [begin, end): white space, one sign, digits; saturates at the
// int64 limits instead of overflowing.
std::int64_t Atol(const char* begin, const char* end);

// Writes the decimal text of v at out (no terminator); returns the end.
// Room for 20 characters is needed.
inline char* FormatInt(char* out, std::int64_t v) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    std::uint64_t m = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    if (v < 0) *out++ = '-';
    // The number of digits first (from the number of bits: 1233 / 4096 is
    // just above log10 2), then the digits from the last one back, straight
    // into their places.
    static constexpr std::uint64_t kPow10[20] = {1u,
                                                 10u,
                                                 100u,
                                                 1000u,
                                                 10000u,
                                                 100000u,
                                                 1000000u,
                                                 10000000u,
                                                 100000000u,
                                                 1000000000u,
                                                 10000000000u,
                                                 100000000000u,
                                                 1000000000000u,
                                                 10000000000000u,
                                                 100000000000000u,
                                                 1000000000000000u,
                                                 10000000000000000u,
                                                 100000000000000000u,
                                                 1000000000000000000u,
                                                 10000000000000000000u};
    const int guess = ((64 - __builtin_clzll(m | 1)) * 1233) >> 12;
    const int digits = guess + ((m | 1) >= kPow10[guess]);
    char* const end = out + digits;
    char* p = end;
    while (m >= 100) {
        const std::size_t i = static_cast<std::size_t>(m % 100) * 2;
        m /= 100;
        p -= 2;
        std::memcpy(p, kPairs + i, 2);
    }
    if (m >= 10) {
        p -= 2;
        std::memcpy(p, kPairs + m * 2, 2);
    } else {
        *--p = static_cast<char>('0' + m);
    }
    return end;
}

// "%0.2f" of v, locale-independent; returns the end. Room for 330 characters.
char* FormatFixed2(char* out, double v);

}  // namespace kervia
