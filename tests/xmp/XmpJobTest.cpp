// The per-file job on files with XMP: the packet follows the entries in the same save.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RorevUZE0725.h"
#include "RorevUZEEncrypt.h"
#include "RorevUZEUnicode.h"
#include "RorevUZEXmp.h"
#include "UPub_Declare.h"
#include "UPub_RorevUZE.h"
#include "XmpTestSupport.h"

using namespace infobatch;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

namespace {

// Reads a file's bytes so the saved output can be searched for markers such as /Metadata or
// <?xpacket.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A loaded file and its metadata stream.
struct TLoaded {
    std::unique_ptr<pdf::ZUvuviZOR0725> Facade = std::make_unique<pdf::ZUvuviZOR0725>();
    pdf::TPDFStream* Metadata = nullptr;
    int32_t MetadataNumber = 0;

    // Loads through the facade and walks from the trailer to Root and then to Metadata. It returns
    // early, leaving Metadata null and MetadataNumber 0, when there is no document, trailer or
    // catalog, so tests can assert on those fields without crashing.
    explicit TLoaded(const fs::path& path) {
        EXPECT_EQ(Facade->LoadDocumentFile(path.string()), 1) << path;
        pdf::TPDFDocument* document = Facade->CurrentDocument();
        if (document == nullptr || document->Trailer == nullptr) return;
        auto* catalog = pdf::As<pdf::TPDFDictionary>(document->Trailer->GetValue("Root", true));
        if (catalog == nullptr) return;
        // Metadata is read unresolved first to record the object number, and then resolved to the
        // stream itself.
        if (auto* ref = pdf::As<pdf::TPDFIndRef>(catalog->GetValue("Metadata", false)))
            MetadataNumber = ref->ObjectNumber;
        Metadata = pdf::As<pdf::TPDFStream>(catalog->GetValue("Metadata", true));
    }
    // Decoded packet bytes, or an empty string when there is no metadata stream.
    std::string Packet() const { return Metadata ? Metadata->DecodedData() : std::string(); }
    // Info entries are looked up by number; these tests pair 1 to 4 with Author, Title, Subject
    // and Keywords, and 8 with the date the save wrote.
    std::string Info(int32_t key) const { return Facade->GetInfoEntry(key); }
};

class XmpJob : public ::testing::Test {
protected:
    // Each test gets its own mkdtemp folder. A failed mkdtemp stops the test in SetUp, and
    // TearDown removes the folder and its contents, ignoring errors.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "xmp-job-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // The job rewrites the file in place, so it works on a copy; overwrite_existing lets the same
    // fixture be copied twice in one test.
    fs::path Copy(const std::string& name) {
        const fs::path target = folder_ / name;
        fs::copy_file(fs::path(INFOBATCH_TEST_DATA) / name, target,
                      fs::copy_options::overwrite_existing);
        return target;
    }

    // RewriteFileInfo takes the folder, with a trailing slash, and the bare file name separately,
    // so the path is split here.
    static TJobResult Run(const fs::path& file, const TInfoValues& values) {
        return RewriteFileInfo(file.parent_path().string() + "/", file.filename().string(), values);
    }

    // Unlike the document tests, this check runs without first looking for qpdf, so these tests
    // need it installed; stderr is discarded as well.
    static void ExpectQpdfClean(const fs::path& file) {
        const std::string command = "qpdf --check '" + file.string() + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << "qpdf --check " << file;
    }

