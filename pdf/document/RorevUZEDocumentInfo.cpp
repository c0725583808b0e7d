// The document information dictionary (the trailer's "Info").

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

std::string TPDFDocument::GetInfoBytes(std::string_view name) {
    TPDFIndObj* entry = nullptr;
    if (EncryptionState() == 1 && !VerifiedPassword().empty()) {
        if (Security) Security->ReverifyPassword();
        entry = InfoObject();
        if (entry != nullptr) entry->DecryptIndirectObject();
    }
    if (EncryptionState() != 0 && entry == nullptr) return {};
    TPDFObject* raw = InfoDictionary()->GetValue(name, false);
    if (auto* ref = As<TPDFIndRef>(raw); ref != nullptr && entry != nullptr) {
        // A value kept in an object of its own is encrypted with that object's key.
        if (TPDFIndObj* valueEntry = FindObject(ref->ObjectNumber)) {
            valueEntry->ObjectValue();
            valueEntry->DecryptIndirectObject();
        }
    }
    TPDFObject* value = Resolved(raw);
    if (auto* text = As<TPDFString>(value)) return text->Value;
    if (auto* stream = As<TPDFStream>(value)) return stream->DecodedData();
    return {};
}

std::u16string TPDFDocument::GetInfoText(std::string_view name) {
    return DecodeTextString(GetInfoBytes(name));
}

void TPDFDocument::SetInfoBytes(std::string_view name, std::string_view bytes) {
    if (EncryptionState() != 0) return;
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

}  // namespace pdf
