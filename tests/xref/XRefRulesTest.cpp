// The same damaged files walked under the full load's rules and under the direct reader's:
// each named rule shows in the events it changes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RorevUZESmartAccess.h"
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

struct Walk {
    bool Result = false;
    Events Entries;  // "E ..." and, for a stream read for its table's free rows, "H ..."
    size_t Trailers = 0;
};

Walk WalkWith(const std::string& file, const pdf::TXRefRules& rules) {
    TPDFXRefReader reader(file, rules);
    Recorder recorder(reader);
    reader.OnHybridEntry = [&](int32_t number, int64_t a, char type, int64_t b) {
        recorder.Events.push_back("H " + std::to_string(number) + " " + std::to_string(a) + " " +
                                  type + " " + std::to_string(b));
    };
    Walk walk;
    walk.Result = reader.ReadSection(reader.FindStartXref());
    for (const std::string& event : recorder.Events) {
        if (event[0] == 'E' || event[0] == 'H') walk.Entries.push_back(event);
    }
    walk.Trailers = recorder.Only('T').size();
    return walk;
}

struct RuleCase {
    const char* Name;
    std::string File;
    Walk Load;
    Walk Direct;
};

class Rules : public testing::TestWithParam<RuleCase> {};

TEST_P(Rules, DifferOnlyWhereNamed) {
    const RuleCase& c = GetParam();
    for (const auto& [label, rules, expected] :
         {std::tuple{"load", pdf::TXRefRules{}, c.Load},
          std::tuple{"direct", pdf::DirectXRefRules(pdf::MaxDecodedSize), c.Direct}}) {
        SCOPED_TRACE(label);
        const Walk walk = WalkWith(c.File, rules);
        EXPECT_EQ(walk.Result, expected.Result);
        EXPECT_EQ(walk.Entries, expected.Entries);
        EXPECT_EQ(walk.Trailers, expected.Trailers);
    }
}

std::string TableFile(const std::string& trailer, const std::string& rows = Row(100, 0, 'n')) {
    Layout layout;
    layout << Head;
    layout.Mark("T") << "xref\n1 1\n" + rows + trailer;
    layout << "startxref\n{T}\n%%EOF\n";
    return layout.Build();
}

std::string StreamFile(const std::string& keys, const std::string& data) {
    Layout layout;
    layout << Head;
    layout.Mark("S") << XRefStreamObject(9, keys, data);
    layout << "startxref\n{S}\n%%EOF\n";
    return layout.Build();
}

// A table whose hybrid stream gives object 2, which the table marks free.
std::string HybridFile() {
    Layout layout;
    layout << Head;
    layout.Mark("S") << XRefStreamObject(9, "/Size 3/Index[2 1]/W[1 2 1]",
                                         Pack({{1, 2}, {2, 9}, {1, 0}}));
    layout.Mark("T") << "xref\n1 2\n" + Row(100, 0, 'n') + Row(0, 0, 'f') +
                            "trailer\n<</Size 3/XRefStm {S}>>\n";
    layout << "startxref\n{T}\n%%EOF\n";
    return layout.Build();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Rules,
    testing::Values(
        // PrevBelowOneEnds: a Prev of 0 names no section.
        RuleCase{"PrevZero",
                 TableFile("trailer\n<</Size 2/Prev 0>>\n"),
                 {false, {"E 1 100 n 0"}, 1},
                 {true, {"E 1 100 n 0"}, 1}},
        // TTrailer::FirstOpen: what stands between the keyword and "<<" is passed over.
        RuleCase{"TextBeforeTrailerDictionary",
                 TableFile("trailer junk\n<</Size 2>>\n"),
                 {false, {"E 1 100 n 0"}, 0},
                 {true, {"E 1 100 n 0"}, 1}},
        // TRows::Columns: a column padded with a blank still reads as its digits.
        RuleCase{"BlankInColumn",
                 TableFile("trailer\n<</Size 2>>\n", "000000100  00000 n \n"),
                 {true, {"E 1 0 n 0"}, 1},
                 {true, {"E 1 100 n 0"}, 1}},
        // TFields::Fitting: entries of unknown types are left out.
        RuleCase{"UnknownStreamType",
                 StreamFile("/Size 3/Index[1 2]/W[1 2 1]",
                            Pack({{1, 1}, {2, 100}, {1, 0}}) + Pack({{1, 7}, {2, 5}, {1, 5}})),
                 {true, {"E 1 100 n 0", "E 2 0   0"}, 1},
                 {true, {"E 1 100 n 0"}, 1}},
        // TFields::Fitting: a field wider than 8 bytes keeps a value that fits.
        RuleCase{
            "NineByteField",
            StreamFile("/Size 2/Index[1 1]/W[1 9 1]", Pack({{1, 1}, {1, 0}, {8, 100}, {1, 0}})),
            {true, {}, 1},
            {true, {"E 1 100 n 0"}, 1}},
        // THybrid::EntriesOnly: the stream fills the table's free rows and is no trailer.
        RuleCase{"HybridStream",
                 HybridFile(),
                 {true, {"E 1 100 n 0", "E 2 0 f 0", "E 2 9 c 0"}, 2},
                 {true, {"E 1 100 n 0", "E 2 0 f 0", "H 2 9 c 0"}, 1}}),
    [](const auto& info) { return info.param.Name; });

}  // namespace
