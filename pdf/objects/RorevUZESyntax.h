#pragma once

// The character classes of PDF syntax, and the step over blanks and comments, for every reader
// of raw object text: the parser, the repair scan, the writer's object scanner and the
// object-stream header.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>

namespace pdf {

inline bool IsPdfWhite(char c) {
    return c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

inline bool IsPdfDigit(char c) {
    return c >= '0' && c <= '9';
}

inline bool IsPdfDelimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}

// Where the text goes on after white space and comments from `pos`, looking no further than
// `limit`.
inline size_t SkipBlanksAndComments(std::string_view text, size_t pos,
                                    size_t limit = std::string_view::npos) {
    if (limit > text.size()) limit = text.size();
    while (pos < limit) {
        if (IsPdfWhite(text[pos])) {
            ++pos;
        } else if (text[pos] == '%') {
            while (pos < limit && text[pos] != '\r' && text[pos] != '\n')
                ++pos;
        } else {
            break;
        }
    }
    return pos;
}

// A whole decimal integer: an optional "-" (or "+" where the caller's syntax allows one), then
// digits and nothing else. False for anything else or for a value beyond `Int`; `out` is then
// left alone.
template <class Int>
bool ParseWholeInteger(std::string_view text, Int& out, bool plusAllowed = false) {
    static_assert(std::is_integral_v<Int> && std::is_signed_v<Int>);
    using Wide = std::make_unsigned_t<Int>;
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || (plusAllowed && text[i] == '+'))) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) return false;
    const Wide limit = negative ? Wide(std::numeric_limits<Int>::max()) + 1
                                : Wide(std::numeric_limits<Int>::max());
    Wide value = 0;
    for (; i < text.size(); ++i) {
        if (!IsPdfDigit(text[i])) return false;
        const auto digit = static_cast<Wide>(text[i] - '0');
        if (value > (limit - digit) / 10) return false;
        value = static_cast<Wide>(value * 10 + digit);
    }
    out = negative ? (value == 0 ? Int(0) : static_cast<Int>(Wide(0) - value))
                   : static_cast<Int>(value);
    return true;
}

// Where a number token that begins at `pos` (with a sign, a digit or a point) ends: digits
// and at most one point follow its first byte.
inline size_t NumberTokenEnd(std::string_view text, size_t pos) {
    if (pos >= text.size()) return pos;
    bool sawPoint = text[pos] == '.';
    ++pos;
    while (pos < text.size()) {
        if (IsPdfDigit(text[pos])) {
            ++pos;
        } else if (text[pos] == '.' && !sawPoint) {
            sawPoint = true;
            ++pos;
        } else {
            break;
        }
    }
    return pos;
}

// A number's value as an object or generation number: ties to even, then clamped.
inline int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

inline int64_t RoundHalfEven(double value) {
    if (std::isnan(value)) return 0;
    double rounded = std::nearbyint(value);  // default rounding mode: to nearest, ties to even
    if (rounded >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (rounded <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(rounded);
}

}  // namespace pdf
