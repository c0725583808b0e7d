// The document information dictionary (the trailer's "Info").

#include <unordered_set>

#include "RorevUZEDocument.h"
#include "RorevUZEEncoding.h"

namespace pdf {

namespace {

TPDFObject* Resolved(TPDFObject* value) {
    if (auto* ref = As<TPDFIndRef>(value)) return ref->Resolve();
    return value;
}

}  // namespace

TPDFDictionary* TPDFDocument::InfoDictionary() {
    if (auto* info = As<TPDFDictionary>(Trailer->GetValue("Info", true))) return info;
    if (TPDFDictionary* standIn = RefusedStandIn("Info")) return standIn;
    TPDFDictionary* info = Structure.NewDictionary();
    TPDFIndObj* entry = AddObject(info);
    Trailer->SetValue("Info", Structure.NewIndRef(entry->ObjectNumber, entry->Generation));
    return info;
}

TPDFIndObj* TPDFDocument::InfoObject() {
    if (auto* ref = As<TPDFIndRef>(Trailer->GetValue("Info", false))) {
        return FindObject(ref->ObjectNumber);
    }
    TPDFIndObj* entry = AddObject(Structure.NewDictionary());
    Trailer->SetValue("Info", Structure.NewIndRef(entry->ObjectNumber, entry->Generation));
    return entry;
}

namespace {

// In an encrypted document whose key is known, the Info dictionary and a value kept in an object
// of its own are decrypted before they are read or changed; the save encrypts them again. False
// when the values cannot be read as text (no key).
bool DecryptInfo(TPDFDocument& document, std::string_view name) {
    if (document.EncryptionState() == 0) return true;
    if (document.EncryptionState() != 1 || document.VerifiedPassword().empty()) return false;
    if (document.Security) document.Security->ReverifyPassword();
    // An Info dictionary kept in the trailer itself is not encrypted.
    TPDFObject* held = document.Trailer->GetValue("Info", false);
    if (held != nullptr && As<TPDFIndRef>(held) == nullptr) return true;
    TPDFIndObj* entry = document.InfoObject();
    if (entry == nullptr) return true;
    entry->DecryptIndirectObject();
    auto* info = As<TPDFDictionary>(entry->ObjectValue());
    auto* ref = info != nullptr ? As<TPDFIndRef>(info->GetValue(name, false)) : nullptr;
    if (TPDFIndObj* valueEntry =
            ref != nullptr ? document.FindObject(ref->ObjectNumber) : nullptr) {
        valueEntry->ObjectValue();
        valueEntry->DecryptIndirectObject();
    }
    return true;
}

}  // namespace

std::string TPDFDocument::GetInfoBytes(std::string_view name) {
    if (!DecryptInfo(*this, name)) return {};
    TPDFObject* value = Resolved(InfoDictionary()->GetValue(name, false));
    if (auto* text = As<TPDFString>(value)) return text->Value;
    if (auto* stream = As<TPDFStream>(value)) return stream->DecodedData();
    return {};
}

std::u16string TPDFDocument::GetInfoText(std::string_view name) {
    return DecodeTextString(GetInfoBytes(name));
}

void TPDFDocument::SetInfoBytes(std::string_view name, std::string_view bytes) {
    if (!ChangesPermitted() || !DecryptInfo(*this, name)) return;
    TPDFDictionary* info = InfoDictionary();
    TPDFObject* value = Resolved(info->GetValue(name, false));
    if (auto* text = As<TPDFString>(value)) {
        text->SetValue(bytes);
        return;
    }
    if (auto* stream = As<TPDFStream>(value)) stream->SetData({}, false);
    info->SetValue(name, Structure.NewString(bytes, TPDFString::Literal));
}

void TPDFDocument::SetInfoText(std::string_view name, std::u16string_view text) {
    SetInfoBytes(name, EncodeTextString(text));
}

namespace {

// The Info dictionary as it stands; none is made.
TPDFDictionary* ExistingInfo(TPDFDocument& document) {
    if (document.Trailer == nullptr) return nullptr;
    return As<TPDFDictionary>(document.Trailer->GetValue("Info", true));
}

}  // namespace

std::vector<std::string> TPDFDocument::InfoNames() {
    std::vector<std::string> names;
    TPDFDictionary* info = ExistingInfo(*this);
    if (info == nullptr) return names;
    std::unordered_set<std::string_view> seen;
    for (const TPDFDictionary::Pair& pair : info->Entries) {
        if (pair.Key == nullptr || !seen.insert(pair.Key->Value).second) continue;
        names.push_back(pair.Key->Value);
    }
    return names;
}

bool TPDFDocument::HasInfo(std::string_view name) {
    TPDFDictionary* info = ExistingInfo(*this);
    return info != nullptr && info->IndexOfKey(name) >= 0;
}

bool TPDFDocument::RemoveInfo(std::string_view name) {
    if (!ChangesPermitted()) return false;
    TPDFDictionary* info = ExistingInfo(*this);
    if (info == nullptr || info->IndexOfKey(name) < 0) return true;
    if (!DecryptInfo(*this, name)) return false;
    info = ExistingInfo(*this);
    if (info == nullptr) return true;
    // A hostile dictionary may name the key more than once; the first only would hide the rest.
    for (int32_t at = info->IndexOfKey(name); at >= 0; at = info->IndexOfKey(name)) {
        TPDFObject* held = info->Entries[static_cast<size_t>(at)].Value;
        if (auto* ref = As<TPDFIndRef>(held)) {
            TPDFObject* value = ref->Resolve();
            if (auto* text = As<TPDFString>(value)) text->SetValue({});
            if (auto* stream = As<TPDFStream>(value)) stream->SetData({}, false);
        }
        info->RemoveKey(name);
    }
    return true;
}

}  // namespace pdf
