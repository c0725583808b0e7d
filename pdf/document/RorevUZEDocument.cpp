// A document's objects: each entry parsed from its text on first use, the index that finds
// them by number, objects added and deleted, the security seam and the blank document. The
// load is in RorevUZEDocumentLoad.cpp, the object-stream cache in RorevUZEObjectStreams.cpp,
// the save in RorevUZEDocumentWriter.cpp.

#include "RorevUZEDocument.h"
#include "RorevUZEEncrypt.h"
#include "RorevUZEPageTree.h"

#include <algorithm>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <unordered_set>

#include "RorevUZEDigest.h"
#include "RorevUZEDocumentParts.h"
#include "RorevUZEExtra.h"
#include "RorevUZELimits.h"
#include "RorevUZERepair.h"
#include "RorevUZESyntax.h"

namespace pdf {

namespace {

// Runs in number order the index merges; more, and it is sorted.
constexpr size_t MostMergedRuns = 16;

// Drops bytes up to the first digit or point (keeping at least one byte), then takes the run
// of digits and points as a number.
int64_t TakeHeaderNumber(std::string_view& text) {
    while (text.size() > 1 && !IsNumberChar(text.front()))
        text.remove_prefix(1);
    size_t run = 0;
    while (run < text.size() && IsNumberChar(text[run]))
        ++run;
    int64_t value = WholeNumber(text.substr(0, run));
    text.remove_prefix(run);
    return value;
}

// A value's text as a number: the same number later means the value was not changed. A
// stream's data is taken apart from its dictionary, so it is not copied to be measured.
uint64_t Fingerprint(const TPDFObject* value) {
    if (value == nullptr) return 0;
    const std::hash<std::string_view> hash;
    if (auto* stream = As<TPDFStream>(value)) {
        const std::string dictionary =
            stream->Dictionary != nullptr ? stream->Dictionary->WriteText() : std::string();
        return (hash(dictionary) * 0x9E3779B97F4A7C15u) ^ hash(stream->RawData) ^ 1u;
    }
    return hash(value->WriteText());
}

// Length of the data that runs from `start` up to the "endstream" at `stop`, without the
// line end written before the keyword.
size_t DataUpTo(std::string_view text, size_t start, size_t stop) {
    size_t end = stop;
    if (end > start && text[end - 1] == '\n') --end;
    if (end > start && text[end - 1] == '\r') --end;
    return end - start;
}

// Where the stream data of an object body lies: `valueEnd` is the index right after the
// body's dictionary. The data are delimited as readers do: by Length where "endstream"
// follows it; a Length that is too small or too large gives way to the "endstream" that is
// there; where no "endstream" is found at all (misspelt, cut, missing) a Length that fits
// and ends where the object does still gives the data. False when the body holds no stream or its
// data cannot be delimited; the writer then refuses to write the object rather than lose its data.
bool FindStreamData(std::string_view text, size_t valueEnd, TPDFDictionary& dictionary,
                    TPDFDocument& document, size_t& start, size_t& length) {
    constexpr std::string_view StreamKeyword = "stream";
    constexpr std::string_view EndKeyword = "endstream";
    const size_t n = text.size();
    if (valueEnd > n) return false;
    const size_t keyword = text.find(StreamKeyword, valueEnd);
    if (keyword == std::string_view::npos) return false;
    // The object ended before any "stream": what follows belongs to something else.
    const size_t objectEnd = text.find("endobj", valueEnd);
    if (objectEnd != std::string_view::npos && objectEnd < keyword) return false;
    size_t p = keyword + StreamKeyword.size();
    while (p < n && (text[p] == '\0' || text[p] == '\t' || text[p] == '\f' || text[p] == ' '))
        ++p;
    // The line end is the rule; a file without one still has its data right after the
    // keyword, as readers take it.
    if (p < n && text[p] == '\r') {
        ++p;
        if (p < n && text[p] == '\n') ++p;
    } else if (p < n && text[p] == '\n') {
        ++p;
    }
    start = p;

    std::optional<size_t> declared;
    TPDFObject* lengthValue = dictionary.GetValue("Length", false);
    if (auto* ref = As<TPDFIndRef>(lengthValue)) {
        TPDFIndObj* entry = document.FindObject(ref->ObjectNumber);
        lengthValue = entry != nullptr ? entry->ObjectValue() : nullptr;
    }
    if (auto* number = As<TPDFNumeric>(lengthValue)) {
        const int64_t value = number->AsInteger();
        if (value >= 0 && static_cast<uint64_t>(value) <= n - start)
            declared = static_cast<size_t>(value);
    }
    if (declared) {
        size_t q = start + *declared;
        if (q < n && (text[q] == '\0' || text[q] == '\t' || text[q] == '\f' || text[q] == ' ')) ++q;
        if (q < n && text[q] == '\r') ++q;
        if (q < n && text[q] == '\n') ++q;
        const size_t end = text.find(EndKeyword, q);
        if (end == q) {
            length = *declared;
            return true;
        }
        // Too small: the data run on up to the keyword.
        if (end != std::string_view::npos) {
            length = DataUpTo(text, start, end);
            return true;
        }
    }
    // Too large, or no Length: up to the keyword.
    const size_t end = text.find(EndKeyword, start);
    if (end != std::string_view::npos) {
        length = DataUpTo(text, start, end);
        return true;
    }
    // No "endstream" at all: the declared data count only where the object ends right after
    // them (a misspelt or cut keyword, or "endobj"); else the Length cannot be trusted either.
    if (!declared) return false;
    size_t q = start + *declared;
    while (q < n && IsPdfWhite(text[q]))
        ++q;
    if (q < n) {
        const std::string_view next = text.substr(q, 3);
        if (next.size() < 3 || (next[0] | 0x20) != 'e' || (next[1] | 0x20) != 'n' ||
            (next[2] | 0x20) != 'd')
            return false;
    }
    length = *declared;
    return true;
}

// The value of an object body; a dictionary followed by stream data becomes a stream.
TPDFObject* ParseBody(std::string_view body, TPDFDocument& document, TParseRefusal& refusal) {
    TPDFStructure& pool = document.Structure;
    size_t consumed = 0;
    TPDFObject* value = pool.ParseObject(body, consumed);
    refusal = pool.LastRefusal();
    auto* dictionary = As<TPDFDictionary>(value);
    if (dictionary == nullptr) return value;
    size_t start = 0;
    size_t length = 0;
    if (!FindStreamData(body, consumed, *dictionary, document, start, length)) return value;
    TPDFStream* stream = pool.NewStreamWith(dictionary, {});
    stream->SetRawData(std::string(body.substr(start, length)));
    return stream;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TPDFIndObj

TPDFObject* TPDFIndObj::ObjectValue() {
    if (!Parsed) ParseIndirectObject();
    return Value;
}

std::string_view TPDFIndObj::SourceView() const {
    if (Compressed || SourceOffset <= 0 || SourceLength <= 0) return {};
    std::string_view source = Document.SourceText;
    if (static_cast<uint64_t>(SourceOffset) >= source.size()) return {};
    return source.substr(static_cast<size_t>(SourceOffset), static_cast<size_t>(SourceLength));
}

std::string TPDFIndObj::ObjectSourceText() {
    if (!Compressed) return std::string(SourceView());
    std::string text = std::to_string(ObjectNumber) + " " + std::to_string(Generation) + " obj\r";
    std::shared_ptr<const TPDFObjectStream> holder;
    std::string_view body;
    if (Document.ReadMember(*this, holder, body) == TPDFDocument::MemberRead::Found) {
        text += body;
    } else {
        text += "null\rendobj";
    }
    return text;
}

void TPDFIndObj::DecryptIndirectObject() {
    if (!Document.Security) return;
    if (Decrypted || fingerprintFinal_ || CreatedInMemory) {
        Document.Security->DecryptIndirectObject(*this);
        return;
    }
    ObjectValue();
    const bool unchanged = Parsed && !Changed();
    Document.Security->DecryptIndirectObject(*this);
    if (!Decrypted || !Parsed) return;
    if (unchanged) {
        TakeFingerprint();
    } else {
        changedEncrypted_ = true;
    }
    fingerprintFinal_ = true;
}

void TPDFIndObj::TakeFingerprint() {
    sourceFingerprint_ = Fingerprint(Value);
}

bool TPDFIndObj::Changed() const {
    if (CreatedInMemory || changedEncrypted_) return true;
    return Parsed && Fingerprint(Value) != sourceFingerprint_;
}

bool TPDFIndObj::TakeObjectHeader(std::string_view& text) const {
    const int64_t number = TakeHeaderNumber(text);
    const int64_t generation = TakeHeaderNumber(text);
    if (number != ObjectNumber || generation != Generation) return false;
    while (text.size() > 1 && IsPdfWhite(text.front()))
        text.remove_prefix(1);
    std::string_view keyword;
    if (text.starts_with("obj<<") || text.starts_with("obj[") || text.starts_with("obj/")) {
        keyword = text.substr(0, 3);
    } else {
        size_t white = 0;
        while (white < text.size() && !IsPdfWhite(text[white]))
            ++white;
        if (white < text.size()) keyword = text.substr(0, white);
    }
    if (keyword != "obj") return false;
    text.remove_prefix(keyword.size());
    while (!text.empty() && IsPdfWhite(text.front()))
        text.remove_prefix(1);
    return true;
}

bool TPDFIndObj::HasObjectHeader() const {
    std::string_view text = SourceView();
    return TakeObjectHeader(text);
}

void TPDFIndObj::ParseIndirectObject() {
    TPDFDocument& document = Document;
    // A reference back into an object that is being parsed reads as unresolved, and so does
    // one reached through too many nested parses.
    if (parsing_ || document.parseDepth_ >= MaxParseDepth) return;
    struct Guard {
        TPDFIndObj& entry;
        explicit Guard(TPDFIndObj& e) : entry(e) {
            entry.parsing_ = true;
            ++entry.Document.parseDepth_;
        }
        ~Guard() {
            entry.parsing_ = false;
            --entry.Document.parseDepth_;
        }
    } guard(*this);

    TPDFStructure& pool = document.Structure;
    TPDFObject* previous = Value;
    // A placeholder left while the container could not be decrypted yet stays in the pool:
    // something may still point at it.
    const bool previousIsPlaceholder = !Parsed && previous != nullptr;
    if (previous != nullptr && !previousIsPlaceholder) document.DropObjectStream(ObjectNumber);
    Parsed = true;
    Value = nullptr;
    ContainerUnreadable = false;
    Refusal = TParseRefusal::None;

    TPDFObject* result = nullptr;
    if (Compressed) {
        Decrypted = true;
        std::shared_ptr<const TPDFObjectStream> holder;
        std::string_view body;
        switch (document.ReadMember(*this, holder, body)) {
            case TPDFDocument::MemberRead::Found:
                result = ParseBody(body, document, Refusal);
                break;
            case TPDFDocument::MemberRead::ContainerMissing:
                break;
            case TPDFDocument::MemberRead::Unreadable:
                ContainerUnreadable = true;
                break;
            case TPDFDocument::MemberRead::NotYet:
                // Tried again once the container can be decrypted.
                ContainerUnreadable = true;
                Parsed = false;
                if (previousIsPlaceholder) result = previous;
                break;
        }
    } else {
        std::string_view text = SourceView();
        const char* start = text.data();
        if (auto known = document.refusedTexts_.find(start);
            start != nullptr && known != document.refusedTexts_.end()) {
            Refusal = known->second;
        } else if (TakeObjectHeader(text)) {
            result = ParseBody(text, document, Refusal);
            if (Refusal != TParseRefusal::None) document.refusedTexts_.emplace(start, Refusal);
        }
    }
    if (result == nullptr) result = pool.NewNull();
    result->MarkIndirect(ObjectNumber, Generation);
    Value = result;
    if (Parsed) {
        TakeFingerprint();
        changedEncrypted_ = false;
        // A plain object of an encrypted file is read encrypted; its fingerprint is taken
        // again once it is decrypted. Members come out of a decrypted container.
        fingerprintFinal_ = Compressed || Decrypted || document.Trailer == nullptr ||
                            document.Trailer->IndexOfKey("Encrypt") < 0;
    }
    if (previous != nullptr && previous != result && !previousIsPlaceholder) previous->Release();
}

// ---------------------------------------------------------------------------------------
// TPDFDocument: life cycle

TPDFDocument::TPDFDocument() {
    Structure.OnResolveReference = [this](TPDFIndRef*, int32_t number, int32_t) {
        return ResolveReference(number);
    };
    Structure.OnRegisterObject = [this](TPDFStructure*, TPDFObject* value) {
        TPDFIndObj* entry = AddObject(value);
        return std::make_pair(entry->ObjectNumber, entry->Generation);
    };
    LoadPassword.assign(NoPasswordMarker);
    AttachStandardSecurity(*this);
    AttachPageTree(*this);
    ResetDocument();
}

TPDFDocument::~TPDFDocument() {
    // The page tree and the handler may point into the pool; they go first.
    PageTree.reset();
    Security.reset();
    streamCaches_.clear();
    ObjectList.clear();
}

void TPDFDocument::ClearLoadState() {
    if (PageTree) PageTree->Rebuild(nullptr);
    if (Security) Security->Reset();
    streamCaches_.clear();
    cacheOrder_.clear();
    cachedBytes_ = 0;
    ObjectList.clear();
    index_.clear();
    EntryTable.clear();
    SeenNumbers.Clear();
    SectionOffsets.clear();
    OlderInfoNumbers.clear();
    OlderCatalogOffsets.clear();
    failedSections_.clear();
    entryEvents_ = 0;
    Linearized = false;
    Repaired = false;
    repairScan_.reset();
    savePlacesChecked_ = false;
    pagesLocked_ = false;
    Structure.Clear();
    Structure.SetParseAllowance(DocumentParseFloor +
                                DocumentParsePerByte * static_cast<int64_t>(SourceText.size()));
    Trailer = Structure.NewDictionary();
}

void TPDFDocument::ResetDocument() {
    ClearLoadState();
    refusedTexts_.clear();
    SourceText.Clear();
}

// ---------------------------------------------------------------------------------------
// The object index

void TPDFDocument::RebuildObjectIndex() {
    index_.clear();
    index_.reserve(ObjectList.size() + AddedObjectsRoom);
    for (size_t i = 0; i < ObjectList.size(); ++i) {
        index_.push_back({ObjectList[i]->ObjectNumber, i});
    }
    const auto byNumber = [](const IndexSlot& a, const IndexSlot& b) {
        return a.Number != b.Number ? a.Number < b.Number : a.Position < b.Position;
    };
    // The list holds a few runs already in number order (the object streams' members, then
    // the plain objects in file order): merging them costs one pass each.
    std::vector<size_t> runs{0};
    for (size_t i = 1; i < index_.size() && runs.size() <= MostMergedRuns; ++i)
        if (byNumber(index_[i], index_[i - 1])) runs.push_back(i);
    if (runs.size() > MostMergedRuns) {
        std::sort(index_.begin(), index_.end(), byNumber);
        return;
    }
    for (size_t k = 1; k < runs.size(); ++k) {
        const auto end = k + 1 < runs.size()
                             ? index_.begin() + static_cast<std::ptrdiff_t>(runs[k + 1])
                             : index_.end();
        std::inplace_merge(index_.begin(), index_.begin() + static_cast<std::ptrdiff_t>(runs[k]),
                           end, byNumber);
    }
}

TPDFIndObj* TPDFDocument::FindObject(int32_t number) const {
    auto it = std::lower_bound(index_.begin(), index_.end(), number,
                               [](const IndexSlot& slot, int32_t n) { return slot.Number < n; });
    if (it == index_.end() || it->Number != number) return nullptr;
    return ObjectList[it->Position].get();
}

TPDFObject* TPDFDocument::ResolveReference(int32_t number) {
    TPDFIndObj* entry = FindObject(number);
    return entry != nullptr ? entry->ObjectValue() : nullptr;
}

// ---------------------------------------------------------------------------------------
// Objects

void TEntryRelease::operator()(TPDFIndObj* entry) const noexcept {
    TPDFDocument& document = entry->Document;
    entry->~TPDFIndObj();
    document.entrySlots_.Give(entry);
}

TEntryPtr TPDFDocument::NewEntry() {
    return TEntryPtr(::new (entrySlots_.Take()) TPDFIndObj(*this));
}

TPDFIndObj* TPDFDocument::AddObject(TPDFObject* value) {
    if (value == nullptr) value = Structure.NewNull();
    auto* size = As<TPDFNumeric>(Trailer->GetValue("Size", false));
    if (size == nullptr) {
        size = Structure.NewNumber(1);
        Trailer->SetValue("Size", size);
    }
    const int32_t largest = index_.empty() ? 0 : index_.back().Number;
    if (largest == std::numeric_limits<int32_t>::max()) {
        throw std::overflow_error("no object number is left above the largest one");
    }
    auto entry = NewEntry();
    entry->ObjectNumber = largest + 1;
    entry->Generation = 0;
    entry->Value = value;
    entry->Parsed = true;
    entry->CreatedInMemory = true;
    value->MarkIndirect(entry->ObjectNumber, 0);
    TPDFIndObj* raw = entry.get();
    ObjectList.push_back(std::move(entry));
    // The new number is above every other one, so the index stays sorted.
    index_.push_back({raw->ObjectNumber, ObjectList.size() - 1});
    size->SetValue(static_cast<double>(largest) + 2);
    return raw;
}

void TPDFDocument::DeleteObject(int32_t number, int32_t generation) {
    for (auto it = ObjectList.begin(); it != ObjectList.end(); ++it) {
        if ((*it)->ObjectNumber == number && (*it)->Generation == generation) {
            // The value stays in the pool: something may still point at it.
            ObjectList.erase(it);
            DropObjectStream(number);
            RebuildObjectIndex();
            return;
        }
    }
}

TPDFDictionary* TPDFDocument::RefusedStandIn(std::string_view key) {
    auto* ref = As<TPDFIndRef>(Trailer->GetValue(key, false));
    TPDFIndObj* entry = ref != nullptr ? FindObject(ref->ObjectNumber) : nullptr;
    if (entry == nullptr || (entry->ObjectValue(), entry->Refusal == TParseRefusal::None))
        return nullptr;
    // What was read of it is kept for the save to refuse: a new object in its place would
    // drop everything the refused one holds.
    if (auto* standIn = As<TPDFDictionary>(entry->Value)) return standIn;
    TPDFDictionary* standIn = Structure.NewDictionary();
    standIn->MarkIndirect(entry->ObjectNumber, entry->Generation);
    entry->Value = standIn;
    return standIn;
}

std::string TPDFDocument::RefusedObjectText(const TPDFIndObj& entry) {
    if (entry.Refusal == TParseRefusal::None) return {};
    std::string what = "object " + std::to_string(entry.ObjectNumber);
    for (const auto& [key, name] :
         {std::pair{"Info", "the Info dictionary"}, std::pair{"Root", "the catalog"}}) {
        auto* ref = As<TPDFIndRef>(Trailer->GetValue(key, false));
        if (ref != nullptr && ref->ObjectNumber == entry.ObjectNumber) {
            what = std::string(name) + " (" + what + ")";
            break;
        }
    }
    return what + " cannot be read: " + ParseRefusalText(entry.Refusal);
}

TPDFDictionary* TPDFDocument::CatalogDictionary() {
    if (auto* catalog = As<TPDFDictionary>(Trailer->GetValue("Root", true))) return catalog;
    if (TPDFDictionary* standIn = RefusedStandIn("Root")) return standIn;
    TPDFDictionary* catalog = Structure.NewDictionary();
    TPDFIndObj* entry = AddObject(catalog);
    Trailer->SetValue("Root", Structure.NewIndRef(entry->ObjectNumber, entry->Generation));
    return catalog;
}

TPDFDictionary* TPDFDocument::PagesDictionary() {
    return As<TPDFDictionary>(CatalogDictionary()->GetValue("Pages", true));
}

void TPDFDocument::DecryptObjectGraph(int32_t number) {
    // Iterative, with every object and direct value visited once: the graph of a hostile
    // file may be deep or circular.
    std::vector<int32_t> pending{number};
    std::unordered_set<int32_t> seenObjects;
    std::unordered_set<const TPDFObject*> seenValues;
    std::vector<TPDFObject*> values;
    while (!pending.empty()) {
        int32_t current = pending.back();
        pending.pop_back();
        if (!seenObjects.insert(current).second) continue;
        TPDFIndObj* entry = FindObject(current);
        if (entry == nullptr || entry->Decrypted) continue;
        entry->DecryptIndirectObject();
        TPDFObject* root = entry->ObjectValue();
        if (As<TPDFStream>(root) != nullptr) continue;
        values.assign(1, root);
        while (!values.empty()) {
            TPDFObject* value = values.back();
            values.pop_back();
            if (value == nullptr || !seenValues.insert(value).second) continue;
            if (auto* dictionary = As<TPDFDictionary>(value)) {
                for (const auto& pair : dictionary->Entries)
                    values.push_back(pair.Value);
            } else if (auto* array = As<TPDFArray>(value)) {
                values.insert(values.end(), array->Items.begin(), array->Items.end());
            } else if (auto* ref = As<TPDFIndRef>(value)) {
                pending.push_back(ref->ObjectNumber);
            }
        }
    }
}

int32_t TPDFDocument::PageIndexOf(int32_t number, int32_t generation) {
    if (!PageTree) return 0;
    for (int32_t i = 1; i < std::numeric_limits<int32_t>::max(); ++i) {
        int32_t pageNumber = 0;
        int32_t pageGeneration = 0;
        if (!PageTree->PageIdentity(i, pageNumber, pageGeneration)) return 0;
        if (pageNumber == number && pageGeneration == generation) return i;
    }
    return 0;
}

int32_t TPDFDocument::EncryptionState() {
    if (Security) return Security->EncryptionState();
    return Trailer != nullptr && Trailer->IndexOfKey("Encrypt") >= 0 ? 2 : 0;
}

bool TPDFDocument::VerifyPassword(std::string_view password) {
    const bool verified =
        Security ? Security->VerifyPassword(password) : EncryptionState() == 0 && password.empty();
    // Object streams a repair could not decrypt are indexed once the key is known.
    if (verified && repairScan_ && !VerifiedPassword().empty()) {
        IndexScannedStreams(std::move(repairScan_));
    }
    return verified;
}

std::string TPDFDocument::VerifiedPassword() const {
    return Security ? Security->VerifiedPassword() : std::string();
}

bool TPDFDocument::VerifyOpenPassword() {
    const bool empty = VerifyPassword("");
    const bool typed = !LoadPassword.empty() && LoadPassword != NoPasswordMarker;
    if (!typed || (empty && Security && Security->OwnerVerified())) return empty;
    if (VerifyPassword(LoadPassword)) return true;
    // A wrong password typed for a file that the empty one opens.
    return empty && VerifyPassword("");
}

bool TPDFDocument::ChangesPermitted() {
    if (Security) return Security->ChangesPermitted();
    return EncryptionState() == 0;
}

// ---------------------------------------------------------------------------------------
// The blank document

void TPDFDocument::NewBlankDocument() {
    ResetDocument();
    HeaderVersion = "1.4";
    TPDFStructure& s = Structure;

    TPDFDictionary* pages = s.NewDictionary();
    pages->SetValue("Type", s.NewName("Pages"));
    pages->SetValue("Count", s.NewNumber(1));
    pages->SetValue("Kids", s.NewArrayOf({s.NewIndRef(2, 0)}));
    AddObject(pages);

    TPDFDictionary* page = s.NewDictionary();
    page->SetValue("Type", s.NewName("Page"));
    page->SetValue("Parent", s.NewIndRef(1, 0));
    page->SetValue("MediaBox", s.NewNumberArray({0, 0, 612, 792}));
    page->SetValue("CropBox", s.NewNumberArray({0, 0, 612, 792}));
    TPDFDictionary* resources = s.NewDictionary();
    resources->SetValue("ProcSet",
                        s.NewArrayOf({s.NewName("PDF"), s.NewName("Text"), s.NewName("ImageB"),
                                      s.NewName("ImageC"), s.NewName("ImageI")}));
    page->SetValue("Resources", resources);
    AddObject(page);

    TPDFDictionary* catalog = s.NewDictionary();
    catalog->SetValue("Type", s.NewName("Catalog"));
    catalog->SetValue("Pages", s.NewIndRef(1, 0));
    AddObject(catalog);

    AddObject(s.NewDictionary());

    Trailer->SetValue("Root", s.NewIndRef(3, 0));
    Trailer->SetValue("Info", s.NewIndRef(4, 0));
    std::string digest = DigestOfString(LocalDayCountText());
    Trailer->SetValue("ID", s.NewArrayOf({s.NewString(digest, TPDFString::Hexadecimal),
                                          s.NewString(digest, TPDFString::Hexadecimal)}));

    if (PageTree) PageTree->Rebuild(pages);
}

}  // namespace pdf
