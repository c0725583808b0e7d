/*
 * Finds page dictionaries by 1-based number and keeps one page current for drawing. FindPage takes
 * the root's Kids entry directly when Kids holds exactly Count entries. Otherwise it walks down
 * one path of Pages nodes, caching the page found with its parent and reference, plus the pages
 * that follow it on that level. SelectPage turns the page's Contents into an array ending in a
 * marked stream, loads that stream into the painter and makes the tree its write-back owner, so
 * painter edits land there through WriteBackContent. Until Rebuild gets a pages dictionary, root_
 * and structure_ are null and no page is found.
 */
#include "RorevUZEPageTree.h"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <utility>

namespace pdf {

namespace {

TPDFObject* Resolved(TPDFObject* value) {
    if (auto* ref = As<TPDFIndRef>(value)) return ref->Resolve();
    return value;
}

// A node's "Count" clamped to 0..int32 max: hostile counts must neither wrap nor go negative.
int64_t NodeCount(const TPDFDictionary& node) {
    auto* number = As<TPDFNumeric>(Resolved(node.GetValue("Count", false)));
    if (number == nullptr) return 0;
    return std::clamp<int64_t>(number->AsInteger(), 0, std::numeric_limits<int32_t>::max());
}

bool IsMarkedStream(const TPDFStream& stream) {
    if (stream.Dictionary == nullptr) return false;
    // True only for a stream whose dictionary has the marker name under MarkerKey; such a stream
    // receives the painter's output.
    auto* marker = As<TPDFName>(stream.Dictionary->GetValue(TPDFPageTree::MarkerKey, false));
    return marker != nullptr && marker->Value == TPDFPageTree::MarkerValue;
}

}  // namespace

TPDFPageTree::TPDFPageTree(TPDFDocument& document) : document_(document), painter_(this) {}

// fonts_ is left alone; Rebuild decides whether the fonts go. Precision 4 is the same fallback
// SelectPage uses when there is no structure.
void TPDFPageTree::ClearState() {
    structure_ = nullptr;
    root_ = nullptr;
    cache_.clear();
    cachedCount_ = 0;
    parent_ = nullptr;
    lastReference_ = {};
    currentNumber_ = 0;
    currentPage_ = nullptr;
    contentStreams_.clear();
    painter_.Reset();
    painter_.Precision = 4;
    annots_.Clear();
    loaded_ = false;
}

void TPDFPageTree::Rebuild(TPDFDictionary* pages) {
    ClearState();
    if (pages == nullptr) {
        // The fonts' dictionaries live in the pool that is about to be emptied.
        fonts_.clear();
        return;
    }
    root_ = pages;
    // New streams, arrays and references for pages are made in this pool.
    structure_ = &pages->Owner;
    painter_.Precision = structure_->NumberPrecision;
    SelectPage(1);
    SelectPage(1);
}

int32_t TPDFPageTree::PageCount() {
    int32_t count = root_ != nullptr ? static_cast<int32_t>(NodeCount(*root_)) : 0;
    // A shrunken Count drops cached pages above it: with 1..10 cached and Count now 7, entries 8,
    // 9 and 10 go. cachedCount_ also seeds WalkTree's limit.
    if (count < cachedCount_) {
        std::erase_if(cache_, [count](const auto& slot) { return slot.first > count; });
    }
    cachedCount_ = count;
    return count;
}

TPDFDictionary* TPDFPageTree::FindPage(int32_t n) {
    const int32_t count = PageCount();
    if (n < 1 || n > count) return nullptr;
    // The parent starts as the root, and a page reached through a direct, non-reference kid leaves
    // the reference unknown.
    parent_ = root_;
    lastReference_ = {};
    auto* kids = As<TPDFArray>(root_->GetValue("Kids", true));
    if (kids == nullptr) return nullptr;

    TPDFDictionary* page = nullptr;
    // With Count 3 and Kids [a b c], page 2 is Kids[1] if it resolves to a Page; any other kid
    // there falls back to the walk.
    if (kids->Count() == count) {
        TPDFObject* kid = kids->ItemAt(n - 1);
        auto* candidate = As<TPDFDictionary>(Resolved(kid));
        if (candidate != nullptr && candidate->TypeName() == "Page") {
            page = candidate;
            if (auto* ref = As<TPDFIndRef>(kid)) {
                lastReference_ = {true, ref->ObjectNumber, ref->Generation};
            }
        }
    }
    if (page == nullptr) page = WalkTree(kids, n, kids->Count() == count);
    // The entry records the parent and reference this search left; SelectPage restores them from
    // it.
    if (page != nullptr) cache_[n] = {page, parent_, lastReference_};
    return page;
}

TPDFDictionary* TPDFPageTree::WalkTree(TPDFArray* kids, int32_t n, bool fastPathApplies) {
    // The walk enters at most one node per level (the one whose count covers n), so it is a
    // loop down one path; nodes on that path are never entered twice, which stops Kids cycles.
    std::unordered_set<const TPDFDictionary*> onPath{root_};
    int64_t passed = 0;
    // The smallest count reach of the nodes entered: a search for a later page leaves the
    // path beyond it.
    int64_t limit = cachedCount_;
    int depth = 0;
    TPDFArray* current = kids;
    size_t i = 0;
    // Example: n = 5 and root Kids [P1 (Count 3), P2 (Count 4)]. P1 reaches 3 < 5, so passed
    // becomes 3. P2 reaches 7 and is entered with limit min(cachedCount_, 7). Its first Page makes
    // passed 4, and its second has passed + 1 = 5 and is returned.
    while (current != nullptr && i < current->Items.size()) {
        auto* ref = As<TPDFIndRef>(current->Items[i++]);
        // Direct kids, kids that resolve to no dictionary, and nodes of any other type are not
        // counted.
        if (ref == nullptr) continue;
        auto* node = As<TPDFDictionary>(ref->Resolve());
        if (node == nullptr) continue;
        const std::string type = node->TypeName();
        if (type == "Pages") {
            if (onPath.count(node) != 0) continue;
            const int64_t reach = passed + NodeCount(*node);
            if (reach < n) {
                passed = reach;
                continue;
            }
            // A path deeper than MaxPageTreeDepth finds no page.
            if (++depth > MaxPageTreeDepth) return nullptr;
            parent_ = node;
            onPath.insert(node);
            limit = std::min(limit, reach);
            current = As<TPDFArray>(node->GetValue("Kids", true));
            i = 0;
        } else if (type == "Page") {
            if (passed + 1 == n) {
                lastReference_ = {true, ref->ObjectNumber, ref->Generation};
                // i already points past the found page, so caching starts with the next kid.
                CacheFollowingPages(*current, i, passed + 1, limit, onPath, fastPathApplies);
                return node;
            }
            ++passed;
        }
    }
    // Once a node is entered, the walk never returns to the levels above; running out of its kids
    // means no page.
    return nullptr;
}

void TPDFPageTree::CacheFollowingPages(const TPDFArray& kids, size_t from, int64_t passed,
                                       int64_t limit,
                                       const std::unordered_set<const TPDFDictionary*>& onPath,
                                       bool fastPathApplies) {
    // The pages after the one found, on its level, are what a search for them would find by
    // the same path: one pass caches them all, so asking page by page stays linear.
    auto* rootKids = fastPathApplies ? As<TPDFArray>(root_->GetValue("Kids", true)) : nullptr;
    // Example: page 4 found in a node whose reach is 7. Pages 5, 6 and 7 on this level are cached
    // with the same parent, and the loop stops when passed reaches 7.
    for (size_t i = from; i < kids.Items.size() && passed < limit; ++i) {
        auto* ref = As<TPDFIndRef>(kids.Items[i]);
        if (ref == nullptr) continue;
        auto* node = As<TPDFDictionary>(ref->Resolve());
        if (node == nullptr) continue;
        const std::string type = node->TypeName();
        if (type == "Pages") {
            if (onPath.count(node) != 0) continue;
            const int64_t reach = passed + NodeCount(*node);
            // The next page's search would enter this node.
            if (reach > passed) return;
            // A Pages node with Count 0 holds no page the search could reach and is passed over,
            // as WalkTree passes it.
            continue;
        }
        if (type != "Page") continue;
        const auto k = static_cast<int32_t>(++passed);
        // Pages already cached keep their entries.
        if (cache_.count(k) != 0) continue;
        if (rootKids != nullptr) {
            // Where the root's kid k - 1 is a page, that kid answers the search instead.
            auto* direct = As<TPDFDictionary>(Resolved(rootKids->ItemAt(k - 1)));
            if (direct != nullptr && direct->TypeName() == "Page") continue;
        }
        cache_[k] = {node, parent_, {true, ref->ObjectNumber, ref->Generation}};
    }
}

void TPDFPageTree::SelectPage(int32_t n) {
    // Before any selection currentNumber_ is 0, so an out-of-range n then finds nothing.
    if (n < 1 || n > PageCount()) n = currentNumber_;
    // Cleared first, so a failed selection reports not loaded while the previous page stays
    // current.
    loaded_ = false;
    TPDFDictionary* page = nullptr;
    // A cache hit restores the parent and reference without walking again.
    if (auto slot = cache_.find(n); slot != cache_.end()) {
        page = slot->second.Page;
        parent_ = slot->second.Parent;
        lastReference_ = slot->second.Reference;
    } else {
        page = FindPage(n);
    }
    if (page == nullptr) return;

    currentNumber_ = n;
    currentPage_ = page;
    contentStreams_.clear();
    if (auto* annots = As<TPDFArray>(page->GetValue("Annots", true))) {
        annots_.Assign(annots);
    } else {
        annots_.Clear();
    }
    NormaliseContents();

    // Reset also clears the owner, so the owner is set only after the last stream's data is
    // loaded.
    painter_.Reset();
    painter_.Precision = structure_ != nullptr ? structure_->NumberPrecision : 4;
    if (!contentStreams_.empty()) painter_.LoadContent(contentStreams_.back()->DecodedData());
    painter_.SetWriteBackOwner(this);
    loaded_ = true;
}

TPDFIndRef* TPDFPageTree::NewContentStream(bool marked) {
    // Without the structure's register hook nothing is made, and callers leave Contents as it was.
    if (structure_ == nullptr || !structure_->OnRegisterObject) return nullptr;
    TPDFStream* stream = structure_->NewStream({}, false);
    if (marked) stream->Dictionary->SetValue(MarkerKey, structure_->NewName(MarkerValue));
    auto [number, generation] = RegisterIndirect(*structure_, stream);
    return structure_->NewIndRef(number, generation);
}

void TPDFPageTree::NormaliseContents() {
    TPDFStructure& s = *structure_;
    TPDFDictionary& page = *currentPage_;
    // Missing or null Contents gets a new array with one marked stream. A reference to a non-array
    // is wrapped in a new direct array that replaces the entry. An array, direct or referenced, is
    // used as is. Any other value leaves the page untouched, collects no streams, and loads
    // nothing into the painter.
    TPDFObject* contents = page.GetValue("Contents", false);
    TPDFArray* array = nullptr;
    if (contents == nullptr || As<TPDFNull>(contents) != nullptr) {
        // A null entry is the same as none: the page gets the marked stream alone.
        TPDFIndRef* marked = NewContentStream(true);
        if (marked == nullptr) return;
        array = s.NewArrayOf({marked});
        page.SetValue("Contents", array);
    } else if (auto* ref = As<TPDFIndRef>(contents)) {
        array = As<TPDFArray>(ref->Resolve());
        if (array == nullptr) {
            array = s.NewArrayOf({ref});
            page.SetValue("Contents", array);
        }
    } else {
        array = As<TPDFArray>(contents);
    }
    if (array == nullptr) return;

    auto* last = As<TPDFStream>(Resolved(array->ItemAt(array->Count() - 1)));
    // The last element is reused only if it is a marked stream of at most MaxMarkedStreamBytes;
    // otherwise a new marked stream is appended when the hook allows. An array made in the null
    // case already ends in a marked stream.
    if (last == nullptr || !IsMarkedStream(*last) || last->RawData.size() > MaxMarkedStreamBytes) {
        if (TPDFIndRef* marked = NewContentStream(true)) array->Add(marked);
    }

    contentStreams_.reserve(array->Items.size());
    // Elements that resolve to no stream are replaced in place by new empty streams, keeping
    // contentStreams_ in the array's order; without the hook they are skipped.
    for (size_t i = 0; i < array->Items.size(); ++i) {
        TPDFObject* item = array->Items[i];
        TPDFStream* stream = As<TPDFStream>(Resolved(item));
        if (stream == nullptr) {
            TPDFIndRef* empty = NewContentStream(false);
            if (empty == nullptr) continue;
            // Set in place: the old element stays in the pool, which frees it with the rest.
            array->Items[i] = empty;
            stream = As<TPDFStream>(empty->Resolve());
            if (stream == nullptr) continue;
        }
        contentStreams_.push_back(stream);
    }
}

TPDFDictionary* TPDFPageTree::PageResources() {
    if (currentPage_ == nullptr || structure_ == nullptr) return nullptr;
    TPDFStructure& s = *structure_;
    TPDFDictionary& page = *currentPage_;
    TPDFObject* resources = page.GetValue("Resources", false);
    if (resources == nullptr) {
        // Resources inherited from the immediate parent are shared with its other pages.
        FindPage(currentNumber_);
        if (parent_ != nullptr) resources = parent_->GetValue("Resources", false);
    }
    // With no resources anywhere, an empty dictionary is put on the page itself.
    if (resources == nullptr) {
        resources = s.NewDictionary();
        page.SetValue("Resources", resources);
    }
    auto* dictionary = As<TPDFDictionary>(Resolved(resources));
    // A value that is not a dictionary, whether the page's or the parent's, is replaced by a new
    // empty one on the page only.
    if (dictionary == nullptr) {
        dictionary = s.NewDictionary();
        page.RemoveKey("Resources");
        page.SetValue("Resources", dictionary);
    }
    return dictionary;
}

void TPDFPageTree::AddFontToPage(const TPDFFont& font) {
    if (!font.HasReference() || structure_ == nullptr) return;
    TPDFDictionary* resources = PageResources();
    if (resources == nullptr) return;
    TPDFStructure& s = *structure_;
    // Resources taken from the parent are shared, so a font added here appears for every page
    // using that dictionary.
    TPDFObject* fonts = resources->GetValue("Font", false);
    if (fonts == nullptr) {
        fonts = s.NewDictionary();
        resources->SetValue("Font", fonts);
    }
    auto* fontDictionary = As<TPDFDictionary>(Resolved(fonts));
    if (fontDictionary == nullptr) {
        fontDictionary = s.NewDictionary();
        resources->SetValue("Font", fontDictionary);
    }
    // A missing entry is added and a reference to another object or generation is replaced; an
    // equal reference, or an entry that is no reference, stays.
    TPDFObject* entry = fontDictionary->GetValue(font.ResourceName, false);
    if (entry == nullptr) {
        fontDictionary->SetValue(font.ResourceName,
                                 s.NewIndRef(font.ReferenceNumber, font.ReferenceGeneration));
    } else if (auto* ref = As<TPDFIndRef>(entry)) {
        if (ref->ObjectNumber != font.ReferenceNumber ||
            ref->Generation != font.ReferenceGeneration) {
            fontDictionary->SetValue(font.ResourceName,
                                     s.NewIndRef(font.ReferenceNumber, font.ReferenceGeneration));
        }
    }
}

bool TPDFPageTree::PageReference(int32_t n, int32_t& number, int32_t& generation) {
    if (n < 1 || n > PageCount()) return false;
    // Restoring these keeps the current page's search state; cache entries FindPage adds are kept.
    TPDFDictionary* savedParent = parent_;
    PageReferenceState savedReference = lastReference_;
    bool found = false;
    // A cached page whose reference is unknown is searched again, and the result is still false if
    // that search finds no reference either.
    if (auto slot = cache_.find(n); slot != cache_.end() && slot->second.Reference.Known) {
        number = slot->second.Reference.Number;
        generation = slot->second.Reference.Generation;
        found = true;
    } else if (FindPage(n) != nullptr && lastReference_.Known) {
        number = lastReference_.Number;
        generation = lastReference_.Generation;
        found = true;
    }
    parent_ = savedParent;
    lastReference_ = savedReference;
    return found;
}

bool TPDFPageTree::PageIdentity(int32_t index, int32_t& number, int32_t& generation) {
    return PageReference(index, number, generation);
}

bool TPDFPageTree::LastReference(int32_t& number, int32_t& generation) const {
    if (!lastReference_.Known) return false;
    number = lastReference_.Number;
    generation = lastReference_.Generation;
    return true;
}

void TPDFPageTree::NotifyLastPage() {
    // Nothing happens when the last search found its page through a direct kid or found none.
    if (lastReference_.Known) document_.DecryptObjectGraph(lastReference_.Number);
}

int32_t TPDFPageTree::PageNumberOf(const TPDFIndRef& ref) {
    if (root_ != nullptr) {
        auto* kids = As<TPDFArray>(root_->GetValue("Kids", true));
        // Only a flat root is scanned, where Kids[i] is page i + 1, so a match at Kids[2] gives 3.
        // Every other case, including no match, goes to the document's index.
        if (kids != nullptr && kids->Count() == PageCount()) {
            for (int32_t i = 0; i < kids->Count(); ++i) {
                auto* kid = As<TPDFIndRef>(kids->ItemAt(i));
                if (kid != nullptr && kid->ObjectNumber == ref.ObjectNumber &&
                    kid->Generation == ref.Generation) {
                    return i + 1;
                }
            }
        }
    }
    return document_.PageIndexOf(ref.ObjectNumber, ref.Generation);
}

TPDFFont* TPDFPageTree::NewEastAsianFont(int32_t id) {
    // A failed build returns none and destroys the font. A returned pointer stays valid while
    // fonts_ holds it, which lasts until Rebuild runs without pages.
    auto font = std::make_unique<TPDFFont>(document_.Structure, NewFontResourceName());
    if (!font->BuildEastAsianFont(id)) return nullptr;
    fonts_.push_back(std::move(font));
    return fonts_.back().get();
}

TPDFFont* TPDFPageTree::NewStandardFont(int32_t index) {
    std::string_view name = StandardFontName(index);
    // An index with no standard font name returns none before any font is made.
    if (name.empty()) return nullptr;
    auto font = std::make_unique<TPDFFont>(document_.Structure, NewFontResourceName());
    if (!font->BuildStandardFont(name)) return nullptr;
    fonts_.push_back(std::move(font));
    return fonts_.back().get();
}

bool TPDFPageTree::HoldsFont(const TPDFFont* font) const {
    // Matches by address, so only fonts made by this tree count.
    return font != nullptr && std::any_of(fonts_.begin(), fonts_.end(),
                                          [font](const auto& f) { return f.get() == font; });
}

bool TPDFPageTree::SelectFont(TPDFFont* font) {
    if (!HoldsFont(font)) return false;
    AddFontToPage(*font);
    painter_.SetFont(font, 12);
    return true;
}

void TPDFPageTree::WriteBackContent(const std::string& content) {
    if (contentStreams_.empty()) return;
    std::string data = content;
    // Empty content is written as a single newline.
    if (data.empty() || data.back() != '\n') data += '\n';
    contentStreams_.back()->SetData(data, false);
}

TPDFPageTree& AttachPageTree(TPDFDocument& document) {
    // An existing page tree is returned as it is; a link of any other kind is replaced.
    if (TPDFPageTree* tree = PageTreeOf(document)) return *tree;
    auto tree = std::make_unique<TPDFPageTree>(document);
    TPDFPageTree& result = *tree;
    document.PageTree = std::move(tree);
    return result;
}

TPDFPageTree* PageTreeOf(TPDFDocument& document) {
    // Gives none both when no link is set and when the link is another kind.
    return dynamic_cast<TPDFPageTree*>(document.PageTree.get());
}

}  // namespace pdf
