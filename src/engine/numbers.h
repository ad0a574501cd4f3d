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
    std::uint64_t m = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    if (v < 0) *out++ = '-';
    char tmp[20];
    char* p = tmp + sizeof tmp;
    do {
        *--p = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m != 0);
    const std::size_t n = static_cast<std::size_t>(tmp + sizeof tmp - p);
    std::memcpy(out, p, n);
    return out + n;
}

// "%0.2f" of v, locale-independent; returns the end. Room for 330 characters.
char* FormatFixed2(char* out, double v);

}  // namespace kervia
