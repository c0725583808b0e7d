// Page count of a memory-mapped 1 GiB file: a three-page document whose classic table
// follows a huge unreferenced stream. The count must not depend on the file's size.
//
// `qpdf --show-npages` and `pdfinfo` count the same file in the same run; their benchmarks
// report their time as a multiple of ours ("times_ours").
//
// The file is written once to $TMPDIR (or /tmp) and removed at exit; set
// INFOBATCH_KEEP_BENCH_FILE=1 to keep it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "RorevUZESmartAccess.h"

namespace {

// Declared length of the padding stream and the number of padding bytes written: 2^30.
constexpr int64_t PaddingSize = int64_t{1} << 30;

class MappedFile {
public:
    MappedFile() {
        const char* folder = std::getenv("TMPDIR");
        // Any non-empty TMPDIR is used as given, with "/" and the file name appended.
        path_ = std::string(folder != nullptr && *folder != 0 ? folder : "/tmp") +
                "/infobatch-page-count-bench.pdf";
        // The whole file is written before it is mapped, each time a MappedFile is built.
        Write();
        int fd = open(path_.c_str(), O_RDONLY);
        if (fd < 0) throw std::runtime_error("cannot open " + path_);
        struct stat info {};
        fstat(fd, &info);
        size_ = static_cast<size_t>(info.st_size);
        // Read-only shared mapping of the whole file; pages are loaded only when touched.
        data_ = mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
        // Closing the descriptor does not end the mapping, which stays valid until munmap.
        close(fd);
        if (data_ == MAP_FAILED) throw std::runtime_error("cannot map " + path_);
    }
    ~MappedFile() {
        munmap(data_, size_);
        const char* keep = std::getenv("INFOBATCH_KEEP_BENCH_FILE");
        // The file is kept only when the variable is set and its first character is not '0'. So
        // "1" keeps it, while "0" or an empty value removes it.
        if (keep == nullptr || *keep == 0 || *keep == '0') std::remove(path_.c_str());
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view View() const { return {static_cast<const char*>(data_), size_}; }
    const std::string& Path() const { return path_; }

private:
    void Write() {
        std::FILE* out = std::fopen(path_.c_str(), "wb");
        if (out == nullptr) throw std::runtime_error("cannot write " + path_);
        int64_t written = 0;
        // Ordered by object number, so the xref rows come out 1 to 6 without sorting.
        std::map<int, int64_t> offsets;
        auto put = [&](std::string_view text) {
            std::fwrite(text.data(), 1, text.size(), out);
            written += static_cast<int64_t>(text.size());
        };
        auto object = [&](int number, const std::string& body) {
            offsets[number] = written;
            put(std::to_string(number) + " 0 obj\n" + body + "\nendobj\n");
        };
        put("%PDF-1.4\n");
        object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
        for (int n = 3; n <= 5; ++n)
            object(n, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
        // Object 6 is put by hand because its body is streamed in chunks, not built as one string.
        offsets[6] = written;
        put("6 0 obj\n<< /Length " + std::to_string(PaddingSize) + " >>\nstream\n");
        // 1 MiB chunks: 1024 puts fill the 1 GiB exactly, since PaddingSize is a multiple of the
        // chunk size.
        const std::string chunk(size_t{1} << 20, 'x');
        for (int64_t left = PaddingSize; left > 0; left -= static_cast<int64_t>(chunk.size()))
            put(chunk);
        put("\nendstream\nendobj\n");
        const int64_t table = written;
        // Seven rows: the free entry 0 plus objects 1 to 6.
        put("xref\n0 7\n0000000000 65535 f \n");
        for (const auto& [number, offset] : offsets) {
            char row[32];
            std::snprintf(row, sizeof row, "%010lld 00000 n \n", static_cast<long long>(offset));
            put(row);
        }
        put("trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n" + std::to_string(table) +
            "\n%%EOF\n");
        std::fclose(out);
    }

    std::string path_;
    void* data_ = nullptr;
    size_t size_ = 0;
};

// Function-local static: written and mapped on the first call, then unmapped and removed at exit.
MappedFile& BigFile() {
    static MappedFile file;
    return file;
}

void BM_PageCountOfMappedGigabyte(benchmark::State& state) {
    // Taken before the loop, so writing and mapping the file are not timed.
    std::string_view view = BigFile().View();
    for (auto _ : state) {
        // A fresh object is built over the view on each pass, so its setup is part of the measured
        // time.
        pdf::DOvuzuRIVEzid link(view, "");
        int32_t count = link.PageCount();
        if (count != 3) state.SkipWithError("wrong page count");
        benchmark::DoNotOptimize(count);
    }
    // About 1024: the padding plus a few hundred bytes of objects and table.
    state.counters["file_MiB"] = static_cast<double>(view.size()) / (1 << 20);
}
BENCHMARK(BM_PageCountOfMappedGigabyte)->Unit(benchmark::kMicrosecond);

double OurSeconds() {
    std::string_view view = BigFile().View();
    // Averaged over 100 rounds, which gives a steadier divisor than a single run.
    constexpr int rounds = 100;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        pdf::DOvuzuRIVEzid link(view, "");
        benchmark::DoNotOptimize(link.PageCount());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

// Runs `command` on the file each iteration; the command must print a line holding "3".
void RunTool(benchmark::State& state, const std::string& command) {
    // The tool's error output is dropped; only its standard output is read.
    const std::string line = command + " '" + BigFile().Path() + "' 2>/dev/null";
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::FILE* pipe = ::popen(line.c_str(), "r");
        if (pipe == nullptr) {
            state.SkipWithError("cannot start the tool");
            break;
        }
        std::string output;
        char buffer[4096];
        size_t n;
        // Drains all output so the tool can finish before pclose waits for it.
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        // pclose returns the tool's wait status, so a non-zero exit counts as failure.
        if (::pclose(pipe) != 0 || output.find('3') == std::string::npos) {
            state.SkipWithError(("failed or wrong count: " + command).c_str());
            break;
        }
        // The clock starts before popen, so process start-up is included in the tool's time.
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The tool's mean divided by ours: 40 ms against 0.02 ms gives 2000. Not set when no iteration
    // ran.
    if (state.iterations() > 0)
        state.counters["times_ours"] =
            total / static_cast<double>(state.iterations()) / OurSeconds();
}

void BM_QpdfShowNpages(benchmark::State& state) {
    RunTool(state, "qpdf --show-npages");
}
BENCHMARK(BM_QpdfShowNpages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Pdfinfo(benchmark::State& state) {
    RunTool(state, "pdfinfo");
}
BENCHMARK(BM_Pdfinfo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
