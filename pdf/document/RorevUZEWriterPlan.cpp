// Planning a save: what each object of the document becomes in the new file (copied as it
// stands, written from its value, kept in its object stream, or left behind), which object
// streams are copied, written again or dropped, and the refusals that come before anything is
// written.

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "RorevUZEWriterParts.h"

namespace pdf {

bool TDocumentWriter::Prepare() {
    document_.SaveRefusal.clear();
    document_.WrittenStreams.clear();
    if (document_.SourceText.Damaged()) return Refuse("the file changed while it was read");
    // A rebuilt table has no valid section to point back at.
    if (Incremental() && !document_.CanAppendUpdate()) options_.Form = TSaveForm::Rewrite;
    document_.SavedForm = options_.Form;
    if (Incremental()) return PlanUpdate() && WrittenObjectsReadWhole();
    // Every object is looked at now, so an offset of the table that does not hold its object
    // cannot go unseen: the table is rebuilt from the file once, and the save goes on.
    Plan();
    if (misplaced_ && !document_.savePlacesChecked_) {
        document_.savePlacesChecked_ = true;
        TPDFDictionary* trailer = document_.Trailer;
        const bool encrypted = trailer->IndexOfKey("Encrypt") >= 0;
        const TPDFObject* encryption = encrypted ? trailer->GetValue("Encrypt", true) : nullptr;
        document_.RepairBeforeSave();
        // The objects were read under the encryption the old table led to; the new one must
        // not lead elsewhere (a dictionary it could not find before reads as another file).
        if (encrypted && document_.Trailer->GetValue("Encrypt", true) != encryption)
            return Refuse("its encryption dictionary reads differently once its table is rebuilt");
        Plan();
    }
    document_.savePlacesChecked_ = true;
    // Members of object streams a repair could not decrypt yet would be lost.
    if (document_.repairScan_)
        return Refuse("objects in object streams that cannot be decrypted yet would be lost");
    const bool planned = PlanObjectStreams();
    if (planned && !WrittenObjectsReadWhole()) return false;
    // What planning read of a mapped source is read again only if needed.
    document_.SourceText.Release(0, static_cast<int64_t>(document_.SourceText.size()));
    return planned;
}

bool TDocumentWriter::WrittenObjectsReadWhole() {
    for (TItem& item : items_) {
        if (item.Action != TAction::Write) continue;
        TPDFIndObj& entry = *item.Entry;
        const TPDFObject* value = entry.ObjectValue();
        // Read as null: written from its value, its content would be lost. It may only be
        // copied as it is.
        if (entry.Refusal != TParseRefusal::None) return Refuse(document_.RefusedObjectText(entry));
        if (entry.Compressed || entry.CreatedInMemory || entry.SourceOffset <= 0 ||
            entry.SourceLength <= 0 || As<TPDFStream>(value) != nullptr)
            continue;
        if (SourceHoldsStream(entry))
            return Refuse("object " + std::to_string(entry.ObjectNumber) +
                          " is a stream whose end cannot be found (no \"endstream\", and its "
                          "Length does not end the object): writing it would lose its content");
    }
    return true;
}

bool TDocumentWriter::SourceHoldsStream(TPDFIndObj& entry) {
    TObjectScanner scanner(reader_.Bytes(entry.SourceOffset, entry.SourceLength));
    scanner.SkipWhite(MaxHeaderBlanks);
    bool isDictionary = false;
    TLengthEntry length;
    return scanner.Header(entry.ObjectNumber, entry.Generation) &&
           scanner.Value(isDictionary, length) && isDictionary && scanner.Keyword("stream");
}

bool TPDFDocument::CanAppendUpdate() const {
    return !Repaired && !repairScan_ && !SectionOffsets.empty() && !SourceText.empty() &&
           failedSections_.count(SectionOffsets.front()) == 0;
}

bool TDocumentWriter::Refuse(std::string reason) {
    document_.SaveRefusal = std::move(reason);
    return false;
}

bool TDocumentWriter::RefuseMember(const TPDFIndObj& entry) {
    return Refuse("object " + std::to_string(entry.ObjectNumber) +
                  " could not be read out of object stream " +
                  std::to_string(entry.ContainerNumber) +
                  ": the stream is damaged or decodes to more than " +
                  std::to_string(MaxDecodedSize >> 20) + " MiB");
}

void TDocumentWriter::Plan() {
    items_.clear();
    containers_.clear();
    members_.clear();
    misplaced_ = false;
    largest_ = 0;

    TPDFDocument& d = document_;
    FindObsolete();
    // Cross-reference streams the load read: the old table, which nothing refers to. A copy
    // would also be read as an ordinary object, whose strings a reader decrypts although the
    // stream's never were.
    const std::unordered_set<int64_t> sections(d.SectionOffsets.begin(), d.SectionOffsets.end());
    std::unordered_set<int32_t> containerNumbers;
    std::vector<TPDFIndObj*> plain;
    std::vector<TPDFIndObj*> later;
    for (const auto& pointer : d.ObjectList) {
        TPDFIndObj& entry = *pointer;
        largest_ = std::max(largest_, entry.ObjectNumber);
        if (entry.Compressed) containerNumbers.insert(entry.ContainerNumber);
        // An object without text in the source (made in memory, also one a save before
        // encrypted) follows the source's objects, whatever saves came before.
        if (entry.CreatedInMemory || entry.Compressed ||
            (entry.SourceOffset <= 0 && entry.SourceLength <= 0)) {
            later.push_back(&entry);
        } else {
            plain.push_back(&entry);
        }
    }
    std::stable_sort(plain.begin(), plain.end(), [](const TPDFIndObj* a, const TPDFIndObj* b) {
        return a->SourceOffset < b->SourceOffset;
    });

    // Planning reads the head and the end of every object; pages read behind go back.
    constexpr int64_t ReleaseStep = 16 * MiB;
    int64_t released = 0;
    for (TPDFIndObj* entry : plain) {
        if (entry->SourceOffset - released >= ReleaseStep) {
            d.SourceText.Release(released, entry->SourceOffset - released);
            released = entry->SourceOffset;
        }
        TItem item{entry};
        if (obsolete_.count(entry->ObjectNumber) != 0) {
            items_.push_back({entry, TAction::Leave});
            continue;
        }
        // An object stream that no member of the newest revision points into any more (an
        // update wrote them all anew) still holds their old values: it is planned like the
        // others, and goes for want of members.
        if (containerNumbers.count(entry->ObjectNumber) != 0 || IsObjectStream(*entry)) {
            item.Action = options_.ObjectStreams == TObjectStreams::Keep ? TAction::Container
                                                                         : TAction::Leave;
        } else if (entry->SourceLength > 0 && sections.count(entry->SourceOffset) != 0) {
            item.Action = TAction::Leave;
        } else if (!entry->Changed() && FindExtent(*entry, item.Start, item.End)) {
            item.Action = TAction::Copy;
        } else {
            // A damaged object is written as it was read, not copied with whatever
            // surrounds it in the source.
            misplaced_ = misplaced_ || d.Misplaced(*entry);
            item.Action = TAction::Write;
        }
        items_.push_back(item);
    }
    for (TPDFIndObj* entry : later) {
        const TAction action = obsolete_.count(entry->ObjectNumber) != 0      ? TAction::Leave
                               : entry->Compressed && !entry->CreatedInMemory ? TAction::Member
                                                                              : TAction::Write;
        items_.push_back({entry, action});
    }
}

void TDocumentWriter::FindObsolete() {
    obsolete_.clear();
    TPDFDocument& d = document_;
    std::unordered_set<int32_t> named;
    for (std::string_view key : {"Info", "Root", "Encrypt"})
        if (const auto* ref = As<TPDFIndRef>(d.Trailer->GetValue(key, false)))
            named.insert(ref->ObjectNumber);
    for (int32_t number : d.OlderInfoNumbers) {
        if (named.count(number) != 0) continue;
        TPDFIndObj* entry = d.FindObject(number);
        if (entry == nullptr || entry->CreatedInMemory) continue;
        // Only what cannot be anything else goes: a dictionary of plain values without a type.
        // An older trailer may name any object, and something else may still refer to it.
        const auto* dictionary = As<TPDFDictionary>(entry->ObjectValue());
        if (dictionary == nullptr || dictionary->IndexOfKey("Type") >= 0) continue;
        const bool plain =
            std::all_of(dictionary->Entries.begin(), dictionary->Entries.end(), [](const auto& e) {
                const auto* ref = As<TPDFIndRef>(e.Value);
                // A text kept in an object of its own stays; it is only no longer named here.
                const TPDFObject* value = ref != nullptr ? ref->Resolve() : e.Value;
                return As<TPDFString>(value) != nullptr ||
                       (ref == nullptr &&
                        (As<TPDFName>(value) != nullptr || As<TPDFNumeric>(value) != nullptr));
            });
        if (plain) obsolete_.insert(number);
    }
    FindObsoleteMetadata(named);
}

void TDocumentWriter::FindObsoleteMetadata(const std::unordered_set<int32_t>& named) {
    TPDFDocument& d = document_;
    if (d.OlderCatalogOffsets.empty()) return;
    const auto* rootRef = As<TPDFIndRef>(d.Trailer->GetValue("Root", false));
    TPDFIndObj* rootEntry = rootRef != nullptr ? d.FindObject(rootRef->ObjectNumber) : nullptr;
    if (rootEntry == nullptr) return;
    const auto* catalog = As<TPDFDictionary>(rootEntry->ObjectValue());
    const auto* current =
        catalog != nullptr ? As<TPDFIndRef>(catalog->GetValue("Metadata", false)) : nullptr;
    // An older catalog is read only as far as this; one larger is not looked into.
    constexpr int64_t CatalogBytes = 16 * KiB;
    constexpr size_t MostHeader = 48;
    for (int64_t offset : d.OlderCatalogOffsets) {
        if (offset == rootEntry->SourceOffset) continue;
        const std::string_view text = reader_.Bytes(offset, CatalogBytes);
        const size_t header = text.substr(0, MostHeader).find("obj");
        if (header == std::string_view::npos) continue;
        const auto* older = As<TPDFDictionary>(d.Structure.ParseObject(text.substr(header + 3)));
        const auto* ref =
            older != nullptr ? As<TPDFIndRef>(older->GetValue("Metadata", false)) : nullptr;
        if (ref == nullptr || named.count(ref->ObjectNumber) != 0 ||
            (current != nullptr && current->ObjectNumber == ref->ObjectNumber))
            continue;
        TPDFIndObj* entry = d.FindObject(ref->ObjectNumber);
        if (entry == nullptr || entry->CreatedInMemory) continue;
        // Only a stream that says it is metadata goes; an older catalog may name anything.
        const auto* stream = As<TPDFStream>(entry->ObjectValue());
        if (stream != nullptr && stream->Dictionary != nullptr &&
            stream->Dictionary->TypeName() == "Metadata")
            obsolete_.insert(ref->ObjectNumber);
    }
}

bool TDocumentWriter::PlanUpdate() {
    items_.clear();
    largest_ = 0;
    TPDFDocument& d = document_;
    for (const auto& pointer : d.ObjectList) {
        TPDFIndObj& entry = *pointer;
        largest_ = std::max(largest_, entry.ObjectNumber);
        if (!entry.Changed()) continue;
        if (entry.ContainerUnreadable) return RefuseMember(entry);
        items_.push_back({&entry, TAction::Write});
    }
    // Numbers the source's sections counted stay taken, free ones past the last object too.
    if (auto* size = As<TPDFNumeric>(d.Trailer->GetValue("Size", true)); size != nullptr) {
        const int64_t counted = size->AsInteger();
        if (counted > largest_ && counted <= std::numeric_limits<int32_t>::max())
            largest_ = static_cast<int32_t>(counted - 1);
    }
    previousSection_ = d.SectionOffsets.front();
    const std::string_view head = reader_.Bytes(previousSection_, 64);
    const size_t word = head.find_first_not_of("\t\n\f\r ");
    streamTable_ = word == std::string_view::npos || !head.substr(word).starts_with("xref");
    if (streamTable_ && largest_ == std::numeric_limits<int32_t>::max())
        return Refuse("no object number is left for the cross-reference stream");
    return true;
}

bool TDocumentWriter::IsObjectStream(TPDFIndObj& entry) {
    // Only a head that names the type is parsed: most objects are not looked at again. Object
    // stream dictionaries are short; a file that puts the type further back keeps its stream
    // as it was. The object is asked for whole, as FindExtent asks next: a large one is read
    // from the map, where only its head is touched, and a small one is read once.
    constexpr size_t HeadBytes = KiB;
    const std::string_view head =
        reader_.Bytes(entry.SourceOffset, entry.SourceLength).substr(0, HeadBytes);
    // memmem skips ahead where a search for the first byte stops at every name.
    constexpr std::string_view Type = "/ObjStm";
    if (::memmem(head.data(), head.size(), Type.data(), Type.size()) == nullptr) return false;
    auto* stream = As<TPDFStream>(entry.ObjectValue());
    return stream != nullptr && stream->Dictionary != nullptr &&
           stream->Dictionary->TypeName() == "ObjStm";
}

bool TDocumentWriter::FindExtent(TPDFIndObj& entry, int64_t& start, int64_t& end) {
    if (entry.Compressed || entry.SourceOffset <= 0 || entry.SourceLength <= 0) return false;
    const std::string_view text = reader_.Bytes(entry.SourceOffset, entry.SourceLength);
    TObjectScanner scanner(text);
    scanner.SkipWhite(MaxHeaderBlanks);
    const size_t header = scanner.Position();
    bool isDictionary = false;
    TLengthEntry length;
    if (!scanner.Header(entry.ObjectNumber, entry.Generation) ||
        !scanner.Value(isDictionary, length)) {
        return false;
    }
    if (!scanner.Keyword("endobj")) {
        if (!isDictionary || !scanner.Keyword("stream")) return false;
        if (!length.Value && length.Reference > 0) {
            TPDFIndObj* holder = document_.FindObject(length.Reference);
            auto* number = As<TPDFNumeric>(holder != nullptr ? holder->ObjectValue() : nullptr);
            if (number != nullptr) length.Value = number->AsInteger();
        }
        if (!length.Value || !scanner.StreamData(*length.Value)) return false;
    }
    // The line end after "endobj" goes along, so that runs of objects join up.
    scanner.SkipWhite(EndstreamSlack);
    start = entry.SourceOffset + static_cast<int64_t>(header);
    end = entry.SourceOffset + static_cast<int64_t>(scanner.Position());
    return true;
}

bool TDocumentWriter::PlanObjectStreams() {
    TPDFDocument& d = document_;
    if (options_.ObjectStreams == TObjectStreams::Dissolve) {
        // Members that were never parsed are parsed now; one whose text could not be taken
        // out of its object stream would otherwise be written as null over its content.
        for (TItem& item : items_) {
            if (item.Action != TAction::Member) continue;
            if (!item.Entry->Parsed) item.Entry->ParseIndirectObject();
            if (item.Entry->ContainerUnreadable) return RefuseMember(*item.Entry);
            item.Action = TAction::Write;
        }
        return true;
    }

    // The members the table places in each container.
    std::unordered_map<int32_t, size_t> placed;
    for (TItem& item : items_) {
        if (item.Action == TAction::Container)
            containers_[item.Entry->ObjectNumber].Entry = item.Entry;
        if (item.Action == TAction::Member) ++placed[item.Entry->ContainerNumber];
    }
    for (auto& [number, container] : containers_) {
        TPDFIndObj& entry = *container.Entry;
        const bool whole = !entry.Changed() && FindExtent(entry, container.Start, container.End);
        const auto read = d.OpenObjectStream(number, nullptr, container.Stream);
        if (read == TPDFDocument::MemberRead::NotYet) {
            // Encrypted with a key not known yet: nothing in it can have changed, and it is
            // copied as it is.
            if (!whole)
                return Refuse("object stream " + std::to_string(number) +
                              " cannot be decrypted yet and is not one whole object");
            container.Fate = TFate::Copy;
            continue;
        }
        if (read != TPDFDocument::MemberRead::Found) continue;  // its members are unreadable
        // The members of the newest revision that stand where the table says, unchanged;
        // anything else in it (an older revision's object, one written on its own) goes.
        bool allKept = true;
        int64_t member = 0;
        std::string_view body;
        for (int64_t k = 0; container.Stream->Member(k, member, body); ++k) {
            TPDFIndObj* found = member >= 1 && member <= std::numeric_limits<int32_t>::max()
                                    ? d.FindObject(static_cast<int32_t>(member))
                                    : nullptr;
            const bool live = found != nullptr && found->Compressed &&
                              obsolete_.count(found->ObjectNumber) == 0 &&
                              found->ContainerNumber == number && found->IndexInContainer == k &&
                              !found->CreatedInMemory;
            if (!live || found->Changed()) {
                allKept = false;
                continue;
            }
            container.Kept.emplace_back(found, body);
        }
        // A container whose data does not give every member the table places in it (it
        // decodes past the bound, or its header lacks some) is not copied: what it holds is
        // not known.
        if (allKept && whole && !container.Kept.empty() &&
            container.Kept.size() == placed[number]) {
            container.Fate = TFate::Copy;
        } else {
            container.Fate = container.Kept.empty() ? TFate::Drop : TFate::Rebuild;
        }
        // Only a container written again needs its decoded members; a file has hundreds.
        if (container.Fate != TFate::Rebuild) {
            container.Kept = {};
            container.Stream.reset();
            d.ForgetObjectStream(number);
        }
        // Nor are the pages its data was read from, with those the kernel mapped around them.
        constexpr int64_t MappedAround = 64 * KiB;
        d.SourceText.Release(std::max<int64_t>(entry.SourceOffset - MappedAround, 0),
                             entry.SourceLength + 2 * MappedAround);
    }

    for (TItem& item : items_) {
        if (item.Action != TAction::Member) continue;
        TPDFIndObj& entry = *item.Entry;
        auto it = containers_.find(entry.ContainerNumber);
        if (it != containers_.end() && it->second.Fate == TFate::Copy) {
            members_[&entry] = {entry.ContainerNumber, entry.IndexInContainer};
            continue;
        }
        if (it != containers_.end() && it->second.Fate == TFate::Rebuild) {
            const auto& kept = it->second.Kept;
            auto at = std::find_if(kept.begin(), kept.end(),
                                   [&](const auto& pair) { return pair.first == &entry; });
            if (at != kept.end()) {
                members_[&entry] = {entry.ContainerNumber, at - kept.begin()};
                continue;
            }
        }
        // Changed, or its container is gone or unreadable: written on its own, as read.
        if (!entry.Parsed) entry.ParseIndirectObject();
        if (entry.ContainerUnreadable) return RefuseMember(entry);
        item.Action = TAction::Write;
    }
    streamTable_ = !members_.empty();
    if (streamTable_ && largest_ == std::numeric_limits<int32_t>::max()) {
        // No number is left for the cross-reference stream.
        options_.ObjectStreams = TObjectStreams::Dissolve;
        Plan();
        return PlanObjectStreams();
    }
    return true;
}

}  // namespace pdf
