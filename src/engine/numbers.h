// Number reading and writing for the engine: the C library's results, without
// its locale and without allocation.
#pragma once

#include <cstdint>
#include <cstring>

namespace kervia {

// The value atof() gives for the text [begin, end) in the C locale: leading
// white space, a sign, decimals, exponents, hex floats, "inf" and "nan"; the
// longest valid prefix counts, no number gives 0.
double Atof(const char* begin, const char* end);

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
    char tmp[20];
    char* p = tmp + sizeof tmp;
    while (m >= 100) {
        const std::size_t i = static_cast<std::size_t>(m % 100) * 2;
        m /= 100;
        p -= 2;
        p[0] = kPairs[i];
        p[1] = kPairs[i + 1];
    }
    if (m >= 10) {
        p -= 2;
        p[0] = kPairs[m * 2];
        p[1] = kPairs[m * 2 + 1];
    } else {
        *--p = static_cast<char>('0' + m);
    }
    const std::size_t n = static_cast<std::size_t>(tmp + sizeof tmp - p);
    std::memcpy(out, p, n);
    return out + n;
}

// "%0.2f" of v, locale-independent; returns the end. Room for 330 characters.
char* FormatFixed2(char* out, double v);

}  // namespace kervia
