// Saves that keep object streams: a container whose members are all unchanged is copied as it
// is, one with a changed or an outdated member is written again without it, and the new table
// is a cross-reference stream. Saves from a mapped source patch a copy of it; saves from bytes
// write the objects in order; both must make the same document. Real files keep their size.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "MappedSource.h"
#include "RorevUZEDocument.h"
#include "ToolRun.h"
#include "UPub_RorevUZE.h"

using namespace pdf;
using namespace testtools;
namespace fs = std::filesystem;

namespace {

const std::string Trailer = "/Root 1 0 R /Info 5 0 R";

// Catalog, pages and page in container 8; Info and a font in 9; two plain dictionaries in 10;
// the page's content stream on its own.
std::string ThreeContainers(const std::string& version = "1.5") {
    return ObjectStreamPdf(
        {{4, "<< /Length 9 >>\nstream\nBT ET q Q\nendstream"}},
        {{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>"},
          {3, "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 10 10 ] /Contents 4 0 R >>"}},
         {{5, "<< /Title (Old title) /Author (Old author) >>"},
          {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}},
         {{7, "<< /Kind /Untouched >>"}, {12, "<< /Kind /Stays >>"}}},
        8, Trailer, version);
}

// The same with an update (a cross-reference stream section) that gives object 7 a new value
// as an object of its own: the old one stays in container 10, and nothing refers to it.
std::string ThreeContainersUpdated() {
    std::string text = ThreeContainers();
    const size_t previous = text.rfind("startxref\n") + 10;
    const std::string prev = text.substr(previous, text.find('\n', previous) - previous);
    const long offset = static_cast<long>(text.size());
    text += "7 0 obj\n<< /Kind /Updated >>\nendobj\n";
    AppendXRefStream(text, 13, {{7, 1, offset, 0}}, 14, Trailer + " /Prev " + prev);
    return text;
}

// Loads as a way of saving needs; the page tree is left out so that only what a test changes
// changes.
bool Load(TPDFDocument& document, const std::string& bytes, bool mapped, const TempDir& dir) {
    document.PageTree.reset();
    if (!mapped) return document.ReadDocumentBytes(bytes);
    WriteFile(dir / "source.pdf", bytes);
    return ReadMapped(document, dir / "source.pdf");
}

// Every object of a saved file as text, streams decoded; object streams by their members.
std::map<int32_t, std::string> Objects(const std::string& bytes) {
    TPDFDocument document;
    document.PageTree.reset();
    std::map<int32_t, std::string> objects;
    if (!document.ReadDocumentBytes(bytes)) return objects;
    const std::vector<int64_t>& sections = document.SectionOffsets;
    for (const auto& entry : document.ObjectList) {
        // The table itself differs with where the objects lie.
        if (!entry->Compressed &&
            std::find(sections.begin(), sections.end(), entry->SourceOffset) != sections.end())
            continue;
        TPDFObject* value = entry->ObjectValue();
        std::string text = value != nullptr ? value->WriteText() : "null";
        if (auto* stream = As<TPDFStream>(value)) text += "\n" + stream->DecodedData();
        objects[entry->ObjectNumber] = text;
    }
    return objects;
}

const TPDFDocument::TEntryRecord* Row(const TPDFDocument& document, int32_t number) {
    for (const auto& row : document.EntryTable)
        if (row.ObjectNumber == number) return &row;
    return nullptr;
}

void ExpectQpdfCheckPasses(const fs::path& file) {
    if (!HaveTool("qpdf")) return;
    int status = 0;
    const std::string check = RunCommand("qpdf --check " + Quoted(file), status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
}

class ObjectStreamSave : public ::testing::TestWithParam<bool> {
protected:
    bool Mapped() const { return GetParam(); }
    TempDir dir_;
};

TEST_P(ObjectStreamSave, UnchangedContainersAreCopiedAndTheOneHoldingAChangeIsWrittenAgain) {
    const std::string source = ThreeContainers();
    TPDFDocument document;
    ASSERT_TRUE(Load(document, source, Mapped(), dir_));
    document.SetInfoText("Title", u"New title");
    const fs::path output = dir_ / "out.pdf";
    ASSERT_TRUE(document.SaveDocumentTo(Wide(output)));
    const std::string written = ReadFile(output);

    EXPECT_TRUE(written.starts_with("%PDF-1.5\n"));
    EXPECT_NE(written.find("/Type /XRef"), std::string::npos);
    for (int32_t container : {8, 10}) {
        SCOPED_TRACE(container);
        const std::string head = std::to_string(container) + " 0 obj\n";
        const size_t start = source.find(head);
        const std::string text = source.substr(start, source.find("endobj\n", start) + 7 - start);
        const auto* row = Row(document, container);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(written.compare(static_cast<size_t>(row->Offset), text.size(), text), 0);
    }
    for (auto [member, container, index] :
         {std::tuple{1, 8, 0}, {2, 8, 1}, {3, 8, 2}, {6, 9, 0}, {7, 10, 0}, {12, 10, 1}}) {
        SCOPED_TRACE(member);
        const auto* row = Row(document, member);
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->Compressed);
        EXPECT_EQ(row->ContainerNumber, container);
        EXPECT_EQ(row->IndexInContainer, index);
    }
    const auto* info = Row(document, 5);
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(info->Compressed);

    const auto objects = Objects(written);
    ASSERT_FALSE(objects.empty());
    EXPECT_NE(objects.at(5).find("(New title)"), std::string::npos);
    EXPECT_NE(objects.at(5).find("(Old author)"), std::string::npos);
    for (const auto& [number, text] : objects)
        EXPECT_EQ(text.find("Old title"), std::string::npos) << number;
    EXPECT_EQ(written.find("Old title"), std::string::npos);
    ExpectQpdfCheckPasses(output);
}

TEST_P(ObjectStreamSave, AnOutdatedMemberIsLeftOutOfItsContainer) {
    TPDFDocument document;
    ASSERT_TRUE(Load(document, ThreeContainersUpdated(), Mapped(), dir_));
    const fs::path output = dir_ / "out.pdf";
    ASSERT_TRUE(document.SaveDocumentTo(Wide(output)));
    const std::string written = ReadFile(output);
    const auto objects = Objects(written);
    ASSERT_FALSE(objects.empty());
    EXPECT_NE(objects.at(7).find("/Updated"), std::string::npos);
    EXPECT_NE(objects.at(12).find("/Stays"), std::string::npos);
    for (const auto& [number, text] : objects)
        EXPECT_EQ(text.find("Untouched"), std::string::npos) << number;
    EXPECT_EQ(written.find("Untouched"), std::string::npos);
    // The member that stays moves up.
    const auto* row = Row(document, 12);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->ContainerNumber, 10);
    EXPECT_EQ(row->IndexInContainer, 0);
    ExpectQpdfCheckPasses(output);
}

