/*
 * Tests the packet-level XMP functions on strings, without a PDF: Update rewrites a packet from
 * TNamedValues, ReadNamed reads the named fields back, and PDFDateToXmpDate converts dates.
 * Packets are built by wrapping rdf:Description blocks from Describe in the Packet helper, or are
 * written by hand with other prefixes, default namespaces or no xmpmeta wrapper. Each layout is
 * checked through XPath for the new values, the content it must keep, unchanged bytes outside its
 * root element, and a second identical update changing nothing. Refused inputs must leave the
 * output argument untouched and read as absent.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "RorevUZEXmp.h"
#include "XmpTestSupport.h"

using namespace pdf;
using Strings = std::vector<std::string>;
using xmptest::Packet;
using xmptest::TXPath;

namespace {

// Declarations for the three namespaces whose properties Update writes, joined with spaces into
// Describe's attribute text.
constexpr const char* DcNsDecl = "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";
constexpr const char* PdfNsDecl = "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"";
constexpr const char* XmpNsDecl = "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"";

// Builds one rdf:Description with an empty rdf:about. Without a body it is self-closing; otherwise
// the body goes on its own line between the tags. The attributes follow a space, so passing none
// leaves just that trailing space.
std::string Describe(std::string_view attributes, std::string_view body = {}) {
    std::string text = "    <rdf:Description rdf:about=\"\" ";
    text += attributes;
    if (body.empty()) return text + "/>\n";
    return text + ">\n" + std::string(body) + "\n    </rdf:Description>\n";
}

// Every field set, Chinese text throughout.
xmptest::TNamedValues ChineseValues() {
    xmptest::TNamedValues values;
    values.Title = "季度报告：第一季度";
    values.Author = "张三";
    values.Subject = "财务摘要";
    // Commas, semicolons and stray spaces in the keywords exercise the bag split; the +08'00'
    // offset exercises the date conversion.
    values.Keywords = "预算, 财务; 年度 ;报告";
    values.ModifyDate = "D:20240102030405+08'00'";
    return values;
}

// Returns whatever Update wrote into out, and fails the test unless the result is Updated.
std::string Updated(std::string_view packet, const xmptest::TNamedValues& values) {
    std::string out;
    EXPECT_EQ(xmptest::Update(packet, values, out), TXmpResult::Updated);
    return out;
}

// ---------------------------------------------------------------------------------------

struct LayoutCase {
    const char* Name;
    std::string Packet;
    const char* RootName;  // the bytes outside this element must come back unchanged
    // Other content that must survive, as XPath → values.
    std::vector<std::pair<std::string, Strings>> Kept;
};

// Single-quoted attributes, one Description per schema all with the same about, an extra
// processing instruction, the xapMM prefix and 200 spaces of padding before the end instruction.
// The padding lies outside the root, so it must come back unchanged, and the check on
// @xmpMM:DocumentID finds the xapMM attribute because both prefixes name the same namespace URI.
std::string GhostscriptPacket() {
    return "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
           "<?adobe-xap-filters esc=\"CRLF\"?>\n"
           "<x:xmpmeta xmlns:x='adobe:ns:meta/' x:xmptk='XMP toolkit 2.9.1-13, framework 1.6'>\n"
           "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' "
           "xmlns:iX='http://ns.adobe.com/iX/1.0/'>\n"
           "<rdf:Description rdf:about='uuid:1' xmlns:pdf='http://ns.adobe.com/pdf/1.3/' "
           "pdf:Producer='GPL Ghostscript 10.00.0'/>\n"
           "<rdf:Description rdf:about='uuid:1' xmlns:xmp='http://ns.adobe.com/xap/1.0/'>"
           "<xmp:ModifyDate>2023-05-06T07:08:09+02:00</xmp:ModifyDate>\n"
           "<xmp:CreateDate>2023-05-06T07:08:09+02:00</xmp:CreateDate>\n"
           "<xmp:CreatorTool>UnknownApplication</xmp:CreatorTool></rdf:Description>\n"
           "<rdf:Description rdf:about='uuid:1' xmlns:xapMM='http://ns.adobe.com/xap/1.0/mm/' "
           "xapMM:DocumentID='uuid:1'/>\n"
           "<rdf:Description rdf:about='uuid:1' xmlns:dc='http://purl.org/dc/elements/1.1/' "
           "dc:format='application/pdf'><dc:title><rdf:Alt><rdf:li xml:lang='x-default'>"
           "Untitled</rdf:li></rdf:Alt></dc:title></rdf:Description>\n"
           "</rdf:RDF>\n</x:xmpmeta>\n" +
           std::string(200, ' ') + "\n<?xpacket end='w'?>";
}

std::vector<LayoutCase> LayoutCases() {
    std::vector<LayoutCase> cases;
    cases.push_back({"Ghostscript",
                     GhostscriptPacket(),
                     "x:xmpmeta",
                     {{"//@pdf:Producer", {"GPL Ghostscript 10.00.0"}},
                      {"//xmp:CreateDate", {"2023-05-06T07:08:09+02:00"}},
                      {"//xmp:CreatorTool", {"UnknownApplication"}},
                      {"//@xmpMM:DocumentID", {"uuid:1"}},
                      {"//@dc:format", {"application/pdf"}},
                      {"/x:xmpmeta/@x:xmptk", {"XMP toolkit 2.9.1-13, framework 1.6"}}}});
    // Every property starts as an attribute of one self-closing Description, so Update has to open
    // the element to add dc:title and dc:creator as arrays, while pdf:Keywords and xmp:ModifyDate
    // are rewritten in place as attributes.
    cases.push_back(
        {"Attributes",
         Packet(Describe(std::string(DcNsDecl) + " " + PdfNsDecl + " " + XmpNsDecl +
                         " dc:title=\"Old\" dc:creator=\"Old author\" pdf:Keywords=\"old\""
                         " pdf:Producer=\"P\" xmp:ModifyDate=\"2001-01-01\""
                         " xmp:MetadataDate=\"2001-01-01\" xmp:CreatorTool=\"Tool\"")),
         "x:xmpmeta",
         // Text properties stay attributes; arrays become elements.
         {{"//rdf:Description/@pdf:Keywords", {"预算, 财务; 年度 ;报告"}},
          {"//rdf:Description/@xmp:ModifyDate", {"2024-01-02T03:04:05+08:00"}},
          {"//@pdf:Producer", {"P"}},
          {"//@xmp:CreatorTool", {"Tool"}},
          {"//@dc:title | //@dc:creator", {}}}});
    // Properties are spread over four Descriptions, and dc:title also appears as an attribute in a
    // third one. The one-of-each checks require that duplicate to go, and the pdfaid attributes in
    // the last Description must survive.
    cases.push_back(
        {"SeveralDescriptions",
         Packet(Describe(DcNsDecl,
                         "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">A</rdf:li>"
                         "</rdf:Alt></dc:title>") +
                Describe(std::string(DcNsDecl) + " " + PdfNsDecl,
                         "<dc:creator><rdf:Seq><rdf:li>B</rdf:li><rdf:li>C</rdf:li></rdf:Seq>"
                         "</dc:creator><pdf:Keywords>k</pdf:Keywords>"
                         "<dc:subject><rdf:Bag><rdf:li>k</rdf:li></rdf:Bag></dc:subject>") +
                Describe(std::string(DcNsDecl) + " dc:title=\"duplicate\"") +
                Describe("xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" pdfaid:part=\"1\" "
                         "pdfaid:conformance=\"B\"")),
         "x:xmpmeta",
         {{"//@pdfaid:part", {"1"}}, {"//@pdfaid:conformance", {"B"}}}});
    // RDF, Dublin Core, PDF and XMP are bound under the prefixes R, purl, a and xap. The XPath
    // queries use fixed prefixes of their own, so //dc:title checks the real Dublin Core title,
    // while //my:title reaches the element that the packet itself calls dc:title.
    cases.push_back(
        {"OtherPrefixes",
         "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
         "<m:xmpmeta xmlns:m=\"adobe:ns:meta/\">"
         "<R:RDF xmlns:R=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<R:Description R:about=\"\" xmlns:purl=\"http://purl.org/dc/elements/1.1/\" "
         "xmlns:a=\"http://ns.adobe.com/pdf/1.3/\" xmlns:xap=\"http://ns.adobe.com/xap/1.0/\" "
         "xmlns:dc=\"http://example.org/custom/\">"
         "<purl:title><R:Alt><R:li xml:lang=\"x-default\">Old</R:li></R:Alt></purl:title>"
         "<a:Keywords>old</a:Keywords><xap:ModifyDate>2001-01-01</xap:ModifyDate>"
         "<dc:title>not Dublin Core</dc:title>"
         "</R:Description></R:RDF></m:xmpmeta><?xpacket end=\"r\"?>",
         "m:xmpmeta",
         // "dc" is taken by the custom namespace here, so new Dublin Core needs its own prefix.
         {{"//my:title", {"not Dublin Core"}}}});
    // The title has three languages and the description only fr-FR. After the update each keeps a
    // single x-default item, which is why exactly two x-default values are expected.
    cases.push_back(
        {"LanguageAlternatives",
         Packet(Describe(DcNsDecl,
                         "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old</rdf:li>"
                         "<rdf:li xml:lang=\"en-US\">Old</rdf:li>"
                         "<rdf:li xml:lang=\"de-DE\">Alt</rdf:li></rdf:Alt></dc:title>"
                         "<dc:description><rdf:Alt><rdf:li xml:lang=\"fr-FR\">Vieux</rdf:li>"
                         "</rdf:Alt></dc:description>")),
         "x:xmpmeta",
         {{"//rdf:li/@xml:lang", {"x-default", "x-default"}}}});
    // Nothing is prefixed: RDF and Dublin Core are reached only through default xmlns
    // declarations, and the Description has no rdf:about, so names have to be matched by namespace
    // URI.
    cases.push_back(
        {"DefaultNamespaces",
         Packet("<Description xmlns=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                "<title xmlns=\"http://purl.org/dc/elements/1.1/\"><Alt "
                "xmlns=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><li>Old</li></Alt></title>"
                "</Description>"),
         "x:xmpmeta",
         {}});
    // The root here is rdf:RDF itself, so the kept bytes are measured around that element instead
    // of x:xmpmeta.
    cases.push_back(
        {"NoXmpmetaWrapper",
         "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
         "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old</rdf:li></rdf:Alt></dc:title>"
         "</rdf:Description></rdf:RDF>\n<?xpacket end=\"w\"?>",
         "rdf:RDF",
         {}});
    // An empty self-closing rdf:RDF makes Update create the first Description, which must get an
    // empty rdf:about.
    cases.push_back({"NoDescriptionYet",
                     std::string(xmptest::Header) +
                         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/></x:xmpmeta>" +
                         std::string(xmptest::Trailer),
                     "x:xmpmeta",
                     {{"//rdf:Description/@rdf:about", {""}}}});
    // Schemas Update does not write, a nested history entry, escaped text, a comment, and a CDATA
    // section holding the root's end tag must all come through; the comment must still be a
    // comment node afterwards.
    cases.push_back(
        {"OtherSchemasKept",
         Packet(Describe("xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" "
                         "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
                         "xmlns:my=\"http://example.org/custom/\" "
                         "xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\" "
                         "xmlns:stEvt=\"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#\" "
                         "pdfaid:part=\"2\" pdfaid:conformance=\"U\" photoshop:ColorMode=\"3\"",
                         "<my:Thing>kept &amp; intact</my:Thing>"
                         "<xmpMM:History><rdf:Seq><rdf:li rdf:parseType=\"Resource\">"
                         "<stEvt:action>created</stEvt:action></rdf:li></rdf:Seq></xmpMM:History>"
                         "<!-- a comment --><![CDATA[</x:xmpmeta> in CDATA]]>")),
         "x:xmpmeta",
         {{"//@pdfaid:part", {"2"}},
          {"//@pdfaid:conformance", {"U"}},
          {"//@photoshop:ColorMode", {"3"}},
          {"//my:Thing", {"kept & intact"}},
          {"//xmpMM:History/rdf:Seq/rdf:li", {"created"}},
          {"//comment()", {" a comment "}}}});
    // The Description declares nothing; Dublin Core and RDF are declared on dc:title itself, with
    // RDF under the prefix r, so the old title is only found by resolving namespaces at the
    // property.
    cases.push_back(
        {"NamespaceOnThePropertyItself",
         Packet(Describe("",
                         "<dc:title xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                         "xmlns:r=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                         "<r:Alt><r:li xml:lang=\"x-default\">Old</r:li></r:Alt></dc:title>")),
         "x:xmpmeta",
         {}});
    // Text that looks like the root's end tag, followed by what would pass for an
    // instruction running on into the trailer.
    cases.push_back(
        {"EndTagTextInsideTheRoot",
         Packet(Describe(DcNsDecl, "<dc:title>Old</dc:title>") +
                "<!-- </x:xmpmeta><?pi --><![CDATA[</x:xmpmeta><?pi ]]>"),
         "x:xmpmeta",
         {{"//comment()", {" </x:xmpmeta><?pi "}}, {"//processing-instruction('pi')", {}}}});
    // Leading bytes, an XML declaration and a comment holding the root's end tag come before a
    // different xpacket instruction, which is why the helper's Header is cut off the built packet;
    // a comment follows the trailer. All of these lie outside the root and must stay in place.
    cases.push_back({"CommentsAndInstructionsAroundTheRoot",
                     "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                     "<!-- before the root: </x:xmpmeta> -->\n<?xpacket begin=\"\" id=\"x\"?>" +
                         Packet(Describe(DcNsDecl, "<dc:title>Simple text</dc:title>"))
                             .substr(xmptest::Header.size()) +
                         "\n<!-- after -->\n",
                     "x:xmpmeta",
                     {}});
    return cases;
}

// For every layout: each value appears once under the fixed XPath prefixes, both dates equal the
// converted ModifyDate, the case's kept content matches, the bytes before and after the root equal
// the input's, a second identical update returns the same text, and ReadNamed reads the values
// back.
TEST(XmpUpdate, EveryLayoutGetsTheValuesAndKeepsTheRest) {
    const xmptest::TNamedValues values = ChineseValues();
    for (const LayoutCase& c : LayoutCases()) {
        SCOPED_TRACE(c.Name);
        std::string out = Updated(c.Packet, values);
        TXPath xml(out);
        ASSERT_TRUE(xml.Parsed()) << out;

        EXPECT_EQ(xml.Strings("//dc:title/rdf:Alt/rdf:li"), Strings{*values.Title});
        EXPECT_EQ(xml.Strings("//dc:title/rdf:Alt/rdf:li/@xml:lang"), Strings{"x-default"});
        EXPECT_EQ(xml.Strings("//dc:creator/rdf:Seq/rdf:li"), Strings{*values.Author});
        EXPECT_EQ(xml.Strings("//dc:description/rdf:Alt/rdf:li"), Strings{*values.Subject});
        EXPECT_EQ(xml.Strings("//pdf:Keywords | //@pdf:Keywords"), Strings{*values.Keywords});
        EXPECT_EQ(xml.Strings("//dc:subject/rdf:Bag/rdf:li"),
                  (Strings{"预算", "财务", "年度", "报告"}));
        EXPECT_EQ(xml.Strings("//xmp:ModifyDate | //@xmp:ModifyDate"),
                  Strings{"2024-01-02T03:04:05+08:00"});
        EXPECT_EQ(xml.Strings("//xmp:MetadataDate | //@xmp:MetadataDate"),
                  Strings{"2024-01-02T03:04:05+08:00"});
        // One of each, wherever the old ones were.
        EXPECT_EQ(xml.Strings("//dc:title | //@dc:title").size(), 1u);
        EXPECT_EQ(xml.Strings("//dc:creator | //@dc:creator").size(), 1u);

        for (const auto& [expression, expected] : c.Kept) {
            EXPECT_EQ(xml.Strings(expression), expected) << expression;
        }

        // The bytes outside the root element are the packet's own.
        const std::string open = std::string("<") + c.RootName;
        const std::string close = std::string("</") + c.RootName + ">";
        // head is the offset of the first "<RootName" and tail everything after the last
        // "</RootName>". In EndTagTextInsideTheRoot the end tag also appears inside a comment and
        // CDATA, but the real one comes later, so rfind still lands on it.
        size_t head = c.Packet.find(open);
        std::string tail = c.Packet.substr(c.Packet.rfind(close) + close.size());
        EXPECT_EQ(out.substr(0, head), c.Packet.substr(0, head));
        // The size test comes first so that substr is never given a start beyond the output's end.
        EXPECT_TRUE(out.size() >= tail.size() && out.substr(out.size() - tail.size()) == tail);

        // A second update with the same values changes nothing.
        EXPECT_EQ(Updated(out, values), out);

        // What we wrote reads back.
        xmptest::TNamedRead read = xmptest::ReadNamed(out);
        EXPECT_TRUE(read.Present);
        EXPECT_EQ(read.Title, *values.Title);
        EXPECT_EQ(read.Creator, *values.Author);
        EXPECT_EQ(read.Description, *values.Subject);
        EXPECT_EQ(read.Keywords, *values.Keywords);
    }
}

// Producer is indented by six spaces, so the new pdf:Keywords and the dc:subject bag go after it,
// each on its own line with the same indentation.
TEST(XmpUpdate, NewPropertiesFollowTheIndentation) {
    std::string packet = Packet(Describe(PdfNsDecl, "      <pdf:Producer>P</pdf:Producer>"));
    xmptest::TNamedValues values;
    values.Keywords = "k";
    std::string out = Updated(packet, values);
    EXPECT_NE(out.find("      <pdf:Producer>P</pdf:Producer>\n      <pdf:Keywords>k</pdf:Keywords>"
                       "\n      <dc:subject>"),
              std::string::npos)
        << out;
}

// Empty strings remove the title, creator, description, subject and keywords, in element and
// attribute form alike, while Producer and ModifyDate stay. With only Title given, every other
// property keeps its old value. ModifyDate is unchanged in both because neither set of values has
// a date.
TEST(XmpUpdate, EmptyValuesRemoveAndMissingValuesLeaveAlone) {
    const std::string packet = Packet(
        Describe(std::string(DcNsDecl) + " " + PdfNsDecl + " " + XmpNsDecl +
                     " pdf:Keywords=\"a; b\" pdf:Producer=\"P\"",
                 "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">T</rdf:li></rdf:Alt>"
                 "</dc:title><dc:creator><rdf:Seq><rdf:li>A</rdf:li></rdf:Seq></dc:creator>"
                 "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">S</rdf:li></rdf:Alt>"
                 "</dc:description><dc:subject><rdf:Bag><rdf:li>a</rdf:li><rdf:li>b</rdf:li>"
                 "</rdf:Bag></dc:subject><xmp:ModifyDate>2001-01-01</xmp:ModifyDate>"));

    xmptest::TNamedValues empty;
    empty.Title = "";
    empty.Author = "";
    empty.Subject = "";
    empty.Keywords = "";
    TXPath removed(Updated(packet, empty));
    for (const char* gone : {"//dc:title", "//dc:creator", "//dc:description", "//dc:subject",
                             "//pdf:Keywords | //@pdf:Keywords"}) {
        EXPECT_EQ(removed.Strings(gone), Strings{}) << gone;
    }
    EXPECT_EQ(removed.Strings("//@pdf:Producer"), Strings{"P"});
    EXPECT_EQ(removed.Strings("//xmp:ModifyDate"), Strings{"2001-01-01"});

    xmptest::TNamedValues titleOnly;
    titleOnly.Title = "New";
    TXPath partly(Updated(packet, titleOnly));
    EXPECT_EQ(partly.Strings("//dc:title/rdf:Alt/rdf:li"), Strings{"New"});
    EXPECT_EQ(partly.Strings("//dc:creator/rdf:Seq/rdf:li"), Strings{"A"});
    EXPECT_EQ(partly.Strings("//dc:description/rdf:Alt/rdf:li"), Strings{"S"});
    EXPECT_EQ(partly.Strings("//@pdf:Keywords"), Strings{"a; b"});
    EXPECT_EQ(partly.Strings("//dc:subject/rdf:Bag/rdf:li"), (Strings{"a", "b"}));
    EXPECT_EQ(partly.Strings("//xmp:ModifyDate"), Strings{"2001-01-01"});
}

// Splitting trims spaces around each item and drops empty ones, so " a, b;c ;; ,d " gives four
// items. In every case pdf:Keywords keeps the text exactly as given, so text made only of
// separators still keeps its pdf:Keywords while its bag is empty.
TEST(XmpUpdate, KeywordsSplitOnCommasAndSemicolons) {
    struct Case {
        const char* Keywords;
        Strings Bag;
    };
    const Case cases[] = {
        {"one", {"one"}},
        {" a, b;c ;; ,d ", {"a", "b", "c", "d"}},
        {"multi word, 中文 关键词", {"multi word", "中文 关键词"}},
        {" , ; ", {}},  // the text stays, the bag goes
    };
    const std::string packet = Packet(Describe(PdfNsDecl));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Keywords);
        xmptest::TNamedValues values;
        values.Keywords = c.Keywords;
        TXPath xml(Updated(packet, values));
        EXPECT_EQ(xml.Strings("//pdf:Keywords"), Strings{c.Keywords});
        EXPECT_EQ(xml.Strings("//dc:subject/rdf:Bag/rdf:li"), c.Bag);
    }
}

TEST(XmpUpdate, ValuesAreTextNotMarkup) {
    struct Case {
        std::string Value;
        std::string Stored;
    };
    // Each value goes into the title element and into the pdf:Keywords attribute, and both must
    // read back the same. Each byte of a broken UTF-8 sequence gets its own U+FFFD: the cut-off
    // two-byte sequence gives two and the encoded surrogate three.
    const Case cases[] = {
        {"a & b <c> \"q\" 'x' &amp; ]]> </x:xmpmeta>",
         "a & b <c> \"q\" 'x' &amp; ]]> </x:xmpmeta>"},
        {"tab\tand\nline", "tab\tand\nline"},
        // Characters XML cannot hold are left out; broken UTF-8 becomes U+FFFD.
        {std::string("bell\x07nul") + '\0' + "end", "bellnulend"},
        {"bad \xFF byte \xE4\xB8", "bad \xEF\xBF\xBD byte \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80 surrogate", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD surrogate"},
    };
    const std::string packet =
        Packet(Describe(std::string(DcNsDecl) + " " + PdfNsDecl + " pdf:Keywords=\"old\""));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Stored);
        xmptest::TNamedValues values;
        values.Title = c.Value;
        values.Keywords = c.Value;
        std::string out = Updated(packet, values);
        TXPath xml(out);
        ASSERT_TRUE(xml.Parsed()) << out;
        EXPECT_EQ(xml.Strings("//dc:title/rdf:Alt/rdf:li"), Strings{c.Stored});
        // Line ends and tabs in an attribute must survive attribute-value normalisation.
        EXPECT_EQ(xml.Strings("//@pdf:Keywords"), Strings{c.Stored});
    }
}

// Each refused input must return its result without writing to out, and ReadNamed must find
// nothing. Empty or whitespace-only text counts as NoMetadata; the other inputs, whether
// truncated, not XML, not XMP, with unbound prefixes, undefined or DOCTYPE entities, another
// encoding, or too large, give Unparsable.
TEST(XmpUpdate, RefusedPacketsAreLeftAlone) {
    const std::string good = Packet(Describe(DcNsDecl, "<dc:title>T</dc:title>"));
    struct Case {
        const char* Name;
        std::string Packet;
        TXmpResult Result;
    };
    // The NUL case inserts 13 bytes, a NUL and then a second end tag, 12 bytes after the start of
    // the first end tag, which places it just after that tag. In the expansion case each entity
    // repeats the one before ten times, so &g; stands for a million copies of &a;. The too-large
    // case pads one Description with MaxXmpPacketSize spaces, so the whole packet exceeds the
    // limit.
    const Case cases[] = {
        {"empty", "", TXmpResult::NoMetadata},
        {"blank", " \r\n\t ", TXmpResult::NoMetadata},
        {"cut short", good.substr(0, good.size() / 2), TXmpResult::Unparsable},
        {"not XML", "%PDF-1.4 garbage", TXmpResult::Unparsable},
        // libxml2 stops reading at the NUL, so nothing after it was checked.
        {"NUL after the root",
         std::string(good).insert(good.find("</x:xmpmeta>") + 12,
                                  std::string("\0</x:xmpmeta>", 13)),
         TXmpResult::Unparsable},
        {"unbound prefix", Packet("<rdf:Description><dc:title>T</dc:title></rdf:Description>"),
         TXmpResult::Unparsable},
        {"undefined entity", Packet(Describe(DcNsDecl, "<dc:title>&nbsp;</dc:title>")),
         TXmpResult::Unparsable},
        {"not XMP", "<?xml version=\"1.0\"?><html><body>hello</body></html>",
         TXmpResult::Unparsable},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
         "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>&xxe;"
         "</dc:title></rdf:Description></rdf:RDF></x:xmpmeta>",
         TXmpResult::Unparsable},
        {"entity expansion",
         "<!DOCTYPE x [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
         "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c "
         "\"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
         "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e "
         "\"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
         "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g "
         "\"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
         "]><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"&g;\"/></rdf:RDF>",
         TXmpResult::Unparsable},
        {"external DTD",
         "<!DOCTYPE rdf:RDF SYSTEM \"http://example.org/x.dtd\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>",
         TXmpResult::Unparsable},
        {"other encoding declared",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + good.substr(xmptest::Header.size()),
         TXmpResult::Unparsable},
        {"UTF-16", std::string("\xFF\xFE<\0r\0d\0f\0", 10), TXmpResult::Unparsable},
        {"too large", Packet(Describe("", std::string(MaxXmpPacketSize, ' '))),
         TXmpResult::Unparsable},
    };
    xmptest::TNamedValues values = ChineseValues();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // out starts as a marker, so any write by a refused Update would show up.
        std::string out = "untouched";
        EXPECT_EQ(xmptest::Update(c.Packet, values, out), c.Result);
        EXPECT_EQ(out, "untouched");
        EXPECT_FALSE(xmptest::ReadNamed(c.Packet).Present);
    }
}

// The converted date keeps as much precision as the input gives: a partial date keeps its length,
// an hour without minutes gets :00, an offset written +HH'mm', +HH'mm or +HH becomes +HH:mm, and Z
// followed by zeros stays Z. The D: prefix is optional. An out-of-range field, an odd digit count,
// a dangling sign or trailing text gives an empty string.
TEST(XmpUpdate, DatesBecomeIsoForm) {
    struct Case {
        const char* Pdf;
        const char* Xmp;
    };
    const Case cases[] = {
        {"D:20240102030405+08'00'", "2024-01-02T03:04:05+08:00"},
        {"D:20240102030405-05'30'", "2024-01-02T03:04:05-05:30"},
        {"D:20240102030405-05'30", "2024-01-02T03:04:05-05:30"},
        {"D:20240102030405+02", "2024-01-02T03:04:05+02:00"},
        {"D:20240102030405Z", "2024-01-02T03:04:05Z"},
        {"D:20240102030405Z00'00'", "2024-01-02T03:04:05Z"},
        {"D:20240102030405", "2024-01-02T03:04:05"},
        {"20240102030405+01'00'", "2024-01-02T03:04:05+01:00"},
        {"D:202401020304", "2024-01-02T03:04"},
        {"D:2024010203", "2024-01-02T03:00"},
        {"D:20240102", "2024-01-02"},
        {"D:202401", "2024-01"},
        {"D:2024", "2024"},
        {"", ""},
        {"D:", ""},
        {"D:24", ""},
        {"D:2024013", ""},
        {"D:20241301", ""},
        {"D:20240100", ""},
        {"D:20240102250000", ""},
        {"D:20240102030460", ""},
        {"D:20240102030405+24'00'", ""},
        {"D:20240102030405+08'60'", ""},
        {"D:20240102030405+", ""},
        {"D:20240102030405 junk", ""},
        {"D:20240102030405+08'00'x", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PDFDateToXmpDate(c.Pdf), c.Xmp) << c.Pdf;
    }

    // A date that is not one leaves the dates alone.
    const std::string packet =
        Packet(Describe(XmpNsDecl, "<xmp:ModifyDate>2001-01-01</xmp:ModifyDate>"));
    xmptest::TNamedValues values;
    // A value that converts to an empty string leaves ModifyDate as it was and adds no
    // MetadataDate.
    values.ModifyDate = "yesterday";
    TXPath xml(Updated(packet, values));
    EXPECT_EQ(xml.Strings("//xmp:ModifyDate"), Strings{"2001-01-01"});
    EXPECT_EQ(xml.Strings("//xmp:MetadataDate"), Strings{});
}

// ReadNamed takes the x-default item of a language alternative, or else the first item. It keeps
// several creators in Creators and joins them with "; " in Creator, prefers pdf:Keywords text over
// the subject bag and otherwise joins the bag's items with ", ", reads attributes as well as
// elements, and unescapes simple text.
TEST(XmpRead, TakesWhatThePacketSays) {
    struct Case {
        const char* Name;
        std::string Packet;
        xmptest::TNamedRead Expected;
    };
    // Builds an expected TNamedRead with Present set, so each case only lists the five field
    // values.
    auto read = [](std::string title, Strings creators, std::string creator,
                   std::string description, std::string keywords) {
        xmptest::TNamedRead r;
        r.Title = std::move(title);
        r.Creators = std::move(creators);
        r.Creator = std::move(creator);
        r.Description = std::move(description);
        r.Keywords = std::move(keywords);
        r.Present = true;
        return r;
    };
    const Case cases[] = {
        {"Ghostscript", GhostscriptPacket(), read("Untitled", {}, "", "", "")},
        {"default language preferred",
         Packet(Describe(DcNsDecl,
                         "<dc:title><rdf:Alt><rdf:li xml:lang=\"en\">English</rdf:li>"
                         "<rdf:li xml:lang=\"x-default\">默认</rdf:li></rdf:Alt></dc:title>"
                         "<dc:description><rdf:Alt><rdf:li xml:lang=\"de\">Erste</rdf:li>"
                         "<rdf:li xml:lang=\"fr\">Deuxième</rdf:li></rdf:Alt></dc:description>")),
         read("默认", {}, "", "Erste", "")},
        {"creators and a bag",
         Packet(Describe(DcNsDecl,
                         "<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>李四</rdf:li>"
                         "</rdf:Seq></dc:creator><dc:subject><rdf:Bag><rdf:li>x</rdf:li>"
                         "<rdf:li>y</rdf:li></rdf:Bag></dc:subject>")),
         read("", {"Ann", "李四"}, "Ann; 李四", "", "x, y")},
        {"attributes, keywords text first",
         Packet(Describe(
             std::string(DcNsDecl) + " " + PdfNsDecl + " dc:title=\"T\" pdf:Keywords=\"k1; k2\"",
             "<dc:subject><rdf:Bag><rdf:li>other</rdf:li></rdf:Bag></dc:subject>")),
         read("T", {}, "", "", "k1; k2")},
        {"simple text", Packet(Describe(DcNsDecl, "<dc:title>Plain &amp; simple</dc:title>")),
         read("Plain & simple", {}, "", "", "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        xmptest::TNamedRead got = xmptest::ReadNamed(c.Packet);
        EXPECT_TRUE(got.Present);
        EXPECT_EQ(got.Title, c.Expected.Title);
        EXPECT_EQ(got.Creators, c.Expected.Creators);
        EXPECT_EQ(got.Creator, c.Expected.Creator);
        EXPECT_EQ(got.Description, c.Expected.Description);
        EXPECT_EQ(got.Keywords, c.Expected.Keywords);
    }
}

}  // namespace
