#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "XRefFiles.h"

namespace {

using pdf::TPDFXRefReader;
using xreftest::Layout;
using xreftest::Pack;
using xreftest::Recorder;
using xreftest::Row;
using xreftest::XRefStreamObject;
using Events = std::vector<std::string>;

const std::string Head = "%PDF-1.5\n% a comment line that keeps objects out of the probe\n";
const std::string Nothing = "% no section here, nor anything that looks like one\n";

std::string S(const Layout& layout, const std::string& mark, bool failed = false) {
    return std::string(failed ? "S -" : "S ") + std::to_string(layout.At(mark));
}

// A table section at mark `name` with one row for `number` and the given trailer keys.
void Table(Layout& layout, const std::string& name, int number, int64_t offset,
           const std::string& keys) {
    layout.Mark(name) << "xref\n" + std::to_string(number) + " 1\n" + Row(offset, 0, 'n') +
                             "trailer\n<</Size 20/Tag/" + name + keys + ">>\n";
}

// Newest table B links to the stream S through XRefStm and to the oldest table A through
// Prev; S has its own older section C. Everything of S comes before A.
TEST(XRefChain, HybridFileReportsInDepthFirstOrder) {
    Layout layout;
    layout << Head;
    Table(layout, "A", 1, 100, "");
    Table(layout, "C", 6, 600, "");
    layout.Mark("S") << XRefStreamObject(9, "/Size 20/Index[5 1]/W[1 2 1]/Tag/S/Prev {C}",
                                         Pack({{1, 2}, {2, 9}, {1, 0}}));
    Table(layout, "B", 2, 200, "/XRefStm {S}/Prev {A}");
    layout << "startxref\n{B}\n%%EOF\n";
    const std::string file = layout.Build();
    TPDFXRefReader reader(file);
    Recorder recorder(reader);
    EXPECT_TRUE(reader.ReadSection(reader.FindStartXref()));
    EXPECT_EQ(recorder.Events, (Events{S(layout, "B"), "E 2 200 n 0", "T B",  //
                                       S(layout, "S"), "E 5 9 c 0", "T S",    //
                                       S(layout, "C"), "E 6 600 n 0", "T C",  //
                                       S(layout, "A"), "E 1 100 n 0", "T A"}));
}

TEST(XRefChain, IncrementalUpdatesNewestFirst) {
    Layout layout;
    layout << Head;
    Table(layout, "A", 1, 100, "");
    layout << "startxref\n{A}\n%%EOF\n";
    layout.Mark("B") << XRefStreamObject(9, "/Size 20/Index[2 1]/W[1 2 1]/Tag/B/Prev {A}",
                                         Pack({{1, 1}, {2, 200}, {1, 0}}));
    layout << "startxref\n{B}\n%%EOF\n";
    Table(layout, "C", 3, 300, "/Prev {B}");
    layout << "startxref\n{C}\n%%EOF\n";
    const std::string file = layout.Build();
    TPDFXRefReader reader(file);
    Recorder recorder(reader);
    EXPECT_TRUE(reader.ReadSection(reader.FindStartXref()));
    EXPECT_EQ(recorder.Events, (Events{S(layout, "C"), "E 3 300 n 0", "T C",  //
                                       S(layout, "B"), "E 2 200 n 0", "T B",  //
                                       S(layout, "A"), "E 1 100 n 0", "T A"}));
}

// A chain that comes back to a section already read ends there, and the read succeeds.
TEST(XRefChain, LoopsEndTheChain) {
    struct Case {
        const char* name;
        std::string aKeys, bKeys;
        Events expected;  // with marks in place of offsets
    } cases[] = {
        {"Prev loop", "/Prev {B}", "/Prev {A}", {"B", "E 2", "T B", "A", "E 1", "T A"}},
        {"Prev to itself", "", "/Prev {B}", {"B", "E 2", "T B"}},
        {"Prev to itself through a nearby offset", "", "/Prev {Bnear}", {"B", "E 2", "T B"}},
        {"XRefStm loop", "/XRefStm {B}", "/XRefStm {A}", {"B", "E 2", "T B", "A", "E 1", "T A"}},
        {"XRefStm and Prev to the same section",
         "",
         "/XRefStm {A}/Prev {A}",
         {"B", "E 2", "T B", "A", "E 1", "T A"}},
    };
    for (const auto& c : cases) {
        Layout layout;
        layout << Head;
        Table(layout, "A", 1, 100, c.aKeys);
        layout << "% padding\n";
        layout.Mark("Bnear") << "   ";
        Table(layout, "B", 2, 200, c.bKeys);
        const std::string file = layout.Build();
        TPDFXRefReader reader(file);
        Recorder recorder(reader);
        EXPECT_TRUE(reader.ReadSection(layout.At("B"))) << c.name;
        Events expected;
        for (const auto& e : c.expected) {
            if (e.size() == 1) {
                expected.push_back(S(layout, e));
            } else if (e[0] == 'E') {
                expected.push_back(e + " " + e.substr(2) + "00 n 0");
            } else {
                expected.push_back(e);
            }
        }
        EXPECT_EQ(recorder.Events, expected) << c.name;
    }
}

// A failing section on the Prev chain fails the read and every section above it, newest
// last; a failing XRefStm section fails only itself.
TEST(XRefChain, FailuresAlongTheChain) {
    {
        Layout layout;
        layout << Head;
        layout.Mark("bad") << Nothing;
        Table(layout, "A", 1, 100, "/Prev {bad}");
        Table(layout, "B", 2, 200, "/Prev {A}");
        const std::string file = layout.Build();
        TPDFXRefReader reader(file);
        Recorder recorder(reader);
        EXPECT_FALSE(reader.ReadSection(layout.At("B")));
        EXPECT_EQ(recorder.Events,
                  (Events{S(layout, "B"), "E 2 200 n 0", "T B", S(layout, "A"), "E 1 100 n 0",
                          "T A", S(layout, "bad"), S(layout, "bad", true), S(layout, "A", true),
                          S(layout, "B", true)}));
    }
    {
        Layout layout;
        layout << Head;
        layout.Mark("bad") << Nothing;
        Table(layout, "A", 1, 100, "");
        Table(layout, "B", 2, 200, "/XRefStm {bad}/Prev {A}");
        const std::string file = layout.Build();
        TPDFXRefReader reader(file);
        Recorder recorder(reader);
        EXPECT_TRUE(reader.ReadSection(layout.At("B")));
        EXPECT_EQ(recorder.Events,
                  (Events{S(layout, "B"), "E 2 200 n 0", "T B", S(layout, "bad"),
                          S(layout, "bad", true), S(layout, "A"), "E 1 100 n 0", "T A"}));
    }
    {
        // A section that failed as XRefStm fails again when Prev leads to it.
        Layout layout;
        layout << Head;
        layout.Mark("bad") << Nothing;
        Table(layout, "B", 2, 200, "/XRefStm {bad}/Prev {bad}");
        const std::string file = layout.Build();
        TPDFXRefReader reader(file);
        Recorder recorder(reader);
        EXPECT_FALSE(reader.ReadSection(layout.At("B")));
        EXPECT_EQ(recorder.Events.back(), S(layout, "B", true));
    }
    {
        // A table's negative Prev names no section.
        Layout layout;
        layout << Head;
        Table(layout, "B", 2, 200, "/Prev -40");
        const std::string file = layout.Build();
        TPDFXRefReader reader(file);
        Recorder recorder(reader);
        EXPECT_FALSE(reader.ReadSection(layout.At("B")));
        EXPECT_EQ(recorder.Events,
                  (Events{S(layout, "B"), "E 2 200 n 0", "T B", S(layout, "B", true)}));
    }
}

// A stream's Prev below 1 ends its chain; a table's Prev 0 is read (and fails here).
TEST(XRefChain, PrevZero) {
    Layout stream;
    stream << Head;
    stream.Mark("x") << XRefStreamObject(9, "/Size 1/W[1 2 1]/Prev 0",
                                         Pack({{1, 1}, {2, 15}, {1, 0}}));
    const std::string streamFile = stream.Build();
    TPDFXRefReader streamReader(streamFile);
    EXPECT_TRUE(streamReader.ReadSection(stream.At("x")));

    Layout table;
    table << Head;
    Table(table, "x", 1, 15, "/Prev 0");
    const std::string tableFile = table.Build();
    TPDFXRefReader tableReader(tableFile);
    EXPECT_FALSE(tableReader.ReadSection(table.At("x")));
}

// Each section costs nothing on the call stack, so a long chain cannot overflow it.
TEST(XRefChain, LongChainIsReadWithoutRecursion) {
    constexpr int Sections = 50000;
    std::string file = Head;
    int64_t previous = -1;
    for (int i = 0; i < Sections; ++i) {
        int64_t offset = static_cast<int64_t>(file.size());
        file += "xref\ntrailer\n<<";
        if (previous >= 0) file += "/Prev " + std::to_string(previous);
        file += ">>\n";
        previous = offset;
    }
    TPDFXRefReader reader(file);
    int sections = 0, trailers = 0;
    reader.OnSection = [&](int64_t offset) { sections += offset > 0 ? 1 : -1000000; };
    reader.OnTrailer = [&](const std::string&) { ++trailers; };
    EXPECT_TRUE(reader.ReadSection(previous));
    EXPECT_EQ(sections, Sections);
    EXPECT_EQ(trailers, Sections);
}

// Every stream here claims all the bytes to the end of the file as its data, so reading
// the whole chain would take time quadratic in the file size. The read is cut off once it
// has done many times the work a valid file needs, and fails.
TEST(XRefChain, SectionsThatRereadTheFileAreCutOff) {
    constexpr int Sections = 1000;
    std::string file = Head;
    int64_t previous = 0;
    for (int i = 0; i < Sections; ++i) {
        int64_t offset = static_cast<int64_t>(file.size());
        file += std::to_string(i + 1) +
                " 0 obj\n<</Type/XRef/Size 999999999/W[1 1 1]/Length 999999999/Prev " +
                std::to_string(previous) + ">>\nstream\n" + std::string(1024, '\1') +
                "\nendstream\nendobj\n";
        previous = offset;
    }
    TPDFXRefReader reader(file);
    int64_t started = 0, failed = 0, entries = 0;
    reader.OnSection = [&](int64_t offset) { ++(offset > 0 ? started : failed); };
    reader.OnEntry = [&](int32_t, int64_t, char, int64_t) { ++entries; };
    EXPECT_FALSE(reader.ReadSection(previous));
    EXPECT_LT(started, Sections);
    EXPECT_EQ(failed, started);
    EXPECT_LT(entries, int64_t{64} * static_cast<int64_t>(file.size()));
}

// The direct entry points read the section after the keyword without a probe and report
// no section offset of their own.
TEST(XRefChain, DirectEntryPoints) {
    Layout layout;
    layout << Head;
    Table(layout, "A", 1, 100, "");
    layout.Mark("S") << XRefStreamObject(9, "/Size 1/W[1 2 1]/Tag/S/Prev {A}",
                                         Pack({{1, 1}, {2, 15}, {1, 0}}));
    std::string file = layout.Build();
    {
        TPDFXRefReader reader(file);
        Recorder recorder(reader);
        EXPECT_TRUE(reader.ReadTableSection(layout.At("A") + 4));
        EXPECT_EQ(recorder.Events, (Events{"E 1 100 n 0", "T A"}));
    }
    {
        TPDFXRefReader reader(file);
        Recorder recorder(reader);
        EXPECT_TRUE(reader.ReadStreamSection(layout.At("S") + 7));
        EXPECT_EQ(recorder.Events,
                  (Events{"E 0 15 n 0", "T S", S(layout, "A"), "E 1 100 n 0", "T A"}));
    }
}

// ---------------------------------------------------------------------------------------
// Files written by qpdf, checked against its own listing ("qpdf --show-xref").

std::string ReadData(const std::string& name) {
    std::ifstream in(std::string(INFOBATCH_TEST_DATA) + "/" + name, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

TEST(XRefQpdfFiles, EntriesMatchQpdf) {
    for (const char* name : {"xref-plain.pdf", "xref-objstm.pdf", "xref-qdf-objstm.pdf",
                             "xref-linear.pdf", "xref-linear-objstm.pdf"}) {
        std::string file = ReadData(name);
        ASSERT_FALSE(file.empty()) << name;
        TPDFXRefReader reader(file);
        // The first definition of a number wins, as the document loader keeps it.
        std::map<int32_t, std::string> table;
        reader.OnEntry = [&](int32_t number, int64_t a, char type, int64_t b) {
            if (table.contains(number)) return;
            if (type == 'n') {
                table[number] = std::to_string(number) + "/" + std::to_string(b) +
                                ": uncompressed; offset = " + std::to_string(a);
            } else if (type == 'c') {
                table[number] = std::to_string(number) +
                                "/0: compressed; stream = " + std::to_string(a) +
                                ", index = " + std::to_string(b);
            }
        };
        int trailers = 0;
        reader.OnTrailer = [&](const std::string&) { ++trailers; };
        EXPECT_TRUE(reader.ReadSection(reader.FindStartXref())) << name;
        EXPECT_GE(trailers, 1) << name;

        std::string listing;
        for (const auto& [number, line] : table)
            listing += line + "\n";
        std::string expected = ReadData(std::string(name) + ".xref.txt");
        if (!expected.empty() && expected.back() != '\n') expected += '\n';
        EXPECT_EQ(listing, expected) << name;
    }
}

}  // namespace
