#pragma once

// The XMP packet of the catalog's "Metadata" stream, kept in step with the document
// information entries.
//
// Properties are found by namespace URI, wherever they sit: as elements or attributes of any
// top-level rdf:Description, under any prefix. Everything else in the packet is left as it
// was, and the bytes before and after the root element (xpacket header, padding, trailer) are
// kept byte for byte.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RorevUZELimits.h"

namespace pdf {

class TPDFDocument;

// How a property holds its value.
enum class TXmpKind {
    Text,  // a simple value
    Alt,   // a language alternative; the value is its x-default item
    Seq,   // an ordered array; the value is written as one item, read as the items joined "; "
    Bag,   // an unordered array; the value is split on "," and ";", read joined ", "
};

// A property of the packet, found by its namespace URI under any prefix; `Prefix` is used only
// when the property is made anew.
struct TXmpProperty {
    const char* Namespace;
    const char* Prefix;
    const char* Name;
    TXmpKind Kind;
};

inline constexpr const char* DublinCoreNamespace = "http://purl.org/dc/elements/1.1/";
inline constexpr const char* AdobePdfNamespace = "http://ns.adobe.com/pdf/1.3/";

// One value and the properties that hold it: it is written into all of them and read from the
// first that has it. UTF-8; nullopt leaves the properties alone, an empty value removes them.
struct TXmpField {
    std::vector<TXmpProperty> Properties;
    std::optional<std::string> Value;
};

struct TXmpValues {
    std::vector<TXmpField> Fields;
    // A PDF date ("D:YYYYMMDDHHmmSS+hh'mm'") for xmp:ModifyDate and xmp:MetadataDate; empty,
    // or not a date, leaves both alone.
    std::string ModifyDate;
    // Every property of every top-level rdf:Description goes, and any other node element at
    // the top of rdf:RDF with it, except: the properties of the fields that have a value
    // (written as usual; those of a field without one go too), xmp:ModifyDate and
    // xmp:MetadataDate, and the PDF/A and PDF/UA identification. Descriptions left without a
    // property go as well.
    bool Scrub = false;
    // The packet, exactly, in place of the stream's data (an earlier packet put back); the
    // fields, Scrub and the date are then not applied.
    std::optional<std::string> Packet;
};

inline constexpr const char* PdfaIdNamespace = "http://www.aiim.org/pdfa/ns/id/";
inline constexpr const char* PdfuaIdNamespace = "http://www.aiim.org/pdfua/ns/id/";

enum class TXmpResult {
    NoMetadata,  // no metadata stream, or an empty one: nothing to do
    Updated,
    Unparsable,  // the packet could not be read as XMP; it is left exactly as it was
    Encrypted,   // the document is encrypted and permits no changes; its metadata is not touched
};

// Rewrites `packet` with `values`. `out` is written only when the result is Updated.
TXmpResult UpdateXmpPacket(std::string_view packet, const TXmpValues& values, std::string& out);

// The same on the catalog's "Metadata" stream, in place: the stream keeps its object number
// and gets the new packet unfiltered. A document without the stream is left without.
TXmpResult UpdateDocumentXmp(TPDFDocument& document, const TXmpValues& values);

// The packet of the catalog's "Metadata" stream, decoded, as it stands; empty for an empty
// stream. Nullopt when there is none, or when it cannot be decoded (a filter not undone, a
// password not verified, more than MaxXmpPacketSize).
std::optional<std::string> ReadDocumentXmpPacket(TPDFDocument& document);

// What a packet says about one field, as UTF-8 text.
struct TXmpFieldRead {
    std::vector<std::string> Items;  // the items of the property it was read from, in order
    std::string Value;               // the items as one text, as TXmpKind says
};

struct TXmpRead {
    std::vector<TXmpFieldRead> Fields;  // one per field asked for, in that order
    bool Present = false;               // a readable XMP packet was found
};

// Reads the fields whose properties `fields` lists (the Value of each is ignored).
TXmpRead ReadXmpPacket(std::string_view packet, const std::vector<TXmpField>& fields);
// Encrypted documents are read once their password has been verified (or when the metadata
// is stored in clear).
TXmpRead ReadDocumentXmp(TPDFDocument& document, const std::vector<TXmpField>& fields);

// "D:20240102030405+08'00'" gives "2024-01-02T03:04:05+08:00"; partial dates give the parts
// they have. Empty when `date` is not a PDF date.
std::string PDFDateToXmpDate(std::string_view date);

}  // namespace pdf
