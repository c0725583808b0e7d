#pragma once

// The information entries the program changes, in one table: everything that names an entry
// (the Info key, the facade's key, the command-line options, the window's box, the XMP
// properties that mirror it, the JSON and CSV names) is read from here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RorevUZEXmp.h"

namespace infobatch {

// The values of one change, UTF-8. An entry without a value keeps what the file holds; an empty
// value stores an empty text.
struct TInfoValues {
    std::optional<std::string> Author;
    std::optional<std::string> Title;
    std::optional<std::string> Subject;
    std::optional<std::string> Keywords;

    bool Any() const;
};

struct TInfoEntry {
    // The Info dictionary's key; also the entry's name in JSON, in CSV columns and in messages.
    std::string_view Key;
    // The facade's information key (SetInfoEntry, GetInfoEntry).
    int32_t FacadeKey;
    std::optional<std::string> TInfoValues::*Value;
    char ShortOption;             // "-a"
    std::string_view LongOption;  // "--author"
    // The window's edit box and its label (object names, which the language files translate
    // by), with the label's built-in text.
    std::string_view BoxName;
    std::string_view LabelName;
    std::string_view BuiltInLabel;
    // The XMP properties that carry the same value, the first being the one --show reads, with
    // the names --show prints for it.
    std::vector<pdf::TXmpProperty> Xmp;
    std::string_view XmpLabel;    // "dc:creator"
    std::string_view XmpJsonKey;  // "creator"
    // Where the items of an array property are listed one by one in JSON ("creators"), or
    // empty.
    std::string_view XmpItemsJsonKey;
};

// In the facade's key order.
const std::vector<TInfoEntry>& InfoEntries();

// Entries a file is shown with but that the program does not change: the Info key and the
// facade's key.
struct TReadOnlyEntry {
    std::string_view Key;
    int32_t FacadeKey;
};
inline constexpr std::array<TReadOnlyEntry, 4> ReadOnlyEntries = {
    {{"Creator", 5}, {"Producer", 6}, {"CreationDate", 7}, {"ModDate", 8}}};

// The longest value a box takes.
inline constexpr int MaxEntryLength = 128;

// The same values for the XMP packet of a save.
pdf::TXmpValues XmpValuesOf(const TInfoValues& values);
// The XMP fields of every entry, in table order, to read a packet with.
const std::vector<pdf::TXmpField>& XmpFieldsToRead();

// Leading and trailing bytes up to and including the space removed.
std::string TrimValue(std::string_view value);
// Every value trimmed.
void TrimAll(TInfoValues& values);

}  // namespace infobatch
