// The scanner that rebuilds an object table from a file's bytes: which headers count, which
// definition and trailer win, how object stream members are placed, and what hostile bytes
// cannot make it do.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "RorevUZERepair.h"

using namespace pdf;

namespace {

// Number -> offset of every plain entry.
std::map<int32_t, int64_t> PlainOffsets(const TRepairScan& scan) {
    // A std::map keeps the numbers in ascending order, so tests that walk the result, such as
    // StreamEnds, get a sorted list whatever order the scan found the headers in.
    std::map<int32_t, int64_t> offsets;
    for (const TRepairEntry& entry : scan.Entries) {
        // Compressed entries are members placed inside an object stream rather than headers found
        // in the bytes, so they are left out and only scanned headers are compared.
        if (!entry.Compressed) offsets[entry.ObjectNumber] = entry.Offset;
    }
    return offsets;
}

// EntryIndex maps an object number to its position in Entries; a number the scan never recorded
// gives null rather than an entry.
const TRepairEntry* EntryOf(const TRepairScan& scan, int32_t number) {
    auto it = scan.EntryIndex.find(number);
    return it == scan.EntryIndex.end() ? nullptr : &scan.Entries[it->second];
}

// White space runs as one space, none at the ends.
std::string Squeezed(std::string_view text) {
    // Makes dictionaries comparable however the scanner spaced them: "\n<< /A\t\t1 >>\n" becomes
    // "<< /A 1 >>". Only space, line feed, carriage return and tab count as white here; a form
    // feed is kept.
    std::string out;
    for (char c : text) {
        const bool white = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (!white) {
            out += c;
        } else if (!out.empty() && out.back() != ' ') {
            out += ' ';
        }
    }
    // A trailing run leaves one space behind, which is removed here.
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Offset of the n-th (from 0) occurrence of `piece`.
int64_t NthOffset(std::string_view text, std::string_view piece, int n = 0) {
    // Each search restarts one byte past the last hit, so overlapping occurrences count: in "a b
    // a", n = 1 for "a" gives 4.
    size_t at = text.find(piece);
    while (n-- > 0 && at != std::string_view::npos)
        at = text.find(piece, at + 1);
    // -1 when there are fewer than n + 1 occurrences, so a missing piece can never match a real
    // offset.
    return at == std::string_view::npos ? -1 : static_cast<int64_t>(at);
}

// Expected maps each object number the scan should find to the offset of its header's first digit;
// an empty map means the text holds no header.
struct HeaderCase {
    const char* Name;
    std::string Text;
    std::map<int32_t, int64_t> Expected;
};

class HeaderRecognition : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderRecognition, FindsExactlyTheHeaders) {
    // Only plain entries are compared, and the whole map must match, so an extra header found by
    // mistake fails the case as surely as a missing one.
    EXPECT_EQ(PlainOffsets(ScanForObjects(GetParam().Text)), GetParam().Expected);
}

// The cases accept a header at the file start or after a delimiter, a comment line or white space,
// with any run of blanks between its parts; they reject headers glued to a word, signed or decimal
// numbers, object 0, numbers past 2147483647, generations past 65535 or longer than five digits,
// and a run of 40 blanks before "obj".
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderRecognition,
    testing::Values(
        HeaderCase{"AtFileStart", "1 0 obj<<>>endobj", {{1, 0}}},
        HeaderCase{"AfterDelimiter", "x>>2 0 obj null", {{2, 3}}},
        HeaderCase{"AfterComment", "%c\n3 0 obj null", {{3, 3}}},
        HeaderCase{"BlankRuns", "\n4 \r\n 7\t\fobj[]", {{4, 1}}},
        HeaderCase{"GluedToWord", "endobj5 0 obj null", {}},
        HeaderCase{"NoBlankBeforeObj", " 6 0obj null", {}},
        HeaderCase{"ObjGluedToWord", " 7 0 object", {}},
        HeaderCase{"EndobjIsNoHeader", " 8 0 endobj", {}},
        HeaderCase{"SignedNumber", " -9 0 obj null", {}},
        HeaderCase{"DecimalNumber", " 1.0 0 obj null", {}},
        HeaderCase{"ObjectZero", " 0 0 obj null", {}},
        HeaderCase{"LargestNumberAndGeneration", " 2147483647 65535 obj null", {{2147483647, 1}}},
        HeaderCase{"NumberPastInt32", " 2147483648 0 obj null", {}},
        HeaderCase{"ElevenDigits", " 99999999999 0 obj null", {}},
        HeaderCase{"GenerationPast65535", " 1 65536 obj null", {}},
        HeaderCase{"SixDigitGeneration", " 1 000000 obj null", {}},
        HeaderCase{"TooManyBlanks", " 1 0" + std::string(40, ' ') + "obj null", {}}),
    [](const auto& info) { return info.param.Name; });

