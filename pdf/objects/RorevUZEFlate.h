#pragma once

// FlateDecode: zlib-format inflate and deflate.

#include <string>
#include <string_view>

namespace pdf {

class TPDFStream;

// The stream's RawData run through the filters its dictionary names, in order.
std::string DecodeStreamFilters(const TPDFStream& stream);

// zlib default level; empty when compression fails.
std::string DeflateData(std::string_view data);

}  // namespace pdf
