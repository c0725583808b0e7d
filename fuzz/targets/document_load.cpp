// Loads arbitrary bytes as a whole document and then touches every object: its value, its
// text and, for streams, the decoded data. Also runs the object-table services a loaded
// document offers, which must stay safe on whatever the load produced, and saves a loaded
// document in both forms (object streams kept, and dissolved) and as an incremental update:
// each save must load again, and an update must leave the input's bytes as they were unless
// the load had to rebuild the table.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "RorevUZEDocument.h"
#include "StringSink.h"

namespace {

// A document saved from bytes in memory loads again, with the title it was given.
void SaveAndReload(std::string_view input, pdf::TObjectStreams form,
                   pdf::TSaveForm layout = pdf::TSaveForm::Rewrite) {
    pdf::TPDFDocument document;
    if (!document.ReadDocumentBytes(std::string(input))) return;
    const bool set = document.EncryptionState() == 0;
    if (set) document.SetInfoText("Title", u"Fuzz");
    StringSink out;
    if (!document.WriteDocument(out, {.Form = layout, .ObjectStreams = form})) {
        if (document.SaveRefusal.empty()) std::abort();
        return;
    }
    if (layout == pdf::TSaveForm::Incremental && !document.Repaired &&
        !document.SectionOffsets.empty() && !std::string_view(out.Bytes).starts_with(input))
        std::abort();
    pdf::TPDFDocument reloaded;
    if (!reloaded.ReadDocumentBytes(out.Bytes)) std::abort();
    if (set && reloaded.GetInfoText("Title") != u"Fuzz") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pdf::TPDFDocument document;
    bool loaded =
        document.ReadDocumentBytes(std::string(reinterpret_cast<const char*>(data), size));
    if (!loaded && (!document.ObjectList.empty() || !document.SourceText.empty())) std::abort();

    // By index: nothing below adds objects, but the table must stay valid while values parse.
    for (size_t i = 0; i < document.ObjectList.size(); ++i) {
        pdf::TPDFIndObj* entry = document.ObjectList[i].get();
        std::string_view view = entry->SourceView();
        if (!view.empty() &&
            (view.data() < document.SourceText.data() ||
             view.data() + view.size() > document.SourceText.data() + document.SourceText.size())) {
            std::abort();
        }
        if (entry->Compressed) entry->ObjectSourceText();
        pdf::TPDFObject* value = entry->ObjectValue();
        if (value == nullptr) continue;
        if (!value->IsIndirect) std::abort();
        std::string text = value->WriteText();
        if (auto* stream = pdf::As<pdf::TPDFStream>(value)) stream->DecodedData();
        if (document.FindObject(entry->ObjectNumber) == nullptr) std::abort();
    }
    if (loaded) {
        pdf::TPDFDictionary* catalog = document.CatalogDictionary();
        if (catalog == nullptr) std::abort();
        if (auto* root = pdf::As<pdf::TPDFIndRef>(document.Trailer->GetValue("Root"))) {
            document.DecryptObjectGraph(root->ObjectNumber);
        }
        try {
            pdf::TPDFIndObj* added = document.AddObject(document.Structure.NewNull());
            if (document.FindObject(added->ObjectNumber) != added) std::abort();
            document.DeleteObject(added->ObjectNumber, 0);
        } catch (const std::overflow_error&) {
            // Object number 2147483647 is taken: no number is left above it.
        }
    }
    if (loaded) {
        const std::string_view input(reinterpret_cast<const char*>(data), size);
        SaveAndReload(input, pdf::TObjectStreams::Keep);
        SaveAndReload(input, pdf::TObjectStreams::Dissolve);
        SaveAndReload(input, pdf::TObjectStreams::Keep, pdf::TSaveForm::Incremental);
    }
    document.NewBlankDocument();
    // The blank document selects its page, which may add the page's content stream.
    if (document.ObjectList.size() < 4 || document.CatalogDictionary() == nullptr) std::abort();
    return 0;
}