// Object 1 is defined twice; the later definition, with generation 3, must win, and the file keeps
// two entries.
TEST(RepairScan, NewestDefinitionWinsAndEndsAtTheNextMark) {
    const std::string text =
        "%PDF-1.4\n1 0 obj\n(old)\nendobj\n2 0 obj\n(two)\nendobj\n1 3 obj\n(new)\nendobj\n"
        "xref\n0 3\ntrailer\n<< /Root 2 0 R >>\n";
    const TRepairScan scan = ScanForObjects(text);
    ASSERT_EQ(scan.Entries.size(), 2u);
    const TRepairEntry* one = EntryOf(scan, 1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->Offset, NthOffset(text, "1 3 obj"));
    EXPECT_EQ(one->Generation, 3);
    // The table after it is no part of it.
    EXPECT_EQ(one->End, NthOffset(text, "xref"));
    const TRepairEntry* two = EntryOf(scan, 2);
    ASSERT_NE(two, nullptr);
    // Object 2 ends where the next header begins, not at its own "endobj".
    EXPECT_EQ(two->End, NthOffset(text, "1 3 obj"));
}

// "%PDF-1.5\n" is nine bytes, so offset 9 is the first object 1; the cross-reference stream under
// the same number does not replace it.
TEST(RepairScan, CrossReferenceStreamIsNoObject) {
    // Its number reused by mistake: the object keeps it, and the stream is only a trailer.
    const std::string text =
        "%PDF-1.5\n1 0 obj\n<< /Type /Pages >>\nendobj\n1 0 obj\n<< /Type /XRef /Root 2 0 R "
        "/Length 3 >>\nstream\nabc\nendstream\nendobj\n";
    const TRepairScan scan = ScanForObjects(text);
    EXPECT_EQ(PlainOffsets(scan), (std::map<int32_t, int64_t>{{1, 9}}));
    // Only the Root entry of the stream's dictionary is kept as the trailer; Type and Length are
    // dropped.
    EXPECT_EQ(Squeezed(scan.RootTrailer), "<< /Root 2 0 R >>");
}

TEST(RepairScan, StreamDataIsSkipped) {
    // The data holds a fake header and a fake trailer with a Root, which must not be scanned.
    const std::string data = "BT 9 0 obj << /Type /Catalog >> trailer << /Root 9 0 R >> ET";
    // The first stream is skipped by its direct Length; the second, whose Length is a reference,
    // is skipped up to "endstream".
    const std::string text = "%PDF-1.4\n1 0 obj\n<< /Length " + std::to_string(data.size()) +
                             " >>\nstream\n" + data +
                             "\nendstream\nendobj\n"
                             // A Length by reference: the data run up to "endstream".
                             "2 0 obj\n<< /Length 7 0 R >>\nstream\n" +
                             data + "endstream\nendobj\n3 0 obj\n<< /Type /Catalog >>\nendobj\n";
    const TRepairScan scan = ScanForObjects(text);
    EXPECT_EQ(PlainOffsets(scan), (std::map<int32_t, int64_t>{{1, NthOffset(text, "1 0 obj")},
                                                              {2, NthOffset(text, "2 0 obj")},
                                                              {3, NthOffset(text, "3 0 obj")}}));
    // No trailer with a Root is found, since the only one is inside skipped data.
    EXPECT_EQ(scan.RootTrailer, "");
    // The trailer is then built around the catalog, object 3, with Size one past the highest
    // number found, 3 + 1 = 4.
    EXPECT_EQ(Squeezed(RepairTrailerText(scan)), "<< /Root 3 0 R /Size 4 >>");
}

