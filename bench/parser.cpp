// Parser throughput on large generated texts; Google Benchmark reports bytes/second.
#include <benchmark/benchmark.h>

#include <string>

#include "RorevUZEStructure.h"

namespace {

// Appends " N 0 R" until the text reaches at least bytes, then closes the array, so the result is
// slightly over the target.
std::string ReferenceArray(size_t bytes) {
    std::string text = "[";
    for (int n = 1; text.size() < bytes; ++n) {
        text += ' ';
        text += std::to_string(n);
        text += " 0 R";
    }
    return text + " ]";
}

// The value kind cycles with n % 4: n=1 gives an escaped literal string, 2 an array, 3 a hex
// string, 4 a reference.
std::string LargeDictionary(size_t bytes) {
    std::string text = "<<";
    for (int n = 1; text.size() < bytes; ++n) {
        std::string number = std::to_string(n);
        text.append("/Key").append(number);
        switch (n % 4) {
            case 0:
                text.append(" ").append(number).append(" 0 R\n");
                break;
            case 1:
                text.append(" (a literal \\(string\\) ").append(number).append(")\n");
                break;
            case 2:
                text.append(" [ 0 0 612.5 792 ]\n");
                break;
            default:
                text.append(" <FEFF00410042>\n");
                break;
        }
    }
    return text + ">>";
}

void Parse(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        // A fresh structure on each pass, so its construction and teardown are timed together with
        // the parse.
        pdf::TPDFStructure pool;
        benchmark::DoNotOptimize(pool.ParseObject(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ParseReferenceArray(benchmark::State& state) {
    Parse(state, ReferenceArray(1 << 20));
}
void BM_ParseLargeDictionary(benchmark::State& state) {
    Parse(state, LargeDictionary(1 << 20));
}

void BM_WriteLargeDictionary(benchmark::State& state) {
    pdf::TPDFStructure pool;
    // Parsed once, outside the loop, so only serialization is timed.
    pdf::TPDFObject* value = pool.ParseObject(LargeDictionary(1 << 20));
    size_t bytes = 0;
    for (auto _ : state) {
        std::string out = value->WriteText();
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    // Bytes are counted from the written text, whose length can differ from the parsed input's.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

}  // namespace

BENCHMARK(BM_ParseReferenceArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseLargeDictionary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLargeDictionary)->Unit(benchmark::kMillisecond);
