/*
 * Builds the list of hostile PDF cases; each THostileCase carries an expected outcome, memory and
 * time limits, a reason, and a Write function that makes its file on demand. TPdfFile writes each
 * file front to back, buffering output in 1 MiB pieces and recording every object's offset or
 * object-stream slot, so that a classic table or a cross-reference stream can be appended at the
 * end. Sound() gives a one-page document, and each Add group spoils one part of it: zlib bombs
 * from ZlibBomb, deep or oversized values, looping page trees and cross-reference chains, hostile
 * XMP packets, and malformed streams. HostileCases calls the groups in a fixed order, so the order
 * of cases never changes.
 */
#include "HostileInputs.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace hostile {

namespace fs = std::filesystem;

namespace {

// These are 64-bit constants, so that 4 * GiB and the offsets derived from it do not overflow 32
// bits.
constexpr uint64_t MiB = uint64_t{1} << 20;
constexpr uint64_t GiB = uint64_t{1} << 30;
// Far past the engine's decode bound, so a decoder that ignored the bound would be seen.
constexpr uint64_t BombBytes = 4 * GiB;
// 100000 levels, far beyond the 500 levels that the case reasons name as the point where reading
// stops.
constexpr int Deep = 100000;

// ---------------------------------------------------------------------------------------
// Compression

// Raw deflate of `data`. Not `last`: ended by a full flush, byte-aligned and referring to
// nothing before it, so the piece can be repeated or followed by any other piece.
std::string RawDeflate(std::string_view data, bool last) {
    // Zero-initialising the stream leaves zalloc, zfree and opaque null, so zlib uses its default
    // allocator. Window bits of -15 give raw deflate with no zlib header or checksum, because
    // ZlibBomb writes those itself around the pieces.
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // The buffer is sized from deflateBound with 64 spare bytes so that one deflate call can emit
    // everything, including the flush marker; the `done` check confirms that it did.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // Z_FULL_FLUSH ends the piece on a byte boundary and resets the history, which is what allows
    // copies of it to be joined together.
    const int rc = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
    // A flushed piece counts as finished only if all input was consumed and some output space is
    // left over; a full buffer could mean zlib still has bytes pending.
    const bool done = last ? rc == Z_STREAM_END : rc == Z_OK && z.avail_in == 0 && z.avail_out != 0;
    out.resize(out.size() - z.avail_out);
    // The stream state is released before the failure check, so the state is freed on the throwing
    // path as well.
    deflateEnd(&z);
    if (!done) throw std::runtime_error("deflate did not finish in one call");
    return out;
}

// Produces a whole zlib stream with header and checksum; the nested-filter case uses it to wrap an
// already compressed bomb in a second Flate layer.
std::string Deflated(std::string_view data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                  9) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

// Adler-32 of one piece, started from zlib's initial value; ZlibBomb joins these per-piece
// checksums instead of running over gigabytes of data.
uLong Adler(std::string_view data) {
    return adler32(adler32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()),
                   static_cast<uInt>(data.size()));
}

// ---------------------------------------------------------------------------------------
// Writing

std::string Stream(const std::string& entries, std::string_view data) {
    // /Length always equals the exact data size. For example, Stream("", "abc") gives "<< /Length
    // 3 >>\nstream\nabc\nendstream".
    std::string body = "<< " + entries + (entries.empty() ? "" : " ") + "/Length " +
                       std::to_string(data.size()) + " >>\nstream\n";
    body += data;
    body += "\nendstream";
    return body;
}

std::string FlateStream(const std::string& entries, std::string_view compressed) {
    // /Filter comes first in the dictionary; `compressed` must already be zlib data, since nothing
    // here compresses it.
    return Stream("/Filter /FlateDecode" + (entries.empty() ? "" : " " + entries), compressed);
}

// `depth` arrays or dictionaries, each holding the next.
std::string Nested(bool dictionaries, int depth) {
    // Reserves per level six bytes for "<< /A " plus three for " >>", or one each for "[" and "]";
    // all levels are opened first and then all are closed, so a depth of 3 with arrays gives
    // "[[[]]]".
    std::string text;
    text.reserve(static_cast<size_t>(depth) * (dictionaries ? 9 : 2));
    for (int i = 0; i < depth; ++i)
        text += dictionaries ? "<< /A " : "[";
    for (int i = 0; i < depth; ++i)
        text += dictionaries ? " >>" : "]";
    return text;
}

// Big-endian field of `width` bytes (the low bytes of `value` when it is wider).
std::string Field(int width, uint64_t value) {
    // Fills from the last byte backwards and stops once the value runs out, so leading bytes stay
    // zero and bytes above `width` are dropped. For example, Field(4, 0x0102) gives 00 00 01 02,
    // and Field(1, 0x1FF) keeps only FF.
    std::string out(static_cast<size_t>(width), '\0');
    for (int i = width - 1; i >= 0 && value != 0; --i, value >>= 8)
        out[static_cast<size_t>(i)] = static_cast<char>(value & 0xFF);
    return out;
}