struct StreamCase {
    const char* Name;
    std::string Text;
    // The object numbers expected as plain entries, in ascending order as PlainOffsets gives them.
    std::vector<int32_t> Numbers;
};

class StreamEnds : public testing::TestWithParam<StreamCase> {};

TEST_P(StreamEnds, SkipOnlyTheData) {
    std::vector<int32_t> numbers;
    for (const auto& [number, offset] : PlainOffsets(ScanForObjects(GetParam().Text)))
        numbers.push_back(number);
    EXPECT_EQ(numbers, GetParam().Numbers);
}

// In ByLength, "9 0 obj\n" is 8 bytes and "endobj\n" 7, so a Length of 15 covers the fake header
// exactly and scanning resumes at "endstream".
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamEnds,
    testing::Values(
        // Data holding what looks like objects, of the declared Length.
        StreamCase{"ByLength",
                   "1 0 obj << /Length 15 >> stream\n9 0 obj\nendobj\n\nendstream endobj "
                   "2 0 obj null",
                   {1, 2}},
        StreamCase{"LengthWrongUpToEndstream",
                   "1 0 obj << /Length 3 >> stream\n9 0 obj (x) endstream endobj 2 0 obj null",
                   {1, 2}},
        // Cut short: its own "endobj", followed by the next object, ends it, not an
        // "endstream" objects further on.
        StreamCase{"CutShortEndsAtEndobj",
                   "1 0 obj << /Length 99 >> stream\nabc endobj\n2 0 obj null endobj\n"
                   "3 0 obj << /Length 3 >> stream\nxyz\nendstream endobj",
                   {1, 2, 3}},
        StreamCase{"CutShortAtFileEnd",
                   "1 0 obj << /Length 99 >> stream\nabc endobj\n2 0 obj null",
                   {1, 2}},
        // An "endobj" in the data that no object follows does not end it.
        StreamCase{"EndobjInsideData",
                   "1 0 obj << /Length 4 0 R >> stream\nendobj x 9 0 obj\nendstream endobj "
                   "2 0 obj null",
                   {1, 2}}),
    [](const auto& info) { return info.param.Name; });

struct TrailerCase {
    const char* Name;
    std::string Text;
    std::string Expected;
};

class TrailerChoice : public testing::TestWithParam<TrailerCase> {};

TEST_P(TrailerChoice, IsTheLastWithRootOrMadeAroundTheCatalog) {
    EXPECT_EQ(Squeezed(RepairTrailerText(ScanForObjects(GetParam().Text))), GetParam().Expected);
}

