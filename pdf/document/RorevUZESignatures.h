#pragma once

// Digital signatures cover byte ranges of the file as it was signed: a full rewrite moves those
// bytes and breaks every signature, so the save has to know whether a document is signed.

#include <cstdint>

namespace pdf {

class TPDFDocument;

struct TSignatureState {
    // The interactive form says the file holds signatures, a signature field has a value, or
    // the catalog names a certification signature.
    bool Signed = false;
    // The changes a certification signature allows (its DocMDP "P": 1 none, 2 filling in forms
    // and signing, 3 also annotations); 0 when the document has no certification signature.
    int32_t CertifiedPermission = 0;
};

// Bounded on hostile files: field trees that loop or fan out are walked once, up to a limit.
TSignatureState InspectSignatures(const TPDFDocument& document);

}  // namespace pdf
