// Loads arbitrary bytes with the page tree attached, then selects pages, asks for their
// references and adds fonts. Every selected page must end its contents with the marked stream.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "RorevUZEDocument.h"
#include "RorevUZEPageTree.h"

namespace {

void CheckMarkedEnd(pdf::TPDFPageTree& tree) {
    pdf::TPDFDictionary* page = tree.CurrentPage();
    if (page == nullptr || !tree.PageLoaded()) return;
    pdf::TPDFObject* contents = page->GetValue("Contents");
    if (auto* ref = pdf::As<pdf::TPDFIndRef>(contents)) contents = ref->Resolve();
    auto* array = pdf::As<pdf::TPDFArray>(contents);
    if (array == nullptr) return;
    if (tree.ContentStreams().size() != array->Items.size()) std::abort();
    pdf::TPDFStream* last = tree.ContentStreams().back();
    auto* marker = pdf::As<pdf::TPDFName>(last->Dictionary->GetValue("LC"));
    if (marker == nullptr || marker->Value != "zIZE") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pdf::TPDFDocument document;
    pdf::TPDFPageTree& tree = pdf::AttachPageTree(document);
    try {
        if (!document.ReadDocumentBytes(std::string(reinterpret_cast<const char*>(data), size))) {
            if (tree.CurrentPage() != nullptr || !tree.Fonts().empty()) std::abort();
            return 0;
        }
        CheckMarkedEnd(tree);
        const int32_t count = tree.PageCount();
        const int32_t visits = count < 8 ? count : 8;
        for (int32_t n = visits; n >= 1; --n) {
            tree.SelectPage(n);
            CheckMarkedEnd(tree);
            int32_t number = 0;
            int32_t generation = 0;
            if (tree.PageReference(n, number, generation)) {
                pdf::TPDFIndRef* ref = document.Structure.NewIndRef(number, generation);
                tree.PageNumberOf(*ref);
            }
            tree.NotifyLastPage();
        }
        pdf::TPDFFont* font = tree.NewEastAsianFont(1);
        if (font == nullptr || !tree.SelectFont(font)) std::abort();
        if (pdf::TPDFFont* standard = tree.NewStandardFont(4)) tree.SelectFont(standard);
        tree.SelectPage(1);
        CheckMarkedEnd(tree);
    } catch (const std::overflow_error&) {
        // No object number left above the file's largest one: nothing can be added.
    }
    return 0;
}