// LastWithRoot picks the second of three trailers and keeps only its Root, dropping Prev; a
// cross-reference stream keeps only Size and Root; with no Root anywhere, the last surviving
// catalog becomes Root and Info, Encrypt and ID are gathered from the rootless trailers; a trailer
// keyword with no dictionary after it gives only a Size.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrailerChoice,
    testing::Values(
        TrailerCase{"LastWithRoot",
                    "trailer << /Root 1 0 R /Size 3 >>\ntrailer\n<< /Root 2 0 R /Prev 9 >>\n"
                    "trailer << /Info 5 0 R >>",
                    "<< /Root 2 0 R >>"},
        TrailerCase{"CrossReferenceStreamWithoutItsKeys",
                    "trailer << /Root 1 0 R >>\n7 0 obj\n<< /Type /XRef /Size 8 /W [1 2 1] "
                    "/Index [0 8] /Root 4 0 R /Filter /FlateDecode /Length 0 >>\nstream\n\n"
                    "endstream\nendobj\n",
                    "<< /Size 8 /Root 4 0 R >>"},
        TrailerCase{"CatalogWithRootlessTrailerKeys",
                    "1 0 obj << /Type /Catalog >> endobj\n2 0 obj\n<< /Type /Catalog >>\nendobj\n"
                    "trailer << /Info 5 0 R /ID [<01><02>] >>\n"
                    "trailer << /Encrypt 6 0 R >>\n",
                    "<< /Root 2 0 R /Info 5 0 R /Encrypt 6 0 R /ID [ <01> <02> ] /Size 3 >>"},
        TrailerCase{"CatalogRedefinedAsSomethingElse",
                    "1 0 obj << /Type /Catalog >> endobj\n2 0 obj << /Type /Catalog >> endobj\n"
                    "2 0 obj (no longer) endobj\n",
                    "<< /Root 1 0 R /Size 3 >>"},
        // An outline item has a Title, an annotation an Author: neither is taken for it.
        TrailerCase{"InformationDictionaryFoundByItsKeys",
                    "1 0 obj << /Type /Catalog >> endobj\n"
                    "2 0 obj << /Title (outline) /Parent 3 0 R >> endobj\n"
                    "3 0 obj << /Producer (p) /Title (t) >> endobj\n"
                    "4 0 obj << /Type /Annot /Author (a) >> endobj\n"
                    "5 0 obj << /Creator (c) /Length 0 >> stream\n\nendstream endobj\n",
                    "<< /Root 1 0 R /Info 3 0 R /Size 6 >>"},
        TrailerCase{"TrailerWithoutDictionary",
                    "trailer\ntrailer 5\ntrailer [<< /Root 9 0 R >>]\ntrailer", "<< /Size 1 >>"}),
    [](const auto& info) { return info.param.Name; });

// Member lists handed out by number, as the document's object stream reader would; the
// containers asked for are recorded.
struct FakeStreams {
    // Per container number, the member number and object text the reader hands back, in the order
    // given; that order becomes each member's IndexInContainer.
    std::map<int32_t, std::vector<std::pair<int64_t, std::string>>> Members;
    std::vector<int32_t> Asked;
    // When set, every read reports Deferred with no members, as a reader that cannot decode the
    // stream yet would.
    bool DeferAll = false;

    TRepairMemberReader Reader() {
        return [this](const TRepairEntry& container) {
            Asked.push_back(container.ObjectNumber);
            TRepairMembers read;
            read.Deferred = DeferAll;
            if (DeferAll) return read;
            // Members[] inserts an empty list for a container with no setup, so unknown containers
            // read as empty rather than failing.
            for (const auto& [number, text] : Members[container.ObjectNumber])
                read.Members.emplace_back(number, text);
            // Counted by the scan as decoded data, the same 100 for every container read.
            read.DecodedBytes = 100;
            return read;
        };
    }
};

// Builds an object stream object with empty data, so the scan only finds its header and the fake
// reader alone decides what the stream holds.
std::string ObjectStreamObject(int32_t number) {
    return std::to_string(number) + " 0 obj\n<< /Type /ObjStm /N 1 /First 4 /Length 0 >>\n" +
           "stream\n\nendstream\nendobj\n";
}

