#pragma once

// Builders for coded test input: the encoders here are independent of the decoders under test.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>

namespace filtertest {

inline std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// Standard ASCII85 with "z" for zero groups and the "~>" end marker.
inline std::string EncodeASCII85(std::string_view data) {
    std::string out;
    for (size_t i = 0; i < data.size(); i += 4) {
        size_t n = std::min<size_t>(4, data.size() - i);
        uint32_t value = 0;
        for (size_t k = 0; k < 4; ++k) {
            value = value << 8 | (k < n ? static_cast<uint8_t>(data[i + k]) : 0u);
        }
        if (n == 4 && value == 0) {
            out += 'z';
            continue;
        }
        char group[5];
        for (int k = 4; k >= 0; --k) {
            group[k] = static_cast<char>('!' + value % 85);
            value /= 85;
        }
        out.append(group, n + 1);
    }
    return out + "~>";
}

// An LZW writer: a clear code first, 9- to 12-bit codes timed for a reader with the given
// early change, entries up to 4094, an optional clear after every `clearEvery` codes.
inline std::string EncodeLZW(std::string_view text, bool earlyChange, bool endCode = true,
                             size_t clearEvery = SIZE_MAX) {
    std::string out;
    uint32_t bits = 0;
    int pending = 0;
    size_t sinceClear = 0;  // codes written since the last clear
    auto width = [&] {
        // The reader has filled codes 258 .. 258 + sinceClear - 2 when it reads this code.
        if (sinceClear < 2) return 9;
        uint32_t filled = static_cast<uint32_t>(258 + sinceClear - 2);
        int w = 9;
        for (uint32_t step : {510u, 1022u, 2046u}) {
            if (filled >= step + (earlyChange ? 0 : 1)) ++w;
        }
        return w;
    };
    auto put = [&](uint32_t code) {
        int w = width();
        for (int b = w - 1; b >= 0; --b) {
            bits = bits << 1 | ((code >> b) & 1);
            if (++pending == 8) {
                out += static_cast<char>(bits);
                bits = 0;
                pending = 0;
            }
        }
        ++sinceClear;
    };
    // (prefix code << 8 | next byte) -> code
    std::unordered_map<uint32_t, uint32_t> table;
    uint32_t next = 258;
    auto clear = [&] {
        put(256);
        table.clear();
        next = 258;
        sinceClear = 0;
    };
    clear();
    int64_t word = -1;
    for (char ch : text) {
        auto c = static_cast<uint8_t>(ch);
        if (word < 0) {
            word = c;
            continue;
        }
        uint32_t key = static_cast<uint32_t>(word) << 8 | c;
        if (auto it = table.find(key); it != table.end()) {
            word = it->second;
            continue;
        }
        put(static_cast<uint32_t>(word));
        if (next <= 4094) table[key] = next++;
        word = c;
        if (sinceClear >= clearEvery) clear();
    }
    if (word >= 0) put(static_cast<uint32_t>(word));
    if (endCode) put(257);
    if (pending > 0) out += static_cast<char>(bits << (8 - pending));
    return out;
}

// Random text over a few letters: many codes, short strings.
inline std::string Letters(size_t size, uint32_t seed) {
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        out += static_cast<char>('a' + (seed >> 24) % 5);
    }
    return out;
}

// Words and numbers in the shape of page content: compressible, but not trivially.
inline std::string ContentLikeText(size_t size, uint32_t seed = 1) {
    static const char* const words[] = {"BT", "ET", "Tf", "Td", "Tj",      "/F1",     "/F2", "q",
                                        "Q",  "cm", "re", "f",  "(Hello)", "(World)", "0",   "1"};
    std::string out;
    uint32_t state = seed;
    while (out.size() < size) {
        state = state * 1103515245u + 12345u;
        out += words[(state >> 16) % 16];
        out += ' ';
        out += std::to_string((state >> 8) % 700);
        out += (state & 7) == 0 ? '\n' : ' ';
    }
    out.resize(size);
    return out;
}

}  // namespace filtertest
