// Reading and writing numbers without the locale (see numbers.h): the slow path of
// atof through the C locale, atol, and fixed two-decimal formatting.

#include "numbers.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <system_error>

namespace kervia {
namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// strtod in the C locale whatever the process locale is (a GUI sets it from
// the environment, where the decimal point may be a comma).
double StrtodC(const char* begin, const char* end) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string text(begin, end);
    return strtod_l(text.c_str(), nullptr, cLocale);
}

}  // namespace

double AtofSlow(const char* begin, const char* end) {
    const char* p = begin;
    while (p < end && IsSpace(*p)) ++p;
    // 1. Hex floats and the rare out-of-range text go to the C library itself.
    const char* digits = p;
    if (digits < end && (*digits == '+' || *digits == '-')) ++digits;
    if (end - digits >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) return StrtodC(p, end);
    // 2. from_chars reads the same pattern as strtod but for a leading '+'.
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
        if (p < end && (*p == '+' || *p == '-')) return 0.0;  // one sign only
    }
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(p, end, value);
    if (ec == std::errc::result_out_of_range) return StrtodC(begin, end);
    if (ec != std::errc()) return 0.0;  // no number at all
    (void)ptr;
    return negative ? -value : value;
}

std::int64_t Atol(const char* begin, const char* end) {
    const char* p = begin;
    while (p < end && IsSpace(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    std::uint64_t v = 0;
    constexpr std::uint64_t kLimit = static_cast<std::uint64_t>(INT64_MAX) + 1;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + static_cast<std::uint64_t>(*p - '0');
        if (v > kLimit) {
            v = kLimit;
            // keep consuming digits, the value stays saturated
            for (++p; p < end && *p >= '0' && *p <= '9'; ++p) {}
            break;
        }
    }
    if (negative) return v >= kLimit ? INT64_MIN : -static_cast<std::int64_t>(v);
    return v >= kLimit ? INT64_MAX : static_cast<std::int64_t>(v);
}

char* FormatFixed2(char* out, double v) {
    const auto [ptr, ec] = std::to_chars(out, out + 330, v, std::chars_format::fixed, 2);
    (void)ec;
    return ptr;
}

}  // namespace kervia
