#pragma once

// The information entries the program changes, in one table: everything that names an entry
// (the Info key, the facade's key, the command-line options, the window's box, the XMP
// properties that mirror it, the JSON and CSV names) is read from here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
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
    std::optional<std::string> Creator;
    std::optional<std::string> Producer;
    // Info keys outside the table, by their name: a value sets the key, none removes it.
    std::map<std::string, std::optional<std::string>> Other;
    // Every Info entry and XMP property that no value above names is removed (the dates the
    // save writes and the PDF/A and PDF/UA identification stay).
    bool Scrub = false;
    // An XMP packet to put back as it stands instead of writing the values into the packet (an
    // undo gives the packet it recorded).
    std::optional<std::string> XmpPacket;

    // Any change at all: a value, a key to set or remove, a scrub or a packet.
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
    // An empty box in the window, and --all-fields, clear the entry; otherwise an entry is
    // only changed when a value is given (Creator and Producer: a run that blanked every
    // file's producer because its box was left empty would surprise).
    bool ClearedWhenEmpty = true;
};

// In the facade's key order.
const std::vector<TInfoEntry>& InfoEntries();

// Entries a file is shown with but that the program does not change: the Info key and the
// facade's key.
struct TReadOnlyEntry {
    std::string_view Key;
    int32_t FacadeKey;
};
inline constexpr std::array<TReadOnlyEntry, 2> ReadOnlyEntries = {
    {{"CreationDate", 7}, {"ModDate", 8}}};

// Keys --set and --delete refuse: the table's own (they have their options), the dates the
// save keeps, and keys that are not information at all in an Info dictionary.
bool IsReservedInfoKey(std::string_view key);
// Why `key` cannot be an Info key given on the command line (empty, too long, a byte a PDF
// name cannot hold as such); empty when it can.
std::string InfoKeyProblem(std::string_view key);

// The longest value or password the window takes, in characters: as long as one command-line
// argument may be, so the window takes what the command line does. A longer one is refused
// before a run, never cut.
inline constexpr int MaxEntryLength = 128 * 1024;

// The same values for the XMP packet of a save.
pdf::TXmpValues XmpValuesOf(const TInfoValues& values);
// The XMP fields of every entry, in table order, to read a packet with.
const std::vector<pdf::TXmpField>& XmpFieldsToRead();

// Leading and trailing bytes up to and including the space removed.
std::string TrimValue(std::string_view value);
// Every value trimmed.
void TrimAll(TInfoValues& values);

}  // namespace infobatch