TEST_P(ObjectStreamSave, AContainerLeftWithoutMembersIsDropped) {
    TPDFDocument document;
    ASSERT_TRUE(Load(document, ThreeContainers(), Mapped(), dir_));
    document.SetInfoText("Title", u"New title");
    As<TPDFDictionary>(document.FindObject(6)->ObjectValue())
        ->SetValue("BaseFont", document.Structure.NewName("Courier"));
    const fs::path output = dir_ / "out.pdf";
    ASSERT_TRUE(document.SaveDocumentTo(Wide(output)));
    const auto* row = Row(document, 9);
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->InUse);
    const auto objects = Objects(ReadFile(output));
    EXPECT_EQ(objects.count(9), 0u);
    EXPECT_NE(objects.at(6).find("/Courier"), std::string::npos);
    ExpectQpdfCheckPasses(output);
}

TEST_P(ObjectStreamSave, TheHeaderNamesTheVersionObjectStreamsNeed) {
    for (const auto& [source, expected] : {std::pair{"1.4", "1.5"}, {"1.7", "1.7"}}) {
        SCOPED_TRACE(source);
        TPDFDocument document;
        ASSERT_TRUE(Load(document, ThreeContainers(source), Mapped(), dir_));
        document.SetInfoText("Title", u"New title");
        const fs::path output = dir_ / "out.pdf";
        ASSERT_TRUE(document.SaveDocumentTo(Wide(output)));
        EXPECT_TRUE(ReadFile(output).starts_with(std::string("%PDF-") + expected + "\n"));
        EXPECT_EQ(document.HeaderVersion, source);
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, ObjectStreamSave, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Mapped" : "Bytes"; });

// ---------------------------------------------------------------------------------------
// The two ways of writing

// A file stream that takes kernel copies but cannot be cut, so nothing is patched.
class UncuttableFileStream final : public TByteStream {
public:
    explicit UncuttableFileStream(const fs::path& path) : file_(Wide(path), FileModeCreate) {}
    int64_t Read(void* buffer, int64_t count) override { return file_.Read(buffer, count); }
    int64_t Write(const void* buffer, int64_t count) override { return file_.Write(buffer, count); }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return file_.Seek(offset, origin); }
    int64_t CopyFrom(int source, int64_t offset, int64_t count) override {
        ++Copies;
        return file_.CopyFrom(source, offset, count);
    }
    int Copies = 0;

private:
    ZUvuviZORWideFileStream file_;
};

class WritingWays : public ::testing::TestWithParam<const char*> {};

std::string Fixture(const std::string& name) {
    if (name == "three-containers") return ThreeContainers();
    if (name == "three-containers-updated") return ThreeContainersUpdated();
    return DataFile(name);
}

// Patched from a copy, written in order from the map (with kernel copies, or with writes) or
// from bytes: the same objects with the same values, and no old revision in any.
TEST_P(WritingWays, GiveTheSameDocument) {
    const std::string source = Fixture(GetParam());
    ASSERT_FALSE(source.empty());
    TempDir dir;
    std::map<std::string, std::string> outputs;
    auto change = [](TPDFDocument& document) {
        if (document.EncryptionState() == 0) document.SetInfoText("Title", u"Changed");
    };
    {
        TPDFDocument document;
        ASSERT_TRUE(Load(document, source, true, dir));
        change(document);
        ASSERT_TRUE(document.SaveDocumentTo(Wide(dir / "patched.pdf")));
        outputs["patched"] = ReadFile(dir / "patched.pdf");
    }
    {
        TPDFDocument document;
        ASSERT_TRUE(Load(document, source, true, dir));
        change(document);
        UncuttableFileStream stream(dir / "kernel.pdf");
        ASSERT_TRUE(document.WriteDocument(stream));
        outputs["kernel"] = ReadFile(dir / "kernel.pdf");
    }
    {
        TPDFDocument document;
        ASSERT_TRUE(Load(document, source, false, dir));
        change(document);
        ASSERT_TRUE(document.SaveDocumentTo(Wide(dir / "bytes.pdf")));
        outputs["bytes"] = ReadFile(dir / "bytes.pdf");
    }
    // In order, the bytes do not depend on how they were copied.
    EXPECT_EQ(outputs["kernel"], outputs["bytes"]);
    const auto expected = Objects(outputs["bytes"]);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Objects(outputs["patched"]), expected);
    for (const auto& [way, bytes] : outputs) {
        SCOPED_TRACE(way);
        for (const char* old : {"(Original)", "Original page two"})
            EXPECT_EQ(bytes.find(old), std::string::npos) << old;
        // Object 7 is live in the first form and outdated in the updated one.
        if (std::string(GetParam()) == "three-containers") {
            EXPECT_NE(bytes.find("Untouched"), std::string::npos);
        } else {
            EXPECT_EQ(bytes.find("Untouched"), std::string::npos);
        }
        WriteFile(dir / "check.pdf", bytes);
        ExpectQpdfCheckPasses(dir / "check.pdf");
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WritingWays,
                         ::testing::Values("three-containers", "three-containers-updated",
                                           "writer-update.pdf", "writer-hybrid.pdf",
                                           "document-linearized.pdf", "xref-linear-objstm.pdf",
                                           "security-aes-128-objstm-empty.pdf"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// ---------------------------------------------------------------------------------------
// Size

// Files with object streams, from the test data and from the documentation Debian installs.
std::vector<fs::path> FilesWithObjectStreams(const TempDir& dir) {
    std::vector<fs::path> files;
    for (const char* name : {"document-objstm.pdf", "xref-objstm.pdf", "xref-linear-objstm.pdf",
                             "smart-objstm.pdf", "xmp-gs-objstm.pdf", "writer-hybrid.pdf"}) {
        files.push_back(dir / name);
        WriteFile(files.back(), DataFile(name));
    }
    std::vector<fs::path> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator("/usr/share/doc", error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file(error) && it->path().extension() == ".pdf" &&
            it->file_size(error) < (size_t{4} << 20))
            found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    size_t taken = 0;
    for (const fs::path& path : found) {
        const std::string bytes = ReadFile(path);
        if (bytes.find("/ObjStm") == std::string::npos ||
            bytes.find("/Encrypt") != std::string::npos)
            continue;
        files.push_back(dir / ("doc-" + std::to_string(taken) + ".pdf"));
        WriteFile(files.back(), bytes);
        if (++taken == 8) break;
    }
    return files;
}

TEST(ObjectStreamSize, RealFilesKeepTheirSize) {
    TempDir dir;
    infobatch::TInfoValues values;
    values.Author = "An author";
    values.Title = "A title";
    values.Subject = "A subject";
    values.Keywords = "some, keywords";
    int rewritten = 0;
    for (const fs::path& file : FilesWithObjectStreams(dir)) {
        SCOPED_TRACE(file.filename().string());
        const auto before = static_cast<double>(fs::file_size(file));
        const infobatch::TJobResult result = infobatch::RewriteFileInfo(
            file.parent_path().string() + "/", file.filename().string(), values);
        if (result.Code != infobatch::jsComplete) continue;
        ++rewritten;
        const auto after = static_cast<double>(fs::file_size(file));
        EXPECT_LE(after, before * 1.02 + 8192) << before << " -> " << after;
        EXPECT_NE(ReadFile(file).find("/ObjStm"), std::string::npos);
    }
    EXPECT_GE(rewritten, 6);
}

}  // namespace
