// Parses arbitrary bytes and writes the value back. Written text must read back to the
// same text (after one round, since numbers beyond the 64-bit range read as 0), copying a
// dictionary into another pool must keep its text, and pool operations must stay safe.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "RorevUZEStructure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    pdf::TPDFStructure pool;
    size_t consumed = 0;
    pdf::TPDFObject* value = pool.ParseObject(text, consumed);
    if (value == nullptr || consumed > size) std::abort();
    std::string written = value->WriteText();
    std::string second = pool.ParseObject(written)->WriteText();
    std::string third = pool.ParseObject(second)->WriteText();
    if (second != third) std::abort();
    if (auto* dict = pdf::As<pdf::TPDFDictionary>(value)) {
        pdf::TPDFStructure other;
        pdf::TPDFDictionary* copy = other.NewDictionary();
        copy->Assign(*dict);
        if (copy->WriteText() != second) std::abort();
        dict->ShiftReferences(1);
        dict->Release();
    }
    return 0;
}
