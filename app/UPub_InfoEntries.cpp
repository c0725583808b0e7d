/*
 * Holds the table of the six entries the program changes and the helpers that walk it. InfoEntries
 * builds the table once, and Any, IsReservedInfoKey, XmpValuesOf and TrimAll loop over it,
 * reaching each TInfoValues field through the row's member pointer, so a new row reaches all of
 * them without further code. XmpFieldsToRead derives its fields from XmpValuesOf, so the order in
 * which a packet is read follows the table's row order. Key checks and trimming look at single
 * bytes, not characters.
 */
#include "UPub_InfoEntries.h"

namespace infobatch {

namespace {

using pdf::TXmpKind;
using pdf::TXmpProperty;

constexpr const char* Dc = pdf::DublinCoreNamespace;
constexpr const char* AdobePdf = pdf::AdobePdfNamespace;
constexpr const char* XmpBasic = "http://ns.adobe.com/xap/1.0/";

}  // namespace

const std::vector<TInfoEntry>& InfoEntries() {
    // Built on first call and kept for the program's life. Rows stay in facade key order, 1 to 6;
    // ShownXmp pairs packet fields with rows by index, so moving a row changes which field a row
    // is compared with. Only Creator and Producer pass false for ClearedWhenEmpty. Keywords lists
    // two properties, pdf:Keywords first.
    static const std::vector<TInfoEntry> entries = {
        {"Author",
         1,
         &TInfoValues::Author,
         'a',
         "author",
         "EZZ",
         "LabZZ",
         "作者：",
         {TXmpProperty{Dc, "dc", "creator", TXmpKind::Seq}},
         "dc:creator",
         "creator",
         "creators"},
        {"Title",
         2,
         &TInfoValues::Title,
         't',
         "title",
         "EBT",
         "LabBT",
         "标题：",
         {TXmpProperty{Dc, "dc", "title", TXmpKind::Alt}},
         "dc:title",
         "title",
         ""},
        {"Subject",
         3,
         &TInfoValues::Subject,
         's',
         "subject",
         "EZT",
         "LabZT",
         "主题：",
         {TXmpProperty{Dc, "dc", "description", TXmpKind::Alt}},
         "dc:description",
         "description",
         ""},
        {"Keywords",
         4,
         &TInfoValues::Keywords,
         'k',
         "keywords",
         "EGJZ",
         "LabGJZ",
         "关键字：",
         {TXmpProperty{AdobePdf, "pdf", "Keywords", TXmpKind::Text},
          TXmpProperty{Dc, "dc", "subject", TXmpKind::Bag}},
         "pdf:Keywords",
         "keywords",
         ""},
        {"Creator",
         5,
         &TInfoValues::Creator,
         '\0',
         "creator",
         "ECJZ",
         "LabCJZ",
         "创建者：",
         {TXmpProperty{XmpBasic, "xmp", "CreatorTool", TXmpKind::Text}},
         "xmp:CreatorTool",
         "creatortool",
         "",
         false},
        {"Producer",
         6,
         &TInfoValues::Producer,
         '\0',
         "producer",
         "EZZZ",
         "LabZZZ",
         "制作者：",
         {TXmpProperty{AdobePdf, "pdf", "Producer", TXmpKind::Text}},
         "pdf:Producer",
         "producer",
         "",
         false},
    };
    return entries;
}

// An engaged optional counts even when it holds "", since an empty value stores an empty text. An
// Other key mapped to no value counts as well, because it removes that key.
bool TInfoValues::Any() const {
    for (const TInfoEntry& entry : InfoEntries())
        if (this->*entry.Value) return true;
    return !Other.empty() || Scrub || XmpPacket.has_value();
}

// Comparisons are exact and case-sensitive: "Author" is reserved, "author" is not.
bool IsReservedInfoKey(std::string_view key) {
    for (const TInfoEntry& entry : InfoEntries())
        if (entry.Key == key) return true;
    for (const TReadOnlyEntry& entry : ReadOnlyEntries)
        if (entry.Key == key) return true;
    // Trapped is a name, not a text; the others belong to other dictionaries.
    return key == "Trapped" || key == "Type" || key == "Length" || key == "Filter";
}

// The first problem found is reported: emptiness, then length, then the first bad byte. A 127-byte
// key passes and a 128-byte one does not. "My Key" fails on its space (0x20), and a key holding a
// UTF-8 letter fails on its first byte, which is at least 0x80.
std::string InfoKeyProblem(std::string_view key) {
    if (key.empty()) return "the key is empty";
    if (key.size() > 127) return "the key is longer than 127 bytes";
    for (const char c : key) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F ||
            std::string_view("()<>[]{}/%#").find(c) != std::string_view::npos)
            return "a key holds only printable ASCII characters other than ( ) < > [ ] { } / % #";
    }
    return {};
}

// Fields[i] belongs to InfoEntries()[i], with the row's value, which may be absent.
pdf::TXmpValues XmpValuesOf(const TInfoValues& values) {
    pdf::TXmpValues xmp;
    for (const TInfoEntry& entry : InfoEntries())
        xmp.Fields.push_back({entry.Xmp, values.*entry.Value});
    xmp.Scrub = values.Scrub;
    xmp.Packet = values.XmpPacket;
    return xmp;
}

const std::vector<pdf::TXmpField>& XmpFieldsToRead() {
    // Built from default values, so every value is absent and only the property lists matter.
    static const std::vector<pdf::TXmpField> fields = XmpValuesOf({}).Fields;
    return fields;
}

// Every byte up to 0x20 counts, control bytes included; bytes from 0x80 up are kept. "\t Title \n"
// gives "Title", and a value of blanks only gives "".
std::string TrimValue(std::string_view value) {
    std::size_t first = 0;
    std::size_t last = value.size();
    while (first < last && static_cast<unsigned char>(value[first]) <= 0x20)
        ++first;
    while (last > first && static_cast<unsigned char>(value[last - 1]) <= 0x20)
        --last;
    return std::string(value.substr(first, last - first));
}

// Absent values stay absent. A value of blanks only becomes "" but stays engaged, so it stores an
// empty text instead of keeping the file's.
void TrimAll(TInfoValues& values) {
    for (const TInfoEntry& entry : InfoEntries())
        if (auto& value = values.*entry.Value) *value = TrimValue(*value);
    for (auto& [key, value] : values.Other)
        if (value) *value = TrimValue(*value);
}

}  // namespace infobatch
