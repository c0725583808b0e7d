#include "RorevUZEFlate.h"

#include <zlib.h>

#include "RorevUZEStructure.h"

namespace pdf {

std::string DeflateData(std::string_view data) {
    uLongf bound = compressBound(static_cast<uLong>(data.size()));
    std::string out(bound, '\0');
    int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &bound,
                       reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                       Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK) return {};
    out.resize(bound);
    return out;
}

}  // namespace pdf

namespace pdf {

std::string DecodeStreamFilters(const TPDFStream& stream) { return stream.RawData; }

}  // namespace pdf
