// Loads arbitrary bytes as an encrypted document (the load tries the empty password and a typed
// one) and tries a few passwords. When one verifies, the rights must follow from the owner test
// and the permissions, and every object is decrypted, encrypted and decrypted again: the second
// plain text must equal the first, and every stream's Length must equal its data at each step.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "RorevUZEDocument.h"
#include "RorevUZEEncrypt.h"

namespace {

constexpr size_t MaxObjects = 300;

void CheckLengths(pdf::TPDFObject* value) {
    auto* stream = pdf::As<pdf::TPDFStream>(value);
    if (stream == nullptr || stream->Dictionary == nullptr) return;
    auto* length = pdf::As<pdf::TPDFNumeric>(stream->Dictionary->GetValue("Length", false));
    if (length == nullptr || length->AsInteger() != static_cast<int64_t>(stream->RawData.size()))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pdf::TPDFDocument document;
    pdf::TPDFStandardSecurity& security = pdf::AttachStandardSecurity(document);
    document.LoadPassword = size % 2 != 0 ? "user" : "owner";
    document.ReadDocumentBytes(std::string(reinterpret_cast<const char*>(data), size));
    const int32_t state = security.EncryptionState();
    if (state < 0 || state > 2) std::abort();

    for (const char* password : {"", "user", "owner"}) {
        if (!security.VerifyPassword(password)) continue;
        if (state != 1 && password[0] != '\0') std::abort();
        if (state != 1) break;
        const bool mayChange =
            security.OwnerVerified() || (security.Permissions() & pdf::PermitModify) != 0;
        if (security.ChangesPermitted() != (mayChange && security.HasFileKey())) std::abort();
        std::vector<pdf::TPDFIndObj*> entries;
        for (const auto& entry : document.ObjectList) {
            if (entries.size() >= MaxObjects) break;
            entries.push_back(entry.get());
        }
        std::vector<std::string> plain;
        for (pdf::TPDFIndObj* entry : entries) {
            security.DecryptIndirectObject(*entry);
            pdf::TPDFObject* value = entry->ObjectValue();
            if (entry->Decrypted) CheckLengths(value);
            plain.push_back(value != nullptr ? value->WriteText() : std::string());
        }
        for (pdf::TPDFIndObj* entry : entries) {
            if (!security.EncryptIndirectObject(*entry)) std::abort();
            if (entry->Decrypted) std::abort();
            CheckLengths(entry->Value);
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            pdf::TPDFIndObj* entry = entries[i];
            security.DecryptIndirectObject(*entry);
            pdf::TPDFObject* value = entry->ObjectValue();
            if ((value != nullptr ? value->WriteText() : std::string()) != plain[i]) std::abort();
        }
        break;
    }
    return 0;
}
