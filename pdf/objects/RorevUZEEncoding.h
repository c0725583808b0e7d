#pragma once

// PDF text strings: PDFDocEncoding bytes, or FE FF followed by UTF-16BE.

#include <string>
#include <string_view>

namespace pdf {

std::u16string DecodeTextString(std::string_view bytes);

}  // namespace pdf
