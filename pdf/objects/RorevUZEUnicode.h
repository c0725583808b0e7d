#pragma once

// Conversions between UTF-8, UTF-16LE (the engine's wide text) and UTF-16BE.
//
// Every conversion runs to the end of its source: malformed UTF-8, surrogates that are not
// part of a pair, U+FDD0..U+FDEF and U+xxFFFE / U+xxFFFF in every plane each come out as
// one U+FFFD.

#include <cstdint>
#include <string>
#include <string_view>

namespace pdf {

enum class TTextForm : uint8_t { Utf8, Utf16LE, Utf16BE };

enum class TByteOrderMark : uint8_t {
    Keep,   // a U+FEFF is ordinary text wherever it stands
    Drop,   // a U+FEFF that would be the first code point of the output is left out
    Write,  // the output starts with a mark; a U+FEFF of the source is then ordinary text
};

// Byte-level forms: UTF-16 sources and results are byte strings in the byte order their form
// names. A UTF-16 source of odd length ends with a unit whose missing byte is 0.
std::string ConvertUtf8ToUtf16(std::string_view source, TTextForm target, TByteOrderMark bom);
std::string ConvertUtf16(std::string_view source, TTextForm sourceForm, TTextForm targetForm,
                         TByteOrderMark bom);
std::string ConvertUtf16ToUtf8(std::string_view source, TTextForm sourceForm, TByteOrderMark bom);

// The same rules with native wide text on the UTF-16 side.
std::u16string ConvertUtf8ToUtf16(std::string_view source, TByteOrderMark bom);
std::string ConvertUtf16ToUtf8(std::u16string_view source, TByteOrderMark bom);
// Wide text to UTF-16 bytes of `targetForm`.
std::string ConvertUtf16(std::u16string_view source, TTextForm targetForm, TByteOrderMark bom);
// UTF-16 bytes of `sourceForm` to wide text.
std::u16string ConvertUtf16(std::string_view source, TTextForm sourceForm, TByteOrderMark bom);

// A wide text may carry its length in two leading units E7ll F8hh (L = hh * 256 + ll);
// the result is then the L units after them (fewer when the text is shorter). Any other
// text comes back unchanged.
std::u16string StripLengthPrefix(std::u16string_view text);

// UTF-8 to wide text; a leading byte-order mark is dropped.
std::u16string Utf8ToWide(std::string_view bytes);

// Wide text (length prefix stripped, a leading U+FEFF dropped) to UTF-8 without a mark.
std::string WideToUtf8(std::u16string_view text);

}  // namespace pdf
