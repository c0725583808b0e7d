#include "UPub_InfoEntries.h"

namespace infobatch {

namespace {

using pdf::TXmpKind;
using pdf::TXmpProperty;

constexpr const char* Dc = pdf::DublinCoreNamespace;
constexpr const char* AdobePdf = pdf::AdobePdfNamespace;

}  // namespace

const std::vector<TInfoEntry>& InfoEntries() {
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
    };
    return entries;
}

bool TInfoValues::Any() const {
    for (const TInfoEntry& entry : InfoEntries())
        if (this->*entry.Value) return true;
    return false;
}

pdf::TXmpValues XmpValuesOf(const TInfoValues& values) {
    pdf::TXmpValues xmp;
    for (const TInfoEntry& entry : InfoEntries())
        xmp.Fields.push_back({entry.Xmp, values.*entry.Value});
    return xmp;
}

const std::vector<pdf::TXmpField>& XmpFieldsToRead() {
    static const std::vector<pdf::TXmpField> fields = XmpValuesOf({}).Fields;
    return fields;
}

std::string TrimValue(std::string_view value) {
    std::size_t first = 0;
    std::size_t last = value.size();
    while (first < last && static_cast<unsigned char>(value[first]) <= 0x20)
        ++first;
    while (last > first && static_cast<unsigned char>(value[last - 1]) <= 0x20)
        --last;
    return std::string(value.substr(first, last - first));
}

void TrimAll(TInfoValues& values) {
    for (const TInfoEntry& entry : InfoEntries())
        if (auto& value = values.*entry.Value) *value = TrimValue(*value);
}

}  // namespace infobatch
