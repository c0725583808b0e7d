#pragma once

// A file's information as people read it: dates in this machine's local time, and the XMP
// values that readers show in place of an entry. The command line and the window show files
// through these, without the engine's types.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "UPub_RorevUZE.h"

namespace infobatch {

// CreationDate and ModDate.
bool IsDateEntry(std::string_view key);
// A PDF date as ISO 8601 local time ("2025-02-08T13:23:13+01:00"); empty when `value` is not a
// PDF date.
std::string LocalDateText(std::string_view value);

// An empty XMP value does not count: readers then fall back on the entry.
bool XmpDiffers(const std::string& xmp, const std::string& entry);

// The XMP packet's value for one entry of InfoEntries().
struct TShownXmp {
    std::string Value;               // the items as one text
    std::vector<std::string> Items;  // the property's items, in order
    bool Differs = false;            // readers that prefer XMP show another value
};
// The packet's values in entry order; none when the file has no readable packet.
std::optional<std::vector<TShownXmp>> ShownXmp(const TFileInfo& info);

}  // namespace infobatch
