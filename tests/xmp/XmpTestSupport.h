/*
 * Helpers shared by the XMP tests. Named entry values become engine values through the program's
 * entry table, and packets are built inside one fixed frame. Output is read back in two ways:
 * through the engine's reader, mapped back to names, or through TXPath queries. TXPath parses once
 * when constructed, and each Strings call binds its own fixed prefixes to URIs. Header and Trailer
 * are the same constants that Packet writes, so a test can compare a packet's frame byte for byte.
 */
#pragma once

// Looks at XMP output by namespace URI (XPath with our own prefixes), so checks hold whatever
// prefixes the packet uses.

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RorevUZEDocument.h"
#include "RorevUZEXmp.h"
#include "UPub_InfoEntries.h"

namespace xmptest {

// The program's entries by name, written into a packet through the entry table, so the tests
// check the table's XMP properties as well as the engine.
struct TNamedValues {
    std::optional<std::string> Title;
    std::optional<std::string> Author;
    std::optional<std::string> Subject;
    std::optional<std::string> Keywords;
    // This is a plain string because it skips the entry table and is set on the engine values
    // directly.
    std::string ModifyDate;
};

// Only the four text entries go through XmpValuesOf. The modify date is copied onto its result
// afterwards, so an empty string passes through as given.
inline pdf::TXmpValues ToXmp(const TNamedValues& named) {
    infobatch::TInfoValues values;
    values.Author = named.Author;
    values.Title = named.Title;
    values.Subject = named.Subject;
    values.Keywords = named.Keywords;
    pdf::TXmpValues xmp = infobatch::XmpValuesOf(values);
    xmp.ModifyDate = named.ModifyDate;
    return xmp;
}

// What a packet says of the entries, by name.
struct TNamedRead {
    std::string Title;
    std::vector<std::string> Creators;
    std::string Creator;
    std::string Description;
    std::string Keywords;
    bool Present = false;
};

// An absent packet returns all names empty, with Present false.
inline TNamedRead ToNamed(const pdf::TXmpRead& read) {
    TNamedRead named;
    named.Present = read.Present;
    if (!read.Present) return named;
    // Looks up the key's index in the entry table and returns the read field at that same index,
    // so read.Fields is taken to follow the table's order. An unknown key gets a static empty
    // field, so the returned reference stays valid.
    const auto field = [&](std::string_view key) -> const pdf::TXmpFieldRead& {
        const std::vector<infobatch::TInfoEntry>& entries = infobatch::InfoEntries();
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].Key == key) return read.Fields[i];
        static const pdf::TXmpFieldRead none;
        return none;
    };
    named.Title = field("Title").Value;
    // Author is read both as a list of items and as a single value, so tests can check either
    // form.
    named.Creators = field("Author").Items;
    named.Creator = field("Author").Value;
    named.Description = field("Subject").Value;
    named.Keywords = field("Keywords").Value;
    return named;
}

inline pdf::TXmpResult Update(std::string_view packet, const TNamedValues& values,
                              std::string& out) {
    return pdf::UpdateXmpPacket(packet, ToXmp(values), out);
}
inline pdf::TXmpResult UpdateDocument(pdf::TPDFDocument& document, const TNamedValues& values) {
    return pdf::UpdateDocumentXmp(document, ToXmp(values));
}
inline TNamedRead ReadNamed(std::string_view packet) {
    return ToNamed(pdf::ReadXmpPacket(packet, infobatch::XmpFieldsToRead()));
}
inline TNamedRead ReadNamed(pdf::TPDFDocument& document) {
    return ToNamed(pdf::ReadDocumentXmp(document, infobatch::XmpFieldsToRead()));
}

inline constexpr std::string_view Header =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
inline constexpr std::string_view Trailer = "\n<?xpacket end=\"w\"?>";

// A packet holding `descriptions` in the usual frame.
inline std::string Packet(std::string_view descriptions) {
    std::string text(Header);
    text +=
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        "  <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
    text += descriptions;
    text += "\n  </rdf:RDF>\n</x:xmpmeta>\n";
    // This padding and the trailer are what the scrub test expects to find unchanged at the end.
    text += std::string(64, ' ');
    text += Trailer;
    return text;
}

// Results of `expression` over `xml` as strings; {"<unparsable>"} when the text does not parse.
class TXPath {
public:
    // Parses with network access off and with errors and warnings silenced. A failed parse leaves
    // doc_ null, which Parsed reports.
    explicit TXPath(std::string_view xml)
        : doc_(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8",
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)) {}

    bool Parsed() const { return doc_ != nullptr; }

    std::vector<std::string> Strings(const std::string& expression) const {
        // Text that did not parse gives a single marker string, so any comparison with expected
        // values fails visibly.
        if (!doc_) return {"<unparsable>"};
        std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(
            xmlXPathNewContext(doc_.get()), xmlXPathFreeContext);
        // These prefixes serve the queries only and need not match the packet's own prefixes.
        static constexpr const char* Namespaces[][2] = {
            {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"},
            {"dc", "http://purl.org/dc/elements/1.1/"},
            {"pdf", "http://ns.adobe.com/pdf/1.3/"},
            {"xmp", "http://ns.adobe.com/xap/1.0/"},
            {"xmpMM", "http://ns.adobe.com/xap/1.0/mm/"},
            {"pdfaid", "http://www.aiim.org/pdfa/ns/id/"},
            {"photoshop", "http://ns.adobe.com/photoshop/1.0/"},
            {"x", "adobe:ns:meta/"},
            {"my", "http://example.org/custom/"},
        };
        for (const auto& ns : Namespaces)
            xmlXPathRegisterNs(context.get(), reinterpret_cast<const xmlChar*>(ns[0]),
                               reinterpret_cast<const xmlChar*>(ns[1]));
        std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
            xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()),
                                   context.get()),
            xmlXPathFreeObject);
        std::vector<std::string> out;
        // An expression that fails to evaluate, or yields a number, string or boolean, gives an
        // empty list.
        if (!result || result->type != XPATH_NODESET || result->nodesetval == nullptr) return out;
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
            // For an attribute this is its value; for an element it is all descendant text joined.
            // The libxml copy is freed once it has been copied into the string.
            xmlChar* text = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
            out.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
            xmlFree(text);
        }
        return out;
    }

private:
    // The deleter lets unique_ptr release the tree with xmlFreeDoc.
    struct DocFree {
        void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
    };
    std::unique_ptr<xmlDoc, DocFree> doc_;
};

}  // namespace xmptest