TEST(RepairScan, PlainDefinitionsAndLaterObjectStreamsWin) {
    const std::string text = "%PDF-1.5\n" + ObjectStreamObject(10) + "3 0 obj\n(plain)\nendobj\n" +
                             ObjectStreamObject(11) + "trailer << /Root 1 0 R >>\n";
    TRepairScan scan = ScanForObjects(text);
    FakeStreams streams;
    // Both hold 1 and 3; 10 also holds 2, and lists itself.
    streams.Members[10] = {{1, "(in 10)"}, {2, "(in 10)"}, {3, "(in 10)"}, {10, "(self)"}};
    streams.Members[11] = {{3, "(in 11)"}, {1, "(in 11)"}};
    // Containers are asked for in file order, 10 then 11.
    IndexObjectStreams(scan, streams.Reader());
    EXPECT_EQ(streams.Asked, (std::vector<int32_t>{10, 11}));

    struct Placed {
        int32_t Number;
        bool Compressed;
        int32_t Container;
        int64_t Index;
    };
    // Object 1 sits in both streams and goes to the later one, 11, at index 1 of its list; 2 sits
    // only in 10, at index 1; the plain definition of 3 beats both streams; 10 listing itself does
    // not make it compressed.
    for (const Placed& p : {Placed{1, true, 11, 1}, Placed{2, true, 10, 1}, Placed{3, false, 0, 0},
                            Placed{10, false, 0, 0}, Placed{11, false, 0, 0}}) {
        const TRepairEntry* entry = EntryOf(scan, p.Number);
        ASSERT_NE(entry, nullptr) << p.Number;
        EXPECT_EQ(entry->Compressed, p.Compressed) << p.Number;
        if (!p.Compressed) continue;
        EXPECT_EQ(entry->ContainerNumber, p.Container) << p.Number;
        EXPECT_EQ(entry->IndexInContainer, p.Index) << p.Number;
    }
    // Read once: a second pass asks for nothing.
    IndexObjectStreams(scan, streams.Reader());
    EXPECT_EQ(streams.Asked.size(), 2u);
}

TEST(RepairScan, CatalogInsideAnObjectStreamBecomesTheRoot) {
    const std::string text = "%PDF-1.5\n1 0 obj << /Type /Catalog >> endobj\n" +
                             ObjectStreamObject(10) + "trailer << /Info 4 0 R >>\n";
    TRepairScan scan = ScanForObjects(text);
    FakeStreams streams;
    // The catalog member is member 5, and its text starts with a space; the scan is expected to
    // take it as Root rather than plain object 1.
    streams.Members[10] = {{4, "<< /Title (t) >>"}, {5, " << /Type /Catalog /Pages 6 0 R >>"}};
    IndexObjectStreams(scan, streams.Reader());
    // Info comes from the rootless trailer, and Size is one past the highest number, container 10,
    // giving 11.
    EXPECT_EQ(Squeezed(RepairTrailerText(scan)), "<< /Root 5 0 R /Info 4 0 R /Size 11 >>");
}

TEST(RepairScan, DeferredStreamsAreReadOnALaterPass) {
    TRepairScan scan = ScanForObjects("%PDF-1.5\n" + ObjectStreamObject(10));
    FakeStreams streams;
    streams.Members[10] = {{4, "(four)"}};
    streams.DeferAll = true;
    // A deferred read places nothing: object 4 has no entry yet and the scan still reports a
    // deferred stream.
    IndexObjectStreams(scan, streams.Reader());
    EXPECT_TRUE(HasDeferredStreams(scan));
    EXPECT_EQ(EntryOf(scan, 4), nullptr);
    streams.DeferAll = false;
    // Once the reader can decode it, the same container is read again and its member placed as
    // compressed.
    IndexObjectStreams(scan, streams.Reader());
    EXPECT_FALSE(HasDeferredStreams(scan));
    ASSERT_NE(EntryOf(scan, 4), nullptr);
    EXPECT_TRUE(EntryOf(scan, 4)->Compressed);
}

TEST(RepairScan, NestedObjectStreamsAreNotFollowed) {
    TRepairScan scan = ScanForObjects("%PDF-1.5\n" + ObjectStreamObject(10));
    FakeStreams streams;
    // 11 is an object stream inside 10; what it would hold is never asked for.
    streams.Members[10] = {{11, "<< /Type /ObjStm /N 1 /First 4 >>"}};
    streams.Members[11] = {{12, "(twelve)"}};
    IndexObjectStreams(scan, streams.Reader());
    EXPECT_EQ(streams.Asked, (std::vector<int32_t>{10}));
    EXPECT_EQ(EntryOf(scan, 12), nullptr);
}

// ---------------------------------------------------------------------------------------
// Hostile input: every case must end (ctest's timeout catches a hang) within its bounds.

