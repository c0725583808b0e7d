// Nothing of an old Info value or an old XMP packet may stay in a file rewritten in full: not
// in an object stream copied as it stood, not in an older revision, not in a blanked gap. The
// document is loaded and saved as the job does it: mapped, with the copy the save patches, or
// from bytes, written anew.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "MappedSource.h"
#include "RorevUZE0725.h"
#include "RorevUZEFlate.h"
#include "RorevUZEXmp.h"
#include "SmallPdf.h"
#include "ToolRun.h"

using namespace pdf;
using namespace testtools;
namespace fs = std::filesystem;

namespace {

// Every value a revision tagged `tag` holds; none of them may survive.
std::vector<std::string> OldValues(const std::string& tag) {
    std::vector<std::string> values;
    for (const char* what : {"Title", "Author", "Creator", "Producer", "Custom", "Subject",
                             "XmpTitle", "XmpTool", "XmpProducer", "XmpId"})
        values.push_back("Old" + std::string(what) + tag);
    return values;
}

std::string Utf16Hex(const std::string& ascii) {
    static const char* digits = "0123456789ABCDEF";
    std::string hex = "<FEFF";
    for (char c : ascii) {
        hex += "00";
        hex += digits[(c >> 4) & 0xF];
        hex += digits[c & 0xF];
    }
    return hex + ">";
}

std::string OldPacket(const std::string& tag) {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
           "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
           "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"\n"
           "    xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\"\n"
           "    xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" xmp:CreatorTool=\"OldXmpTool" +
           tag +
           "\">\n"
           "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">OldXmpTitle" +
           tag +
           "</rdf:li></rdf:Alt></dc:title>\n"
           "   <pdf:Producer>OldXmpProducer" +
           tag +
           "</pdf:Producer>\n"
           "   <xmpMM:DocumentID>uuid:OldXmpId" +
           tag +
           "</xmpMM:DocumentID>\n"
           "   <pdfaid:part>1</pdfaid:part>\n"
           "   <pdfaid:conformance>B</pdfaid:conformance>\n"
           "  </rdf:Description>\n"
           " </rdf:RDF>\n"
           "</x:xmpmeta>\n" +
           std::string(200, ' ') + "\n<?xpacket end=\"w\"?>";
}

std::string MetadataBody(const std::string& tag, bool compressed) {
    const std::string packet = OldPacket(tag);
    const std::string data = compressed ? DeflateData(packet) : packet;
    return std::string("<< /Type /Metadata /Subtype /XML ") +
           (compressed ? "/Filter /FlateDecode " : "") + "/Length " + std::to_string(data.size()) +
           " >>\nstream\n" + data + "\nendstream";
}

// The Info dictionary: Author in UTF-16BE, Subject in an object of its own (6), a key that
// needs escapes.
std::string InfoBody(const std::string& tag) {
    return "<< /Title (OldTitle" + tag + ") /Author " + Utf16Hex("OldAuthor" + tag) +
           " /Creator (OldCreator" + tag + ") /Producer (OldProducer" + tag +
           ") /Old#20Key (OldCustom" + tag + ") /Subject 6 0 R >>";
}

const char* CatalogBody = "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>";
const char* PagesBody = "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>";
const char* PageBody = "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 10 10 ] >>";

std::string Classic(const std::string& tag, bool compressed) {
    return testpdf::PdfText({CatalogBody, PagesBody, PageBody, MetadataBody(tag, compressed),
                             InfoBody(tag), "(OldSubject" + tag + ")"},
                            1, "/Info 5 0 R");
}

// Info alone in container 9, the Subject with another object in 10.
std::string InObjectStreams(const std::string& tag) {
    return ObjectStreamPdf({{4, MetadataBody(tag, false)}},
                           {{{1, CatalogBody}, {2, PagesBody}, {3, PageBody}},
                            {{5, InfoBody(tag)}},
                            {{6, "(OldSubject" + tag + ")"}, {7, "<< /Kind /Other >>"}}},
                           8, "/Root 1 0 R /Info 5 0 R");
}

std::string PreviousSection(const std::string& text) {
    const size_t at = text.rfind("startxref\n") + 10;
    return text.substr(at, text.find('\n', at) - at);
}

// Revision B, then an update that gives Info and the metadata the values of revision A.
std::string ClassicUpdated() {
    std::string text = Classic("B", false);
    const std::string prev = PreviousSection(text);
    const size_t metadata = text.size();
    text += "4 0 obj\n" + MetadataBody("A", false) + "\nendobj\n";
    const size_t info = text.size();
    text += "5 0 obj\n" + InfoBody("A") + "\nendobj\n";
    const size_t table = text.size();
    char rows[64];
    std::snprintf(rows, sizeof rows, "%010zu 00000 n \n%010zu 00000 n \n", metadata, info);
    text += "xref\n0 1\n0000000000 65535 f \n4 2\n" + std::string(rows) +
            "trailer\n<< /Size 7 /Root 1 0 R /Info 5 0 R /Prev " + prev + " >>\nstartxref\n" +
            std::to_string(table) + "\n%%EOF\n";
    return text;
}

// The update writes Info on its own: container 9 keeps revision B's Info, and no live member
// points into it any more.
std::string ObjectStreamsUpdated() {
    std::string text = InObjectStreams("B");
    const std::string prev = PreviousSection(text);
    const long metadata = static_cast<long>(text.size());
    text += "4 0 obj\n" + MetadataBody("A", false) + "\nendobj\n";
    const long info = static_cast<long>(text.size());
    text += "5 0 obj\n" + InfoBody("A") + "\nendobj\n";
    AppendXRefStream(text, 12, {{4, 1, metadata, 0}, {5, 1, info, 0}}, 13,
                     "/Root 1 0 R /Info 5 0 R /Prev " + prev);
    return text;
}

// Updates that write Info as a new object: the older trailer's Info stays in use, revision
// B's values in it, as an object of its own or in its object stream. The classic one gives the
// catalog a new metadata stream (8) as well, and the old one (4) stays in use too.
std::string ClassicNewInfo() {
    std::string text = Classic("B", false);
    const std::string prev = PreviousSection(text);
    const size_t catalog = text.size();
    text += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /Metadata 8 0 R >>\nendobj\n";
    const size_t info = text.size();
    text += "7 0 obj\n" + InfoBody("A") + "\nendobj\n";
    const size_t metadata = text.size();
    text += "8 0 obj\n" + MetadataBody("A", true) + "\nendobj\n";
    const size_t table = text.size();
    char rows[128];
    std::snprintf(rows, sizeof rows,
                  "1 1\n%010zu 00000 n \n7 2\n%010zu 00000 n \n%010zu 00000 n \n", catalog, info,
                  metadata);
    text += "xref\n0 1\n0000000000 65535 f \n" + std::string(rows) +
            "trailer\n<< /Size 9 /Root 1 0 R /Info 7 0 R /Prev " + prev + " >>\nstartxref\n" +
            std::to_string(table) + "\n%%EOF\n";
    return text;
}

std::string ObjectStreamsNewInfo() {
    std::string text = InObjectStreams("B");
    const std::string prev = PreviousSection(text);
    const long metadata = static_cast<long>(text.size());
    text += "4 0 obj\n" + MetadataBody("A", false) + "\nendobj\n";
    const long info = static_cast<long>(text.size());
    text += "13 0 obj\n" + InfoBody("A") + "\nendobj\n";
    AppendXRefStream(text, 12, {{4, 1, metadata, 0}, {13, 1, info, 0}}, 14,
                     "/Root 1 0 R /Info 13 0 R /Prev " + prev);
    return text;
}

struct TFixture {
    const char* Name;
    std::string Bytes;
    std::vector<std::string> Tags;
};

std::vector<TFixture> Fixtures() {
    return {{"classic table", Classic("A", false), {"A"}},
            {"compressed metadata", Classic("A", true), {"A"}},
            {"object streams", InObjectStreams("A"), {"A"}},
            {"classic update", ClassicUpdated(), {"A", "B"}},
            {"object streams update", ObjectStreamsUpdated(), {"A", "B"}},
            {"update with a new Info object", ClassicNewInfo(), {"A", "B"}},
            {"object streams update with a new Info object", ObjectStreamsNewInfo(), {"A", "B"}}};
}

// The file's bytes and the inflated data of everything in it that looks like a stream, also
// where nothing refers to it any more.
std::string EverythingReadable(const std::string& bytes) {
    std::string all = bytes;
    for (size_t at = bytes.find("stream"); at != std::string::npos;
         at = bytes.find("stream", at + 6)) {
        size_t data = at + 6;
        if (data < bytes.size() && bytes[data] == '\r') ++data;
        if (data >= bytes.size() || bytes[data] != '\n') continue;
        ++data;
        const size_t end = bytes.find("endstream", data);
        all += InflateData(std::string_view(bytes).substr(data, end - data));
    }
    return all;
}

std::string Utf16(const std::string& ascii) {
    std::string wide;
    for (char c : ascii) {
        wide += '\0';
        wide += c;
    }
    return wide;
}

const std::string NewAuthor = "Ünïcödé ☃";
const std::string NewKey = "Key with space é";

// The job's changes: a title, an author that needs UTF-16, Creator, Producer, a custom key and
// a value kept in its own object removed, a new key; the packet scrubbed.
void Change(ZUvuviZOR& facade) {
    EXPECT_EQ(facade.SetInfoEntry(2, "New title"), 1);
    EXPECT_EQ(facade.SetInfoEntryNamed("Author", NewAuthor), 1);
    for (const char* key : {"Creator", "Producer", "Old Key", "Subject"})
        EXPECT_EQ(facade.RemoveInfoEntry(key), 1) << key;
    EXPECT_EQ(facade.SetInfoEntryNamed(NewKey, "fresh"), 1);
    TXmpValues values;
    values.Fields.push_back(
        {{{DublinCoreNamespace, "dc", "title", TXmpKind::Alt}}, std::string("New title")});
    values.Scrub = true;
    facade.SetXmpValues(values);
}

class ScrubSave : public ::testing::TestWithParam<bool> {
protected:
    bool Patched() const { return GetParam(); }
    TempDir dir_;
};

TEST_P(ScrubSave, NoOldValueRemainsAnywhere) {
    for (const TFixture& fixture : Fixtures()) {
        SCOPED_TRACE(fixture.Name);
        const fs::path source = dir_ / "source.pdf";
        const fs::path output = dir_ / "out.pdf";
        WriteFile(source, fixture.Bytes);
        fs::remove(output);
        {
            const TPDFSourceText text = Patched()
                                            ? MappedSource(source)
                                            : TPDFSourceText(TPDFSource::FromBytes(fixture.Bytes));
            ASSERT_FALSE(text.empty());
            ZUvuviZORWideFileStream stream(Wide(output), FileModeCreate);
            // Started before the load, as the job starts it.
            TPDFSourceCopy copy(text, stream);
            EXPECT_EQ(copy.Started(), Patched());
            ZUvuviZOR0725 facade;
            ASSERT_EQ(facade.LoadDocumentSource(text, TLoadDepth::InfoOnly), 1);
            Change(facade);
            TSaveOptions save;
            save.Copy = &copy;
            ASSERT_EQ(facade.SaveDocumentStream(stream, save), 1) << facade.LastSaveRefusal();
            EXPECT_EQ(facade.LastXmpResult(), TXmpResult::Updated);
        }
        const std::string written = ReadFile(output);
        const std::string readable = EverythingReadable(written);
        for (const std::string& tag : fixture.Tags) {
            for (const std::string& old : OldValues(tag)) {
                EXPECT_EQ(readable.find(old), std::string::npos) << old;
                EXPECT_EQ(readable.find(Utf16(old)), std::string::npos) << old << " in UTF-16";
            }
        }
        EXPECT_NE(written.find("/Key#20with#20space#20#C3#A9"), std::string::npos);

        ZUvuviZOR0725 back;
        ASSERT_EQ(back.LoadDocumentBytes(written), 1);
        EXPECT_EQ(back.GetInfoEntry(2), "New title");
        EXPECT_EQ(back.GetInfoEntryNamed("Author"), NewAuthor);
        EXPECT_EQ(back.GetInfoEntryNamed(NewKey), "fresh");
        for (const char* key : {"Creator", "Producer", "Old Key", "Subject"})
            EXPECT_FALSE(back.HasInfoEntry(key)) << key;
        const auto packet = ReadDocumentXmpPacket(*back.CurrentDocument());
        ASSERT_TRUE(packet);
        EXPECT_NE(packet->find("<pdfaid:part>1</pdfaid:part>"), std::string::npos) << *packet;
        EXPECT_NE(packet->find("<pdfaid:conformance>B</pdfaid:conformance>"), std::string::npos);
        EXPECT_NE(packet->find("New title"), std::string::npos);

        if (HaveTool("qpdf")) {
            int status = 0;
            const std::string check = RunCommand("qpdf --check " + Quoted(output), status);
            EXPECT_EQ(status, 0) << check;
            EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
        }
        if (HaveTool("exiftool")) {
            int status = 0;
            const std::string title =
                ReadCommand("exiftool -s3 -XMP-dc:Title " + Quoted(output), status);
            EXPECT_EQ(title, "New title\n");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, ScrubSave, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Patched" : "Anew"; });

// The keys as the dictionary holds them, escapes decoded; reading makes no Info dictionary.
TEST(InfoKeys, NamesComeDecodedInOrderAndAFileWithoutInfoGetsOne) {
    ZUvuviZOR0725 facade;
    ASSERT_EQ(facade.LoadDocumentBytes(Classic("A", false)), 1);
    EXPECT_EQ(
        facade.InfoEntryNames(),
        (std::vector<std::string>{"Title", "Author", "Creator", "Producer", "Old Key", "Subject"}));
    EXPECT_EQ(facade.GetInfoEntryNamed("Subject"), "OldSubjectA");
    EXPECT_EQ(facade.GetInfoEntryNamed("Author"), "OldAuthorA");
    EXPECT_EQ(facade.RemoveInfoEntry("Never there"), 1);
    EXPECT_EQ(facade.SetInfoEntryNamed("", "x"), 0);
    EXPECT_EQ(facade.LastError(), ZUvuviZOR::ErrorBadKey);
    EXPECT_EQ(facade.SetInfoEntryNamed(std::string_view("a\0b", 3), "x"), 0);
    EXPECT_EQ(facade.LastError(), ZUvuviZOR::ErrorBadKey);

    const std::string bare =
        testpdf::PdfText({"<< /Type /Catalog /Pages 2 0 R >>", PagesBody, PageBody});
    ZUvuviZOR0725 without;
    ASSERT_EQ(without.LoadDocumentBytes(bare), 1);
    EXPECT_TRUE(without.InfoEntryNames().empty());
    EXPECT_EQ(without.GetInfoEntryNamed("Title"), "");
    EXPECT_EQ(without.CurrentDocument()->Trailer->GetValue("Info"), nullptr);
    EXPECT_EQ(without.SetInfoEntryNamed(NewKey, "made"), 1);
    testpdf::MemoryStream out;
    ASSERT_EQ(without.SaveDocumentStream(out), 1);
    ZUvuviZOR0725 back;
    ASSERT_EQ(back.LoadDocumentBytes(out.Bytes), 1);
    EXPECT_EQ(back.GetInfoEntryNamed(NewKey), "made");
    EXPECT_EQ(back.InfoEntryNames(), (std::vector<std::string>{NewKey, "ModDate"}));
}

}  // namespace