    fs::path folder_;
};

// Keywords mix commas and semicolons, so the XMP subject bag has to split them into three items.
TInfoValues ChineseValues() {
    TInfoValues values;
    values.Author = "张三";
    values.Title = "季度报告：第一季度";
    values.Subject = "财务摘要";
    values.Keywords = "预算, 财务; 年度";
    return values;
}

// A fixture file and the XPath checks on content the job must not disturb.
struct TFixtureCase {
    const char* File;
    // Content of the packet that must survive, as XPath → values.
    std::vector<std::pair<std::string, Strings>> Kept;
};

// Built once in a function-local static, so every test sees the same cases. An empty expected list
// asserts that nothing matches, as for the dc attributes in xmp-attributes.pdf, which must become
// elements; Strings(6, "") expects six Description elements, each with an empty rdf:about.
const std::vector<TFixtureCase>& FixtureCases() {
    static const std::vector<TFixtureCase> cases = {
        {"xmp-gs.pdf",
         {{"//@pdf:Producer", {"GPL Ghostscript 10.00.0"}},
          {"//xmp:CreateDate", {"2023-05-06T07:08:09+02:00"}},
          {"//xmp:CreatorTool", {"UnknownApplication"}},
          {"//@xmpMM:DocumentID", {"uuid:6b5d1ab4-0b8e-11ef-0000-4f2b3c1d9e7a"}},
          {"//@dc:format", {"application/pdf"}},
          {"/x:xmpmeta/@x:xmptk", {"XMP toolkit 2.9.1-13, framework 1.6"}}}},
        // Objects renumbered, the catalog inside an object stream.
        {"xmp-gs-objstm.pdf", {{"//@pdf:Producer", {"GPL Ghostscript 10.00.0"}}}},
        {"xmp-attributes.pdf",
         // Simple properties stay attributes.
         {{"//rdf:Description/@pdf:Keywords", {"预算, 财务; 年度"}},
          {"//@pdf:Producer", {"Attribute Writer 1.0"}},
          {"//@xmp:CreatorTool", {"Attribute Writer"}},
          {"//@xmp:CreateDate", {"2020-01-02T03:04:05Z"}},
          {"//@dc:format", {"application/pdf"}},
          {"//@dc:title | //@dc:creator", {}}}},
        {"xmp-pdfa.pdf",
         {{"//pdfaid:part", {"1"}},
          {"//pdfaid:conformance", {"B"}},
          {"//xmpMM:DocumentID", {"uuid:0f6e2c1a-8b5d-4c7e-9a3f-2d1b0c9e8f7a"}},
          {"//xmpMM:InstanceID", {"uuid:5a4b3c2d-1e0f-4a9b-8c7d-6e5f4a3b2c1d"}},
          {"//my:Project", {"内部项目 & archive"}},
          {"//pdf:Producer", {"Archive Writer 2.0"}},
          {"//xmp:CreateDate", {"2019-03-04T05:06:07+01:00"}},
          {"//rdf:Description/@rdf:about", Strings(6, "")}}},
        {"xmp-prefixes.pdf", {{"//my:title", {"not Dublin Core"}}}},
        {"xmp-languages.pdf",
         {{"//dc:title/rdf:Alt/rdf:li/@xml:lang", {"x-default"}},
          {"//dc:description/rdf:Alt/rdf:li/@xml:lang", {"x-default"}}}},
    };
    return cases;
}

// The bytes before the root element and after it, as the original packet has them.
std::pair<std::string, std::string> Frame(const std::string& packet) {
    // The head runs through the first "?>", closing the first instruction, and the tail starts at
    // the last "<?xpacket", so both ends of the packet outside the XML body are compared.
    return {packet.substr(0, packet.find("?>") + 2), packet.substr(packet.rfind("<?xpacket"))};
}

// For each fixture the job must complete with no reason, pass qpdf, write every value to both Info
// and XMP, keep the metadata object number, store the packet unfiltered, and leave the kept
// properties and the packet's outer bytes unchanged.
TEST_F(XmpJob, EveryFixtureGetsTheValuesInInfoAndXmp) {
    const TInfoValues values = ChineseValues();
    for (const TFixtureCase& c : FixtureCases()) {
        SCOPED_TRACE(c.File);
        const fs::path file = Copy(c.File);
        const TLoaded before(file);
        ASSERT_NE(before.Metadata, nullptr);
        const std::string oldPacket = before.Packet();

        const TJobResult r = Run(file, values);
        ASSERT_EQ(r.Code, jsComplete) << r.Reason;
        EXPECT_EQ(r.Reason, "");
        ExpectQpdfClean(file);

        const TLoaded after(file);
        EXPECT_EQ(after.Info(1), *values.Author);
        EXPECT_EQ(after.Info(2), *values.Title);
        EXPECT_EQ(after.Info(3), *values.Subject);
        EXPECT_EQ(after.Info(4), *values.Keywords);
        ASSERT_NE(after.Metadata, nullptr);
        EXPECT_EQ(after.MetadataNumber, before.MetadataNumber);
        EXPECT_EQ(after.Metadata->Dictionary->GetValue("Filter", false), nullptr);

        const std::string packet = after.Packet();
        const xmptest::TNamedRead read = xmptest::ReadNamed(packet);
        EXPECT_TRUE(read.Present);
        EXPECT_EQ(read.Title, *values.Title);
        EXPECT_EQ(read.Creators, Strings{*values.Author});
        EXPECT_EQ(read.Description, *values.Subject);
        EXPECT_EQ(read.Keywords, *values.Keywords);

        xmptest::TXPath xml(packet);
        ASSERT_TRUE(xml.Parsed()) << packet;
        EXPECT_EQ(xml.Strings("//dc:title/rdf:Alt/rdf:li"), Strings{*values.Title});
        EXPECT_EQ(xml.Strings("//dc:creator/rdf:Seq/rdf:li"), Strings{*values.Author});
        // The comma and semicolon separators give a three-item bag with the spaces trimmed.
        EXPECT_EQ(xml.Strings("//dc:subject/rdf:Bag/rdf:li"), (Strings{"预算", "财务", "年度"}));
        // Both dates are the ModDate this save wrote.
        const std::string date = pdf::PDFDateToXmpDate(after.Info(8));
        EXPECT_FALSE(date.empty()) << after.Info(8);
        // The union of element and attribute forms must match exactly once, so the date is written
        // in one form only, wherever the packet had it.
        EXPECT_EQ(xml.Strings("//xmp:ModifyDate | //@xmp:ModifyDate"), Strings{date});
        EXPECT_EQ(xml.Strings("//xmp:MetadataDate | //@xmp:MetadataDate"), Strings{date});
        for (const auto& [expression, expected] : c.Kept)
            EXPECT_EQ(xml.Strings(expression), expected) << expression;
        // Equal frames show that the prolog up to the first instruction end and the closing
        // xpacket instruction came through byte for byte.
        EXPECT_EQ(Frame(packet), Frame(oldPacket));
    }
}

// Empty strings, unlike values that are not given, clear the fields: Info keeps the four keys with
// empty text while the XMP properties are removed. ModifyDate still appears once, and dc:format
// stays where the fixture had one, which xmp-languages.pdf does not.
TEST_F(XmpJob, EmptyValuesRemoveThePropertiesAndKeepTheEntries) {
    TInfoValues empty;
    empty.Author = "";
    empty.Title = "";
    empty.Subject = "";
    empty.Keywords = "";
    for (const char* name : {"xmp-pdfa.pdf", "xmp-attributes.pdf", "xmp-languages.pdf"}) {
        SCOPED_TRACE(name);
        const fs::path file = Copy(name);
        const TJobResult r = Run(file, empty);
        ASSERT_EQ(r.Code, jsComplete) << r.Reason;
        ExpectQpdfClean(file);

        const TLoaded after(file);
        pdf::TPDFDictionary* info = after.Facade->CurrentDocument()->InfoDictionary();
        ASSERT_NE(info, nullptr);
        for (const char* key : {"Author", "Title", "Subject", "Keywords"}) {
            // Resolving with true still has to find the key even though its text is now empty.
            EXPECT_NE(info->GetValue(key, true), nullptr) << key;
            EXPECT_EQ(pdf::WideToUtf8(after.Facade->CurrentDocument()->GetInfoText(key)), "");
        }
        xmptest::TXPath xml(after.Packet());
        ASSERT_TRUE(xml.Parsed());
        EXPECT_EQ(xml.Strings("//dc:title | //@dc:title | //dc:creator | //dc:description | "
                              "//dc:subject | //pdf:Keywords | //@pdf:Keywords"),
                  Strings{});
        EXPECT_EQ(xml.Strings("//xmp:ModifyDate | //@xmp:ModifyDate").size(), 1u);
        EXPECT_EQ(xml.Strings("//dc:format | //@dc:format").size(),
                  std::string(name) == "xmp-languages.pdf" ? 0u : 1u);
    }
}

// Only Title is given, so the other Info entries and XMP properties keep the fixture's old values,
// while MetadataDate still gets the save's date.
TEST_F(XmpJob, ValuesNotGivenLeaveTheirPropertiesAlone) {
    const fs::path file = Copy("xmp-pdfa.pdf");
    TInfoValues values;
    values.Title = "Only the title";
    const TJobResult r = Run(file, values);
    ASSERT_EQ(r.Code, jsComplete) << r.Reason;

    const TLoaded after(file);
    EXPECT_EQ(after.Info(1), "Info author");
    EXPECT_EQ(after.Info(4), "info");
    xmptest::TXPath xml(after.Packet());
    EXPECT_EQ(xml.Strings("//dc:title/rdf:Alt/rdf:li"), Strings{"Only the title"});
    EXPECT_EQ(xml.Strings("//dc:creator/rdf:Seq/rdf:li"), (Strings{"First Old", "Second Old"}));
    EXPECT_EQ(xml.Strings("//dc:description/rdf:Alt/rdf:li"), Strings{"Old subject"});
    EXPECT_EQ(xml.Strings("//pdf:Keywords"), Strings{"old, words"});
    EXPECT_EQ(xml.Strings("//xmp:MetadataDate"), Strings{pdf::PDFDateToXmpDate(after.Info(8))});
}

// A broken packet does not fail the job: the Info entries are written, the file completes with the
// XmpNotUpdated reason, and the stream's raw bytes stay as they were.
TEST_F(XmpJob, UnreadablePacketIsKeptAndTheFileStillCompletes) {
    const fs::path file = Copy("xmp-broken.pdf");
    // The temporary TLoaded lives until the end of this statement, so its raw data is copied out
    // before the facade that owns the stream goes away.
    const std::string oldRaw = TLoaded(file).Metadata->RawData;

    const TJobResult r = Run(file, ChineseValues());
    EXPECT_EQ(r.Code, jsComplete);
    EXPECT_EQ(r.Reason, ReasonText(LanguageEnglish, TReasonId::XmpNotUpdated));
    ExpectQpdfClean(file);

    const TLoaded after(file);
    EXPECT_EQ(after.Info(2), *ChineseValues().Title);
    ASSERT_NE(after.Metadata, nullptr);
    EXPECT_EQ(after.Metadata->RawData, oldRaw);
}

// No packet is created for a file that has none, and the job gives no reason.
TEST_F(XmpJob, FilesWithoutXmpGetNone) {
    const fs::path file = Copy("document-classic.pdf");
    const TJobResult r = Run(file, ChineseValues());
    EXPECT_EQ(r.Code, jsComplete);
    EXPECT_EQ(r.Reason, "");
    EXPECT_EQ(ReadFile(file).find("/Metadata"), std::string::npos);
    EXPECT_EQ(TLoaded(file).Metadata, nullptr);
}

// A protected file that the empty password opens gets the values in its encrypted packet.
TEST_F(XmpJob, EncryptedPacketIsRewritten) {
    const fs::path file = Copy("xmp-gs-aes.pdf");
    const TJobResult r = Run(file, ChineseValues());
    EXPECT_EQ(r.Code, jsComplete) << r.Reason;
    const std::string bytes = ReadFile(file);
    // No "<?xpacket" in the saved bytes means the packet was encrypted on save; reading it back
    // needs the security handler.
    EXPECT_EQ(bytes.find("<?xpacket"), std::string::npos) << "the packet is written in clear";
    pdf::TPDFDocument document;
    pdf::AttachStandardSecurity(document);
    ASSERT_TRUE(document.ReadDocumentBytes(bytes));
    EXPECT_EQ(xmptest::ReadNamed(document).Title, *ChineseValues().Title);
}

}  // namespace
