// The per-file job on a generated 200 MB file, against copying it with cp in the same run;
// the job on a 300 MB file with a small XMP packet against the same file without one; and
// the list's page-count probe on a 1 GiB file.
//
// The files are written to $TMPDIR (or /tmp) and removed at exit.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "UPub_RorevUZE.h"

namespace {

// TMPDIR is used only when it is an absolute path; otherwise /tmp. The result always ends in one
// slash, so TMPDIR=/var/tmp gives "/var/tmp/".
std::string BenchFolder() {
    const char* folder = std::getenv("TMPDIR");
    std::string path = folder != nullptr && *folder == '/' ? folder : "/tmp";
    if (path.back() != '/') path.push_back('/');
    return path;
}

// A small XMP packet as a PDF writer leaves it: title, creator, dates, padding.
const char* const SmallPacket =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
    "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
    "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Generated</rdf:li></rdf:Alt></dc:title>\n"
    "   <dc:creator><rdf:Seq><rdf:li>Bench</rdf:li></rdf:Seq></dc:creator>\n"
    "   <xmp:ModifyDate>2024-01-01T00:00:00Z</xmp:ModifyDate>\n"
    "   <pdf:Producer>Bench</pdf:Producer>\n"
    "  </rdf:Description>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n"
    "                                                                                \n"
    "<?xpacket end=\"w\"?>";

// A document of `streams` uncompressed 64 KiB streams and `smalls` small dictionaries behind
// a one-page catalog, with a classic table; with `xmp`, the catalog has a metadata stream.
class GeneratedFile {
public:
    // 3000 streams of 65,536 bytes make about 196.6 MB, and 4500 make about 294.9 MB. Each filler
    // object adds a few dozen bytes, so 50,000 of them add a few MB more.
    GeneratedFile(std::string name, int streams, int smalls, bool xmp = false)
        : path_(BenchFolder() + name) {
        std::FILE* out = std::fopen(path_.c_str(), "wb");
        if (out == nullptr) throw std::runtime_error("cannot write " + path_);
        // Offset of object N is kept at index N-1, in the order the xref rows need.
        std::vector<long> offsets;
        // Running byte count of everything put so far, so each object's offset is known without
        // querying the stream.
        long written = 0;
        auto put = [&](const std::string& text) {
            std::fwrite(text.data(), 1, text.size(), out);
            written += static_cast<long>(text.size());
        };
        auto begin = [&](int number) {
            // The vector grows only when needed. Objects are begun in ascending order, so no index
            // is left unset.
            if (static_cast<int>(offsets.size()) < number) offsets.resize(number);
            offsets[number - 1] = written;
            put(std::to_string(number) + " 0 obj\n");
        };
        put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
        begin(1);
        // Objects 1 to 5 are fixed. With xmp the catalog points at 6, which the packet takes
        // before any stream is numbered.
        put(xmp ? "<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R >>\nendobj\n"
                : "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
        begin(2);
        put("<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n");
        begin(3);
        put("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>\nendobj\n");
        const std::string content = "BT /F1 12 Tf 72 720 Td (Benchmark) Tj ET\n";
        begin(4);
        put("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
            "endstream\nendobj\n");
        begin(5);
        put("<< /Title (Generated) /Author (Bench) >>\nendobj\n");
        // One block is shared by every stream. Each byte is '!' plus 0..89, so all bytes lie in
        // printable ASCII from '!' to 'z'.
        std::string block(64 * 1024, ' ');
        uint32_t seed = 12345;
        for (char& c : block) {
            // Linear congruential step from a fixed seed, so the block is the same on every run.
            seed = seed * 1103515245u + 12345u;
            c = static_cast<char>('!' + (seed >> 16) % 90);
        }
        // Next free object number; after the loops it is one past the last object written.
        int number = 6;
        if (xmp) {
            const std::string packet = SmallPacket;
            begin(number++);
            put("<< /Type /Metadata /Subtype /XML /Length " + std::to_string(packet.size()) +
                " >>\nstream\n" + packet + "\nendstream\nendobj\n");
        }
        for (int i = 0; i < streams; ++i) {
            begin(number++);
            put("<< /Length " + std::to_string(block.size()) + " >>\nstream\n");
            put(block);
            put("\nendstream\nendobj\n");
        }
        for (int i = 0; i < smalls; ++i) {
            begin(number++);
            put("<< /Kind /Filler /Index " + std::to_string(i) +
                " /Items [1 2 3 (text)] >>\nendobj\n");
        }
        // Byte offset of the table, written after startxref.
        const long xref = written;
        // The row count is number: the free entry 0 plus one row per object. For example, with no
        // xmp, streams or smalls it is 6.
        put("xref\n0 " + std::to_string(number) + "\n0000000000 65535 f \n");
        char row[32];
        for (long offset : offsets) {
            // Each row is exactly 20 bytes: a ten-digit offset, a five-digit generation, the type,
            // and space plus newline as the line end.
            std::snprintf(row, sizeof row, "%010ld 00000 n \n", offset);
            put(row);
        }
        put("trailer\n<< /Size " + std::to_string(number) + " /Root 1 0 R /Info 5 0 R >>\n");
        put("startxref\n" + std::to_string(xref) + "\n%%EOF\n");
        std::fclose(out);
    }
    // Removes the file when the object dies; the static instances below die at program exit.
    ~GeneratedFile() { std::remove(path_.c_str()); }
    GeneratedFile(const GeneratedFile&) = delete;
    GeneratedFile& operator=(const GeneratedFile&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A 1 GiB file whose bulk is a hole inside an unreferenced stream (sparse, so it costs no
// disk), a three-object page tree before it and the table after it.
class HugeFile {
public:
    HugeFile() : path_(BenchFolder() + "infobatch-job-bench-1g.pdf") {
        // Raw write and pwrite instead of stdio, so the tail can land at an offset past the
        // current end.
        const int fd = ::open(path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        if (fd < 0) throw std::runtime_error("cannot write " + path_);
        std::string head = "%PDF-1.4\n";
        std::vector<long> offsets;
        // Offsets are the head's length at the time of the call, which is valid because every
        // object here sits in head; the object number is its position in offsets.
        auto object = [&](const std::string& body) {
            offsets.push_back(static_cast<long>(head.size()));
            head += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
        };
        object("<< /Type /Catalog /Pages 2 0 R >>");
        object("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
        // The declared length of object 5 equals the gap left unwritten, so the stream data spans
        // exactly the hole.
        constexpr long Padding = 1L << 30;
        offsets.push_back(static_cast<long>(head.size()));
        head += "5 0 obj\n<< /Length " + std::to_string(Padding) + " >>\nstream\n";
        // The tail starts right after the 1 GiB gap. The table follows "\nendstream\nendobj\n",
        // hence xref is tailStart plus that text's length.
        const long tailStart = static_cast<long>(head.size()) + Padding;
        std::string tail = "\nendstream\nendobj\n";
        const long xref = tailStart + static_cast<long>(tail.size());
        // Six rows: the free entry plus objects 1 to 5. The trailer carries no Info entry.
        tail += "xref\n0 6\n0000000000 65535 f \n";
        char row[32];
        for (long offset : offsets) {
            std::snprintf(row, sizeof row, "%010ld 00000 n \n", offset);
            tail += row;
        }
        tail +=
            "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        // Head goes at offset 0 and tail at tailStart; the bytes between are never written. Both
        // writes must complete in full, or the constructor throws.
        bool ok = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size());
        ok = ok &&
             ::pwrite(fd, tail.data(), tail.size(), tailStart) == static_cast<ssize_t>(tail.size());
        ::close(fd);
        if (!ok) throw std::runtime_error("cannot write " + path_);
    }
    ~HugeFile() { std::remove(path_.c_str()); }
    HugeFile(const HugeFile&) = delete;
    HugeFile& operator=(const HugeFile&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Elapsed seconds on the monotonic clock since the given point.
double Seconds(const std::chrono::steady_clock::time_point& since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

infobatch::TInfoValues BenchValues() {
    infobatch::TInfoValues values;
    values.Author = "Benchmark author";
    values.Title = "Benchmark title";
    values.Subject = "";
    values.Keywords = "a, b";
    return values;
}

// One iteration: cp of the file, then the job on it. Reported as the time of both and their
// ratio.
void BM_JobAgainstCp(benchmark::State& state) {
    // Built on the first run of this benchmark, before the loop, so the 200 MB write is not timed;
    // removed at exit.
    static GeneratedFile file("infobatch-job-bench-200m.pdf", 3000, 50000);
    const std::string copy = file.Path() + ".cp";
    // Splits the path after the last slash: "/tmp/x.pdf" gives folder "/tmp/" and name "x.pdf".
    const std::string folder = file.Path().substr(0, file.Path().rfind('/') + 1);
    const std::string name = file.Path().substr(folder.size());
    const infobatch::TInfoValues values = BenchValues();
    double cpTotal = 0;
    double jobTotal = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // cp writes a sibling ".cp" file, while the job is given the original file itself.
        if (std::system(("cp '" + file.Path() + "' '" + copy + "'").c_str()) != 0)
            state.SkipWithError("cp failed");
        // Hand timing around each part gives separate totals; the framework's own time covers both
        // parts together.
        cpTotal += Seconds(start);
        start = std::chrono::steady_clock::now();
        const infobatch::TJobResult result = infobatch::RewriteFileInfo(folder, name, values);
        jobTotal += Seconds(start);
        if (result.Code != infobatch::jsComplete) state.SkipWithError(result.Reason.c_str());
    }
    std::remove(copy.c_str());
    const double n = static_cast<double>(state.iterations());
    state.counters["cp_ms"] = cpTotal / n * 1000;
    state.counters["job_ms"] = jobTotal / n * 1000;
    // Ratio of the totals: 1.5 s of job against 1.0 s of cp gives 1.5.
    state.counters["ratio"] = jobTotal / cpTotal;
    struct stat st {};
    ::stat(file.Path().c_str(), &st);
    state.counters["MB"] = static_cast<double>(st.st_size) / 1e6;
}
BENCHMARK(BM_JobAgainstCp)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// One iteration: the job on a 300 MB file without XMP, then on the same file with a small
// packet. Reported as the time of both and their ratio.
void BM_JobXmpAgainstPlain(benchmark::State& state) {
    // Same stream and filler counts, so the two files differ only by the metadata object, the
    // catalog's /Metadata entry and the offsets that shift after them.
    static GeneratedFile plain("infobatch-job-bench-300m.pdf", 4500, 50000);
    static GeneratedFile xmp("infobatch-job-bench-300m-xmp.pdf", 4500, 50000, true);
    const std::string folder = plain.Path().substr(0, plain.Path().rfind('/') + 1);
    const infobatch::TInfoValues values = BenchValues();
    double plainTotal = 0;
    double xmpTotal = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        infobatch::TJobResult result =
            infobatch::RewriteFileInfo(folder, plain.Path().substr(folder.size()), values);
        plainTotal += Seconds(start);
        if (result.Code != infobatch::jsComplete) state.SkipWithError(result.Reason.c_str());
        start = std::chrono::steady_clock::now();
        result = infobatch::RewriteFileInfo(folder, xmp.Path().substr(folder.size()), values);
        xmpTotal += Seconds(start);
        // For the XMP file, any reason text also counts as failure, not only a code other than
        // complete.
        if (result.Code != infobatch::jsComplete || !result.Reason.empty())
            state.SkipWithError(("xmp: " + result.Reason).c_str());
    }
    // The packet is written unfiltered, so the new title must be in the file as it is.
    infobatch::TMappedFile saved;
    // A nonzero Open result counts as failure, as does a missing updated title.
    if (saved.Open(xmp.Path()) != 0 ||
        saved.View().find("<rdf:li xml:lang=\"x-default\">Benchmark title</rdf:li>") ==
            std::string_view::npos)
        state.SkipWithError("the XMP packet was not updated");
    const double n = static_cast<double>(state.iterations());
    state.counters["plain_ms"] = plainTotal / n * 1000;
    state.counters["xmp_ms"] = xmpTotal / n * 1000;
    state.counters["ratio"] = xmpTotal / plainTotal;
    struct stat st {};
    ::stat(xmp.Path().c_str(), &st);
    state.counters["MB"] = static_cast<double>(st.st_size) / 1e6;
}
BENCHMARK(BM_JobXmpAgainstPlain)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ProbePageCount1GiB(benchmark::State& state) {
    // Built once, before the loop. Only the head and tail are written, so creation is quick.
    static HugeFile file;
    for (auto _ : state) {
        const infobatch::TProbeResult result = infobatch::ProbePageCount(file.Path(), "");
        // Two pages, as HugeFile's page tree declares.
        if (result.Pages != 2) state.SkipWithError("wrong page count");
        benchmark::DoNotOptimize(result.Pages);
    }
}
BENCHMARK(BM_ProbePageCount1GiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
