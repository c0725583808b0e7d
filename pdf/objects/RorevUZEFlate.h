#pragma once

// FlateDecode (zlib-format inflate and deflate), the row predictors shared with LZW, and the
// filter chain behind TPDFStream::DecodedData.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "RorevUZELimits.h"

namespace pdf {

class TPDFStream;

// Predictor settings from a filter's parameter dictionary.
struct TPDFFlateParms {
    int32_t Predictor = 1;
    int32_t Colors = 1;
    int32_t BitsPerComponent = 8;
    int32_t Columns = 1;
};

// The stream's RawData run through the filters its dictionary names, in order. A filter whose
// output would pass `limit` gives empty data.
std::string DecodeStreamFilters(const TPDFStream& stream, size_t limit = MaxDecodedSize);

// zlib format only. Empty on any zlib error or when the output would pass `limit`; data that
// stops before its end gives the bytes decoded up to there.
std::string InflateData(std::string_view data, size_t limit = MaxDecodedSize);

// InflateData followed by UndoPredictor.
std::string InflatePredicted(std::string_view data, const TPDFFlateParms& parms,
                             size_t limit = MaxDecodedSize);

// Reverses a TIFF (2) or PNG (10 and up) predictor. Predictors 3 to 9 only cut the data to
// whole rows; below 2, and when a row holds no bits, the data is returned as it is.
std::string UndoPredictor(std::string data, const TPDFFlateParms& parms);

// zlib default level; empty when compression fails.
std::string DeflateData(std::string_view data);

}  // namespace pdf
