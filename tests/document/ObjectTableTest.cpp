/*
 * Checks how TPDFDocument turns single table entries into values: the header rules at an entry's
 * offset, how stream data is bounded when /Length is wrong or indirect, how object-stream members
 * are read and when their container counts as unreadable, how a table numbered from one is mended,
 * and how objects are added, deleted and how a blank document is made. Fake security handlers and
 * page trees are placed in the document's Security and PageTree slots to record when the document
 * calls them. Entries are read on demand through ObjectValue, so expectations on Parsed and
 * Decrypted depend on what a test has read before.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DocumentBuilder.h"
#include "RorevUZEDocument.h"

using namespace pdf;
using testpdf::PdfBuilder;
using testpdf::ReadDataFile;

namespace {

// This is the smallest catalog and page tree pair that the loads accept, so tests only need to add
// the objects under study.
constexpr std::string_view Catalog = "<< /Type /Catalog /Pages 2 0 R >>";
constexpr std::string_view Pages = "<< /Type /Pages /Kids [] /Count 0 >>";

// A loadable file: catalog 1, pages 2, then whatever the test adds through `extra`.
template <class Extra>
std::string SmallFile(Extra extra, const std::string& trailer = " /Root 1 0 R") {
    PdfBuilder b;
    b.Object(1, Catalog);
    b.Object(2, Pages);
    // The callback runs between object 2 and the only section, so everything it defines or points
    // at is listed in that first table. Numbers it skips become free rows.
    extra(b);
    b.ClassicSection(trailer);
    return b.Text();
}

std::string TextOf(TPDFObject* value) {
    if (value == nullptr) return "<none>";
    std::string text = value->WriteText();
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// ---------------------------------------------------------------------------------------
// The object header and keyword

struct HeaderRuleCase {
    const char* name;
    std::string text;  // what lies at object 3's offset
    std::string value;
};

class ObjectHeaderTest : public ::testing::TestWithParam<HeaderRuleCase> {};

TEST_P(ObjectHeaderTest, ParsesOrGivesNull) {
    const HeaderRuleCase& c = GetParam();
    std::string file = SmallFile([&](PdfBuilder& b) {
        // The row points at the first byte of the text under test, whatever that text holds.
        b.Point(3, b.Size());
        b.Raw(c.text);
        b.Raw("\n");
        b.Object(9, "null");  // keeps the table's keyword away from the text under test
    });
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(file));
    TPDFIndObj* entry = document.FindObject(3);
    ASSERT_NE(entry, nullptr);
    TPDFObject* value = entry->ObjectValue();
    EXPECT_EQ(TextOf(value), c.value);
    // Even a rejected header counts as parsed and yields an indirect null object numbered 3, not a
    // null pointer.
    EXPECT_TRUE(entry->Parsed);
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(value->IsIndirect);
    EXPECT_EQ(value->IndirectNumber, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ObjectHeaderTest,
    ::testing::Values(
        HeaderRuleCase{"DictionaryRightAfterObj", "3 0 obj<</A 1>>endobj", "<<\n/A 1\n>>"},
        HeaderRuleCase{"CrLfAfterObj", "3 0 obj\r\n<< /A 1 >>\r\nendobj", "<<\n/A 1\n>>"},
        HeaderRuleCase{"ArrayRightAfterObj", "3 0 obj[1 2]endobj", "[ 1 2 ]"},
        HeaderRuleCase{"NameRightAfterObj", "3 0 obj/Name endobj", "/Name"},
        HeaderRuleCase{"StringRightAfterObj", "3 0 obj(text) endobj", "null"},
        HeaderRuleCase{"StrayBytesBefore", "xx3 0 obj 42 endobj", "42"},
        HeaderRuleCase{"WrongNumber", "4 0 obj 42 endobj", "null"},
        HeaderRuleCase{"WrongGeneration", "3 1 obj 42 endobj", "null"},
        HeaderRuleCase{"WrongKeyword", "3 0 object 42 endobj", "null"},
        HeaderRuleCase{"NoKeyword", "3 0 42 endobj", "null"},
        HeaderRuleCase{"PointInNumber", "3.0 0 obj 42 endobj", "null"},
        HeaderRuleCase{"HugeNumber", "99999999999999999999999 0 obj 1 endobj", "null"},
        HeaderRuleCase{"ObjAtEndOfText", "3 0 obj", "null"}),
    [](const ::testing::TestParamInfo<HeaderRuleCase>& info) { return info.param.name; });

TEST(ObjectHeaderTest, OffsetOutsideFileOrZeroDefinesNothing) {
    PdfBuilder b;
    b.Object(1, Catalog);
    b.Object(2, Pages);
    b.Object(3, "(old)");
    b.ClassicSection();
    // Both rows go into the second section, and the file must keep the first section's definition
    // of 3.
    b.Point(3, 0);        // cannot be an object: the header is there
    // 1 << 30 is 1073741824, far past the end of this small file.
    b.Point(4, 1 << 30);  // beyond the file
    b.ClassicSection();
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(b.Text()));
    EXPECT_EQ(TextOf(document.FindObject(3)->ObjectValue()), "(old)");
    EXPECT_EQ(document.FindObject(4), nullptr);
}

TEST(ObjectHeaderTest, EntriesSharingAnOffsetShareTheText) {
    std::string file = SmallFile([](PdfBuilder& b) {
        int64_t offset = b.Object(3, "(three)");
        // Object 4's row points at text headed "3 0 obj", so the number check gives 4 a null
        // value.
        b.Point(4, offset);
    });
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(file));
    EXPECT_EQ(TextOf(document.FindObject(3)->ObjectValue()), "(three)");
    EXPECT_EQ(TextOf(document.FindObject(4)->ObjectValue()), "null");
}

// ---------------------------------------------------------------------------------------
// Stream data

struct StreamCase {
    const char* name;
    std::string body;  // object 3
    // This says whether a stream is expected at all. `data` is the expected RawData.
    bool stream;
    std::string data;
};

class StreamDataTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamDataTest, FindsData) {
    const StreamCase& c = GetParam();
    std::string file = SmallFile([&](PdfBuilder& b) {
        b.Object(3, c.body);
        // Object 4 is the /Length target for LengthByReference. Object 5's /Length names object 3,
        // so LengthCycle (3 to 5 to 3) forms a loop and LengthSelf names 3 itself.
        b.Object(4, "10");
        b.Object(5, "<< /Length 3 0 R >>\nstream\nab\nendstream");
    });
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(file));
    TPDFObject* value = document.FindObject(3)->ObjectValue();
    auto* stream = As<TPDFStream>(value);
    ASSERT_EQ(stream != nullptr, c.stream) << TextOf(value);
    if (stream == nullptr) {
        // When the stream keyword is rejected, the value is still expected to be the dictionary in
        // front of it.
        EXPECT_NE(As<TPDFDictionary>(value), nullptr);
        return;
    }
    EXPECT_EQ(stream->RawData, c.data);
    auto* length = As<TPDFNumeric>(stream->Dictionary->GetValue("Length"));
    ASSERT_NE(length, nullptr);
    // /Length must equal the data that was found, even when the file's value was wrong, missing, a
    // string, negative or indirect.
    EXPECT_EQ(length->AsInteger(), static_cast<int64_t>(c.data.size()));
    EXPECT_TRUE(stream->IsIndirect);
}

const std::string Twenty = "0123456789abcdefghij";

// A /Length that is too small or too large is ignored in favour of the "endstream" keyword.
// Without that keyword, /Length 20 still bounds the data, but /Length 12 leaves only a dictionary.
// A line end before "endstream" is not part of the data.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamDataTest,
    ::testing::Values(
        StreamCase{"ExactLength", "<< /Length 20 >>\nstream\n" + Twenty + "\nendstream", true,
                   Twenty},
        StreamCase{"CrLfAfterKeyword", "<< /Length 20 >>stream\r\n" + Twenty + "\r\nendstream",
                   true, Twenty},
        StreamCase{"SpacesBeforeLineEnd", "<< /Length 20 >>\nstream  \n" + Twenty + "endstream",
                   true, Twenty},
        StreamCase{"LengthByReference", "<< /Length 4 0 R >>\nstream\n0123456789\nendstream", true,
                   "0123456789"},
        StreamCase{"LengthTenTooSmall", "<< /Length 10 >>\nstream\n" + Twenty + "\nendstream", true,
                   Twenty},
        StreamCase{"LengthTooLarge", "<< /Length 900 >>\nstream\n" + Twenty + "\nendstream", true,
                   Twenty},
        StreamCase{"LengthMissing", "<< /Filter /None >>\nstream\n" + Twenty + "\r\nendstream",
                   true, Twenty},
        StreamCase{"LengthNotANumber", "<< /Length (20) >>\nstream\n" + Twenty + "\nendstream",
                   true, Twenty},
        StreamCase{"LengthNegative", "<< /Length -5 >>\nstream\n" + Twenty + "\nendstream", true,
                   Twenty},
        StreamCase{"LengthCycle", "<< /Length 5 0 R >>\nstream\n" + Twenty + "\nendstream", true,
                   Twenty},
        StreamCase{"LengthSelf", "<< /Length 3 0 R >>\nstream\n" + Twenty + "\nendstream", true,
                   Twenty},
        StreamCase{"EmptyData", "<< /Length 0 >>\nstream\n\nendstream", true, ""},
        // Without "endstream" a Length that ends the object still gives the data; read as a
        // bare dictionary, the stream would be written back without them.
        StreamCase{"NoEndstream", "<< /Length 20 >>\nstream\n" + Twenty, true, Twenty},
        StreamCase{"EndstreamMisspelt", "<< /Length 20 >>\nstream\n" + Twenty + "\nENDSTREAM", true,
                   Twenty},
        StreamCase{"NoEndstreamLengthShort", "<< /Length 12 >>\nstream\n" + Twenty, false, ""},
        StreamCase{"NoLineEndAfterKeyword", "<< /Length 20 >>\nstream" + Twenty + "\nendstream",
                   true, Twenty},
        StreamCase{"KeywordAfterEndobj", "<< /A 1 >>\nendobj\nstream\n" + Twenty + "\nendstream",
                   false, ""},
        StreamCase{"CutAfterKeyword", "<< /Length 0 >>stream\nendst", true, ""}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

TEST(StreamDataTest, LengthObjectOfFixtureDecodes) {
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(ReadDataFile("document-base.pdf")));
    auto* stream = As<TPDFStream>(document.FindObject(7)->ObjectValue());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->DecodedData(), "BT /F1 18 Tf 72 650 Td (Second page text) Tj ET\n");
    // Object 7's /Length is an indirect reference to object 8, so reading 7 must also parse 8.
    EXPECT_TRUE(document.FindObject(8)->Parsed);
}

TEST(StreamDataTest, LongChainOfLengthReferencesStaysShallow) {
    // Each stream's Length points at the next stream; resolving them all at once would
    // nest one parse per object.
    constexpr int32_t Count = 5000;
    // Only the last stream's /Length resolves to a number (object 5003 holds 3). Every other
    // /Length names a stream, so that stream's data has to be bounded by "endstream".
    std::string file = SmallFile([](PdfBuilder& b) {
        for (int32_t n = 3; n < 3 + Count; ++n) {
            b.Object(n, "<< /Length " + std::to_string(n + 1) + " 0 R >>\nstream\nabc\nendstream");
        }
        b.Object(3 + Count, "3");
    });
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(file));
    for (int32_t n = 3; n < 3 + Count; ++n) {
        auto* stream = As<TPDFStream>(document.FindObject(n)->ObjectValue());
        ASSERT_NE(stream, nullptr) << n;
        ASSERT_EQ(stream->RawData, "abc") << n;
    }
}

// ---------------------------------------------------------------------------------------
// Compressed objects

struct MemberCase {
    // `member` and `index` describe the hand-made entry. `unreadable` is the expected
    // ContainerUnreadable flag.
    const char* name;
    std::string container;  // object 3's body
    int32_t member;         // object number of the compressed entry
    int64_t index;
    int32_t containerNumber;
    std::string value;
    bool unreadable;
};

class CompressedMemberTest : public ::testing::TestWithParam<MemberCase> {};

// /Length is computed from the data, so each case controls only /N, /First and the member header.
std::string ObjStm(const std::string& dictionary, const std::string& data) {
    return "<< /Type /ObjStm " + dictionary + " /Length " + std::to_string(data.size()) +
           " >>\nstream\n" + data + "\nendstream";
}

TEST_P(CompressedMemberTest, ReadsMember) {
    const MemberCase& c = GetParam();
    PdfBuilder b("%PDF-1.5\n");
    b.Object(1, Catalog);
    b.Object(2, Pages);
    b.Object(3, c.container);
    // Object 4 is a valid object stream and keeps the XRefStream file loadable. The cases read
    // their members from object 3 instead.
    b.Object(4, ObjStm("/N 1 /First 5", "4 0  (inner)"));
    b.XRefStream(9);
    std::string file = b.Text();
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(file));
    // The entry is made by hand: the builder's table cannot express every broken case.
    document.EntryTable.clear();
    auto entry = document.NewEntry();
    entry->ObjectNumber = c.member;
    entry->Compressed = true;
    entry->ContainerNumber = c.containerNumber;
    entry->IndexInContainer = c.index;
    TPDFIndObj* raw = entry.get();
    document.ObjectList.push_back(std::move(entry));
    // The entry is added by hand, so the lookup index has to be rebuilt before FindObject or a
    // container lookup can see it.
    document.RebuildObjectIndex();

    EXPECT_EQ(TextOf(raw->ObjectValue()), c.value);
    EXPECT_EQ(raw->ContainerUnreadable, c.unreadable);
    // Parsed and Decrypted are expected to be set even when the member reads as null, so no later
    // call tries the same entry again.
    EXPECT_TRUE(raw->Parsed);
    EXPECT_TRUE(raw->Decrypted);
    // A member that was found keeps its slice (empty when its offsets lead nowhere); the
    // others get the placeholder.
    std::string head = std::to_string(c.member) + " 0 obj\r";
    // Container 77 does not exist. That case and the unreadable ones get the placeholder "N 0
    // obj\rnull\rendobj" text.
    if (c.unreadable || c.containerNumber == 77) {
        EXPECT_EQ(raw->ObjectSourceText(), head + "null\rendobj");
    } else {
        EXPECT_TRUE(raw->ObjectSourceText().starts_with(head));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompressedMemberTest,
    ::testing::Values(
        MemberCase{"SecondMember", ObjStm("/N 2 /First 10", "20 0 21 5 (one)<</B 2>>"), 21, 1, 3,
                   "<<\n/B 2\n>>", false},
        MemberCase{"LastMemberRunsToEnd", ObjStm("/N 2 /First 10", "20 0 21 5 (one)[1 2 3]"), 21, 1,
                   3, "[ 1 2 3 ]", false},
        MemberCase{"FirstMember", ObjStm("/N 2 /First 10", "20 0 21 5 (one)<</B 2>>"), 20, 0, 3,
                   "(one)", false},
        MemberCase{"NoFirst", ObjStm("/N 1", "20 0 (one)"), 20, 0, 3, "null", true},
        MemberCase{"IndexNotBelowN", ObjStm("/N 1 /First 5", "20 0 (one)"), 20, 1, 3, "null", true},
        MemberCase{"NegativeIndex", ObjStm("/N 1 /First 5", "20 0 (one)"), 20, -1, 3, "null", true},
        MemberCase{"NumberDiffers", ObjStm("/N 1 /First 5", "20 0 (one)"), 21, 0, 3, "null", true},
        MemberCase{"HeaderTooShort", ObjStm("/N 3 /First 5", "20 0 (one)"), 20, 0, 3, "null", true},
        MemberCase{"HugeN", ObjStm("/N 2147483647 /First 5", "20 0 (one)"), 20, 0, 3, "null", true},
        MemberCase{"HugeFirst", ObjStm("/N 1 /First 99999999999", "20 0 (one)"), 20, 0, 3, "null",
                   false},
        MemberCase{"NegativeFirst", ObjStm("/N 1 /First -5", "20 0 (one)"), 20, 0, 3, "null", true},
        MemberCase{"OffsetBeyondData", ObjStm("/N 1 /First 9", "20 99999 (one)"), 20, 0, 3, "null",
                   false},
        MemberCase{"NotAnObjectStream", "<< /Type /Page >>", 20, 0, 3, "null", true},
        MemberCase{"NotAStream", "(just a string)", 20, 0, 3, "null", true},
        MemberCase{"NoContainer", "null", 20, 0, 77, "null", false},
        MemberCase{"ContainerIsItself", "null", 20, 0, 20, "null", true}),
    [](const ::testing::TestParamInfo<MemberCase>& info) { return info.param.name; });

TEST(CompressedMemberTest, ContainerInsideAnObjectStreamIsNotFollowed) {
    PdfBuilder b("%PDF-1.5\n");
    b.Object(1, Catalog);
    b.Object(2, Pages);
    // Object 5 claims to sit in stream 6, which itself claims to sit in stream 5.
    b.ObjectStream(3, {{6, ObjStm("/N 1 /First 5", "5 0 (x)")}});
    b.ObjectStream(4, {{5, ObjStm("/N 1 /First 5", "6 0 (y)")}});
    b.XRefStream(7);
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(b.Text()));
    for (int32_t n : {5, 6}) {
        TPDFIndObj* entry = document.FindObject(n);
        ASSERT_NE(entry, nullptr);
        // Only that reading returns is checked here. The values are not examined.
        entry->ObjectValue();
    }
    // A member whose container is compressed reads as unreadable, never recursively.
    auto fake = document.NewEntry();
    fake->ObjectNumber = 50;
    fake->Compressed = true;
    fake->ContainerNumber = 5;
    TPDFIndObj* raw = fake.get();
    document.ObjectList.push_back(std::move(fake));
    document.RebuildObjectIndex();
    EXPECT_EQ(TextOf(raw->ObjectValue()), "null");
    EXPECT_TRUE(raw->ContainerUnreadable);
}

// Forty containers of 100 members each give numbers 1000 to 4999, and the cross-reference stream
// becomes object 5000.
TEST(CompressedMemberTest, ManyMembersOfManyContainers) {
    PdfBuilder b("%PDF-1.5\n");
    b.Object(1, Catalog);
    b.Object(2, Pages);
    int32_t next = 1000;
    std::vector<int32_t> members;
    for (int32_t container = 3; container < 43; ++container) {
        std::vector<std::pair<int32_t, std::string>> list;
        for (int i = 0; i < 100; ++i) {
            list.push_back({next, "<< /N " + std::to_string(next) + " >>"});
            members.push_back(next++);
        }
        b.ObjectStream(container, list);
    }
    b.XRefStream(next);
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(b.Text()));
    for (int32_t n : members) {
        auto* dictionary = As<TPDFDictionary>(document.FindObject(n)->ObjectValue());
        ASSERT_NE(dictionary, nullptr) << n;
        ASSERT_EQ(dictionary->GetInteger("N", 0), n);
    }
}

// ---------------------------------------------------------------------------------------
// Numbering repair

std::string TableFromOne(int64_t size, bool objectOneFirst) {
    PdfBuilder b;
    std::vector<int64_t> offsets;
    offsets.push_back(b.Size());
    b.Raw(objectOneFirst ? "1 0 obj\n" : "2 0 obj\n");
    b.Raw(std::string(Catalog) + "\nendobj\n");
    offsets.push_back(b.Size());
    b.Raw(objectOneFirst ? "2 0 obj\n" : "3 0 obj\n");
    b.Raw(std::string(Pages) + "\nendobj\n");
    offsets.push_back(b.Size());
    b.Raw(objectOneFirst ? "3 0 obj\n(three)\nendobj\n" : "4 0 obj\n(three)\nendobj\n");
    int64_t xref = b.Size();
    // The subsection starts at 1, but its first row is the usual free row for object 0. Each
    // following row therefore lands one number too high: objects written as 1, 2, 3 are listed as
    // 2, 3, 4.
    b.Raw("xref\n1 4\n0000000000 65535 f \n");
    for (int64_t offset : offsets) {
        char row[32];
        std::snprintf(row, sizeof row, "%010lld 00000 n \n", static_cast<long long>(offset));
        b.Raw(row);
    }
    // With objectOneFirst, /Size 4 and /Root 1 agree with objects numbered from 1, and this
    // pairing is what the lowering test relies on.
    b.Raw("trailer\n<< /Size " + std::to_string(size) + " /Root " + (objectOneFirst ? "1" : "2") +
          " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
    return b.Text();
}

TEST(NumberingRepairTest, TableNumberedFromOneIsLowered) {
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(TableFromOne(4, true)));
    // After lowering, row 4 becomes object 3, so 3 reads "(three)" and no entry for 4 remains.
    EXPECT_EQ(TextOf(document.FindObject(3)->ObjectValue()), "(three)");
    EXPECT_EQ(document.FindObject(4), nullptr);
    EXPECT_NE(document.PagesDictionary(), nullptr);
}

TEST(NumberingRepairTest, OnlyWhenSizeAndFirstObjectAgree) {
    TPDFDocument document;
    // Size does not match: the numbers stay, the table leads nowhere, and the objects are
    // found by scanning the file instead.
    ASSERT_TRUE(document.ReadDocumentBytes(TableFromOne(9, true)));
    EXPECT_TRUE(document.Repaired);
    // The objects really are numbered from 2: nothing to mend.
    ASSERT_TRUE(document.ReadDocumentBytes(TableFromOne(4, false)));
    // The second load into the same document must clear the Repaired flag left by the first.
    EXPECT_FALSE(document.Repaired);
    EXPECT_EQ(TextOf(document.FindObject(4)->ObjectValue()), "(three)");
}

// ---------------------------------------------------------------------------------------
// New objects

TEST(AddObjectTest, NumbersAboveLargestAndRaisesSize) {
    TPDFDocument document;
    // Without a page tree link, the fixture's objects end at 9, so the next number is 10.
    document.PageTree.reset();  // no marked content stream: the table holds only the file's objects
    ASSERT_TRUE(document.ReadDocumentBytes(ReadDataFile("document-base.pdf")));
    TPDFIndObj* added = document.AddObject(document.Structure.NewString("new"));
    EXPECT_EQ(added->ObjectNumber, 10);
    EXPECT_EQ(added->Generation, 0);
    EXPECT_TRUE(added->Parsed);
    // Added objects have no source offset and are not marked Decrypted, unlike entries read from
    // the file.
    EXPECT_FALSE(added->Decrypted);
    EXPECT_EQ(added->SourceOffset, 0);
    EXPECT_EQ(document.FindObject(10), added);
    EXPECT_TRUE(added->Value->IsIndirect);
    EXPECT_EQ(added->Value->IndirectNumber, 10);
    EXPECT_EQ(document.Trailer->GetInteger("Size", 0), 11);
    EXPECT_EQ(document.ObjectList.back().get(), added);

    // The pool's register hook goes the same way.
    auto numbers =
        document.Structure.OnRegisterObject(&document.Structure, document.Structure.NewNumber(5));
    // The hook returns the new object's number and generation and numbers it like AddObject does,
    // as 11, one above the 10 just added.
    EXPECT_EQ(numbers.first, 11);
    EXPECT_EQ(numbers.second, 0);
    EXPECT_EQ(TextOf(document.FindObject(11)->ObjectValue()), "5");
    // And every loaded object is still found.
    for (int32_t n = 1; n <= 9; ++n)
        EXPECT_NE(document.FindObject(n), nullptr) << n;
}

TEST(AddObjectTest, TrailerWithoutNumericSizeGetsOne) {
    TPDFDocument document;
    // No file is loaded. A string /Size must be treated as missing: numbering starts at 1 and
    // /Size becomes 2.
    document.Trailer->SetValue("Size", document.Structure.NewString("x"));
    TPDFIndObj* first = document.AddObject(nullptr);
    EXPECT_EQ(first->ObjectNumber, 1);
    EXPECT_EQ(TextOf(first->Value), "null");
    EXPECT_EQ(document.Trailer->GetInteger("Size", 0), 2);
}

TEST(DeleteObjectTest, RemovesOnlyMatchingEntry) {
    TPDFDocument document;
    document.PageTree.reset();  // no marked content stream: the table holds only the file's objects
    ASSERT_TRUE(document.ReadDocumentBytes(ReadDataFile("document-base.pdf")));
    // Deletion needs both the number and the generation to match, so generation 1 leaves object 5
    // in place.
    document.DeleteObject(5, 1);  // wrong generation
    EXPECT_NE(document.FindObject(5), nullptr);
    document.DeleteObject(5, 0);
    EXPECT_EQ(document.FindObject(5), nullptr);
    EXPECT_EQ(document.ObjectList.size(), 8u);
    for (int32_t n : {1, 2, 3, 4, 6, 7, 8, 9}) {
        ASSERT_NE(document.FindObject(n), nullptr) << n;
        EXPECT_EQ(document.FindObject(n)->ObjectNumber, n);
    }
    EXPECT_EQ(document.AddObject(nullptr)->ObjectNumber, 10);
    document.DeleteObject(10, 0);
    // New numbers go above the largest remaining number, so deleting 10 frees it for the next
    // AddObject.
    EXPECT_EQ(document.AddObject(nullptr)->ObjectNumber, 10);
}

TEST(CatalogTest, MissingRootGetsNewCatalog) {
    TPDFDocument document;
    // In an empty document, the first call creates an empty catalog and a /Root pointing at it. A
    // second call must return the same dictionary.
    TPDFDictionary* catalog = document.CatalogDictionary();
    ASSERT_NE(catalog, nullptr);
    EXPECT_EQ(catalog->Count(), 0);
    auto* root = As<TPDFIndRef>(document.Trailer->GetValue("Root"));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(document.FindObject(root->ObjectNumber)->Value, catalog);
    EXPECT_EQ(document.CatalogDictionary(), catalog);
    EXPECT_EQ(document.PagesDictionary(), nullptr);
}

TEST(BlankDocumentTest, OnePageDocument) {
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(ReadDataFile("document-objstm.pdf")));
    // The blank document replaces what was loaded: pages is 1, the page is 2, the catalog is 3,
    // Info is 4, and the page tree adds content stream 5.
    document.NewBlankDocument();
    EXPECT_EQ(document.HeaderVersion, "1.4");
    EXPECT_TRUE(document.SourceText.empty());
    ASSERT_EQ(document.ObjectList.size(), 5u);  // the fifth is page 1's marked content stream
    EXPECT_EQ(TextOf(document.FindObject(1)->Value),
              "<<\n/Type /Pages\n/Count 1\n/Kids [ 2 0 R ]\n>>");
    EXPECT_EQ(
        TextOf(document.FindObject(2)->Value),
        "<<\n/Type /Page\n/Parent 1 0 R\n/MediaBox [ 0 0 612 792 ]\n/CropBox [ 0 0 612 792 ]\n"
        "/Resources <<\n/ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ]\n>>\n/Contents [ 5 0 R "
        "]\n>>");
    EXPECT_EQ(TextOf(document.FindObject(3)->Value), "<<\n/Type /Catalog\n/Pages 1 0 R\n>>");
    EXPECT_EQ(TextOf(document.FindObject(4)->Value), "<<\n>>");

    ASSERT_EQ(document.Trailer->Count(), 4);
    EXPECT_EQ(document.Trailer->PairAt(0).Key->Value, "Size");
    EXPECT_EQ(document.Trailer->PairAt(1).Key->Value, "Root");
    EXPECT_EQ(document.Trailer->PairAt(2).Key->Value, "Info");
    EXPECT_EQ(document.Trailer->PairAt(3).Key->Value, "ID");
    EXPECT_EQ(document.Trailer->GetInteger("Size", 0),
              6);  // raised again by the marked content stream
    auto* id = As<TPDFArray>(document.Trailer->GetValue("ID"));
    ASSERT_NE(id, nullptr);
    ASSERT_EQ(id->Count(), 2);
    auto* a = As<TPDFString>(id->ItemAt(0));
    auto* b = As<TPDFString>(id->ItemAt(1));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The two /ID strings are expected to be the same 16-byte value, written in hexadecimal form.
    EXPECT_EQ(a->Value.size(), 16u);
    EXPECT_EQ(a->Value, b->Value);
    EXPECT_EQ(a->Mode, TPDFString::Hexadecimal);
    auto* pages = document.PagesDictionary();
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->GetInteger("Count", 0), 1);
}

// ---------------------------------------------------------------------------------------
// Seams: security handler and page tree

class FakeSecurity : public TPDFSecurityHandler {
public:
    // The fake reports an encrypted state and accepts only the empty password, and only when
    // acceptEmpty is set.
    int32_t EncryptionState() override { return 1; }
    bool VerifyPassword(std::string_view password) override {
        verified = acceptEmpty && password.empty();
        return verified;
    }
    std::string VerifiedPassword() const override { return verified ? "!" : ""; }
    void ReverifyPassword() override { ++reverified; }
    // ObjectValue runs before the Decrypted check, and the flag then makes each number recorded
    // only once, so `decrypted` lists the entries handed over for decryption.
    void DecryptIndirectObject(TPDFIndObj& entry) override {
        entry.ObjectValue();
        if (entry.Decrypted) return;
        entry.Decrypted = true;
        decrypted.push_back(entry.ObjectNumber);
    }
    void Reset() override { verified = false; }

    bool acceptEmpty = false;
    bool verified = false;
    int reverified = 0;
    std::vector<int32_t> decrypted;
};

// The pages dictionary lives only in object stream 3, and the trailer's /Encrypt brings the
// handler into the load.
std::string FileWithCompressedPages() {
    PdfBuilder b("%PDF-1.5\n");
    b.Object(1, Catalog);
    b.ObjectStream(3, {{2, "<< /Type /Pages /Kids [] /Count 0 >>"}, {4, "(member)"}});
    b.XRefStream(5, " /Root 1 0 R /Encrypt << >>");
    return b.Text();
}

TEST(SecuritySeamTest, UndecryptableContainerIsNotKeptAndMembersAreNotLost) {
    TPDFDocument document;
    auto handler = std::make_unique<FakeSecurity>();
    FakeSecurity* security = handler.get();
    document.Security = std::move(handler);
    // The pages dictionary sits in an object stream that cannot be decrypted: no page tree.
    EXPECT_FALSE(document.ReadDocumentBytes(FileWithCompressedPages()));
    EXPECT_TRUE(document.NoPageTree);

    // With the empty password accepted, the load decrypts the container before using it.
    security->acceptEmpty = true;
    ASSERT_TRUE(document.ReadDocumentBytes(FileWithCompressedPages()));
    // Only container 3 is recorded: its members are expected to come from the decrypted container
    // rather than being passed to the handler one by one.
    EXPECT_EQ(security->decrypted, std::vector<int32_t>{3});
    EXPECT_GE(security->reverified, 1);
    EXPECT_EQ(TextOf(document.FindObject(4)->ObjectValue()), "(member)");
}

// Here the pages dictionary is a plain object, so the load succeeds without any password being
// verified.
TEST(SecuritySeamTest, MemberReadsOnceThePasswordVerifies) {
    PdfBuilder b("%PDF-1.5\n");
    b.Object(1, Catalog);
    b.Object(2, Pages);
    b.ObjectStream(3, {{4, "(member)"}});
    b.XRefStream(5, " /Root 1 0 R /Encrypt << >>");
    TPDFDocument document;
    auto handler = std::make_unique<FakeSecurity>();
    FakeSecurity* security = handler.get();
    document.Security = std::move(handler);
    ASSERT_TRUE(document.ReadDocumentBytes(b.Text()));
    EXPECT_FALSE(security->verified);

    TPDFIndObj* member = document.FindObject(4);
    EXPECT_EQ(TextOf(member->ObjectValue()), "null");
    EXPECT_TRUE(member->ContainerUnreadable);
    EXPECT_FALSE(member->Parsed);
    TPDFObject* placeholder = member->Value;
    // While the container stays unreadable, repeated reads return the same placeholder object.
    EXPECT_EQ(member->ObjectValue(), placeholder);  // no new value per attempt
    EXPECT_TRUE(security->decrypted.empty());

    // Setting the flag directly makes the next ObjectValue retry the container, which is then
    // decrypted once.
    security->verified = true;
    EXPECT_EQ(TextOf(member->ObjectValue()), "(member)");
    EXPECT_TRUE(member->Parsed);
    EXPECT_FALSE(member->ContainerUnreadable);
    EXPECT_EQ(security->decrypted, std::vector<int32_t>{3});
}

TEST(SecuritySeamTest, WithoutHandlerEncryptDictionaryMeansNotHandled) {
    TPDFDocument document;
    // With no handler, the state is 0 and only the empty password verifies. Once /Encrypt is
    // present the state becomes 2 and even the empty password fails.
    EXPECT_EQ(document.EncryptionState(), 0);
    EXPECT_TRUE(document.VerifyPassword(""));
    EXPECT_FALSE(document.VerifyPassword("x"));
    document.Trailer->SetValue("Encrypt", document.Structure.NewDictionary());
    EXPECT_EQ(document.EncryptionState(), 2);
    EXPECT_FALSE(document.VerifyPassword(""));
}

TEST(DecryptObjectGraphTest, FollowsReferencesOnceThroughCycles) {
    std::string file = SmallFile([](PdfBuilder& b) {
        // Object 3 leads to 4, to stream 5, and to 6 through a nested dictionary. Objects 4 and 6
        // lead back to 3, and 6 also names a missing 99. Object 7 is unreachable.
        b.Object(3, "<< /Next 4 0 R /Kids [5 0 R << /Deep 6 0 R >>] >>");
        b.Object(4, "<< /Back 3 0 R >>");
        b.Object(5, "<< /Length 3 >>\nstream\nabc\nendstream");
        b.Object(6, "[3 0 R 99 0 R]");
        b.Object(7, "(unreached)");
    });
    TPDFDocument document;
    auto handler = std::make_unique<FakeSecurity>();
    FakeSecurity* security = handler.get();
    document.Security = std::move(handler);
    security->acceptEmpty = true;
    ASSERT_TRUE(document.ReadDocumentBytes(file));
    document.DecryptObjectGraph(3);
    std::vector<int32_t> got = security->decrypted;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<int32_t>{3, 4, 5, 6}));
    // The second walk is expected to add no numbers, since every reached entry is already
    // Decrypted.
    document.DecryptObjectGraph(3);
    EXPECT_EQ(security->decrypted.size(), 4u);
}

class FakePageTree : public TPDFPageTreeLink {
public:
    void Rebuild(TPDFDictionary* pages) override {
        ++rebuilds;
        root = pages;
    }
    // Indices are 1-based over a fixed list. (4,0) and (4,1) share a number, so lookups have to
    // compare generations too.
    bool PageIdentity(int32_t index, int32_t& number, int32_t& generation) override {
        if (index < 1 || index > static_cast<int32_t>(pages.size())) return false;
        number = pages[static_cast<size_t>(index - 1)].first;
        generation = pages[static_cast<size_t>(index - 1)].second;
        return true;
    }
    int rebuilds = 0;
    TPDFDictionary* root = nullptr;
    std::vector<std::pair<int32_t, int32_t>> pages{{3, 0}, {4, 0}, {4, 1}};
};

TEST(PageTreeSeamTest, LoadBuildsTreeAndPageIndexOfAsksIt) {
    TPDFDocument document;
    auto link = std::make_unique<FakePageTree>();
    FakePageTree* tree = link.get();
    document.PageTree = std::move(link);
    ASSERT_TRUE(document.ReadDocumentBytes(ReadDataFile("document-base.pdf")));
    EXPECT_EQ(tree->root, document.PagesDictionary());
    // PageIndexOf is expected to return the 1-based index from PageIdentity, and 0 for a number
    // and generation that no page has.
    EXPECT_EQ(document.PageIndexOf(4, 0), 2);
    EXPECT_EQ(document.PageIndexOf(4, 1), 3);
    EXPECT_EQ(document.PageIndexOf(5, 0), 0);
    document.ResetDocument();
    // ResetDocument is expected to rebuild the tree with no root, and NewBlankDocument with its
    // pages object 1.
    EXPECT_EQ(tree->root, nullptr);
    document.NewBlankDocument();
    EXPECT_EQ(tree->root, document.FindObject(1)->Value);
}

}  // namespace
