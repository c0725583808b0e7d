// Whole-file costs on a generated 200 MB document with 500,000 objects: reading it into
// memory and copying it (the baselines), loading it, and load + four entries + save.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "../tests/support/GeneratedPdf.h"
#include "RorevUZEDocument.h"

namespace fs = std::filesystem;

namespace {

// Writes the generated document into the temp folder on the first call only, as a function-local
// static, and returns the same path on every later call.
const fs::path& SourceFile() {
    static const fs::path path = [] {
        fs::path p = fs::temp_directory_path() / "infobatch-bench-200mb.pdf";
        std::ofstream(p, std::ios::binary) << GeneratedPdf(500000, 10, 360);
        return p;
    }();
    return path;
}

// Sizes the string from the end offset and fills it with one read, so each call allocates and
// copies the whole file once.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    in.seekg(0, std::ios::end);
    std::string bytes(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void BM_ReadIntoMemory(benchmark::State& state) {
    // The first call writes the file. This benchmark is registered first, so in a full run the
    // later ones find the file already made.
    SourceFile();  // made once, outside the timing
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadAll(SourceFile()));
    // Decimal megabytes: for example 200,000,000 bytes gives 200.
    state.counters["MB"] = static_cast<double>(fs::file_size(SourceFile())) / 1e6;
}

void BM_CopyFile(benchmark::State& state) {
    fs::path target = fs::temp_directory_path() / "infobatch-bench-copy.pdf";
    for (auto _ : state) {
        fs::copy_file(SourceFile(), target, fs::copy_options::overwrite_existing);
    }
    fs::remove(target);
}

void BM_Load(benchmark::State& state) {
    for (auto _ : state) {
        pdf::TPDFDocument document;
        // Each pass re-reads the file and builds a fresh document, so the file read is part of the
        // measured load time.
        benchmark::DoNotOptimize(document.ReadDocumentBytes(ReadAll(SourceFile())));
    }
}

void BM_LoadSetFourSave(benchmark::State& state) {
    fs::path target = fs::temp_directory_path() / "infobatch-bench-out.pdf";
    // Each byte of the path becomes one UTF-16 unit, which matches the path's characters while
    // they are ASCII.
    std::u16string wide;
    for (char c : target.string())
        wide.push_back(static_cast<char16_t>(c));
    for (auto _ : state) {
        pdf::TPDFDocument document;
        document.ReadDocumentBytes(ReadAll(SourceFile()));
        for (const char* key : {"Author", "Title", "Subject", "Keywords"}) {
            document.SetInfoText(key, u"benchmark value");
        }
        // Every pass overwrites the same target; a false result marks the whole benchmark as
        // failed.
        if (!document.SaveDocumentTo(wide)) state.SkipWithError("save failed");
    }
    fs::remove(target);
}

}  // namespace

BENCHMARK(BM_ReadIntoMemory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopyFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadSetFourSave)->Unit(benchmark::kMillisecond)->Iterations(3);
