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

namespace pdf {

class TPDFDocument;

// Larger packets are neither read nor rewritten.
inline constexpr size_t MaxXmpPacketSize = size_t{16} << 20;

// UTF-8 values. nullopt leaves the property alone; an empty value removes it.
struct TXmpValues {
    std::optional<std::string> Title;     // dc:title (x-default alternative)
    std::optional<std::string> Author;    // dc:creator (sequence of one)
    std::optional<std::string> Subject;   // dc:description (x-default alternative)
    std::optional<std::string> Keywords;  // pdf:Keywords and dc:subject (bag, split on , and ;)
    // A PDF date ("D:YYYYMMDDHHmmSS+hh'mm'") for xmp:ModifyDate and xmp:MetadataDate; empty,
    // or not a date, leaves both alone.
    std::string ModifyDate;
};

enum class TXmpResult {
    NoMetadata,  // no metadata stream, or an empty one: nothing to do
    Updated,
    Unparsable,  // the packet could not be read as XMP; it is left exactly as it was
    Encrypted,   // the document is encrypted; its metadata is not touched
};

// Rewrites `packet` with `values`. `out` is written only when the result is Updated.
TXmpResult UpdateXmpPacket(std::string_view packet, const TXmpValues& values, std::string& out);

// The same on the catalog's "Metadata" stream, in place: the stream keeps its object number
// and gets the new packet unfiltered.
TXmpResult UpdateDocumentXmp(TPDFDocument& document, const TXmpValues& values);

// What a packet says, as UTF-8 text.
struct TXmpRead {
    std::string Title;                  // the x-default alternative, else the first one
    std::vector<std::string> Creators;  // dc:creator items in order
    std::string Creator;                // the same joined with "; "
    std::string Description;
    std::string Keywords;  // pdf:Keywords, else the dc:subject items joined with ", "
    bool Present = false;  // a readable XMP packet was found
};

TXmpRead ReadXmpPacket(std::string_view packet);
// Encrypted documents are read once their password has been verified (or when the metadata
// is stored in clear).
TXmpRead ReadDocumentXmp(TPDFDocument& document);

// "D:20240102030405+08'00'" gives "2024-01-02T03:04:05+08:00"; partial dates give the parts
// they have. Empty when `date` is not a PDF date.
std::string PDFDateToXmpDate(std::string_view date);

}  // namespace pdf
