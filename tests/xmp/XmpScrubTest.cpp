// The privacy scrub of a packet, an earlier packet put back whole, and the packet read as it
// stands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "RorevUZEDocument.h"
#include "RorevUZEXmp.h"
#include "XmpTestSupport.h"

using namespace pdf;
using Strings = std::vector<std::string>;
using xmptest::TXPath;
namespace fs = std::filesystem;

namespace {

// Old values everywhere a packet keeps them: attributes and elements, arrays, a nested
// history, a custom schema, a comment, a typed node at the top, a second description that
// holds nothing the scrub keeps; the conformance identification in both forms.
std::string CrowdedPacket() {
    // The packet puts an old value in every place a packet can keep one, so one scrub run shows
    // that each place is emptied. The pdfaid part is an attribute and its conformance is an
    // element, so both forms of the identification are checked below.
    return xmptest::Packet(
        "    <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
        "        xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"\n"
        "        xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"\n"
        "        xmp:CreatorTool=\"OldTool 9\" pdf:Producer=\"OldProducer\"\n"
        "        xmp:ModifyDate=\"2001-01-01T00:00:00Z\" pdfaid:part=\"2\">\n"
        "      <pdfaid:conformance>B</pdfaid:conformance>\n"
        "      <!-- OldComment -->\n"
        "      <pdf:Keywords>OldKeyword</pdf:Keywords>\n"
        "    </rdf:Description>\n"
        "    <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
        "        xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\"\n"
        "        xmlns:my=\"http://example.org/custom/\"\n"
        "        xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\">\n"
        "      <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">OldTitle</rdf:li>"
        "</rdf:Alt></dc:title>\n"
        "      <dc:creator><rdf:Seq><rdf:li>OldAuthor</rdf:li></rdf:Seq></dc:creator>\n"
        "      <xmpMM:DocumentID>uuid:OldDocumentId</xmpMM:DocumentID>\n"
        "      <xmpMM:History><rdf:Seq><rdf:li rdf:parseType=\"Resource\">"
        "<my:action>OldHistory</my:action></rdf:li></rdf:Seq></xmpMM:History>\n"
        "      <my:secret>OldSecret</my:secret>\n"
        "      <pdfuaid:part>1</pdfuaid:part>\n"
        "    </rdf:Description>\n"
        "    <rdf:Description rdf:about=\"\" "
        "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"\n"
        "        photoshop:AuthorsPosition=\"OldPosition\"/>\n"
        "    <my:Thing xmlns:my=\"http://example.org/custom/\" rdf:about=\"\" "
        "my:note=\"OldTyped\"/>");
}

// These are substrings that a scrub must leave nowhere in the output. The date prefix catches the
// old modify date in either attribute or element form.
const Strings OldValues = {"OldTool",   "OldProducer", "OldComment",    "OldKeyword",
                           "OldTitle",  "OldAuthor",   "OldDocumentId", "OldHistory",
                           "OldSecret", "OldPosition", "OldTyped",      "2001-01-01"};

// Only a title and a modify date are given, so after a scrub these and the identification are all
// that named fields may show. The date is given in PDF form, and the checks expect it in XMP form
// in both ModifyDate and MetadataDate.
xmptest::TNamedValues ScrubValues() {
    xmptest::TNamedValues values;
    values.Title = "New title";
    values.ModifyDate = "D:20240305060708Z";
    return values;
}

// All checks go by namespace URI, so they hold whatever prefixes the writer chooses.
TEST(XmpScrub, KeepsOnlyTheFieldsTheDatesAndTheIdentification) {
    const std::string packet = CrowdedPacket();
    TXmpValues values = xmptest::ToXmp(ScrubValues());
    values.Scrub = true;
    std::string out;
    ASSERT_EQ(UpdateXmpPacket(packet, values, out), TXmpResult::Updated);

    // This is a plain substring search, so a value that survives in a comment, an attribute or a
    // typed node fails all the same.
    for (const std::string& old : OldValues)
        EXPECT_EQ(out.find(old), std::string::npos) << old << "\n" << out;
    const TXPath xml(out);
    ASSERT_TRUE(xml.Parsed()) << out;
    EXPECT_EQ(xml.Strings("//dc:title//rdf:li"), Strings{"New title"});
    // Each query unions the attribute and element forms, so it passes whichever form is written,
    // but it fails if both are written.
    EXPECT_EQ(xml.Strings("//@xmp:ModifyDate | //xmp:ModifyDate"), Strings{"2024-03-05T06:07:08Z"});
    EXPECT_EQ(xml.Strings("//xmp:MetadataDate | //@xmp:MetadataDate"),
              Strings{"2024-03-05T06:07:08Z"});
    // The PDF/A part and conformance come through with their old values.
    EXPECT_EQ(xml.Strings("//@pdfaid:part | //pdfaid:part"), Strings{"2"});
    EXPECT_EQ(xml.Strings("//pdfaid:conformance | //@pdfaid:conformance"), Strings{"B"});
    // TXPath binds no prefix for the PDF/UA namespace, so the query matches it by local name and
    // URI.
    EXPECT_EQ(xml.Strings("//*[local-name()='part' and "
                          "namespace-uri()='http://www.aiim.org/pdfua/ns/id/']"),
              Strings{"1"});
    // The third description held nothing kept; the typed node went whole.
    EXPECT_EQ(xml.Strings("/x:xmpmeta/rdf:RDF/rdf:Description").size(), 2U);
    EXPECT_TRUE(xml.Strings("/x:xmpmeta/rdf:RDF/my:Thing").empty());
    // What a reader of the program's fields sees.
    const xmptest::TNamedRead read = xmptest::ReadNamed(out);
    EXPECT_TRUE(read.Present);
    EXPECT_EQ(read.Title, "New title");
    EXPECT_TRUE(read.Creators.empty());
    // The frame stays byte for byte.
    EXPECT_TRUE(out.starts_with(xmptest::Header));
    // The 64 spaces of padding before the trailer must survive too.
    EXPECT_TRUE(out.ends_with(std::string(64, ' ') + std::string(xmptest::Trailer)));
}

// Fields are given directly here rather than through the entry table. Both cases also name a
// creator with no value.
TEST(XmpScrub, AFieldWithoutValueGoesAndWithoutFieldsOnlyTheKeptRemain) {
    struct Case {
        const char* Name;
        bool WithTitle;
        Strings Titles;
    };
    // With the title field, the single item is the new one. Without it, the old title is removed
    // and nothing replaces it.
    const Case cases[] = {{"title kept and written", true, {"Fresh"}},
                          {"no fields: title goes", false, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TXmpValues values;
        values.Scrub = true;
        if (c.WithTitle) {
            values.Fields.push_back(
                {{{DublinCoreNamespace, "dc", "title", TXmpKind::Alt}}, std::string("Fresh")});
        }
        // A field named but without a value is scrubbed like any other property.
        values.Fields.push_back(
            {{{DublinCoreNamespace, "dc", "creator", TXmpKind::Seq}}, std::nullopt});
        std::string out;
        ASSERT_EQ(UpdateXmpPacket(CrowdedPacket(), values, out), TXmpResult::Updated);
        const TXPath xml(out);
        ASSERT_TRUE(xml.Parsed());
        EXPECT_EQ(xml.Strings("//dc:title//rdf:li"), c.Titles);
        EXPECT_TRUE(xml.Strings("//dc:creator").empty());
        // No date given: the old one is left as it stood, as without a scrub.
        EXPECT_EQ(xml.Strings("//@xmp:ModifyDate"), Strings{"2001-01-01T00:00:00Z"});
        EXPECT_EQ(out.find("OldSecret"), std::string::npos);
    }
}

// When Packet is set, the output is that text exactly. The scrub flag and the field values do not
// change it.
TEST(XmpScrub, AGivenPacketIsTakenExactly) {
    TXmpValues values = xmptest::ToXmp(ScrubValues());
    values.Scrub = true;
    // The control byte and the non-XML text show that the given packet is neither parsed nor
    // checked.
    values.Packet = "not even XML \x01";
    std::string out;
    EXPECT_EQ(UpdateXmpPacket(CrowdedPacket(), values, out), TXmpResult::Updated);
    EXPECT_EQ(out, *values.Packet);
}

// ---------------------------------------------------------------------------------------
// On a document

std::string DataFile(const std::string& name) {
    // Reads the whole file in binary. A file that cannot be opened gives an empty string.
    std::ifstream in(fs::path(INFOBATCH_TEST_DATA) / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Follows the trailer's Root to the catalog and returns its Metadata entry as a stream. It returns
// null when the catalog comes back null.
TPDFStream* Metadata(TPDFDocument& document) {
    auto* catalog = As<TPDFDictionary>(document.Trailer->GetValue("Root", true));
    return catalog != nullptr ? As<TPDFStream>(catalog->GetValue("Metadata", true)) : nullptr;
}

// Each case rewrites the dictionary and data of the sample file's metadata stream, then reads the
// packet back. An empty stream reads as an empty string, not as nullopt. A filter the reader does
// not undo, or Flate data that does not inflate, reads as nullopt.
TEST(XmpDocumentPacket, ReadAsItStands) {
    const std::string packet = CrowdedPacket();
    struct Case {
        const char* Name;
        const char* Dictionary;
        bool Compress;
        std::string Raw;
        std::optional<std::string> Read;
    };
    const Case cases[] = {
        {"plain", "<< /Type /Metadata >>", false, packet, packet},
        {"compressed", "<< /Type /Metadata >>", true, packet, packet},
        {"empty", "<< /Type /Metadata >>", false, "", std::string()},
        {"filter not undone", "<< /Filter /DCTDecode >>", false, packet, std::nullopt},
        {"corrupt Flate data", "<< /Filter /FlateDecode >>", false, "not zlib", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPDFDocument document;
        ASSERT_TRUE(document.ReadDocumentBytes(DataFile("xmp-gs.pdf")));
        TPDFStream* stream = Metadata(document);
        ASSERT_NE(stream, nullptr);
        // Replacing the dictionary drops the file's own filter, so only the Filter the case names
        // applies to the stored bytes.
        stream->SetDictionary(As<TPDFDictionary>(document.Structure.ParseObject(c.Dictionary)));
        // The compressed case stores through SetData with true. The others store their bytes raw,
        // under whatever Filter the case's dictionary names.
        if (c.Compress) {
            stream->SetData(c.Raw, true);
        } else {
            stream->SetRawData(c.Raw);
        }
        EXPECT_EQ(ReadDocumentXmpPacket(document), c.Read);
    }

    // A document with no Metadata stream reads as nullopt.
    TPDFDocument without;
    ASSERT_TRUE(without.ReadDocumentBytes(DataFile("document-base.pdf")));
    EXPECT_EQ(ReadDocumentXmpPacket(without), std::nullopt);
}

// A real document is scrubbed, and then the earlier packet is set through Packet. The test checks
// that it comes back byte for byte.
TEST(XmpDocumentPacket, AnEarlierPacketIsPutBackWhole) {
    TPDFDocument document;
    ASSERT_TRUE(document.ReadDocumentBytes(DataFile("xmp-gs.pdf")));
    const std::optional<std::string> before = ReadDocumentXmpPacket(document);
    ASSERT_TRUE(before);

    TXmpValues scrub = xmptest::ToXmp(ScrubValues());
    scrub.Scrub = true;
    ASSERT_EQ(UpdateDocumentXmp(document, scrub), TXmpResult::Updated);
    // The scrub must change the packet, or the restore below would prove nothing.
    ASSERT_NE(ReadDocumentXmpPacket(document), before);

    // Compressed meanwhile: the packet goes back unfiltered all the same.
    Metadata(document)->SetData(*ReadDocumentXmpPacket(document), true);
    // The restore keeps the scrub's values and flag, but a given Packet takes precedence over
    // them.
    TXmpValues restore = scrub;
    restore.Packet = *before;
    ASSERT_EQ(UpdateDocumentXmp(document, restore), TXmpResult::Updated);
    EXPECT_EQ(ReadDocumentXmpPacket(document), before);
    // The stored bytes equal the packet and no Filter entry remains, so the data is written
    // unfiltered rather than recompressed.
    EXPECT_EQ(Metadata(document)->RawData, *before);
    EXPECT_EQ(Metadata(document)->Dictionary->GetValue("Filter"), nullptr);

    TPDFDocument without;
    ASSERT_TRUE(without.ReadDocumentBytes(DataFile("document-base.pdf")));
    // Without a Metadata stream, the update reports NoMetadata and adds no stream.
    EXPECT_EQ(UpdateDocumentXmp(without, restore), TXmpResult::NoMetadata);
    EXPECT_EQ(Metadata(without), nullptr);
}

}  // namespace
