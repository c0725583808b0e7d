/*
 * Decides whether a document carries signatures, starting from the trailer's Root and looking in
 * three places in turn. A DocMDP entry under Perms marks it signed and gives the certified
 * permission. The AcroForm SigFlags bit also marks it signed. Only when neither did is the field
 * tree walked for a signature field with a value. A missing trailer or catalog returns the default
 * state.
 */
#include "RorevUZESignatures.h"

#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "RorevUZEDocument.h"
#include "RorevUZEStructure.h"

namespace pdf {

namespace {

// Real forms hold a few hundred fields; past this the answer stands on what was seen.
constexpr int MaxFieldsVisited = 100000;
constexpr int32_t SigFlagsSignaturesExist = 1;
// "P" of a DocMDP transform that does not give one.
constexpr int32_t DefaultCertifiedPermission = 2;

// Follows one indirect reference and takes a stream's dictionary, so a stream counts as a
// dictionary here; anything else gives null.
TPDFDictionary* DictionaryOf(TPDFObject* value) {
    if (auto* ref = As<TPDFIndRef>(value)) value = ref->Resolve();
    if (auto* stream = As<TPDFStream>(value)) return stream->Dictionary;
    return As<TPDFDictionary>(value);
}

TPDFArray* ArrayOf(TPDFObject* value) {
    if (auto* ref = As<TPDFIndRef>(value)) value = ref->Resolve();
    return As<TPDFArray>(value);
}

bool IsName(TPDFObject* value, std::string_view name) {
    if (auto* ref = As<TPDFIndRef>(value)) value = ref->Resolve();
    const auto* found = As<TPDFName>(value);
    return found != nullptr && found->Value == name;
}

bool HasValue(const TPDFDictionary& field, std::string_view key) {
    TPDFObject* value = field.GetValue(key, true);
    // A key present with a null value counts as absent.
    return value != nullptr && As<TPDFNull>(value) == nullptr;
}

// A signature field with a value anywhere in the field tree ("FT" is inherited by kids).
bool SignedFieldIn(TPDFArray& fields) {
    // Depth-first with an explicit stack; the bool carries whether the nearest ancestor with an FT
    // named Sig, for kids without their own FT.
    std::vector<std::pair<TPDFObject*, bool>> pending;
    for (TPDFObject* item : fields.Items)
        pending.emplace_back(item, false);
    // `seen` stops a field reached twice, as through a cycle in Kids, from being walked again;
    // reaching MaxFieldsVisited ends the walk with false.
    std::unordered_set<const TPDFDictionary*> seen;
    int visited = 0;
    while (!pending.empty() && visited < MaxFieldsVisited) {
        auto [item, inheritedSig] = pending.back();
        pending.pop_back();
        TPDFDictionary* field = DictionaryOf(item);
        if (field == nullptr || !seen.insert(field).second) continue;
        ++visited;
        TPDFObject* type = field->GetValue("FT", true);
        const bool sig = type != nullptr ? IsName(type, "Sig") : inheritedSig;
        if (sig && HasValue(*field, "V")) return true;
        if (TPDFArray* kids = ArrayOf(field->GetValue("Kids", false)))
            for (TPDFObject* kid : kids->Items)
                pending.emplace_back(kid, sig);
    }
    return false;
}

int32_t PermissionOf(TPDFDictionary& signature) {
    TPDFArray* references = ArrayOf(signature.GetValue("Reference", false));
    // No Reference array, no DocMDP entry in it, no TransformParams, or a P outside 1 to 3 each
    // give DefaultCertifiedPermission; only the first DocMDP reference is read.
    if (references == nullptr) return DefaultCertifiedPermission;
    for (TPDFObject* item : references->Items) {
        TPDFDictionary* reference = DictionaryOf(item);
        if (reference == nullptr || !IsName(reference->GetValue("TransformMethod", true), "DocMDP"))
            continue;
        TPDFDictionary* params = DictionaryOf(reference->GetValue("TransformParams", false));
        if (params == nullptr) return DefaultCertifiedPermission;
        const int32_t p = params->GetInteger("P", DefaultCertifiedPermission);
        return p >= 1 && p <= 3 ? p : DefaultCertifiedPermission;
    }
    return DefaultCertifiedPermission;
}

}  // namespace

TSignatureState InspectSignatures(const TPDFDocument& document) {
    TSignatureState state;
    if (document.Trailer == nullptr) return state;
    TPDFDictionary* catalog = DictionaryOf(document.Trailer->GetValue("Root", false));
    if (catalog == nullptr) return state;

    if (TPDFDictionary* perms = DictionaryOf(catalog->GetValue("Perms", false))) {
        if (TPDFDictionary* certification = DictionaryOf(perms->GetValue("DocMDP", false))) {
            // Any DocMDP entry marks the document signed, whatever permission it gives.
            state.Signed = true;
            state.CertifiedPermission = PermissionOf(*certification);
        }
    }
    if (TPDFDictionary* form = DictionaryOf(catalog->GetValue("AcroForm", false))) {
        if ((form->GetInteger("SigFlags", 0) & SigFlagsSignaturesExist) != 0) state.Signed = true;
        // The field walk runs only when Perms and SigFlags have not already answered.
        if (!state.Signed)
            if (TPDFArray* fields = ArrayOf(form->GetValue("Fields", false)))
                state.Signed = SignedFieldIn(*fields);
    }
    return state;
}

}  // namespace pdf
