/*
 * Decodes UTF-8 one sequence at a time. Utf8SequenceLength checks the lead byte's range, the
 * continuation bytes and the second-byte limits. IsValidUtf8 stops at the first malformed
 * sequence. DisplayPath instead escapes its first byte and goes on one byte later.
 */
#include "UPub_TextForms.h"

namespace infobatch {

std::size_t Utf8SequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // The text must not be empty, since byte 0 is read unchecked; the callers here loop only while
    // bytes remain.
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // C0 and C1 could only begin overlong two-byte forms; these, F5 to FF and stray continuation
    // bytes 80 to BF all give 0.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 0;
    // A sequence cut short at the end is malformed, e.g. "\xE2\x82" gives 0.
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80) return 0;
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
    if (lead == 0xE0 && byte(1) < 0xA0) return 0;
    // ED A0 80 would stand for U+D800, a surrogate.
    if (lead == 0xED && byte(1) > 0x9F) return 0;
    if (lead == 0xF0 && byte(1) < 0x90) return 0;
    if (lead == 0xF4 && byte(1) > 0x8F) return 0;
    return length;
}

bool IsValidUtf8(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = Utf8SequenceLength(text);
        if (length == 0) return false;
        text.remove_prefix(length);
    }
    return true;
}

std::string DisplayPath(std::string_view bytes) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t length = Utf8SequenceLength(bytes);
        // e.g. byte 0xE9 becomes "\xE9" with upper-case hex digits; only that one byte is
        // consumed, so the next byte is judged on its own.
        if (length == 0) {
            const auto byte = static_cast<unsigned char>(bytes.front());
            out += "\\x";
            out.push_back(Hex[byte >> 4]);
            out.push_back(Hex[byte & 0x0F]);
            bytes.remove_prefix(1);
            continue;
        }
        out.append(bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
    return out;
}

}  // namespace infobatch