std::string Repeated(std::string_view piece, size_t times) {
    // Starts with a header line so each case looks like a PDF to the scanner.
    std::string out = "%PDF-1.4\n";
    out.reserve(out.size() + piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

struct HostileCase {
    const char* Name;
    std::string Text;
    // The entry count the scan should end with, plain ones only, since no object streams are read
    // here.
    size_t Entries;
    // Whether a trailer with a Root should have been found.
    bool RootTrailer;
};

class HostileScan : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileScan, StaysBounded) {
    const HostileCase& c = GetParam();
    const TRepairScan scan = ScanForObjects(c.Text);
    EXPECT_EQ(scan.Entries.size(), c.Entries);
    EXPECT_EQ(scan.RootTrailer.empty(), !c.RootTrailer);
    // None of these inputs reaches an entry or stream limit, so each must finish without marking
    // the scan as cut short.
    EXPECT_FALSE(scan.Truncated);
}

// MegabyteOfOneHeader repeats an 8-byte header 131072 times, exactly one mebibyte, and collapses
// to one entry; MillionsOfObjectZero repeats object 0 3145728 times and gives none; HugeLength
// declares the largest int64 Length, yet the scan still finds object 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileScan,
    testing::Values(
        // A megabyte of the same header: one entry.
        HostileCase{"MegabyteOfOneHeader", Repeated("1 0 obj ", 1 << 17), 1, false},
        HostileCase{"MillionsOfObjectZero", Repeated("0 0 obj ", 3 << 20), 0, false},
        HostileCase{"UnclosedDictionaries", Repeated("1 0 obj << /A [ (", 1 << 16), 1, false},
        HostileCase{"DeepNesting", "%PDF-1.4\n1 0 obj " + std::string(1 << 20, '[') + "\n", 1,
                    false},
        HostileCase{"StreamsWithoutEnd", Repeated("1 0 obj << /Length 1 0 R >> stream\n", 1 << 15),
                    1, false},
        HostileCase{"TrailersWithoutEnd", Repeated("trailer << /Root 1 0 R ", 1 << 15), 0, true},
        HostileCase{"KeywordsWithoutHeaders", Repeated("obj trailer xref endstream ", 1 << 15), 0,
                    false},
        HostileCase{"HugeLength",
                    "%PDF-1.4\n1 0 obj << /Length 9223372036854775807 >> stream\nxx\n"
                    "endstream endobj 2 0 obj null",
                    2, false}),
    [](const auto& info) { return info.param.Name; });

TEST(HostileScan, MembersPastTheEntryLimitAreLeftOut) {
    TRepairScan scan = ScanForObjects("%PDF-1.5\n" + ObjectStreamObject(1));
    FakeStreams streams;
    // The reader claims members 2 through EntryLimit + 1000, more than the table may hold together
    // with container 1.
    const int32_t claimed = static_cast<int32_t>(scan.EntryLimit) + 1000;
    for (int32_t n = 2; n <= claimed; ++n)
        streams.Members[1].emplace_back(n, "");
    IndexObjectStreams(scan, streams.Reader());
    // The entry table stops at exactly EntryLimit, and Truncated records that members were left
    // out.
    EXPECT_EQ(static_cast<int64_t>(scan.Entries.size()), scan.EntryLimit);
    EXPECT_TRUE(scan.Truncated);
}

TEST(HostileScan, ObjectStreamsPastTheLimitAreNotRead) {
    std::string text = "%PDF-1.5\n";
    // The stream limit for a source of size zero gives the number of object streams to write; 50
    // more are added past it.
    const int64_t limit = RepairStreamLimit(0);
    for (int32_t n = 1; n <= limit + 50; ++n)
        text += ObjectStreamObject(n);
    TRepairScan scan = ScanForObjects(text);
    FakeStreams streams;
    IndexObjectStreams(scan, streams.Reader());
    // The bound compared against uses the scan's own SourceSize, and Truncated must report that
    // streams went unread.
    EXPECT_LE(static_cast<int64_t>(streams.Asked.size()), RepairStreamLimit(scan.SourceSize));
    EXPECT_TRUE(scan.Truncated);
}

}  // namespace