// A PDF file written front to back, keeping each object's offset or place in an object stream
// for the cross-reference data at the end. Output goes to disk in pieces.
class TPdfFile {
public:
    // The header is written at construction, so every offset recorded later counts its bytes.
    explicit TPdfFile(const fs::path& path) : out_(path, std::ios::binary | std::ios::trunc) {
        if (!out_) throw std::runtime_error("cannot create " + path.string());
        Raw("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    }
    TPdfFile(const TPdfFile&) = delete;
    TPdfFile& operator=(const TPdfFile&) = delete;

    // The offset of the next byte to be written, including bytes not yet flushed; Begin and both
    // table writers take their offsets from it.
    uint64_t Size() const { return written_ + buffer_.size(); }

    // Flushing at 1 MiB keeps memory bounded while multi-gigabyte fills are written.
    void Raw(std::string_view bytes) {
        buffer_ += bytes;
        if (buffer_.size() >= MiB) Flush();
    }

    void Fill(char c, uint64_t count) { Fill(std::string(1, c), count); }

    // `count` bytes of `unit` repeated (the last copy cut where the count ends).
    void Fill(const std::string& unit, uint64_t count) {
        // The chunk is made of whole copies of the unit and trimmed to a multiple of its length,
        // so the pattern stays aligned from one chunk to the next. For the 6-byte unit "<< /A ",
        // 1048576 % 6 = 4, so each chunk is 1048572 bytes, and only the final Raw cuts a copy
        // short.
        std::string chunk;
        while (chunk.size() < MiB)
            chunk += unit;
        chunk.resize(MiB - MiB % unit.size());
        while (count > 0) {
            const uint64_t n = std::min<uint64_t>(count, chunk.size());
            Raw(std::string_view(chunk).substr(0, n));
            count -= n;
        }
    }

    // "n 0 obj\n", remembered at its offset; the body follows through Raw or Fill.
    void Begin(int number) {
        // The offset is taken before "n 0 obj" is written, since a cross-reference row must point
        // at the object header.
        entries_[number] = {1, Size(), 0};
        Raw(std::to_string(number) + " 0 obj\n");
    }
    void End() { Raw("\nendobj\n"); }
    void Object(int number, std::string_view body) {
        Begin(number);
        Raw(body);
        End();
    }
    // A table row for `number` at `offset` without writing anything there.
    void Point(int number, uint64_t offset) { entries_[number] = {1, offset, 0}; }
    // A type 2 row: A is the containing object stream and B the member's index within it.
    void Compressed(int number, int container, int index) {
        entries_[number] = {2, static_cast<uint64_t>(container), static_cast<uint64_t>(index)};
    }
    // at() throws for a number that was never recorded; for a type 2 row this returns the
    // container's number, not an offset.
    uint64_t Offset(int number) const { return entries_.at(number).A; }
    // The map is ordered, so its last key is the highest object number recorded; an empty map
    // gives 0.
    int Highest() const { return entries_.empty() ? 0 : entries_.rbegin()->first; }

    // Rows for 0 .. Highest() in a classic table, free where nothing is written.
    std::string ClassicRows() const {
        // One subsection from object 0 to Highest(), each row 20 bytes. Object 0 is free with
        // generation 65535 and other gaps are free with generation 1; type 2 rows are also written
        // as free, since a classic table has no form for them.
        std::string text = "xref\n0 " + std::to_string(Highest() + 1) + "\n";
        char row[32];
        for (int n = 0; n <= Highest(); ++n) {
            auto it = entries_.find(n);
            if (it != entries_.end() && it->second.Type == 1) {
                std::snprintf(row, sizeof row, "%010llu 00000 n \n",
                              static_cast<unsigned long long>(it->second.A));
            } else {
                std::snprintf(row, sizeof row, "%010d %05d f \n", 0, n == 0 ? 65535 : 1);
            }
            text += row;
        }
        return text;
    }

    // A classic table and its trailer (`entries` inside the dictionary, after /Size), then
    // startxref. Returns the table's offset.
    uint64_t ClassicTable(const std::string& entries) {
        // The offset is taken before anything is written, so startxref points at the "xref"
        // keyword.
        const uint64_t at = Size();
        Raw(ClassicRows() + "trailer\n<< /Size " + std::to_string(Highest() + 1) + " " + entries +
            " >>\n");
        StartXref(at);
        return at;
    }

    // Rows for 0 .. last with W [1 4 2].
    std::string StreamRows(int last) const {
        // Each row is 7 bytes: a 1-byte type, a 4-byte offset or container number, and a 2-byte
        // generation or index. Numbers with no entry become free rows, with 65535 for object 0;
        // for example, object 3 at offset 100 gives 01 00 00 00 64 00 00.
        std::string rows;
        for (int n = 0; n <= last; ++n) {
            auto it = entries_.find(n);
            const TEntry e = it != entries_.end() ? it->second : TEntry{0, 0, n == 0 ? 65535u : 0};
            rows += Field(1, e.Type) + Field(4, e.A) + Field(2, e.B);
        }
        return rows;
    }

    // A cross-reference stream as object `number` listing 0 .. number with W [1 4 2], its
    // dictionary holding `entries`, then startxref. Returns its offset.
    uint64_t XRefStream(int number, const std::string& entries) {
        // The stream's own row is recorded before its rows are built, so the stream lists itself;
        // Begin inside Object records the same offset again.
        entries_[number] = {1, Size(), 0};
        const std::string rows = StreamRows(number);
        Object(number,
               Stream("/Type /XRef /Size " + std::to_string(number + 1) + " /W [1 4 2] " + entries,
                      rows));
        StartXref(Offset(number));
        return Offset(number);
    }

    void StartXref(uint64_t offset) { Raw("startxref\n" + std::to_string(offset) + "\n%%EOF\n"); }

    // The stream state is checked after close, and since failure flags persist, an error from any
    // earlier write also makes this throw.
    void Close() {
        Flush();
        out_.close();
        if (!out_) throw std::runtime_error("writing a hostile input failed");
    }

private:
    // Type 0 is free, type 1 holds an offset in A with generation B, and type 2 holds a container
    // in A with an index in B, the same layout the stream rows use.
    struct TEntry {
        uint64_t Type;
        uint64_t A;
        uint64_t B;
    };

    void Flush() {
        out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        written_ += buffer_.size();
        buffer_.clear();
    }

    std::ofstream out_;
    std::string buffer_;
    uint64_t written_ = 0;
    // An ordered map, so both kinds of table list objects in rising number order.
    std::map<int, TEntry> entries_;
};

// ---------------------------------------------------------------------------------------
// A sound one-page document, and ways to spoil one part of it

using TBodies = std::map<int, std::string>;

// Objects 1 to 5 are the catalog, the page tree, the page, its content and Info, and Roots points
// the trailer at 1 and 5; cases use 6 and 7 for the objects they add.
const std::string Catalog = "<< /Type /Catalog /Pages 2 0 R >>";
const std::string Pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
const std::string Info = "<< /Title (Before) /Producer (hostile inputs) >>";
const std::string Roots = "/Root 1 0 R /Info 5 0 R";

TBodies Sound() {
    return {
        {1, Catalog},
        {2, Pages},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
        {4, Stream("", "0 0 m 612 792 l S")},
        {5, Info},
    };
}

// Objects are written in number order and then followed by a classic table; `trailer` replaces
// Roots when a case needs other trailer entries.
void WriteClassic(const fs::path& path, const TBodies& bodies, const std::string& trailer = Roots) {
    TPdfFile file(path);
    for (const auto& [number, body] : bodies)
        file.Object(number, body);
    file.ClassicTable(trailer);
    file.Close();
}

// Header and member bodies of an object stream (members numbered in order).
std::string ObjectStreamData(const std::vector<std::pair<int, std::string>>& members,
                             size_t& first) {
    // The header pairs each number with its offset from the start of the bodies, and `first`
    // becomes /First. For example, the members {1, "<<>>"} and {5, "<<x>>"} give the header "1 0 5
    // 5 ", so first is 8.
    std::string header;
    std::string bodies;
    for (const auto& [number, body] : members) {
        header += std::to_string(number) + " " + std::to_string(bodies.size()) + " ";
        bodies += body + "\n";
    }
    first = header.size();
    return header + bodies;
}

// `bodies` with `members` moved into Flate object stream 6 (its data followed by `padding`
// NUL bytes), and a cross-reference stream 7.
void WriteWithObjectStream(const fs::path& path, TBodies bodies, const std::vector<int>& members,
                           uint64_t padding) {
    // The members are removed from `bodies`, so they exist only inside stream 6 and only a type 2
    // row leads to them.
    std::vector<std::pair<int, std::string>> packed;
    for (int n : members) {
        packed.emplace_back(n, bodies.at(n));
        bodies.erase(n);
    }
    size_t first = 0;
    const std::string data = ObjectStreamData(packed, first);
    TPdfFile file(path);
    for (const auto& [number, body] : bodies)
        file.Object(number, body);
    // The data always goes through ZlibBomb; with a padding of 0 it is just the compressed
    // members, and otherwise it decodes to that many NUL bytes after them.
    file.Object(6, FlateStream("/Type /ObjStm /N " + std::to_string(packed.size()) + " /First " +
                                   std::to_string(first),
                               ZlibBomb(data, '\0', padding)));
    // Indexes follow the order of `members`, which matches the order of the stream's header.
    for (size_t i = 0; i < packed.size(); ++i)
        file.Compressed(packed[i].first, 6, static_cast<int>(i));
    file.XRefStream(7, Roots);
    file.Close();
}

// Ten digits, to fill a placeholder in text already measured: offsets that point forward.
std::string Pad10(uint64_t value) {
    // Exactly ten digits, the same width as the "XXXXXXXXXX" placeholder, so replacing it changes
    // no length that was already measured and no later offset.
    char text[16];
    std::snprintf(text, sizeof text, "%010llu", static_cast<unsigned long long>(value));
    return text;
}

// `prolog` goes before the root element, where a DOCTYPE can sit, and `title` is inserted without
// escaping, so it can carry entity references or elements.
std::string Xmp(const std::string& prolog, const std::string& title) {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n" + prolog +
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
           "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
           title +
           "</rdf:li></rdf:Alt></dc:title>\n"
           "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// The sound document whose catalog names metadata stream 6 with this body.
void WriteWithMetadata(const fs::path& path, const std::string& metadata) {
    // `metadata` must be the full text of stream 6, dictionary included, because it replaces
    // object 6 as it stands.
    TBodies bodies = Sound();
    bodies[1] = "<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R >>";
    bodies[6] = metadata;
    WriteClassic(path, bodies);
}

const std::string XmpType = "/Type /Metadata /Subtype /XML";

// ---------------------------------------------------------------------------------------
// The cases

using TWrite = std::function<void(const fs::path&)>;

// Flags such as HoldsBomb or KeepsSize are set afterwards through cases.back(), so they must come
// directly after the Add of the case they belong to.
void Add(std::vector<THostileCase>& cases, std::string name, TExpect expect, double peakMiB,
         double seconds, std::string why, TWrite write) {
    THostileCase c;
    c.Name = std::move(name);
    c.Expect = expect;
    c.PeakMiB = peakMiB;
    c.Seconds = seconds;
    c.Why = std::move(why);
    c.Write = std::move(write);
    cases.push_back(std::move(c));
}

void AddBombs(std::vector<THostileCase>& cases) {
    Add(cases, "BombInPageContent", TExpect::Completes, 700, 10,
        "the page's drawing is not the job's business; the stream is copied as read",
        [](const fs::path& path) {
            TBodies bodies = Sound();
            // 4 GiB of spaces follow a single drawing line, while the stored stream stays a few
            // megabytes.
            bodies[4] = FlateStream("", ZlibBomb("0 0 m 612 792 l S\n", ' ', BombBytes));
            WriteClassic(path, bodies);
        });
    cases.back().HoldsBomb = true;
    cases.back().KeepsSize = true;

    Add(cases, "BombInNestedFilters", TExpect::Completes, 700, 10,
        "as BombInPageContent: the outer filter gives a 4 MB bomb for the inner one",
        [](const fs::path& path) {
            TBodies bodies = Sound();
            // The outer Flate layer decodes to a complete zlib bomb, which the inner layer would
            // then expand.
            bodies[4] = Stream("/Filter [/FlateDecode /FlateDecode]",
                               Deflated(ZlibBomb("0 0 m 612 792 l S\n", ' ', BombBytes)));
            WriteClassic(path, bodies);
        });
    cases.back().HoldsBomb = true;
    cases.back().KeepsSize = true;

    Add(cases, "BombJustUnderTheBound", TExpect::Completes, 700, 10,
        "500 MiB decodes within the bound; a document that large is still a document",
        [](const fs::path& path) {
            TBodies bodies = Sound();
            // 500 MiB is below the bound and the case is not marked HoldsBomb, so the full stream
            // can be decoded.
            bodies[4] = FlateStream("", ZlibBomb("0 0 m 612 792 l S\n", ' ', 500 * MiB));
            WriteClassic(path, bodies);
        });
    cases.back().KeepsSize = true;

    Add(cases, "BombInObjectStreamWithCatalog", TExpect::Fails, 700, 30,
        "the catalog exists only inside data no reader should decode: no document",
        [](const fs::path& path) {
            // The catalog and Info move into stream 6, which decodes to their text followed by 4
            // GiB of NUL bytes.
            WriteWithObjectStream(path, Sound(), {1, 5}, BombBytes);
        });

    Add(cases, "BombInObjectStreamWithInfo", TExpect::Either, 700, 30,
        "the Info dictionary cannot be read; a job may give up or write a new one",
        [](const fs::path& path) { WriteWithObjectStream(path, Sound(), {5}, BombBytes); });

    Add(cases, "BombInXmpStream", TExpect::CompletesWithXmpNote, 700, 10,
        "the entries are set; the packet cannot be read, is left alone and the note says so",
        [](const fs::path& path) {
            // The packet is followed by 4 GiB of spaces inside the compressed metadata stream.
            WriteWithMetadata(path, FlateStream(XmpType, ZlibBomb(Xmp("", "T"), ' ', BombBytes)));
        });
    cases.back().HoldsBomb = true;
    cases.back().KeepsSize = true;

    // The rows are 8 bytes: a 0 byte for the PNG predictor's row filter, then the 7 columns of W
    // [1 4 2], which is what /Predictor 12 with /Columns 7 reads.
    Add(cases, "BombInXRefStream", TExpect::Either, 700, 30,
        "the cross-reference data cannot be read: fails, or a repair finds the plain objects",
        [](const fs::path& path) {
            TPdfFile file(path);
            for (const auto& [number, body] : Sound())
                file.Object(number, body);
            const uint64_t self = file.Size();  // the table stream lists itself
            file.Begin(6);
            std::string rows;
            for (int n = 0; n <= 6; ++n) {
                // Row 0 is free, rows 1 to 5 use the offsets already recorded, and row 6 points at
                // this stream.
                const uint64_t offset = n == 0 ? 0 : n == 6 ? self : file.Offset(n);
                rows += Field(1, 0) + Field(1, n == 0 ? 0 : 1) + Field(4, offset) + Field(2, 0);
            }
            file.Raw(FlateStream("/Type /XRef /Size 7 /W [1 4 2] " + Roots +
                                     " /DecodeParms << /Predictor 12 /Columns 7 >>",
                                 ZlibBomb(rows, '\0', BombBytes)));
            file.End();
            // The rows sit in front of the NUL padding, so a decoder has to produce them before
            // reaching the bomb.
            file.StartXref(self);
            file.Close();
        });
}

void AddNesting(std::vector<THostileCase>& cases) {
    // Four cases for arrays and then four for dictionaries; `deep` is built once per kind, about
    // 900000 bytes for dictionaries.
    for (bool dictionaries : {false, true}) {
        const std::string kind = dictionaries ? "Dictionaries" : "Arrays";
        const std::string deep = " /Deep " + Nested(dictionaries, Deep);
        TBodies deepInfo = Sound();
        deepInfo[5] = "<< /Title (Before)" + deep + " /Producer (hostile inputs) >>";
        // The lambda keeps its own copy of deepInfo, so the body survives this loop iteration.
        Add(cases, "Deep" + kind + "InInfo", TExpect::Fails, 256, 10,
            "past 500 levels the Info dictionary reads as null, as in qpdf: the job cannot keep "
            "entries it cannot read and refuses, naming it",
            [deepInfo](const fs::path& path) { WriteClassic(path, deepInfo); });
        Add(cases, "Deep" + kind + "InCatalog", TExpect::Either, 256, 10,
            "qpdf refuses the catalog; a reader that cuts the nesting still finds the pages",
            [deep](const fs::path& path) {
                TBodies bodies = Sound();
                bodies[1] = "<< /Type /Catalog /Pages 2 0 R" + deep + " >>";
                WriteClassic(path, bodies);
            });
        // Marks the case that Add has just pushed.
        cases.back().QpdfRefusesSource = true;
        Add(cases, "Deep" + kind + "InTrailer", TExpect::Either, 256, 10,
            "qpdf refuses the trailer; a reader that cuts the nesting still finds the root",
            [deep](const fs::path& path) { WriteClassic(path, Sound(), Roots + deep); });
        cases.back().QpdfRefusesSource = true;
        Add(cases, "Deep" + kind + "InObjectStream", TExpect::Fails, 256, 10,
            "as Deep" + kind + "InInfo, with the Info dictionary inside an object stream",
            [deepInfo](const fs::path& path) { WriteWithObjectStream(path, deepInfo, {5}, 0); });
    }
}

// Info dictionaries of 20 MB (the file otherwise sound): nesting that never closes, and values
// past the parser's budget. Each is refused at its bound, before it costs more.
void AddLargeValues(std::vector<THostileCase>& cases) {
    // A decimal 20 million bytes, not 20 MiB.
    constexpr uint64_t Large = 20 * 1000 * 1000;
    // Writes Info as head, then Fill, then tail, so the 20 MB body is streamed to disk instead of
    // being built in one string.
    const auto writeInfo = [](const fs::path& path, const std::string& head,
                              const std::string& unit, uint64_t bytes, const std::string& tail) {
        TBodies bodies = Sound();
        bodies.erase(5);
        TPdfFile file(path);
        for (const auto& [number, body] : bodies)
            file.Object(number, body);
        file.Begin(5);
        file.Raw(head);
        file.Fill(unit, bytes);
        file.Raw(tail);
        file.End();
        file.ClassicTable(Roots);
        file.Close();
    };
    const std::string head = "<< /Title (Before) /Big ";
    const std::string tail = " /Producer (hostile inputs) >>";
    Add(cases, "UnclosedArraysInInfo", TExpect::Fails, 256, 10,
        "20 MB of [ that never close: unreadable at 500 levels, the job refuses naming the Info "
        "dictionary",
        [=](const fs::path& path) { writeInfo(path, head, "[", Large, tail); });
    Add(cases, "UnclosedDictionariesInInfo", TExpect::Fails, 256, 10,
        "as UnclosedArraysInInfo, with 20 MB of << /A",
        [=](const fs::path& path) { writeInfo(path, head, "<< /A ", Large, tail); });
    // The unit "0 " is two bytes, so 20 MB holds ten million numbers.
    Add(cases, "FlatArrayInInfo", TExpect::Fails, 256, 10,
        "an array of ten million numbers: past the budget of one object, the Info dictionary is "
        "unreadable and the job refuses naming it",
        [=](const fs::path& path) { writeInfo(path, head + "[", "0 ", Large, "]" + tail); });
    Add(cases, "TwoMillionKeysInInfo", TExpect::Fails, 256, 10,
        "as FlatArrayInInfo, with two million entries", [=](const fs::path& path) {
            TBodies bodies = Sound();
            std::string keys;
            // Each entry is "/Ki i", built in memory, unlike the cases that use Fill.
            for (int i = 0; i < 2000000; ++i)
                keys += "/K" + std::to_string(i) + " " + std::to_string(i) + " ";
            bodies[5] = "<< /Title (Before) " + keys + ">>";
            WriteClassic(path, bodies);
        });
    Add(cases, "FlatArrayInCatalog", TExpect::Fails, 256, 10,
        "the flat array in the catalog: the load fails naming the catalog, and a repair that "
        "finds the same bytes gets no further",
        [=](const fs::path& path) {
            TBodies bodies = Sound();
            bodies.erase(1);
            TPdfFile file(path);
            // The catalog is written first with Begin, since it was erased from `bodies`; the
            // table still lists objects in number order.
            file.Begin(1);
            file.Raw("<< /Type /Catalog /Pages 2 0 R /Big [");
            file.Fill("0 ", Large);
            file.Raw("] >>");
            file.End();
            for (const auto& [number, body] : bodies)
                file.Object(number, body);
            file.ClassicTable(Roots);
            file.Close();
        });
    Add(cases, "FlatArrayObjectFromInfo", TExpect::Completes, 256, 10,
        "the same array as an object of its own that the Info dictionary refers to: the job "
        "never reads it, and the save copies it byte for byte",
        [](const fs::path& path) {
            TBodies bodies = Sound();
            bodies.erase(5);
            TPdfFile file(path);
            for (const auto& [number, body] : bodies)
                file.Object(number, body);
            // Info names the array only through a reference, so reading the dictionary never
            // parses object 6.
            file.Object(5, "<< /Title (Before) /Big 6 0 R /Producer (hostile inputs) >>");
            file.Begin(6);
            file.Raw("[");
            file.Fill("0 ", Large);
            file.Raw("]");
            file.End();
            file.ClassicTable(Roots);
            file.Close();
        });
    cases.back().KeepsSize = true;
}

void AddPageTrees(std::vector<THostileCase>& cases) {
    Add(cases, "PageTreeKidIsAncestor", TExpect::Either, 256, 10,
        "a page tree that loops (qpdf refuses it): the job may leave it alone or set the entries",
        [](const fs::path& path) {
            TBodies bodies = Sound();
            // Node 2 has kid 6, and node 6 lists page 3 and node 2 again, so a walk returns to
            // node 2.
            bodies[2] = "<< /Type /Pages /Kids [6 0 R] /Count 2 >>";
            bodies[3] = "<< /Type /Page /Parent 6 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>";
            bodies[6] = "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 2 0 R] /Count 2 >>";
            WriteClassic(path, bodies);
        });
    cases.back().QpdfRefusesSource = true;
    Add(cases, "PageTreeNodeIsItsOwnKid", TExpect::Either, 256, 10,
        "as PageTreeKidIsAncestor, with the root node listing itself", [](const fs::path& path) {
            TBodies bodies = Sound();
            // The root lists page 3 and then itself as kids.
            bodies[2] = "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>";
            WriteClassic(path, bodies);
        });
    cases.back().QpdfRefusesSource = true;
    Add(cases, "PageCountTwoPow31", TExpect::Completes, 256, 10,
        "a Count no file can hold over one real page; qpdf opens it, so must we",
        [](const fs::path& path) {
            TBodies bodies = Sound();
            // 2147483648 is 2^31, one above the largest signed 32-bit value.
            bodies[2] = "<< /Type /Pages /Kids [3 0 R] /Count 2147483648 >>";
            WriteClassic(path, bodies);
        });
}

void AddCrossReference(std::vector<THostileCase>& cases) {
    Add(cases, "PrevCycleOfTwo", TExpect::Completes, 256, 10,
        "two sections naming each other as older; the newest lists every object (qpdf opens it)",
        [](const fs::path& path) {
            TPdfFile file(path);
            for (const auto& [number, body] : Sound())
                file.Object(number, body);
            // The first table is full and its /Prev is a placeholder for the second; the second
            // lists only object 0 and names the first. startxref points at the second.
            const uint64_t first = file.Size();
            std::string table =
                file.ClassicRows() + "trailer\n<< /Size 6 " + Roots + " /Prev XXXXXXXXXX >>\n";
            // This is exact because the placeholder is replaced by exactly ten digits; the second
            // table starts right after the first.
            const uint64_t second = first + table.size();
            table.replace(table.find("XXXXXXXXXX"), 10, Pad10(second));
            file.Raw(table);
            file.Raw("xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 6 " + Roots + " /Prev " +
                     std::to_string(first) + " >>\n");
            file.StartXref(second);
            file.Close();
        });
    Add(cases, "PrevPointsToItself", TExpect::Completes, 256, 10,
        "one section naming itself as older; it lists every object (qpdf opens it)",
        [](const fs::path& path) {
            TPdfFile file(path);
            for (const auto& [number, body] : Sound())
                file.Object(number, body);
            // The argument is evaluated before ClassicTable runs, so /Prev equals the offset that
            // ClassicTable writes the table at.
            file.ClassicTable(Roots + " /Prev " + std::to_string(file.Size()));
            file.Close();
        });
    Add(cases, "PrevChainOf10000", TExpect::Completes, 256, 10,
        "a valid file with 10,000 empty updates", [](const fs::path& path) {
            TPdfFile file(path);
            for (const auto& [number, body] : Sound())
                file.Object(number, body);
            // The chain starts at the full table; each update lists only object 0 and names the
            // one before it, and startxref points at the last.
            uint64_t previous = file.Size();
            file.Raw(file.ClassicRows() + "trailer\n<< /Size 6 " + Roots + " >>\n");
            for (int i = 0; i < 10000; ++i) {
                const uint64_t at = file.Size();
                file.Raw("xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 6 " + Roots +
                         " /Prev " + std::to_string(previous) + " >>\n");
                previous = at;
            }
            file.StartXref(previous);
            file.Close();
        });
    Add(cases, "XRefStmLoop", TExpect::Completes, 256, 10,
        "a hybrid file whose table and stream name each other as XRefStm and Prev; the table "
        "lists every object (qpdf opens it)",
        [](const fs::path& path) {
            TPdfFile file(path);
            for (const auto& [number, body] : Sound())
                file.Object(number, body);
            const uint64_t stream = file.Size();
            // Recording object 6 here makes StreamRows(6) and the later ClassicRows both list the
            // stream at its own offset.
            file.Point(6, stream);
            std::string rows = file.StreamRows(6);
            std::string text = "6 0 obj\n" +
                               Stream(
                                   "/Type /XRef /Size 7 /W [1 4 2] /Prev XXXXXXXXXX "
                                   "/XRefStm " +
                                       std::to_string(stream),
                                   rows) +
                               "\nendobj\n";
            // The placeholder keeps its width, so this is where the table starts: its /Prev points
            // there, and the table's /XRefStm and /Prev both point back at the stream.
            const uint64_t table = stream + text.size();
            text.replace(text.find("XXXXXXXXXX"), 10, Pad10(table));
            file.Raw(text);
            file.Raw(file.ClassicRows() + "trailer\n<< /Size 7 " + Roots + " /XRefStm " +
                     std::to_string(stream) + " /Prev " + std::to_string(stream) + " >>\n");
            file.StartXref(table);
            file.Close();
        });
    Add(cases, "HugeSizeInTrailer", TExpect::Completes, 256, 10,
        "a Size of 2^31-1 over six real objects: the objects are what counts",
        [](const fs::path& path) {
            TPdfFile file(path);
            for (const auto& [number, body] : Sound())
                file.Object(number, body);
            const uint64_t at = file.Size();
            // The table rows cover only objects 0 to 5.
            file.Raw(file.ClassicRows() + "trailer\n<< /Size 2147483647 " + Roots + " >>\n");
            file.StartXref(at);
            file.Close();
        });

    // Cross-reference streams whose dictionary claims far more than their data holds.
    struct TClaim {
        // Width 0 keeps the sound W [1 4 2] rows; any other width makes every field that many
        // bytes.
        const char* Name;
        const char* Entries;  // replaces /Size and /W of a sound stream
        int Width;            // of each of the three fields
        const char* Why;
    };
    // For WideFields888, the seven real rows of 24 bytes are followed by 7 * 3 * 8 = 168 bytes of
    // 0xFF, the rows for the second Index subsection 1000 to 1006.
    const TClaim claims[] = {
        {"HugeSizeInXRefStream", "/Size 2147483647 /W [1 4 2]", 0,
         "no Index: the rows claimed are 2^31, the rows present seven"},
        {"HugeIndex", "/Size 7 /Index [0 2147483647] /W [1 4 2]", 0,
         "a subsection of 2^31-1 rows over seven"},
        {"WideFields888", "/Size 1007 /Index [0 7 1000 7] /W [8 8 8]", 8,
         "64-bit fields, with seven more rows of all ones (types, offsets past any file)"},
        {"HugeWidths", "/Size 7 /W [2147483647 2147483647 2147483647]", 0,
         "rows wider than any file; the sum overflows 32 bits"},
    };
    for (const TClaim& claim : claims) {
        // The lambda copies `claim`, whose strings are literals, so the copy stays valid after the
        // loop.
        Add(cases, claim.Name, TExpect::Either, 256, 10,
            std::string(claim.Why) + "; fails, or the plain objects are found anyway",
            [claim](const fs::path& path) {
                TPdfFile file(path);
                for (const auto& [number, body] : Sound())
                    file.Object(number, body);
                const uint64_t self = file.Size();
                file.Begin(6);
                const int w = claim.Width;
                std::string rows;
                for (int n = 0; n <= 6; ++n) {
                    const uint64_t offset = n == 0 ? 0 : n == 6 ? self : file.Offset(n);
                    const uint64_t type = n == 0 ? 0 : 1;
                    if (w == 0)
                        rows += Field(1, type) + Field(4, offset) + Field(2, 0);
                    else
                        rows += Field(w, type) + Field(w, offset) + Field(w, 0);
                }
                if (w != 0) rows += std::string(static_cast<size_t>(7 * 3 * w), '\xFF');
                // The rows are stored unfiltered, under the dictionary entries the claim gives.
                file.Raw(Stream("/Type /XRef " + std::string(claim.Entries) + " " + Roots, rows));
                file.End();
                file.StartXref(self);
                file.Close();
            });
    }
}

void AddXmp(std::vector<THostileCase>& cases) {
    // lol0 is "lol" and each later entity holds ten references to the one before it, so &lol9;
    // would expand to 10^9 copies, three billion bytes.
    std::string laughs = "<!DOCTYPE x:xmpmeta [\n<!ENTITY lol0 \"lol\">\n";
    for (int i = 1; i <= 9; ++i) {
        laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            laughs += "&lol" + std::to_string(i - 1) + ";";
        laughs += "\">\n";
    }
    laughs += "]>\n";
    Add(cases, "XmpBillionLaughs", TExpect::CompletesWithXmpNote, 256, 10,
        "entities are never expanded: the packet is refused and left as it was",
        [laughs](const fs::path& path) {
            // The title is inserted raw, so "&lol9;" stays a live reference in the packet.
            WriteWithMetadata(path, Stream(XmpType, Xmp(laughs, "&lol9;")));
        });
    cases.back().KeepsSize = true;

    Add(cases, "XmpExternalEntity", TExpect::CompletesWithXmpNote, 256, 10,
        "an entity naming /etc/passwd: refused unread, so nothing of it reaches the file",
        [](const fs::path& path) {
            WriteWithMetadata(path,
                              Stream(XmpType, Xmp("<!DOCTYPE x:xmpmeta [\n<!ENTITY xxe SYSTEM "
                                                  "\"file:///etc/passwd\">\n]>\n",
                                                  "&xxe;")));
        });
    cases.back().KeepsSize = true;

    // The case expects plain Completes, with no XMP note.
    Add(cases, "XmpXInclude", TExpect::Completes, 256, 10,
        "an XInclude of /etc/passwd is an element like any other: never followed",
        [](const fs::path& path) {
            WriteWithMetadata(path,
                              Stream(XmpType, Xmp("",
                                                  "<xi:include "
                                                  "xmlns:xi=\"http://www.w3.org/2001/XInclude\" "
                                                  "href=\"file:///etc/passwd\" parse=\"text\"/>")));
        });

    // A packet of 200 MB: a description of 200 MB of text in a well-formed packet.
    constexpr uint64_t Huge = 200 * 1000 * 1000;
    const std::string open = Xmp("", "T");
    // The packet is split at "</rdf:Description>" so that a description element with huge text can
    // go inside it while the packet stays well formed.
    const size_t cut = open.find("</rdf:Description>");
    const std::string head = open.substr(0, cut) + "<dc:description><rdf:Alt><rdf:li>";
    const std::string tail = "</rdf:li></rdf:Alt></dc:description>\n" + open.substr(cut);
    Add(cases, "XmpHugeFlate", TExpect::CompletesWithXmpNote, 256, 10,
        "a packet past the packet bound: decoding stops at the bound, the packet is left alone",
        [head, tail](const fs::path& path) {
            // ZlibBomb places the 200 MB of 'a' between head and tail, so the stored stream stays
            // small.
            WriteWithMetadata(path, FlateStream(XmpType, ZlibBomb(head, 'a', Huge, tail)));
        });
    cases.back().KeepsSize = true;

    Add(cases, "XmpHugePlain", TExpect::CompletesWithXmpNote, 1024, 40,
        "as XmpHugeFlate, stored plain: the file itself is 200 MB",
        [head, tail](const fs::path& path) {
            TBodies bodies = Sound();
            bodies[1] = "<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R >>";
            TPdfFile file(path);
            for (const auto& [number, body] : bodies)
                file.Object(number, body);
            file.Begin(6);
            // /Length is exact because Fill writes exactly Huge bytes between head and tail.
            file.Raw("<< " + XmpType + " /Length " +
                     std::to_string(head.size() + Huge + tail.size()) + " >>\nstream\n" + head);
            file.Fill('a', Huge);
            file.Raw(tail + "\nendstream");
            file.End();
            file.ClassicTable(Roots);
            file.Close();
        });
    cases.back().KeepsSize = true;
    cases.back().DiskBytes = GiB;
}

void AddScannerFood(std::vector<THostileCase>& cases) {
    Add(cases, "TwoMillionObjectHeaders", TExpect::Fails, 256, 20,
        "no startxref and nothing but object headers: there is no document to find",
        [](const fs::path& path) {
            TPdfFile file(path);
            // Two million eight-byte headers make 16 MB, with no endobj, no table and no
            // startxref.
            for (int i = 0; i < 2000000; ++i)
                file.Raw("1 0 obj\n");
            file.Close();
        });
    Add(cases, "MillionObjectsWithoutTable", TExpect::Either, 512, 60,
        "a sound document among a million tiny objects, with no table: fails, or a repair "
        "finds it",
        [](const fs::path& path) {
            TPdfFile file(path);
            for (const auto& [number, body] : Sound())
                file.Object(number, body);
            // Objects 6 to 1000005 each hold only their own number; the file ends with %%EOF but
            // has no table or startxref.
            for (int n = 6; n < 1000006; ++n)
                file.Object(n, std::to_string(n));
            file.Raw("%%EOF\n");
            file.Close();
        });
}

void AddStreams(std::vector<THostileCase>& cases) {
    Add(cases, "StreamLengthTwoPow62", TExpect::Completes, 256, 10,
        "a Length past the file: the data are taken up to endstream, as readers do",
        [](const fs::path& path) {
            TBodies bodies = Sound();
            // 4611686018427387904 is 2^62, far beyond the real data before endstream.
            bodies[4] = "<< /Length 4611686018427387904 >>\nstream\n0 0 m 612 792 l S\nendstream";
            WriteClassic(path, bodies);
        });
    Add(cases, "ObjectStreamHugeN", TExpect::Fails, 256, 10,
        "N of 2^31-1 and First past the data: the catalog inside cannot be found",
        [](const fs::path& path) {
            TBodies bodies = Sound();
            size_t first = 0;
            const std::string data = ObjectStreamData({{1, Catalog}}, first);
            bodies.erase(1);
            TPdfFile file(path);
            for (const auto& [number, body] : bodies)
                file.Object(number, body);
            // The member data is stored unfiltered, and the catalog is reachable only as member 0
            // of this stream.
            file.Object(6, Stream("/Type /ObjStm /N 2147483647 /First 1000000000", data));
            file.Compressed(1, 6, 0);
            file.XRefStream(7, Roots);
            file.Close();
        });
}

}  // namespace

// Makes a valid zlib stream that decodes to `prefix`, then `count` copies of `fill`, then
// `suffix`, without compressing `count` bytes: one flushed 1 MiB block is deflated once and
// repeated count / MiB times. For 200,000,000 that gives 190 blocks plus 770,560 remaining bytes.
std::string ZlibBomb(const std::string& prefix, char fill, uint64_t count,
                     const std::string& suffix) {
    const std::string block(MiB, fill);
    const std::string packed = RawDeflate(block, false);
    const std::string rest(count % MiB, fill);
    std::string out = "\x78\xDA";  // zlib header: deflate, 32 KiB window, best compression
    out += RawDeflate(prefix, false);
    // The checksum starts from the prefix, and each adler32_combine appends one piece's checksum
    // given that piece's length.
    uLong check = Adler(prefix);
    const uLong blockCheck = Adler(block);
    for (uint64_t i = 0; i < count / MiB; ++i) {
        out += packed;
        check = adler32_combine(check, blockCheck, static_cast<z_off_t>(block.size()));
    }
    // The remainder is flushed even when it is empty, so the suffix always follows a full flush.
    out += RawDeflate(rest, false);
    check = adler32_combine(check, Adler(rest), static_cast<z_off_t>(rest.size()));
    // Only the suffix uses Z_FINISH, which marks the final deflate block.
    out += RawDeflate(suffix, true);
    check = adler32_combine(check, Adler(suffix), static_cast<z_off_t>(suffix.size()));
    // zlib's Adler-32 trailer, most significant byte first.
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((check >> shift) & 0xFF);
    return out;
}

// The groups run in a fixed order, so each case keeps its position in the list.
std::vector<THostileCase> HostileCases() {
    std::vector<THostileCase> cases;
    AddBombs(cases);
    AddNesting(cases);
    AddLargeValues(cases);
    AddPageTrees(cases);
    AddCrossReference(cases);
    AddXmp(cases);
    AddScannerFood(cases);
    AddStreams(cases);
    return cases;
}

}  // namespace hostile
