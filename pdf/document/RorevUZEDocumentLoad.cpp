// Loading a document: the header, the cross-reference sections and the object table they
// give, the way to the first page; and where that fails, the table rebuilt by scanning the
// file for its objects, at load or before a save that finds objects out of place.

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <unordered_set>
#include <utility>
#include <vector>

#include "RorevUZEDocument.h"
#include "RorevUZEDocumentParts.h"
#include "RorevUZEExtra.h"
#include "RorevUZELimits.h"
#include "RorevUZERepair.h"
#include "RorevUZESyntax.h"
#include "RorevUZEXRef.h"

namespace pdf {

namespace {

// Bytes per object of a large file, about, to size its tables before they are read.
constexpr int64_t BytesPerTableGuess = 256;

// A file that reports far more cross-reference entries than its size can hold is hostile;
// the load stops instead of building a table in proportion to the claims.
struct TLoadLimitError : std::runtime_error {
    TLoadLimitError() : std::runtime_error("cross-reference data exceeds what the file can hold") {}
};

}  // namespace

bool TPDFDocument::ReadDocumentStream(std::istream& stream) {
    return ReadDocumentBytes(TPDFSource::ReadAll(stream));
}

bool TPDFDocument::ReadDocumentBytes(std::string bytes) {
    return ReadDocumentSource(TPDFSourceText(TPDFSource::FromBytes(std::move(bytes))));
}

bool TPDFDocument::ReadDocumentSource(TPDFSourceText source, TLoadDepth depth) {
    NoPageTree = false;
    PasswordRefused = false;
    LoadRefusal.clear();
    bool ok = false;
    try {
        ResetDocument();
        SourceText = std::move(source);
        Structure.SetParseAllowance(DocumentParseFloor +
                                    DocumentParsePerByte * static_cast<int64_t>(SourceText.size()));
        loadDepth_ = depth;
        ok = LoadSource();
        if (ok) LoadRefusal.clear();
        PasswordRefused = EncryptionState() == 1 && VerifiedPassword().empty();
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        try {
            ResetDocument();
        } catch (...) {
        }
    }
    try {
        VerifyOpenPassword();
    } catch (...) {
    }
    return ok;
}

bool TPDFDocument::LoadSource() {
    if (ParseThroughTable()) return true;
    // Leading garbage: offsets that count from the header read once the garbage is cut off.
    // Only a header within the first bytes counts; a "%PDF-" further on may be a document
    // embedded in this one.
    size_t header = std::string_view(SourceText).substr(0, HeaderSearchWindow).find("%PDF-");
    if (header != std::string_view::npos && header != 0) {
        ClearLoadState();
        SourceText.RemovePrefix(header);
        if (ParseThroughTable()) return true;
    }
    // The table does not lead to the pages: it is rebuilt from the objects in the file. Pages
    // locked in an object stream whose key is not known stay locked whatever the table.
    if (pagesLocked_) return false;
    ClearLoadState();
    // A file whose header line was dropped is read behind a header of its own; the scan finds
    // its objects where they now lie.
    if (StartsWithObjectHeader(SourceText)) {
        std::string bytes(SubstituteHeader);
        bytes += std::string_view(SourceText);
        SourceText = std::move(bytes);
    }
    return LoadThroughScan();
}

bool TPDFDocument::ParseThroughTable() {
    try {
        return ParseDocument();
    } catch (const TLoadLimitError&) {
        return false;
    }
}

bool TPDFDocument::ParseDocument() {
    if (!ReadHeader()) return false;
    if (!ReadCrossReference()) return false;
    return OpenPageTree(true);
}

bool TPDFDocument::OpenPageTree(bool checkPath) {
    // The passwords are tried before any object is parsed, so the object streams the load
    // touches are decrypted when one verifies.
    VerifyOpenPassword();
    NoPageTree = false;
    // A catalog written straight into the trailer becomes an object of its own, as a save
    // writes it: some readers take Root only as a reference.
    if (auto* direct = As<TPDFDictionary>(Trailer->GetValue("Root", false))) {
        TPDFIndObj* entry = AddObject(direct);
        Trailer->SetValue("Root", Structure.NewIndRef(entry->ObjectNumber, entry->Generation));
    }
    TPDFDictionary* pages = PagesDictionary();
    if (pages == nullptr) {
        NoPageTree = true;
        auto locked = [this](const TPDFObject* value) {
            auto* ref = As<TPDFIndRef>(value);
            const TPDFIndObj* entry = ref != nullptr ? FindObject(ref->ObjectNumber) : nullptr;
            return entry != nullptr && entry->Compressed && !entry->Parsed &&
                   entry->ContainerUnreadable;
        };
        auto* catalog = As<TPDFDictionary>(Trailer->GetValue("Root", true));
        pagesLocked_ = locked(Trailer->GetValue("Root", false)) ||
                       (catalog != nullptr && locked(catalog->GetValue("Pages", false)));
        // The catalog or the tree's root that the parser refused says why, whatever a repair
        // finds later.
        for (const TPDFObject* held :
             {Trailer->GetValue("Root", false),
              catalog != nullptr ? catalog->GetValue("Pages", false) : nullptr}) {
            auto* ref = As<TPDFIndRef>(held);
            const TPDFIndObj* entry = ref != nullptr ? FindObject(ref->ObjectNumber) : nullptr;
            if (entry != nullptr && entry->Refusal != TParseRefusal::None) {
                LoadRefusal = RefusedObjectText(*entry);
                break;
            }
        }
        return false;
    }
    if (checkPath && !LoadPathIntact(*pages)) return false;
    if (PageTree && loadDepth_ == TLoadDepth::Full) PageTree->Rebuild(pages);
    CheckLinearization();
    return true;
}

bool TPDFDocument::LoadPathIntact(TPDFDictionary& pages) {
    // Only the objects the load reads anyway are looked at: the catalog, the root node, the
    // nodes down to the first page, its contents (which the page tree rewrites) and the Info
    // dictionary. A missing Info or content stream is no sign of damage. An object whose text
    // stops before its "endobj" was cut short by a wrong offset of another.
    auto placed = [this](const TPDFObject* value, bool required) {
        auto* ref = As<TPDFIndRef>(value);
        if (ref == nullptr) return true;
        const TPDFIndObj* entry = FindObject(ref->ObjectNumber);
        if (entry == nullptr) return !required;
        if (Misplaced(*entry)) return false;
        return entry->Compressed || entry->CreatedInMemory ||
               entry->SourceView().rfind("endobj") != std::string_view::npos;
    };
    if (!placed(Trailer->GetValue("Root", false), true) ||
        !placed(CatalogDictionary()->GetValue("Pages", false), true) ||
        !placed(Trailer->GetValue("Info", false), false)) {
        return false;
    }
    TPDFDictionary* node = &pages;
    for (int depth = 0; depth < MaxFirstPageDepth && node != nullptr; ++depth) {
        auto* kids = As<TPDFArray>(node->GetValue("Kids", true));
        if (kids == nullptr || kids->Count() == 0) break;
        TPDFObject* first = kids->ItemAt(0);
        if (!placed(first, true)) return false;
        if (auto* ref = As<TPDFIndRef>(first)) first = ResolveReference(ref->ObjectNumber);
        node = As<TPDFDictionary>(first);
    }
    if (node == nullptr) return true;
    TPDFObject* contents = node->GetValue("Contents", false);
    if (!placed(contents, false)) return false;
    if (auto* array = As<TPDFArray>(node->GetValue("Contents", true))) {
        for (TPDFObject* item : array->Items) {
            if (!placed(item, false)) return false;
        }
    }
    return true;
}

bool TPDFDocument::Misplaced(const TPDFIndObj& entry) const {
    if (entry.Compressed || entry.CreatedInMemory || entry.SourceLength <= 0) return false;
    // A value read from text that was not the object is a null placeholder; any other value
    // was set since and stays.
    if (entry.Parsed && As<TPDFNull>(entry.Value) == nullptr) return false;
    return !entry.HasObjectHeader();
}

bool TPDFDocument::LoadThroughScan() {
    NoPageTree = false;
    if (!ReadHeader()) return false;
    auto scan = std::make_unique<TRepairScan>(ScanForObjects(SourceText));
    if (scan->Entries.empty()) return false;
    Trailer = As<TPDFDictionary>(Structure.ParseObject(RepairTrailerText(*scan)));
    if (Trailer == nullptr) Trailer = Structure.NewDictionary();
    InstallScannedObjects(*scan, {});
    Repaired = true;
    // Object streams are decoded with the key a password gives, when one does.
    VerifyOpenPassword();
    IndexScannedStreams(std::move(scan));
    // Without a catalog the scan found nothing to load.
    if (As<TPDFDictionary>(Trailer->GetValue("Root", true)) == nullptr) return false;
    return OpenPageTree(false);
}

void TPDFDocument::InstallScannedObjects(const TRepairScan& scan, std::vector<TEntryPtr> kept) {
    std::unordered_set<int32_t> keptNumbers;
    for (const auto& entry : kept)
        keptNumbers.insert(entry->ObjectNumber);
    ObjectList.clear();
    ObjectList.reserve(scan.Entries.size() + kept.size());
    EntryTable.clear();
    for (const TRepairEntry& found : scan.Entries) {
        // The header of an object never starts the file, which starts with the file's own.
        if (found.Compressed || found.Offset <= 0 || keptNumbers.count(found.ObjectNumber) != 0)
            continue;
        auto entry = NewEntry();
        entry->ObjectNumber = found.ObjectNumber;
        entry->Generation = found.Generation;
        entry->SourceOffset = found.Offset;
        entry->SourceLength = std::max<int64_t>(found.End - found.Offset, 0);
        EntryTable.push_back(
            {found.ObjectNumber, found.Generation, found.Offset, true, 0, 0, false});
        ObjectList.push_back(std::move(entry));
    }
    for (auto& entry : kept)
        ObjectList.push_back(std::move(entry));
    RebuildObjectIndex();
}

void TPDFDocument::IndexScannedStreams(std::unique_ptr<TRepairScan> scan) {
    IndexObjectStreams(
        *scan, [this](const TRepairEntry& container) { return ScannedStreamMembers(container); });
    bool added = false;
    for (const TRepairEntry& found : scan->Entries) {
        if (!found.Compressed) continue;
        if (TPDFIndObj* existing = FindObject(found.ObjectNumber)) {
            // A member placed by an earlier pass moves to a later object stream that holds it.
            if (existing->Compressed && !existing->Parsed) {
                existing->ContainerNumber = found.ContainerNumber;
                existing->IndexInContainer = found.IndexInContainer;
            }
            continue;
        }
        auto entry = NewEntry();
        entry->ObjectNumber = found.ObjectNumber;
        entry->Compressed = true;
        entry->ContainerNumber = found.ContainerNumber;
        entry->IndexInContainer = found.IndexInContainer;
        EntryTable.push_back(
            {found.ObjectNumber, 0, 0, true, found.ContainerNumber, found.IndexInContainer, true});
        ObjectList.push_back(std::move(entry));
        added = true;
    }
    if (added) RebuildObjectIndex();
    int32_t number = 0;
    int32_t generation = 0;
    if (Trailer->IndexOfKey("Root") < 0 && RepairCatalog(*scan, number, generation)) {
        Trailer->SetValue("Root", Structure.NewIndRef(number, generation));
    }
    if (HasDeferredStreams(*scan)) {
        repairScan_ = std::move(scan);
    } else {
        repairScan_.reset();
    }
}

TRepairMembers TPDFDocument::ScannedStreamMembers(const TRepairEntry& container) {
    TRepairMembers members;
    std::shared_ptr<const TPDFObjectStream> holder;
    switch (OpenObjectStream(container.ObjectNumber, nullptr, holder)) {
        case MemberRead::Found:
            break;
        case MemberRead::NotYet:
            members.Deferred = true;
            return members;
        default:
            return members;
    }
    members.DecodedBytes = static_cast<int64_t>(holder->ContainerData.size());
    int64_t number = 0;
    std::string_view body;
    for (int64_t k = 0; holder->Member(k, number, body); ++k)
        members.Members.emplace_back(number, body);
    members.Keep = holder;
    return members;
}

void TPDFDocument::RepairBeforeSave() {
    auto scan = std::make_unique<TRepairScan>(ScanForObjects(SourceText));
    // What was read (and may have been changed since) or made in memory stays; so does an
    // entry the scan has nothing for. The rest take the places the scan found.
    std::vector<TEntryPtr> kept;
    for (auto& entry : ObjectList) {
        const bool read = entry->CreatedInMemory || (entry->Parsed && !Misplaced(*entry));
        if (read || scan->EntryIndex.count(entry->ObjectNumber) == 0) {
            kept.push_back(std::move(entry));
        }
    }
    InstallScannedObjects(*scan, std::move(kept));
    Repaired = true;
    IndexScannedStreams(std::move(scan));
}

bool TPDFDocument::ReadHeader() {
    std::string_view text = SourceText;
    std::string_view head = text.substr(0, HeaderSearchWindow);
    bool read = false;
    auto readVersion = [&](size_t from) {
        std::string_view window = text.substr(std::min(from, text.size()), 10);
        size_t run = 0;
        while (run < window.size() && IsNumberChar(window[run]))
            ++run;
        std::string_view version = window.substr(0, run);
        if (IsDecimalText(version)) {
            HeaderVersion.assign(version);
            read = true;
        }
    };
    size_t pdf = head.find("%PDF-");
    if (pdf != std::string_view::npos) readVersion(pdf + 5);
    constexpr std::string_view PostScript = "%!PS-Adobe-";
    size_t ps = head.find(PostScript);
    if (ps != std::string_view::npos) {
        size_t after = ps + PostScript.size();
        std::string_view window = text.substr(after, 20);
        size_t mark = window.find("PDF-");
        if (mark != std::string_view::npos) readVersion(after + mark + 4);
    }
    return read;
}

void TPDFDocument::RecordEntry(const TEntryRecord& record) {
    if (!SeenNumbers.Include(static_cast<uint32_t>(record.ObjectNumber))) return;
    EntryTable.push_back(record);
    int64_t limit = std::max<int64_t>(
        MinRecordedEntries, static_cast<int64_t>(SourceText.size()) / BytesPerRecordedEntry);
    if (static_cast<int64_t>(EntryTable.size()) > limit) throw TLoadLimitError();
}

bool TPDFDocument::ReadCrossReference() {
    Trailer = nullptr;
    EntryTable.clear();
    // Room for a table as large as files of this size have, reserved but not touched: a
    // table that grows by copying touches twice the memory it ends with.
    EntryTable.reserve(static_cast<size_t>(std::min<int64_t>(
        static_cast<int64_t>(SourceText.size()) / BytesPerTableGuess + 1024, MinRecordedEntries)));
    const auto size = static_cast<int64_t>(SourceText.size());
    const int64_t eventLimit = std::max(MinEntryEvents, EntryEventsPerByte * size);

    TPDFXRefReader reader(SourceText);
    // Older definitions of numbers a newer section defined, as long as there are few: the
    // catalog's are kept once the newest trailer names it.
    constexpr size_t MostOlderDefinitions = 4096;
    std::vector<std::pair<int32_t, int64_t>> olderDefinitions;
    reader.OnEntry = [this, size, eventLimit, &olderDefinitions](int32_t number, int64_t a,
                                                                 char type, int64_t b) {
        if (++entryEvents_ > eventLimit) throw TLoadLimitError();
        // Object 0 heads the free list. An entry that cannot locate an object defines
        // nothing, so an older definition of the number still counts.
        if (number < 1) return;
        if (type == 'n') {
            if (a <= 0 || a >= size || b < 0 || b > std::numeric_limits<int32_t>::max()) return;
            if (olderDefinitions.size() < MostOlderDefinitions &&
                SeenNumbers.Contains(static_cast<uint32_t>(number)))
                olderDefinitions.emplace_back(number, a);
            RecordEntry({number, static_cast<int32_t>(b), a, true, 0, 0, false});
        } else if (type == 'c') {
            if (a <= 0 || a > std::numeric_limits<int32_t>::max() || b < 0) return;
            RecordEntry({number, 0, 0, true, static_cast<int32_t>(a), b, true});
        }
    };
    int olderTrailers = 0;
    reader.OnTrailer = [this, &olderTrailers](const std::string& text) {
        if (Trailer != nullptr) {
            // Only the Info reference of an older trailer is wanted, and only by number; a
            // file of many sections has them parsed no more than so often.
            constexpr int MostOlderTrailers = 64;
            if (text.find("/Info") == std::string::npos || ++olderTrailers > MostOlderTrailers)
                return;
            auto* older = As<TPDFDictionary>(Structure.ParseObject(text));
            auto* info =
                older != nullptr ? As<TPDFIndRef>(older->GetValue("Info", false)) : nullptr;
            auto* newest = As<TPDFIndRef>(Trailer->GetValue("Info", false));
            if (info != nullptr &&
                (newest == nullptr || newest->ObjectNumber != info->ObjectNumber))
                OlderInfoNumbers.push_back(info->ObjectNumber);
            return;
        }
        auto* dictionary = As<TPDFDictionary>(Structure.ParseObject(text));
        if (dictionary == nullptr) return;
        Trailer = dictionary;
        for (std::string_view key : {"Prev", "Type", "W", "Index", "Length", "Filter"}) {
            Trailer->DeleteKey(key);
        }
    };
    reader.OnSection = [this](int64_t offset) {
        if (offset >= 0) {
            SectionOffsets.push_back(offset);
        } else {
            failedSections_.insert(-offset);
        }
    };
    bool result = reader.ReadSection(reader.FindStartXref());
    if (Trailer == nullptr) Trailer = Structure.NewDictionary();
    if (const auto* root = As<TPDFIndRef>(Trailer->GetValue("Root", false))) {
        for (const auto& [number, offset] : olderDefinitions)
            if (number == root->ObjectNumber) OlderCatalogOffsets.push_back(offset);
    }

    // A table that numbers its objects from 1 while still listing the free entry 0 first.
    if (!EntryTable.empty() && EntryTable.front().ObjectNumber == 2) {
        const TEntryRecord& first = EntryTable.front();
        auto* sizeValue = As<TPDFNumeric>(Trailer->GetValue("Size", false));
        if (sizeValue != nullptr &&
            sizeValue->AsInteger() == static_cast<int64_t>(EntryTable.size()) + 1 &&
            !first.Compressed && first.Offset + 7 <= size &&
            std::string_view(SourceText).substr(static_cast<size_t>(first.Offset), 7) ==
                "1 0 obj") {
            for (TEntryRecord& record : EntryTable)
                --record.ObjectNumber;
        }
    }
    BuildObjectTable();
    return result;
}

void TPDFDocument::BuildObjectTable() {
    ObjectList.clear();
    // A few more for the objects a change adds, so adding them does not copy the list.
    ObjectList.reserve(EntryTable.size() + AddedObjectsRoom);
    entrySlots_.Reserve(EntryTable.size());
    const auto add = [this](const TEntryRecord& record, int64_t next) {
        if (record.ObjectNumber < 1 || record.Generation < 0) return;
        auto entry = NewEntry();
        entry->ObjectNumber = record.ObjectNumber;
        entry->Generation = record.Generation;
        entry->Compressed = record.Compressed;
        entry->ContainerNumber = record.ContainerNumber;
        entry->IndexInContainer = record.IndexInContainer;
        if (!record.Compressed) {
            entry->SourceOffset = record.Offset;
            entry->SourceLength = std::max<int64_t>(next - record.Offset, 0);
        }
        ObjectList.push_back(std::move(entry));
    };
    // Members of object streams first, in table order; they have no text of their own.
    for (const TEntryRecord& record : EntryTable)
        if (record.Compressed) add(record, 0);

    struct Key {
        int64_t Offset;
        int64_t Tag;  // -1 for a section, else the entry's index
    };
    const auto byOffset = [](const Key& a, const Key& b) {
        return a.Offset != b.Offset ? a.Offset < b.Offset : a.Tag < b.Tag;
    };
    // Most tables list their objects in file order, but for the few an update moved and the
    // sections themselves: those are sorted on their own and merged in, instead of sorting
    // every key of a large file again.
    TLargeVector<Key> keys;
    TLargeVector<Key> moved;
    keys.reserve(EntryTable.size() + SectionOffsets.size());
    for (int64_t offset : SectionOffsets) {
        if (failedSections_.count(offset) == 0) moved.push_back({offset, -1});
    }
    for (size_t i = 0; i < EntryTable.size(); ++i) {
        if (EntryTable[i].Compressed) continue;
        const Key key{EntryTable[i].Offset, static_cast<int64_t>(i)};
        // Kept in order when it follows the last kept key and does not stand above its
        // successor (an object moved to the end of the file).
        size_t next = i + 1;
        while (next < EntryTable.size() && EntryTable[next].Compressed)
            ++next;
        const bool aboveNext = next < EntryTable.size() && EntryTable[next].Offset < key.Offset;
        if ((keys.empty() || !byOffset(key, keys.back())) && !aboveNext)
            keys.push_back(key);
        else
            moved.push_back(key);
    }
    if (!moved.empty()) {
        std::sort(moved.begin(), moved.end(), byOffset);
        const auto middle = static_cast<std::ptrdiff_t>(keys.size());
        keys.insert(keys.end(), moved.begin(), moved.end());
        TLargeVector<Key>().swap(moved);
        std::inplace_merge(keys.begin(), keys.begin() + middle, keys.end(), byOffset);
    }

    const auto size = static_cast<int64_t>(SourceText.size());
    // An object's text runs up to the next larger known offset. Entries that share an offset
    // share the text, so the one whose header matches still reads.
    size_t i = 0;
    while (i < keys.size()) {
        size_t groupEnd = i;
        while (groupEnd < keys.size() && keys[groupEnd].Offset == keys[i].Offset)
            ++groupEnd;
        int64_t next = groupEnd < keys.size() ? std::min(keys[groupEnd].Offset, size) : size;
        for (; i < groupEnd; ++i) {
            if (keys[i].Tag >= 0) add(EntryTable[static_cast<size_t>(keys[i].Tag)], next);
        }
    }
    RebuildObjectIndex();
}

void TPDFDocument::CheckLinearization() {
    std::string_view head = std::string_view(SourceText).substr(0, HeaderSearchWindow);
    if (head.find("/Linearized") == std::string_view::npos) return;
    size_t keyword = head.find(" obj");
    if (keyword == std::string_view::npos) return;
    // Back from " obj": the generation's digits, the separator, the object number's digits.
    size_t p = keyword;
    while (p > 0 && !IsPdfDigit(head[p - 1]))
        --p;
    while (p > 0 && IsPdfDigit(head[p - 1]))
        --p;
    while (p > 0 && !IsPdfDigit(head[p - 1]))
        --p;
    size_t end = p;
    while (p > 0 && IsPdfDigit(head[p - 1]))
        --p;
    int64_t number = WholeNumber(head.substr(p, end - p));
    if (number < 1 || number > std::numeric_limits<int32_t>::max()) return;
    // A dictionary the trailer also names as its catalog or Info is that, whatever else it
    // says: its entries are the document's.
    for (std::string_view key : {"Root", "Info"}) {
        const auto* named = As<TPDFIndRef>(Trailer->GetValue(key, false));
        if (named != nullptr && named->ObjectNumber == number) return;
    }
    TPDFIndObj* entry = FindObject(static_cast<int32_t>(number));
    if (entry == nullptr) return;
    auto* dictionary = As<TPDFDictionary>(entry->ObjectValue());
    if (dictionary == nullptr || dictionary->IndexOfKey("Linearized") < 0) return;
    Linearized = true;
    // The entries' values stay in the pool until the document is reset: freeing them one by
    // one would scan the pool for each.
    dictionary->Entries.clear();
}

}  // namespace pdf
