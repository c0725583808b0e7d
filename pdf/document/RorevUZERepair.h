#pragma once

// Rebuilding the object table of a damaged file from its bytes: every "n g obj" header, every
// trailer dictionary and every cross-reference stream dictionary is found in one pass over the
// file, and the members of the object streams found are added through the owner's own object
// stream reader.
//
// Work and memory grow with the file only: the bytes are searched forward once, stream data
// are skipped, each dictionary is parsed once inside its own stretch of text, and the entries
// and the object streams read are capped.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace pdf {

struct TRepairEntry {
    // Info: a dictionary without a type that holds document information keys, taken for the
    // Info dictionary when no trailer names one. Cross-reference streams are never entries.
    enum class TKind : uint8_t { Plain, Catalog, Info, ObjectStream, CrossReference };

    int32_t ObjectNumber = 0;
    int32_t Generation = 0;
    // Plain objects: where the header starts and where the next thing the scan met starts.
    int64_t Offset = 0;
    int64_t End = 0;
    TKind Kind = TKind::Plain;
    bool Compressed = false;
    int32_t ContainerNumber = 0;
    int64_t IndexInContainer = 0;
    // Where the container's header starts: among object streams, the later one wins.
    int64_t ContainerOffset = 0;
};

struct TRepairScan {
    // In the order the numbers were first met; the newest definition of each number.
    std::vector<TRepairEntry> Entries;
    std::unordered_map<int32_t, size_t> EntryIndex;
    // The last trailer or cross-reference stream dictionary with a Root, without the keys
    // that describe a table (Prev, W, Length...); empty when none had one.
    std::string RootTrailer;
    // Value texts of the last trailer without a Root that had them.
    std::string InfoText;
    std::string EncryptText;
    std::string IdText;
    // The newest catalog met: its number, generation and place (offset, then member index).
    int32_t CatalogNumber = 0;
    int32_t CatalogGeneration = 0;
    std::pair<int64_t, int64_t> CatalogPlace{-1, -1};
    // Object streams whose member table was read, and those the last pass had to defer.
    std::unordered_set<int32_t> StreamsRead;
    int64_t Deferred = 0;
    int64_t DecodedBytes = 0;
    int64_t EntryLimit = 0;
    int64_t SourceSize = 0;
    // Some entries or object streams were left out at a limit.
    bool Truncated = false;
};

// One object stream's members in order (member k at index k), as its owner read them.
struct TRepairMembers {
    std::vector<std::pair<int64_t, std::string_view>> Members;
    // Keeps the member texts alive while they are looked at.
    std::shared_ptr<const void> Keep;
    int64_t DecodedBytes = 0;
    // The stream cannot be read yet (its key is not known); it is tried again later.
    bool Deferred = false;
};

using TRepairMemberReader = std::function<TRepairMembers(const TRepairEntry& container)>;

// Object streams indexed for one file at most, and decoded bytes they may add up to.
int64_t RepairStreamLimit(int64_t sourceSize);
int64_t RepairDecodeBudget(int64_t sourceSize);

// A file without a "%PDF-" header that starts, after blanks and comments, with an object's
// "n g obj" header: the header line was dropped, and the rest may be whole.
bool StartsWithObjectHeader(std::string_view source);

// A header for such a file: its bytes follow it, so every offset in them is read again by a
// rebuilt table.
inline constexpr std::string_view SubstituteHeader = "%PDF-1.4\n";

// The plain objects, trailers and catalogs of `source`. Nothing is copied out of it but
// dictionary texts.
TRepairScan ScanForObjects(std::string_view source);

// Reads the member tables of the object streams not read yet, in file order, and adds their
// members: a plain definition of a number wins, and among object streams the later one.
void IndexObjectStreams(TRepairScan& scan, const TRepairMemberReader& read);

// True when an object stream was deferred and not read since.
bool HasDeferredStreams(const TRepairScan& scan);

// Whether a catalog can come of the scan: a trailer named one, or the scan met a catalog or an
// object stream that may hold one.
bool CatalogPossible(const TRepairScan& scan);

// Hands the scan's plain objects, or the members of object streams it indexed, to `take` in
// the order they were first met.
enum class TScannedPlace : uint8_t { Plain, InObjectStream };
void ForEachScannedObject(const TRepairScan& scan, TScannedPlace place,
                          const std::function<void(const TRepairEntry& entry)>& take);

// Whether `text` starts, after blanks, with the header "number generation obj" of `number`.
bool StartsWithHeaderOf(std::string_view text, int32_t number);

// The newest catalog found, plain or in an object stream; false when there is none.
bool RepairCatalog(const TRepairScan& scan, int32_t& number, int32_t& generation);

// The trailer to use: the last one with a Root, else one made around the newest catalog, with
// the Info, Encrypt and ID a trailer without Root gave (the newest information dictionary
// when none gave an Info).
std::string RepairTrailerText(const TRepairScan& scan);

}  // namespace pdf
