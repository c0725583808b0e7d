// The incremental save: the source's bytes stay as they are, and only the changed objects, a
// section of the source's newest kind and a trailer pointing back at it follow.
#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <string>
#include <tuple>

#include "MappedSource.h"
#include "RorevUZEDocument.h"
#include "ToolRun.h"

using namespace pdf;
namespace fs = std::filesystem;

namespace {

using namespace testtools;

// The offset after the last "startxref" of `bytes`; -1 when there is none.
int64_t LastStartXref(std::string_view bytes) {
    const size_t at = bytes.rfind("startxref");
    if (at == std::string_view::npos) return -1;
    size_t digits = bytes.find_first_of("0123456789", at);
    int64_t value = -1;
    std::from_chars(bytes.data() + digits, bytes.data() + bytes.size(), value);
    return value;
}

struct UpdateCase {
    const char* file;
    bool encrypted;
    // The newest section of the source is a cross-reference stream.
    bool streamSection;
    // Put in front of the file's header, as some mail and download tools leave it; offsets
    // count from the header.
    const char* before = "";
};

class IncrementalSave : public ::testing::TestWithParam<std::tuple<UpdateCase, bool>> {};

TEST_P(IncrementalSave, AppendsOnlyTheChangeAfterTheUnchangedSource) {
    const auto& [c, mapped] = GetParam();
    TempDir dir;
    const std::string source = c.before + DataFile(c.file);
    ASSERT_GT(source.size(), std::string_view(c.before).size()) << c.file;
    WriteFile(dir / "in.pdf", source);
    TPDFDocument document;
    ASSERT_TRUE(mapped ? ReadMapped(document, dir / "in.pdf") : document.ReadDocumentBytes(source));

    const std::u16string title = u"\u6587\u6863 Caf\u00E9";
    if (c.encrypted) {
        // The engine refuses text changes to encrypted files; a value changed below that
        // must still be written encrypted with the source's keys.
        document.GetInfoText("Title");
        document.InfoDictionary()->SetValue("Title",
                                            document.Structure.NewString("Updated secretly"));
    } else {
        document.SetInfoText("Title", title);
    }
    const fs::path output = dir / "out.pdf";
    ASSERT_TRUE(document.SaveDocumentTo(Wide(output), {.Form = TSaveForm::Incremental}))
        << document.SaveRefusal;
    const std::string written = ReadFile(output);
    ASSERT_GT(written.size(), source.size());
    EXPECT_EQ(written.substr(0, source.size()), source) << "the source's bytes changed";

    const std::string update = written.substr(source.size());
    EXPECT_EQ(update.find("\nxref\n") == std::string::npos, c.streamSection) << update;
    EXPECT_EQ(update.find("/Type /XRef") != std::string::npos, c.streamSection) << update;
    EXPECT_NE(update.find("/Prev " + std::to_string(LastStartXref(source))), std::string::npos)
        << update;
    EXPECT_EQ(update.find("XRefStm"), std::string::npos);
    // Only the information dictionary changed; nothing in clear text for an encrypted file.
    EXPECT_EQ(update.find("Updated secretly"), std::string::npos);

    TPDFDocument reloaded;
    ASSERT_TRUE(reloaded.ReadDocumentBytes(written));
    EXPECT_EQ(reloaded.GetInfoText("Title"), c.encrypted ? u"Updated secretly" : title);

    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    int status = 0;
    const std::string check = RunCommand("qpdf --check " + Quoted(output), status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
    EXPECT_EQ(RunCommand("qpdf --show-npages " + Quoted(output), status),
              RunCommand("qpdf --show-npages " + Quoted(dir / "in.pdf"), status));
    if (!HaveTool("pdfinfo")) return;
    const std::string info = RunCommand("pdfinfo " + Quoted(output), status);
    EXPECT_EQ(status, 0) << info;
    EXPECT_NE(
        info.find(c.encrypted ? " Updated secretly\n" : " \xE6\x96\x87\xE6\xA1\xA3 Caf\xC3\xA9\n"),
        std::string::npos)
        << info;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, IncrementalSave,
    ::testing::Combine(
        ::testing::Values(UpdateCase{"document-base.pdf", false, false},
                          UpdateCase{"document-objstm.pdf", false, true},
                          UpdateCase{"document-linearized.pdf", false, false},
                          UpdateCase{"xref-linear-objstm.pdf", false, true},
                          UpdateCase{"writer-update.pdf", false, false},
                          UpdateCase{"writer-hybrid.pdf", false, false},
                          UpdateCase{"security-aes-128-empty.pdf", true, false},
                          UpdateCase{"security-rc4-128-objstm-empty.pdf", true, true},
                          UpdateCase{"document-base.pdf", false, false,
                                     "From: a mail wrapper\r\n\r\n"},
                          UpdateCase{"document-objstm.pdf", false, true, "\x89junk\n"}),
        ::testing::Bool()),
    [](const auto& info) {
        std::string name = std::get<0>(info.param).file;
        if (*std::get<0>(info.param).before) name += "_after_other_bytes";
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name + (std::get<1>(info.param) ? "_Mapped" : "_InMemory");
    });

TEST(IncrementalSaveTest, UnchangedDocumentGetsAnEmptyUpdateAndNumbersStayCounted) {
    // Size counts numbers past the last object: the update's Size may not shrink it, and its
    // cross-reference stream takes a number above them.
    TTestObject catalog{1, "<< /Type /Catalog /Pages 2 0 R >>"};
    TTestObject pages{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"};
    TTestObject page{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"};
    const std::string source = ObjectStreamPdf({catalog, pages}, {{page}}, 4, "/Root 1 0 R");
    // Loaded without selecting page 1, which would end its contents with a new marked stream.
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentSource(TPDFSourceText(TPDFSource::FromBytes(source)),
                                            TLoadDepth::InfoOnly));
    document.Trailer->SetValue("Size", document.Structure.NewNumber(40));
    TempDir dir;
    ASSERT_TRUE(document.SaveDocumentTo(Wide(dir / "out.pdf"), {.Form = TSaveForm::Incremental}));
    const std::string written = ReadFile(dir / "out.pdf");
    ASSERT_EQ(written.substr(0, source.size()), source);
    const std::string update = written.substr(source.size());
    // The cross-reference stream is the update's one object.
    EXPECT_EQ(update.find(" obj"), update.find("40 0 obj") + 4) << update;
    EXPECT_EQ(update.find(" obj", update.find(" obj") + 1), std::string::npos) << update;
    EXPECT_NE(update.find("/Size 41"), std::string::npos) << update;
    TPDFDocument reloaded;
    EXPECT_TRUE(reloaded.ReadDocumentBytes(written));
}

TEST(IncrementalSaveTest, RepairedDocumentIsRewrittenWhole) {
    // The table points nowhere: the load rebuilds it, and an update could only point back at
    // the broken one.
    const std::string source =
        "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages "
        "/Kids [3 0 R] /Count 1 >>\nendobj\n3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 "
        "10 10] >>\nendobj\nxref\n0 4\n0000000000 65535 f \n0000000900 00000 n \n0000000900 "
        "00000 n \n0000000900 00000 n \ntrailer\n<< /Size 4 /Root 1 0 R "
        ">>\nstartxref\n9999\n%%EOF\n";
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(source));
    ASSERT_TRUE(document.Repaired);
    document.SetInfoText("Title", u"Mended");
    TempDir dir;
    ASSERT_TRUE(document.SaveDocumentTo(Wide(dir / "out.pdf"), {.Form = TSaveForm::Incremental}));
    const std::string written = ReadFile(dir / "out.pdf");
    EXPECT_EQ(written.find("/Prev"), std::string::npos);
    EXPECT_EQ(written.find("9999"), std::string::npos);
    TPDFDocument reloaded;
    ASSERT_TRUE(reloaded.ReadDocumentBytes(written));
    EXPECT_FALSE(reloaded.Repaired);
    EXPECT_EQ(reloaded.GetInfoText("Title"), u"Mended");
}

}  // namespace
