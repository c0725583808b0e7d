// UTF-8 / UTF-16 converters and PDF text strings: no input may crash them, and the round
// trips that must hold do hold.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "RorevUZEEncoding.h"
#include "RorevUZEUnicode.h"

using namespace pdf;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

std::u16string RawUnits(std::string_view bytes) {
    std::u16string units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return units;
}

// Unpaired surrogates and noncharacters replaced; valid text comes back unchanged.
std::u16string Clean(std::u16string_view text) {
    return ConvertUtf16(ConvertUtf16(text, TTextForm::Utf16LE, TByteOrderMark::Keep),
                        TTextForm::Utf16LE, TByteOrderMark::Keep);
}

void TextStringRoundTrip(std::u16string_view text) {
    const std::string bytes = EncodeTextString(text);
    const std::u16string body = StripLengthPrefix(text);
    const bool utf16 = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
                       static_cast<unsigned char>(bytes[1]) == 0xFF;
    if (!utf16) Check(bytes.size() == body.size());
    Check(DecodeTextString(bytes) == Clean(body));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // UTF-8 source: the result is clean, so it survives a trip through UTF-8 and UTF-16BE.
    const std::u16string wide = ConvertUtf8ToUtf16(input, TByteOrderMark::Keep);
    Check(Clean(wide) == wide);
    Check(ConvertUtf8ToUtf16(ConvertUtf16ToUtf8(wide, TByteOrderMark::Keep),
                             TByteOrderMark::Keep) == wide);
    Check(ConvertUtf16(ConvertUtf16(wide, TTextForm::Utf16BE, TByteOrderMark::Write),
                       TTextForm::Utf16BE, TByteOrderMark::Drop) == wide);
    const std::string utf8 = ConvertUtf16ToUtf8(input, TTextForm::Utf8, TByteOrderMark::Keep);
    Check(utf8 == ConvertUtf16ToUtf8(wide, TByteOrderMark::Keep));
    Check(utf8.size() <= 3 * input.size());
    const std::u16string dropped = Utf8ToWide(input);
    Check(dropped == wide || (wide[0] == 0xFEFF && dropped == wide.substr(1)));

    // UTF-16 sources in both byte orders, odd lengths included.
    for (TTextForm form : {TTextForm::Utf16LE, TTextForm::Utf16BE}) {
        const std::u16string units = ConvertUtf16(input, form, TByteOrderMark::Keep);
        Check(units.size() <= (size + 1) / 2);
        Check(Clean(units) == units);
        const std::string asLE =
            ConvertUtf16(input, form, TTextForm::Utf16LE, TByteOrderMark::Keep);
        Check(asLE.size() == 2 * units.size());
        Check(ConvertUtf16(asLE, TTextForm::Utf16LE, TByteOrderMark::Keep) == units);
        Check(ConvertUtf16ToUtf8(input, form, TByteOrderMark::Drop) ==
              ConvertUtf16ToUtf8(units, TByteOrderMark::Drop));
    }

    // Any wide text, raw surrogates and all.
    const std::u16string raw = RawUnits(input);
    TextStringRoundTrip(raw);
    TextStringRoundTrip(wide);
    Check(Utf8ToWide(WideToUtf8(raw)).size() <= raw.size());

    // Any bytes as a PDF text string, and what they decode to encoded again.
    const std::u16string decoded = DecodeTextString(input);
    TextStringRoundTrip(decoded);
    if (size < 2 || data[0] != 0xFE || data[1] != 0xFF) Check(decoded.size() == size);
    (void)DecodeUtf8OrUtf16(input);
    Check(DecodeAsciiText(input).size() == size);
    return 0;
}
