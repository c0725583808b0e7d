#include "RorevUZEAscii85.h"

#include <cstdint>

namespace pdf {

namespace {

bool IsDigit85(unsigned char c) {
    return c >= '!' && c <= 'u';
}
bool IsKept(unsigned char c) {
    return IsDigit85(c) || c == 'z' || c == '~';
}

}  // namespace

std::string DecodeASCII85(std::string_view data, size_t limit) {
    // The last two kept bytes must be the end marker.
    size_t end = data.size();
    auto previousKept = [&](size_t from) {
        while (from > 0 && !IsKept(static_cast<unsigned char>(data[from - 1])))
            --from;
        return from;  // one past the kept byte, or 0
    };
    size_t gt = previousKept(end);
    if (gt == 0 || data[gt - 1] != '>') return {};
    size_t tilde = previousKept(gt - 1);
    if (tilde == 0 || data[tilde - 1] != '~') return {};
    std::string_view body = data.substr(0, tilde - 1);

    // Size the output before decoding: "z" makes five digits of one byte, so the output can
    // be four times the input.
    uint64_t digits = 0;
    for (char ch : body) {
        auto c = static_cast<unsigned char>(ch);
        if (c == 'z') {
            digits += 5;
        } else if (IsKept(c)) {
            ++digits;
        }
    }
    uint64_t rest = digits % 5;
    uint64_t size = digits / 5 * 4 + (rest > 1 ? rest - 1 : 0);
    if (size > limit) return {};

    std::string out;
    out.reserve(static_cast<size_t>(size));
    uint64_t value = 0;
    unsigned count = 0;
    auto put = [&](unsigned digit) {
        value = value * 85 + digit;
        if (++count < 5) return;
        if (value > UINT32_MAX) value = 0;
        out += static_cast<char>(value >> 24);
        out += static_cast<char>(value >> 16);
        out += static_cast<char>(value >> 8);
        out += static_cast<char>(value);
        value = 0;
        count = 0;
    };
    for (char ch : body) {
        auto c = static_cast<unsigned char>(ch);
        if (c == 'z') {
            for (int i = 0; i < 5; ++i)
                put(0);
        } else if (IsKept(c)) {
            // "~" left inside the data counts by its distance from "!", like any digit.
            put(c - '!');
        }
    }
    if (count > 1) {
        // Pad with "u" and keep one byte fewer than the characters present.
        unsigned present = count;
        while (count != 0)
            put('u' - '!');
        out.resize(out.size() - 4 + (present - 1));
    }
    return out;
}

}  // namespace pdf
