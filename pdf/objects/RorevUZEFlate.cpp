#include "RorevUZEFlate.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "RorevUZEAscii85.h"
#include "RorevUZELZW.h"
#include "RorevUZEStructure.h"

namespace pdf {

namespace {

size_t RoundUp256(size_t n) {
    return n > SIZE_MAX - 255 ? SIZE_MAX : (n + 255) & ~size_t{255};
}

struct InflateStream {
    z_stream Z{};
    bool Open = false;
    InflateStream() { Open = inflateInit(&Z) == Z_OK; }
    ~InflateStream() {
        if (Open) inflateEnd(&Z);
    }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;
};

uint8_t Paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a);
    int pb = std::abs(p - b);
    int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    if (pb <= pc) return static_cast<uint8_t>(b);
    return static_cast<uint8_t>(c);
}

// One PNG row, already moved to its place; `up` is the undone row above or null.
void UndoPngRow(uint8_t type, uint8_t* row, const uint8_t* up, size_t length, size_t bpp) {
    switch (type) {
        case 1:  // Sub
            for (size_t i = bpp; i < length; ++i)
                row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
            break;
        case 2:  // Up
            if (up == nullptr) break;
            for (size_t i = 0; i < length; ++i)
                row[i] = static_cast<uint8_t>(row[i] + up[i]);
            break;
        case 3:  // Average
            for (size_t i = 0; i < length; ++i) {
                unsigned left = i >= bpp ? row[i - bpp] : 0;
                unsigned above = up != nullptr ? up[i] : 0;
                row[i] = static_cast<uint8_t>(row[i] + ((left + above) >> 1));
            }
            break;
        case 4:  // Paeth
            for (size_t i = 0; i < length; ++i) {
                int left = i >= bpp ? row[i - bpp] : 0;
                int above = up != nullptr ? up[i] : 0;
                int corner = up != nullptr && i >= bpp ? up[i - bpp] : 0;
                row[i] = static_cast<uint8_t>(row[i] + Paeth(left, above, corner));
            }
            break;
        default:  // 0 and unknown types: stored as they are
            break;
    }
}

// TIFF horizontal differencing works on components: sub-byte components wrap within their
// bits and 16-bit components carry from the low byte into the high one.
void UndoTiffRow(uint8_t* row, size_t length, uint64_t bitsPerComponent, uint64_t colors,
                 uint64_t components) {
    if (bitsPerComponent == 8) {
        for (size_t i = colors; i < length; ++i)
            row[i] = static_cast<uint8_t>(row[i] + row[i - colors]);
    } else if (bitsPerComponent == 16) {
        for (uint64_t k = colors; k < components; ++k) {
            uint8_t* cur = row + 2 * k;
            const uint8_t* prev = row + 2 * (k - colors);
            unsigned sum = ((cur[0] << 8) | cur[1]) + ((prev[0] << 8) | prev[1]);
            cur[0] = static_cast<uint8_t>(sum >> 8);
            cur[1] = static_cast<uint8_t>(sum);
        }
    } else if (bitsPerComponent < 8 && 8 % bitsPerComponent == 0) {
        const auto bits = static_cast<unsigned>(bitsPerComponent);
        const unsigned mask = (1u << bits) - 1;
        auto get = [&](uint64_t k) {
            uint64_t bit = k * bits;
            unsigned shift = 8 - bits - static_cast<unsigned>(bit & 7);
            return (row[bit >> 3] >> shift) & mask;
        };
        for (uint64_t k = colors; k < components; ++k) {
            unsigned value = (get(k) + get(k - colors)) & mask;
            uint64_t bit = k * bits;
            unsigned shift = 8 - bits - static_cast<unsigned>(bit & 7);
            uint8_t& byte = row[bit >> 3];
            byte = static_cast<uint8_t>((byte & ~(mask << shift)) | (value << shift));
        }
    } else {
        // Component sizes no image uses: difference whole bytes, a pixel's worth apart.
        size_t bpp = std::clamp<uint64_t>(bitsPerComponent * colors / 8, 1, length);
        for (size_t i = bpp; i < length; ++i)
            row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
    }
}

int32_t ParmValue(const TPDFDictionary& parms, std::string_view key, int32_t defaultValue) {
    const auto* number = As<TPDFNumeric>(parms.GetValue(key, true));
    if (number == nullptr) return defaultValue;
    return static_cast<int32_t>(std::clamp<int64_t>(number->AsInteger(), INT32_MIN, INT32_MAX));
}

