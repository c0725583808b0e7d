// A stream whose dictionary is the value parsed from the start of the input and whose raw
// data is the rest, decoded through its filter chain. References resolve to the values of
// that same dictionary (by number, cyclically), so indirect filters and parameters are
// reached too. Decoding under a small bound must agree with the full decode whenever it
// produces anything, and nothing may pass the real bound.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "RorevUZEFlate.h"
#include "RorevUZEStructure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    pdf::TPDFStructure pool;
    size_t consumed = 0;
    auto* dictionary = pdf::As<pdf::TPDFDictionary>(pool.ParseObject(text, consumed));
    if (dictionary == nullptr || consumed > size) return 0;
    pool.OnResolveReference = [dictionary](pdf::TPDFIndRef*, int32_t number,
                                           int32_t) -> pdf::TPDFObject* {
        int32_t count = dictionary->Count();
        if (count == 0) return nullptr;
        int64_t index = number % count;
        if (index < 0) index += count;
        return dictionary->PairAt(static_cast<int32_t>(index)).Value;
    };
    pdf::TPDFStream* stream = pool.NewStreamWith(dictionary, std::string(text.substr(consumed)));

    // A small bound keeps bombs cheap; under it, the result must be the full one.
    std::string bounded = pdf::DecodeStreamFilters(*stream, size_t{1} << 20);
    if (bounded.size() > (size_t{1} << 20) && bounded != stream->RawData) std::abort();
    if (!bounded.empty()) {
        std::string full = stream->DecodedData();
        if (full != bounded) std::abort();
    }

    std::string_view raw = stream->RawData;
    if (pdf::InflateData(pdf::DeflateData(raw)) != raw) std::abort();
    return 0;
}
