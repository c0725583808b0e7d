#pragma once

// The document's page tree: finds pages by number, keeps one page current with its content
// streams ready for drawing, and holds the fonts added to the document.
//
// Every page the engine selects ends its contents with an empty stream marked "LC /zIZE", so a
// later selection (or a later run over the saved file) finds the marker and adds nothing.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "RorevUZEDocument.h"
#include "RorevUZEFont.h"
#include "RorevUZELimits.h"
#include "RorevUZEPainter.h"
#include "RorevUZEStructure.h"

namespace pdf {

// The current page's "Annots" array; this program reads nothing from it.
class TPDFAnnots {
public:
    void Assign(TPDFArray* annots) { Items = annots; }
    void Clear() { Items = nullptr; }
    int32_t Count() const { return Items != nullptr ? Items->Count() : 0; }

    TPDFArray* Items = nullptr;
};

class TPDFPageTree final : public TPDFPageTreeLink {
public:
    static constexpr std::string_view MarkerKey = "LC";
    static constexpr std::string_view MarkerValue = "zIZE";

    explicit TPDFPageTree(TPDFDocument& document);
    TPDFPageTree(const TPDFPageTree&) = delete;
    TPDFPageTree& operator=(const TPDFPageTree&) = delete;

    // With pages: a fresh tree whose page 1 is selected (twice, as a load does; the second
    // finds the first one's marker). Without: no pages, and the fonts list is emptied.
    void Rebuild(TPDFDictionary* pages) override;
    bool PageIdentity(int32_t index, int32_t& number, int32_t& generation) override;

    // The root's "Count", 0 when missing, not a number or negative.
    int32_t PageCount();
    // The page dictionary of page n (1-based), or none. Sets the parent and last reference.
    TPDFDictionary* FindPage(int32_t n);
    // An n out of range falls back to the current page.
    void SelectPage(int32_t n);
    // The current page's resources (or its parent's), made a dictionary when they are not.
    TPDFDictionary* PageResources();
    void AddFontToPage(const TPDFFont& font);
    // False when there is no page n; the search state of the current page is kept.
    bool PageReference(int32_t n, int32_t& number, int32_t& generation);
    void NotifyLastPage();
    int32_t PageNumberOf(const TPDFIndRef& ref);

    // Fonts of the document.
    TPDFFont* NewEastAsianFont(int32_t id);
    TPDFFont* NewStandardFont(int32_t index);
    bool HoldsFont(const TPDFFont* font) const;
    // For a font of this document: into the current page's resources and onto the painter at
    // size 12. False, with nothing changed, for any other font.
    bool SelectFont(TPDFFont* font);
    const std::vector<std::unique_ptr<TPDFFont>>& Fonts() const { return fonts_; }

    // The painter's buffer becomes the data of the page's last content stream.
    void WriteBackContent(const std::string& content);

    TPDFDocument& Document() const { return document_; }
    TPDFDictionary* Root() const { return root_; }
    TPDFDictionary* Parent() const { return parent_; }
    int32_t CurrentPageNumber() const { return currentNumber_; }
    TPDFDictionary* CurrentPage() const { return currentPage_; }
    bool PageLoaded() const { return loaded_; }
    const std::vector<TPDFStream*>& ContentStreams() const { return contentStreams_; }
    TPDFPainter& Painter() { return painter_; }
    TPDFAnnots& Annotations() { return annots_; }
    // Numbers of the reference under which the last search found its page; false when it
    // found none.
    bool LastReference(int32_t& number, int32_t& generation) const;

private:
    struct PageReferenceState {
        bool Known = false;
        int32_t Number = 0;
        int32_t Generation = 0;
    };
    struct CachedPage {
        TPDFDictionary* Page = nullptr;
        TPDFDictionary* Parent = nullptr;
        PageReferenceState Reference;
    };

    void ClearState();
    TPDFDictionary* WalkTree(TPDFArray* kids, int32_t n, bool fastPathApplies);
    void CacheFollowingPages(const TPDFArray& kids, size_t from, int64_t passed, int64_t limit,
                             const std::unordered_set<const TPDFDictionary*>& onPath,
                             bool fastPathApplies);
    void NormaliseContents();
    // A new stream with no data, registered as an indirect object; none without a pool hook.
    TPDFIndRef* NewContentStream(bool marked);

    TPDFDocument& document_;
    TPDFStructure* structure_ = nullptr;
    TPDFDictionary* root_ = nullptr;
    std::unordered_map<int32_t, CachedPage> cache_;
    int32_t cachedCount_ = 0;
    TPDFDictionary* parent_ = nullptr;
    PageReferenceState lastReference_;
    int32_t currentNumber_ = 0;
    TPDFDictionary* currentPage_ = nullptr;
    std::vector<TPDFStream*> contentStreams_;
    TPDFPainter painter_;
    TPDFAnnots annots_;
    bool loaded_ = false;
    std::vector<std::unique_ptr<TPDFFont>> fonts_;
};

// The document's page tree, installed when it has none yet (or another kind).
TPDFPageTree& AttachPageTree(TPDFDocument& document);
// The document's page tree, or none when it was never attached.
TPDFPageTree* PageTreeOf(TPDFDocument& document);

}  // namespace pdf
