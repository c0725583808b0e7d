/*
 * Turns a file's stored information into what is shown: dates in local ISO form, and per entry the
 * XMP value beside the Info value.
 */
#include "UPub_InfoView.h"

#include "RorevUZEExtra.h"

namespace infobatch {

bool IsDateEntry(std::string_view key) {
    return key == "CreationDate" || key == "ModDate";
}

std::string LocalDateText(std::string_view value) {
    return pdf::PDFDateToLocalIso(value);
}

bool XmpDiffers(const std::string& xmp, const std::string& entry) {
    return !xmp.empty() && xmp != entry;
}

// Packet fields and table rows are paired by index up to the shorter of the two, so a packet read
// with fewer fields yields fewer values; Differs compares each field with the Info entry of the
// same row.
std::optional<std::vector<TShownXmp>> ShownXmp(const TFileInfo& info) {
    if (!info.Xmp.Present) return std::nullopt;
    const std::vector<TInfoEntry>& entries = InfoEntries();
    std::vector<TShownXmp> values;
    for (std::size_t i = 0; i < entries.size() && i < info.Xmp.Fields.size(); ++i) {
        const pdf::TXmpFieldRead& field = info.Xmp.Fields[i];
        values.push_back(
            {field.Value, field.Items, XmpDiffers(field.Value, info.Entry(entries[i].Key))});
    }
    return values;
}

}  // namespace infobatch