TPDFFlateParms ReadPredictorParms(const TPDFDictionary* parms) {
    TPDFFlateParms result;
    if (parms == nullptr) return result;
    result.Predictor = ParmValue(*parms, "Predictor", result.Predictor);
    result.Colors = ParmValue(*parms, "Colors", result.Colors);
    result.BitsPerComponent = ParmValue(*parms, "BitsPerComponent", result.BitsPerComponent);
    result.Columns = ParmValue(*parms, "Columns", result.Columns);
    return result;
}

}  // namespace

std::string InflateData(std::string_view data, size_t limit) {
    InflateStream stream;
    if (!stream.Open) return {};
    z_stream& z = stream.Z;

    // zlib counts in 32 bits; larger inputs are handed over in slices.
    const auto* input = reinterpret_cast<const Bytef*>(data.data());
    size_t inputLeft = data.size();
    auto feed = [&] {
        auto n = static_cast<uInt>(std::min<size_t>(inputLeft, UINT_MAX));
        z.next_in = input;
        z.avail_in = n;
        input += n;
        inputLeft -= n;
    };
    feed();

    // Memory is touched one step at a time just ahead of zlib, so capacity reserved on a
    // guess costs address space only. The first buffer is small; once it is full, the ratio
    // of output to input so far predicts the whole size, and one move usually suffices.
    constexpr size_t Step = size_t{1} << 20;
    std::string out;
    out.reserve(
        std::min({limit, Step, RoundUp256(std::max<size_t>(std::min(data.size(), Step), 64) * 4)}));
    auto consumed = [&] { return data.size() - inputLeft - z.avail_in; };

    // At the bound, zlib writes into a single spare byte: whether it fills it tells whether
    // the stream goes on past the bound.
    Bytef probe = 0;
    bool probing = false;
    for (;;) {
        if (z.avail_out == 0) {
            if (probing) return {};
            const size_t filled = out.size();
            if (filled >= limit) {
                probing = true;
                z.next_out = &probe;
                z.avail_out = 1;
            } else {
                if (filled >= out.capacity()) {
                    double estimate = static_cast<double>(filled) * 1.125 *
                                      static_cast<double>(data.size()) /
                                      static_cast<double>(std::max<size_t>(consumed(), 1));
                    double wanted = std::max(estimate, static_cast<double>(filled) * 1.5 + 256);
                    size_t grown =
                        wanted >= static_cast<double>(limit) ? limit : static_cast<size_t>(wanted);
                    std::string bigger;
                    bigger.reserve(grown);
                    bigger.append(out);
                    out.swap(bigger);
                }
                size_t next = std::min({out.capacity(), limit, filled + Step});
                out.resize(next);
                z.next_out = reinterpret_cast<Bytef*>(out.data() + filled);
                z.avail_out = static_cast<uInt>(next - filled);
            }
        }
        if (z.avail_in == 0 && inputLeft > 0) feed();
        int rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) break;
        bool inputDone = z.avail_in == 0 && inputLeft == 0;
        if (rc == Z_OK) {
            // Input used up with room left over: the stream stops short of its end.
            if (inputDone && z.avail_out != 0) break;
            continue;
        }
        // No progress with room to write: the data was cut short, possibly right where the
        // buffer filled up. Keep what came out.
        if (rc == Z_BUF_ERROR && inputDone) break;
        return {};
    }
    if (probing) {
        if (z.avail_out == 0) return {};
        return out;
    }
    out.resize(out.size() - z.avail_out);
    // A guess far above the result is not kept behind it.
    if (out.capacity() > Step && out.capacity() / 2 > out.size()) out.shrink_to_fit();
    return out;
}

