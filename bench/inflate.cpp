// InflateData against zlib's inflate driven directly into a buffer of the known final size
// (the best any caller can do), on 64 MiB of page-content-like text: varied content that
// shrinks about 3.4-fold, and repetitive content that shrinks far more, so the output
// buffer has to grow several times.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <string>

#include "RorevUZEFlate.h"

namespace {

// Text, line and path operators with varied coordinates and words: compresses about as
// well as real page content.
std::string MakeContent(size_t size, uint64_t variety) {
    // Indexed by next() % 15, which matches the 15 entries.
    static const char* const words[] = {"the",    "of",      "and",  "document", "information",
                                        "page",   "section", "with", "table",    "figure",
                                        "result", "value",   "for",  "which",    "between"};
    std::string out;
    out.reserve(size + 256);
    // Fixed seed, so both texts, and therefore their sizes and ratios, are the same on every run.
    uint64_t state = 88172645463325252ull;
    // Xorshift step over the 64-bit state; each random choice below draws a fresh value.
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    while (out.size() < size) {
        switch (next() % 4) {
            case 0:
                out += "BT /F" + std::to_string(next() % 6 + 1) + " " +
                       std::to_string(next() % 12 + 8) + " Tf ";
                // `% variety` caps every number. With 1000 the ranges here are untouched, since
                // 540, 100 and 720 are below 1000. With 3 every x is 36, 37 or 38, so lines repeat
                // and compress far better.
                out += std::to_string(next() % 540 % variety + 36) + "." +
                       std::to_string(next() % 100 % variety) + " " +
                       std::to_string(next() % 720 % variety + 36) + " Td (";
                for (int w = static_cast<int>(next() % 9) + 2; w > 0; --w) {
                    out += words[next() % 15];
                    out += ' ';
                }
                out += ") Tj ET\n";
                break;
            case 1:
                out += std::to_string(next() % 600 % variety) + " " +
                       std::to_string(next() % 800 % variety) + " m " +
                       std::to_string(next() % 600 % variety) + " " +
                       std::to_string(next() % 800 % variety) + " l S\n";
                break;
            case 2:
                // Thousandths from 0 to 999, cut to five characters: 123 gives "0.123". With
                // variety 3 only "0.000", "0.001" and "0.002" occur.
                out += "q " + std::to_string(next() % 1000 % variety / 1000.0).substr(0, 5) +
                       " 0 0 " + std::to_string(next() % 1000 % variety / 1000.0).substr(0, 5) +
                       " " + std::to_string(next() % 600 % variety) + " " +
                       std::to_string(next() % 800 % variety) + " cm /Im" +
                       std::to_string(next() % 20) + " Do Q\n";
                break;
            default:
                out += std::to_string(next() % 255 % variety / 255.0).substr(0, 4) + " g " +
                       std::to_string(next() % 600 % variety) + " " +
                       std::to_string(next() % 800 % variety) + " " +
                       std::to_string(next() % 200 % variety) + " " +
                       std::to_string(next() % 100 % variety) + " re f\n";
                break;
        }
    }
    // The last line usually runs past size, so the text is cut to exactly size bytes, possibly
    // mid-line.
    out.resize(size);
    return out;
}

struct Data {
    std::string Plain;
    std::string Packed;
};

const Data& Content(int64_t variety) {
    // Both statics are built on the first call, whichever argument asks: two 64 MiB texts and
    // their deflated forms, all before any timed loop.
    static const Data varied = [] {
        Data d{MakeContent(size_t{64} << 20, 1000), {}};
        d.Packed = pdf::DeflateData(d.Plain);
        return d;
    }();
    static const Data repetitive = [] {
        Data d{MakeContent(size_t{64} << 20, 3), {}};
        d.Packed = pdf::DeflateData(d.Plain);
        return d;
    }();
    // Any argument above 3 picks the varied text; 3 or less picks the repetitive one.
    return variety > 3 ? varied : repetitive;
}

void BM_InflateData(benchmark::State& state) {
    const Data& data = Content(state.range(0));
    for (auto _ : state) {
        std::string out = pdf::InflateData(data.Packed);
        // Each pass must rebuild exactly the original length.
        if (out.size() != data.Plain.size()) state.SkipWithError("wrong size");
        benchmark::DoNotOptimize(out.data());
    }
    // Throughput is counted in decompressed bytes, so both benchmarks report on the same scale.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.Plain.size()));
    state.counters["shrink"] =
        static_cast<double>(data.Plain.size()) / static_cast<double>(data.Packed.size());
}

void BM_ZlibInflateKnownSize(benchmark::State& state) {
    const Data& data = Content(state.range(0));
    for (auto _ : state) {
        // The output is allocated and zero-filled inside the loop, so its cost is timed, just as
        // InflateData's own buffer work is.
        std::string out(data.Plain.size(), '\0');
        z_stream z{};
        inflateInit(&z);
        // zlib declares next_in non-const; inflate only reads through it.
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.Packed.data()));
        // The packed text and the 64 MiB output both fit the 32-bit uInt counts, so one call sees
        // all the input and all the output room.
        z.avail_in = static_cast<uInt>(data.Packed.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        // With all input and room supplied at once, a single Z_FINISH call must end the stream;
        // any other result marks an error.
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
        inflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.Plain.size()));
}

// The argument is the variety of numbers in the content: 1000 varied, 3 repetitive.
BENCHMARK(BM_InflateData)
    ->Arg(1000)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);
// Same two texts and settings as above: at least 3 seconds of wall time per case.
BENCHMARK(BM_ZlibInflateKnownSize)
    ->Arg(1000)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);

}  // namespace