std::string UndoPredictor(std::string data, const TPDFFlateParms& parms) {
    if (parms.Predictor < 2) return data;
    // A row without bits cannot be split into rows at all.
    if (parms.Colors <= 0 || parms.BitsPerComponent <= 0 || parms.Columns <= 0) return data;

    const auto bitsPerComponent = static_cast<uint64_t>(parms.BitsPerComponent);
    const auto colors = static_cast<uint64_t>(parms.Colors);
    const auto columns = static_cast<uint64_t>(parms.Columns);
    const uint64_t pixelBits = bitsPerComponent * colors;  // below 2^62
    const bool png = parms.Predictor >= 10;
    // A row longer than the data leaves no whole row; saturating keeps huge values harmless.
    if (pixelBits > (uint64_t{8} * data.size()) / columns) return {};
    const size_t length = static_cast<size_t>((pixelBits * columns + 7) / 8);
    const size_t stride = length + (png ? 1 : 0);
    const size_t rows = data.size() / stride;
    auto* bytes = reinterpret_cast<uint8_t*>(data.data());

    if (png) {
        const size_t bpp =
            static_cast<size_t>(std::clamp<uint64_t>((pixelBits + 7) / 8, 1, length));
        for (size_t r = 0; r < rows; ++r) {
            uint8_t type = bytes[r * stride];
            uint8_t* row = bytes + r * length;
            // Rows close up over the type bytes; the source lies after the target, so a
            // forward move never overwrites bytes still to be read.
            std::memmove(row, bytes + r * stride + 1, length);
            UndoPngRow(type, row, r > 0 ? row - length : nullptr, length, bpp);
        }
    } else if (parms.Predictor == 2) {
        for (size_t r = 0; r < rows; ++r) {
            UndoTiffRow(bytes + r * length, length, bitsPerComponent, colors, colors * columns);
        }
    }
    data.resize(rows * length);
    return data;
}

std::string InflatePredicted(std::string_view data, const TPDFFlateParms& parms, size_t limit) {
    return UndoPredictor(InflateData(data, limit), parms);
}

std::string DeflateData(std::string_view data) {
    // What the writer compresses (cross-reference and object streams) is small against the
    // file and saved again and again: the fastest level comes out a little larger, in a
    // fraction of the time.
    uLongf bound = compressBound(static_cast<uLong>(data.size()));
    std::string out(bound, '\0');
    int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &bound,
                       reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                       Z_BEST_SPEED);
    if (rc != Z_OK) return {};
    out.resize(bound);
    // The worst-case buffer is about the input's size; do not keep it behind a small result.
    if (out.capacity() - out.size() > 4096) out.shrink_to_fit();
    return out;
}

std::string DecodeStreamFilters(const TPDFStream& stream, size_t limit) {
    const TPDFDictionary* dictionary = stream.Dictionary;
    if (dictionary == nullptr) return stream.RawData;

    std::vector<const TPDFName*> filters;
    TPDFObject* filter = dictionary->GetValue("Filter", true);
    if (const auto* name = As<TPDFName>(filter)) {
        filters.push_back(name);
    } else if (const auto* array = As<TPDFArray>(filter)) {
        for (const TPDFObject* item : array->Items) {
            if (const auto* itemName = As<TPDFName>(item)) filters.push_back(itemName);
        }
    }

    std::vector<const TPDFDictionary*> parms(filters.size(), nullptr);
    TPDFObject* parmsValue = dictionary->GetValue("DecodeParms", true);
    if (parmsValue == nullptr) parmsValue = dictionary->GetValue("DP", true);
    if (const auto* single = As<TPDFDictionary>(parmsValue)) {
        if (!parms.empty()) parms[0] = single;
    } else if (const auto* array = As<TPDFArray>(parmsValue)) {
        size_t n = std::min(filters.size(), array->Items.size());
        for (size_t i = 0; i < n; ++i)
            parms[i] = As<TPDFDictionary>(array->Items[i]);
    }

    // RawData is read in place until the first filter that changes it.
    std::string data;
    bool decoded = false;
    for (size_t i = 0; i < filters.size(); ++i) {
        std::string_view input =
            decoded ? std::string_view(data) : std::string_view(stream.RawData);
        const std::string& name = filters[i]->Value;
        if (name == "FlateDecode" || name == "Fl") {
            TPDFFlateParms predictor = ReadPredictorParms(parms[i]);
            data = predictor.Predictor < 2 ? InflateData(input, limit)
                                           : InflatePredicted(input, predictor, limit);
        } else if (name == "ASCII85Decode" || name == "A85") {
            data = DecodeASCII85(input, limit);
        } else if (name == "LZWDecode") {
            auto decoder = std::make_unique<TPDFLZWDecompressor>();
            decoder->OutputLimit = limit;
            if (parms[i] != nullptr &&
                As<TPDFNumeric>(parms[i]->GetValue("EarlyChange", true)) != nullptr) {
                decoder->EarlyChange = ParmValue(*parms[i], "EarlyChange", 1) == 1;
            }
            data = decoder->Decompress(input, ReadPredictorParms(parms[i]));
        } else {
            continue;  // every other filter leaves the data as it is
        }
        decoded = true;
    }
    if (decoded) return data;
    return stream.RawData;
}

}  // namespace pdf
