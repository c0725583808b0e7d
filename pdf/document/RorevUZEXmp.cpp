// The XMP packet of the catalog's metadata stream, read and rewritten with libxml2.

#include "RorevUZEXmp.h"

#include "RorevUZEExtra.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "RorevUZEDocument.h"
#include "RorevUZEFlate.h"

namespace pdf {

namespace {

constexpr const char* RdfNs = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr const char* XmpNs = "http://ns.adobe.com/xap/1.0/";

// No DTD loading, no entity substitution, no network; errors are our result, not output.
constexpr int ParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

const xmlChar* X(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}
const char* C(const xmlChar* text) {
    return reinterpret_cast<const char*>(text);
}
bool Same(const xmlChar* a, const char* b) {
    return a != nullptr && std::strcmp(C(a), b) == 0;
}

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct ContextFree {
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};
struct BufferFree {
    void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};
struct CharFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
};

std::string ContentOf(const xmlNode* node) {
    std::unique_ptr<xmlChar, CharFree> text(xmlNodeGetContent(node));
    return text ? std::string(C(text.get())) : std::string();
}

bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsElement(const xmlNode* node, const char* ns, const char* name) {
    return node->type == XML_ELEMENT_NODE && node->ns != nullptr && Same(node->ns->href, ns) &&
           Same(node->name, name);
}

// ---------------------------------------------------------------------------------------
// The bytes around the root element. libxml2 keeps neither the padding nor the exact form
// of the prolog, so the packet is rebuilt from the original bytes before and after the
// root and the root's new serialisation.

enum class MiscStep { None, Skipped, Invalid };

// One comment or processing instruction at `pos`.
MiscStep SkipMisc(std::string_view text, size_t& pos) {
    if (text.compare(pos, 4, "<!--") == 0) {
        // "--" may only close the comment.
        size_t dashes = text.find("--", pos + 4);
        if (dashes == std::string_view::npos || dashes + 2 >= text.size() ||
            text[dashes + 2] != '>') {
            return MiscStep::Invalid;
        }
        pos = dashes + 3;
        return MiscStep::Skipped;
    }
    if (text.compare(pos, 2, "<?") == 0) {
        size_t end = text.find("?>", pos + 2);
        if (end == std::string_view::npos) return MiscStep::Invalid;
        pos = end + 2;
        return MiscStep::Skipped;
    }
    return MiscStep::None;
}

// Only white space, comments and processing instructions from `pos` to the end.
bool OnlyMisc(std::string_view text, size_t pos) {
    while (true) {
        while (pos < text.size() && IsXmlSpace(text[pos]))
            ++pos;
        if (pos >= text.size()) return true;
        if (SkipMisc(text, pos) != MiscStep::Skipped) return false;
    }
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

// The new text is written as UTF-8, so a declaration naming another encoding would lie.
bool DeclaresUtf8(std::string_view declaration) {
    size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) return true;
    size_t pos = at + 8;
    while (pos < declaration.size() && IsXmlSpace(declaration[pos]))
        ++pos;
    if (pos >= declaration.size() || declaration[pos] != '=') return false;
    ++pos;
    while (pos < declaration.size() && IsXmlSpace(declaration[pos]))
        ++pos;
    if (pos >= declaration.size() || (declaration[pos] != '"' && declaration[pos] != '\'')) {
        return false;
    }
    size_t end = declaration.find(declaration[pos], pos + 1);
    if (end == std::string_view::npos) return false;
    std::string_view name = declaration.substr(pos + 1, end - pos - 1);
    return EqualsIgnoringCase(name, "UTF-8") || EqualsIgnoringCase(name, "UTF8");
}

// Where the root element starts. A document type declaration is refused here, before
// libxml2 sees it: XMP has none, and refusing it shuts out entity expansion and external
// entities altogether.
bool FindRootStart(std::string_view text, size_t& rootStart) {
    size_t pos = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    if (text.compare(pos, 5, "<?xml") == 0 && pos + 5 < text.size() && IsXmlSpace(text[pos + 5])) {
        size_t end = text.find("?>", pos);
        if (end == std::string_view::npos || !DeclaresUtf8(text.substr(pos, end - pos))) {
            return false;
        }
        pos = end + 2;
    }
    while (true) {
        while (pos < text.size() && IsXmlSpace(text[pos]))
            ++pos;
        if (pos >= text.size()) return false;
        MiscStep step = SkipMisc(text, pos);
        if (step == MiscStep::Invalid) return false;
        if (step == MiscStep::Skipped) continue;
        if (text[pos] != '<' || text.compare(pos, 2, "<!") == 0) return false;
        rootStart = pos;
        return true;
    }
}

// Just past the root's end tag, found by walking the root's markup from its start tag.
// Comments, CDATA sections, instructions and quoted attribute values may hold text that
// looks like the end tag, so searching for that text can stop inside the root, or past it
// inside an instruction that follows. Only used on text libxml2 found well formed.
bool FindRootEnd(std::string_view text, size_t rootStart, size_t& rootEnd) {
    size_t depth = 0;
    size_t pos = rootStart;
    auto skipPast = [&](size_t from, std::string_view close) {
        size_t end = text.find(close, from);
        if (end == std::string_view::npos) return false;
        pos = end + close.size();
        return true;
    };
    while ((pos = text.find('<', pos)) != std::string_view::npos) {
        if (text.compare(pos, 4, "<!--") == 0) {
            if (!skipPast(pos + 4, "-->")) return false;
        } else if (text.compare(pos, 9, "<![CDATA[") == 0) {
            if (!skipPast(pos + 9, "]]>")) return false;
        } else if (text.compare(pos, 2, "<?") == 0) {
            if (!skipPast(pos + 2, "?>")) return false;
        } else if (text.compare(pos, 2, "</") == 0) {
            if (!skipPast(pos + 2, ">") || depth == 0) return false;
            if (--depth == 0) break;
        } else {
            // A start tag: a ">" inside a quoted value does not end it.
            char quote = 0;
            for (++pos; pos < text.size(); ++pos) {
                const char c = text[pos];
                if (quote != 0) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (pos >= text.size()) return false;
            const bool empty = text[pos - 1] == '/';
            ++pos;
            if (!empty) {
                ++depth;
            } else if (depth == 0) {
                break;
            }
        }
    }
    if (pos == std::string_view::npos || !OnlyMisc(text, pos)) return false;
    rootEnd = pos;
    return true;
}

// ---------------------------------------------------------------------------------------
// The parsed packet

struct TPacket {
    std::unique_ptr<xmlDoc, DocFree> Doc;
    xmlNode* Root = nullptr;
    xmlNode* Rdf = nullptr;
    // The top-level rdf:Description elements, in order.
    std::vector<xmlNode*> Descriptions;
    size_t RootStart = 0;
    size_t RootEnd = 0;
    bool Failed = false;  // libxml2 could not allocate
};

void InitLibxml() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// The first rdf:RDF in document order (the root itself in packets without x:xmpmeta).
xmlNode* FindRdf(xmlNode* root) {
    xmlNode* node = root;
    while (true) {
        if (IsElement(node, RdfNs, "RDF")) return node;
        if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
            node = node->children;
            continue;
        }
        while (node != root && node->next == nullptr)
            node = node->parent;
        if (node == root) return nullptr;
        node = node->next;
    }
}

bool ParsePacket(std::string_view text, TPacket& packet) {
    if (text.empty() || text.size() > MaxXmpPacketSize) return false;
    // XML has no U+0000, and libxml2 takes one for the end of the input: it would vouch for
    // less than the whole packet.
    if (text.find('\0') != std::string_view::npos) return false;
    if (!FindRootStart(text, packet.RootStart)) return false;
    InitLibxml();
    std::unique_ptr<xmlParserCtxt, ContextFree> context(xmlNewParserCtxt());
    if (!context) return false;
    packet.Doc.reset(xmlCtxtReadMemory(context.get(), text.data(), static_cast<int>(text.size()),
                                       nullptr, "UTF-8", ParseOptions));
    if (!packet.Doc || !context->wellFormed || !context->nsWellFormed ||
        packet.Doc->intSubset != nullptr || packet.Doc->extSubset != nullptr) {
        return false;
    }
    packet.Root = xmlDocGetRootElement(packet.Doc.get());
    if (packet.Root == nullptr) return false;
    packet.Rdf = FindRdf(packet.Root);
    if (packet.Rdf == nullptr) return false;
    for (xmlNode* child = packet.Rdf->children; child != nullptr; child = child->next) {
        if (IsElement(child, RdfNs, "Description")) packet.Descriptions.push_back(child);
    }
    return FindRootEnd(text, packet.RootStart, packet.RootEnd);
}

bool Serialize(xmlNode* root, std::string& out) {
    std::unique_ptr<xmlBuffer, BufferFree> buffer(xmlBufferCreate());
    if (!buffer) return false;
    xmlSaveCtxt* save = xmlSaveToBuffer(buffer.get(), "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML);
    if (save == nullptr) return false;
    long written = xmlSaveTree(save, root);
    if (xmlSaveClose(save) < 0 || written < 0) return false;
    out.assign(C(xmlBufferContent(buffer.get())),
               static_cast<size_t>(xmlBufferLength(buffer.get())));
    return true;
}

// ---------------------------------------------------------------------------------------
// Properties

struct TOccurrence {
    xmlNode* Description = nullptr;
    xmlNode* Element = nullptr;
    xmlAttr* Attribute = nullptr;
};

std::vector<TOccurrence> FindProperty(const TPacket& packet, const char* ns, const char* name) {
    std::vector<TOccurrence> found;
    for (xmlNode* description : packet.Descriptions) {
        for (xmlAttr* attribute = description->properties; attribute != nullptr;
             attribute = attribute->next) {
            if (attribute->ns != nullptr && Same(attribute->ns->href, ns) &&
                Same(attribute->name, name)) {
                found.push_back({description, nullptr, attribute});
            }
        }
        for (xmlNode* child = description->children; child != nullptr; child = child->next) {
            if (IsElement(child, ns, name)) found.push_back({description, child, nullptr});
        }
    }
    return found;
}

// A binding of `href` in scope at `node`; otherwise a new one declared on `node` under the
// conventional prefix, or that prefix with a number when the prefix is taken. Attributes
// need a prefix: a default namespace does not reach them.
xmlNs* NamespaceFor(xmlNode* node, const char* href, const char* prefix, bool needPrefix) {
    std::unordered_set<std::string> bound;
    xmlNs* found = nullptr;
    for (xmlNode* scope = node; scope != nullptr && scope->type == XML_ELEMENT_NODE;
         scope = scope->parent) {
        for (xmlNs* ns = scope->nsDef; ns != nullptr; ns = ns->next) {
            std::string key = ns->prefix != nullptr ? C(ns->prefix) : "";
            // The innermost binding of a prefix is the one in force.
            if (!bound.insert(key).second) continue;
            if (found == nullptr && Same(ns->href, href) && (!needPrefix || !key.empty())) {
                found = ns;
            }
        }
    }
    if (found != nullptr) return found;
    std::string candidate = prefix;
    for (int n = 1; bound.count(candidate) != 0; ++n)
        candidate = prefix + std::to_string(n);
    return xmlNewNs(node, X(href), X(candidate.c_str()));
}

bool IsBlankText(const xmlNode* node) {
    return node != nullptr && node->type == XML_TEXT_NODE && xmlIsBlankNode(node) != 0;
}

// Appends `child` as the last element of `parent`, indented like the elements before it
// when the packet is laid out with white space.
void AppendIndented(xmlNode* parent, xmlNode* child) {
    xmlNode* tail = parent->last;
    if (!IsBlankText(tail)) {
        xmlAddChild(parent, child);
        return;
    }
    const xmlNode* indent = tail;
    for (xmlNode* sibling = parent->children; sibling != nullptr; sibling = sibling->next) {
        if (sibling->type != XML_ELEMENT_NODE) continue;
        if (IsBlankText(sibling->prev)) indent = sibling->prev;
        break;
    }
    xmlNode* space = xmlNewDocText(parent->doc, indent->content);
    xmlAddPrevSibling(tail, child);
    if (space != nullptr) xmlAddPrevSibling(child, space);
}

using TKind = TXmpKind;

class TUpdater {
public:
    explicit TUpdater(TPacket& packet) : packet_(packet) {}

    void Set(const char* ns, const char* name, const char* prefix, TKind kind,
             const std::vector<std::string>& items) {
        std::vector<TOccurrence> occurrences = FindProperty(packet_, ns, name);
        const bool remove = items.empty();
        bool placed = false;
        xmlNode* target = nullptr;
        for (const TOccurrence& occurrence : occurrences) {
            if (!remove && !placed) {
                if (occurrence.Attribute != nullptr && kind == TKind::Text) {
                    if (xmlSetNsProp(occurrence.Description, occurrence.Attribute->ns,
                                     occurrence.Attribute->name, X(items[0].c_str())) == nullptr) {
                        packet_.Failed = true;
                    }
                    placed = true;
                    continue;
                }
                if (occurrence.Element != nullptr) {
                    Fill(Replace(occurrence.Element), kind, items);
                    placed = true;
                    continue;
                }
                // An array written as an attribute: it becomes an element of that description.
                target = occurrence.Description;
            }
            if (occurrence.Attribute != nullptr) {
                xmlRemoveProp(occurrence.Attribute);
            } else {
                xmlUnlinkNode(occurrence.Element);
                xmlFreeNode(occurrence.Element);
            }
        }
        if (remove || placed) return;
        if (target == nullptr) target = DescriptionFor(ns);
        if (target == nullptr) return;
        xmlNs* propertyNs = NamespaceFor(target, ns, prefix, false);
        xmlNode* property = xmlNewDocNode(packet_.Doc.get(), propertyNs, X(name), nullptr);
        if (propertyNs == nullptr || property == nullptr) {
            xmlFreeNode(property);
            packet_.Failed = true;
            return;
        }
        AppendIndented(target, property);
        Fill(property, kind, items);
    }

private:
    // A fresh, empty element of the same name in the old one's place. Namespaces declared
    // on the old element itself move with the name.
    xmlNode* Replace(xmlNode* old) {
        xmlNode* fresh = xmlNewDocNode(packet_.Doc.get(), old->ns, old->name, nullptr);
        if (fresh == nullptr) {
            packet_.Failed = true;
            return nullptr;
        }
        fresh->nsDef = old->nsDef;
        old->nsDef = nullptr;
        xmlReplaceNode(old, fresh);
        xmlFreeNode(old);
        return fresh;
    }

    void Fill(xmlNode* property, TKind kind, const std::vector<std::string>& items) {
        if (property == nullptr) return;
        if (kind == TKind::Text) {
            AddText(property, items[0]);
            return;
        }
        xmlNs* rdf = NamespaceFor(property, RdfNs, "rdf", false);
        const char* containerName = kind == TKind::Alt ? "Alt" : kind == TKind::Seq ? "Seq" : "Bag";
        xmlNode* container = AddElement(property, rdf, containerName);
        if (container == nullptr) return;
        for (const std::string& item : items) {
            xmlNode* li = AddElement(container, rdf, "li");
            if (li == nullptr) return;
            // The only language left: readers that prefer another would show the old text.
            if (kind == TKind::Alt) xmlNodeSetLang(li, X("x-default"));
            AddText(li, item);
        }
    }

    xmlNode* AddElement(xmlNode* parent, xmlNs* ns, const char* name) {
        xmlNode* node =
            ns != nullptr ? xmlNewDocNode(packet_.Doc.get(), ns, X(name), nullptr) : nullptr;
        if (node == nullptr) {
            packet_.Failed = true;
            return nullptr;
        }
        xmlAddChild(parent, node);
        return node;
    }

    void AddText(xmlNode* parent, const std::string& text) {
        // Taken as plain text: "&" is a character here, not the start of a reference.
        xmlNode* node =
            xmlNewDocTextLen(packet_.Doc.get(), X(text.c_str()), static_cast<int>(text.size()));
        if (node == nullptr) {
            packet_.Failed = true;
            return;
        }
        xmlAddChild(parent, node);
    }

    // The description that already holds properties of `ns`, else the first one, else a new
    // one.
    xmlNode* DescriptionFor(const char* ns) {
        for (xmlNode* description : packet_.Descriptions) {
            for (xmlAttr* attribute = description->properties; attribute != nullptr;
                 attribute = attribute->next) {
                if (attribute->ns != nullptr && Same(attribute->ns->href, ns)) return description;
            }
            for (xmlNode* child = description->children; child != nullptr; child = child->next) {
                if (child->type == XML_ELEMENT_NODE && child->ns != nullptr &&
                    Same(child->ns->href, ns)) {
                    return description;
                }
            }
        }
        if (!packet_.Descriptions.empty()) return packet_.Descriptions.front();
        xmlNode* description =
            xmlNewDocNode(packet_.Doc.get(), packet_.Rdf->ns, X("Description"), nullptr);
        if (description == nullptr) {
            packet_.Failed = true;
            return nullptr;
        }
        AppendIndented(packet_.Rdf, description);
        packet_.Descriptions.push_back(description);
        xmlNs* about = NamespaceFor(description, RdfNs, "rdf", true);
        if (about == nullptr || xmlSetNsProp(description, about, X("about"), X("")) == nullptr) {
            packet_.Failed = true;
        }
        return description;
    }

    TPacket& packet_;
};

// ---------------------------------------------------------------------------------------
// Scrubbing

// A property kept by a scrub: named by a field with a value, one of the dates the save
// writes, or the conformance identification that readers check the file against.
class TScrubKeep {
public:
    explicit TScrubKeep(const TXmpValues& values) {
        for (const TXmpField& field : values.Fields) {
            if (!field.Value) continue;
            for (const TXmpProperty& property : field.Properties)
                named_.emplace_back(property.Namespace, property.Name);
        }
        named_.emplace_back(XmpNs, "ModifyDate");
        named_.emplace_back(XmpNs, "MetadataDate");
    }

    bool Keeps(const xmlNs* ns, const xmlChar* name) const {
        if (ns == nullptr || ns->href == nullptr) return false;
        if (Same(ns->href, PdfaIdNamespace) || Same(ns->href, PdfuaIdNamespace)) return true;
        for (const auto& [href, local] : named_)
            if (Same(ns->href, href.c_str()) && Same(name, local.c_str())) return true;
        return false;
    }

private:
    std::vector<std::pair<std::string, std::string>> named_;
};

// The node goes, with the indentation before it.
void RemoveNode(xmlNode* node) {
    if (IsBlankText(node->prev)) {
        xmlNode* space = node->prev;
        xmlUnlinkNode(space);
        xmlFreeNode(space);
    }
    xmlUnlinkNode(node);
    xmlFreeNode(node);
}

// Attributes of rdf and xml (rdf:about, xml:lang) and unqualified ones (an old form of
// "about") say what the description is about, not what the document holds.
bool IsPropertyAttribute(const xmlAttr* attribute) {
    const xmlNs* ns = attribute->ns;
    return ns != nullptr && ns->href != nullptr && !Same(ns->href, RdfNs) &&
           !Same(ns->href, C(XML_XML_NAMESPACE));
}

bool HoldsProperty(const xmlNode* description) {
    for (const xmlAttr* attribute = description->properties; attribute != nullptr;
         attribute = attribute->next)
        if (IsPropertyAttribute(attribute)) return true;
    for (const xmlNode* child = description->children; child != nullptr; child = child->next)
        if (child->type == XML_ELEMENT_NODE) return true;
    return false;
}

void ScrubPacket(TPacket& packet, const TScrubKeep& keep) {
    // Node elements other than rdf:Description hold properties as well, and comments may hold
    // anything.
    for (xmlNode* child = packet.Rdf->children; child != nullptr;) {
        xmlNode* next = child->next;
        const bool description = IsElement(child, RdfNs, "Description");
        if (!description && (child->type == XML_ELEMENT_NODE || child->type == XML_COMMENT_NODE ||
                             child->type == XML_PI_NODE))
            RemoveNode(child);
        child = next;
    }
    std::erase_if(packet.Descriptions, [&](xmlNode* node) { return node->parent != packet.Rdf; });
    for (xmlNode* description : packet.Descriptions) {
        for (xmlAttr* attribute = description->properties; attribute != nullptr;) {
            xmlAttr* next = attribute->next;
            if (IsPropertyAttribute(attribute) && !keep.Keeps(attribute->ns, attribute->name))
                xmlRemoveProp(attribute);
            attribute = next;
        }
        for (xmlNode* child = description->children; child != nullptr;) {
            xmlNode* next = child->next;
            const bool kept = child->type == XML_ELEMENT_NODE
                                  ? keep.Keeps(child->ns, child->name)
                                  : child->type == XML_TEXT_NODE && IsBlankText(child);
            if (!kept) RemoveNode(child);
            child = next;
        }
    }
}

// After the scrub and the values: descriptions without a property go.
void DropEmptyDescriptions(TPacket& packet) {
    std::erase_if(packet.Descriptions, [](xmlNode* description) {
        if (HoldsProperty(description)) return false;
        RemoveNode(description);
        return true;
    });
}

// Valid UTF-8 made of characters XML 1.0 allows: broken sequences become U+FFFD, control
// characters other than tab and line ends are left out.
std::string CleanText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            if (lead >= 0x20 || lead == 0x09 || lead == 0x0A || lead == 0x0D) out += text[i];
            ++i;
            continue;
        }
        size_t length = 0;
        uint32_t code = 0;
        uint32_t minimum = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
            minimum = 0x10000;
        }
        bool valid = length != 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        valid = valid && code >= minimum && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (!valid) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (code != 0xFFFE && code != 0xFFFF) out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

std::vector<std::string> SplitKeywords(std::string_view text) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(",;", start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view item = text.substr(start, end - start);
        while (!item.empty() && IsXmlSpace(item.front()))
            item.remove_prefix(1);
        while (!item.empty() && IsXmlSpace(item.back()))
            item.remove_suffix(1);
        if (!item.empty()) items.emplace_back(item);
        start = end + 1;
    }
    return items;
}

std::vector<std::string> Single(const std::string& value) {
    if (value.empty()) return {};
    return {value};
}

// ---------------------------------------------------------------------------------------
// Reading

// The rdf:li items of a property's container; the text itself when it has none.
std::vector<std::string> ItemsOf(const TOccurrence& occurrence, bool preferDefault) {
    if (occurrence.Attribute != nullptr) {
        return {ContentOf(reinterpret_cast<const xmlNode*>(occurrence.Attribute))};
    }
    for (xmlNode* child = occurrence.Element->children; child != nullptr; child = child->next) {
        if (!IsElement(child, RdfNs, "Alt") && !IsElement(child, RdfNs, "Seq") &&
            !IsElement(child, RdfNs, "Bag")) {
            continue;
        }
        std::vector<std::string> items;
        for (xmlNode* li = child->children; li != nullptr; li = li->next) {
            if (!IsElement(li, RdfNs, "li")) continue;
            if (preferDefault) {
                std::unique_ptr<xmlChar, CharFree> lang(
                    xmlGetNsProp(li, X("lang"), XML_XML_NAMESPACE));
                if (lang && Same(lang.get(), "x-default")) return {ContentOf(li)};
            }
            items.push_back(ContentOf(li));
        }
        return items;
    }
    return {ContentOf(occurrence.Element)};
}

std::vector<std::string> ReadProperty(const TPacket& packet, const char* ns, const char* name,
                                      bool preferDefault = false) {
    std::vector<TOccurrence> occurrences = FindProperty(packet, ns, name);
    if (occurrences.empty()) return {};
    return ItemsOf(occurrences.front(), preferDefault);
}

std::string Joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i != 0) out += separator;
        out += items[i];
    }
    return out;
}

std::string FirstOf(const std::vector<std::string>& items) {
    return items.empty() ? std::string() : items.front();
}

// ---------------------------------------------------------------------------------------
// The document's metadata stream

struct TMetadata {
    TPDFStream* Stream = nullptr;
    TPDFIndObj* Entry = nullptr;
    // The metadata object is there, but the parser refused its text: a packet not read.
    bool Refused = false;
};

TMetadata FindMetadata(TPDFDocument& document) {
    TMetadata found;
    if (document.Trailer == nullptr) return found;
    // Not CatalogDictionary: looking must not add a catalog to a document without one.
    auto* catalog = As<TPDFDictionary>(document.Trailer->GetValue("Root", true));
    if (catalog == nullptr) return found;
    if (auto* ref = As<TPDFIndRef>(catalog->GetValue("Metadata", false))) {
        found.Entry = document.FindObject(ref->ObjectNumber);
    }
    found.Stream = As<TPDFStream>(catalog->GetValue("Metadata", true));
    if (found.Stream == nullptr) {
        found.Refused = found.Entry != nullptr && found.Entry->Refusal != TParseRefusal::None;
        found.Entry = nullptr;
    }
    return found;
}

enum class TDecode { Empty, Decoded, Undecodable };

// The packet bytes, through the filters we can undo and rewrite.
TDecode DecodeMetadata(const TPDFStream& stream, std::string& data) {
    const TPDFDictionary* dictionary = stream.Dictionary;
    bool filtered = false;
    if (dictionary != nullptr) {
        // Data kept in another file is not ours to rewrite.
        if (dictionary->GetValue("F", false) != nullptr) return TDecode::Undecodable;
        TPDFObject* filter = dictionary->GetValue("Filter", true);
        std::vector<const TPDFObject*> names;
        if (auto* array = As<TPDFArray>(filter)) {
            names.assign(array->Items.begin(), array->Items.end());
        } else if (filter != nullptr) {
            names.push_back(filter);
        }
        for (const TPDFObject* item : names) {
            const auto* name = As<TPDFName>(item);
            if (name == nullptr || (name->Value != "FlateDecode" && name->Value != "Fl" &&
                                    name->Value != "ASCII85Decode" && name->Value != "A85" &&
                                    name->Value != "LZWDecode")) {
                return TDecode::Undecodable;
            }
            filtered = true;
        }
    }
    if (stream.RawData.empty()) return TDecode::Empty;
    // Anything past the packet bound is refused anyway; decoding stops there.
    data = filtered ? DecodeStreamFilters(stream, MaxXmpPacketSize + 1) : stream.RawData;
    if (data.empty() || data.size() > MaxXmpPacketSize) return TDecode::Undecodable;
    return TDecode::Decoded;
}

// Unfiltered, so packet scanners find it in the file as well.
void SetPacket(TPDFStream& stream, std::string_view packet) {
    stream.SetData(packet, false);
    if (TPDFDictionary* dictionary = stream.Dictionary) {
        dictionary->DeleteKey("DecodeParms");
        dictionary->DeleteKey("DP");
        dictionary->DeleteKey("DL");
        // Data in another file would be read in place of the packet.
        dictionary->DeleteKey("F");
        dictionary->DeleteKey("FFilter");
        dictionary->DeleteKey("FDecodeParms");
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------

TXmpResult UpdateXmpPacket(std::string_view packet, const TXmpValues& values, std::string& out) {
    if (values.Packet) {
        out = *values.Packet;
        return TXmpResult::Updated;
    }
    if (packet.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        return TXmpResult::NoMetadata;
    }
    TPacket parsed;
    if (!ParsePacket(packet, parsed)) return TXmpResult::Unparsable;

    if (values.Scrub) ScrubPacket(parsed, TScrubKeep(values));
    TUpdater updater(parsed);
    for (const TXmpField& field : values.Fields) {
        if (!field.Value) continue;
        const std::string value = CleanText(*field.Value);
        for (const TXmpProperty& property : field.Properties)
            updater.Set(property.Namespace, property.Name, property.Prefix, property.Kind,
                        property.Kind == TKind::Bag ? SplitKeywords(value) : Single(value));
    }
    std::string date = PDFDateToXmpDate(values.ModifyDate);
    if (!date.empty()) {
        updater.Set(XmpNs, "ModifyDate", "xmp", TKind::Text, Single(date));
        updater.Set(XmpNs, "MetadataDate", "xmp", TKind::Text, Single(date));
    }
    if (values.Scrub) DropEmptyDescriptions(parsed);
    if (parsed.Failed) return TXmpResult::Unparsable;

    std::string root;
    if (!Serialize(parsed.Root, root)) return TXmpResult::Unparsable;
    out.clear();
    out.reserve(parsed.RootStart + root.size() + (packet.size() - parsed.RootEnd));
    out.append(packet.substr(0, parsed.RootStart));
    out += root;
    out.append(packet.substr(parsed.RootEnd));
    return TXmpResult::Updated;
}

TXmpResult UpdateDocumentXmp(TPDFDocument& document, const TXmpValues& values) {
    if (document.Trailer == nullptr) return TXmpResult::NoMetadata;
    // Where the information entries are refused, the metadata stays too.
    if (!document.ChangesPermitted()) return TXmpResult::Encrypted;
    TMetadata metadata = FindMetadata(document);
    if (metadata.Stream == nullptr)
        return metadata.Refused ? TXmpResult::Unparsable : TXmpResult::NoMetadata;
    if (document.EncryptionState() != 0 && metadata.Entry != nullptr &&
        !metadata.Entry->Decrypted) {
        // Decrypted here and encrypted again by the save; a packet kept in clear stays so.
        if (document.Security) document.Security->ReverifyPassword();
        metadata.Entry->DecryptIndirectObject();
        metadata.Stream = As<TPDFStream>(metadata.Entry->ObjectValue());
        if (metadata.Stream == nullptr) return TXmpResult::NoMetadata;
    }
    std::string data;
    if (values.Packet) {
        // Put back as it was given, whatever the stream holds now.
        SetPacket(*metadata.Stream, *values.Packet);
        return TXmpResult::Updated;
    }
    switch (DecodeMetadata(*metadata.Stream, data)) {
        case TDecode::Empty:
            return TXmpResult::NoMetadata;
        case TDecode::Undecodable:
            return TXmpResult::Unparsable;
        case TDecode::Decoded:
            break;
    }
    std::string packet;
    TXmpResult result = UpdateXmpPacket(data, values, packet);
    if (result != TXmpResult::Updated) return result;
    SetPacket(*metadata.Stream, packet);
    return TXmpResult::Updated;
}

std::optional<std::string> ReadDocumentXmpPacket(TPDFDocument& document) {
    TMetadata metadata = FindMetadata(document);
    if (metadata.Stream == nullptr) return std::nullopt;
    std::string data;
    if (document.EncryptionState() != 0 && metadata.Entry != nullptr &&
        !metadata.Entry->Decrypted) {
        // Kept in clear in an encrypted file, when it reads as a packet as it stands.
        TPacket clear;
        if (DecodeMetadata(*metadata.Stream, data) == TDecode::Decoded && ParsePacket(data, clear))
            return data;
        if (document.EncryptionState() != 1 || document.VerifiedPassword().empty())
            return std::nullopt;
        if (document.Security) document.Security->ReverifyPassword();
        metadata.Entry->DecryptIndirectObject();
        if (!metadata.Entry->Decrypted) return std::nullopt;
        metadata.Stream = As<TPDFStream>(metadata.Entry->ObjectValue());
        if (metadata.Stream == nullptr) return std::nullopt;
    }
    data.clear();
    switch (DecodeMetadata(*metadata.Stream, data)) {
        case TDecode::Empty:
            return std::string();
        case TDecode::Decoded:
            return data;
        case TDecode::Undecodable:
            break;
    }
    return std::nullopt;
}

TXmpRead ReadXmpPacket(std::string_view packet, const std::vector<TXmpField>& fields) {
    TXmpRead read;
    TPacket parsed;
    if (!ParsePacket(packet, parsed)) return read;
    read.Present = true;
    read.Fields.resize(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        for (const TXmpProperty& property : fields[i].Properties) {
            std::vector<std::string> items = ReadProperty(parsed, property.Namespace, property.Name,
                                                          property.Kind == TKind::Alt);
            if (items.empty()) continue;
            TXmpFieldRead& field = read.Fields[i];
            field.Value = property.Kind == TKind::Seq   ? Joined(items, "; ")
                          : property.Kind == TKind::Bag ? Joined(items, ", ")
                                                        : FirstOf(items);
            field.Items = std::move(items);
            break;
        }
    }
    return read;
}

TXmpRead ReadDocumentXmp(TPDFDocument& document, const std::vector<TXmpField>& fields) {
    TMetadata metadata = FindMetadata(document);
    if (metadata.Stream == nullptr) return {};
    std::string data;
    if (document.EncryptionState() != 0 && metadata.Entry != nullptr &&
        !metadata.Entry->Decrypted) {
        // Metadata may be stored in clear in an encrypted file.
        if (DecodeMetadata(*metadata.Stream, data) == TDecode::Decoded) {
            TXmpRead clear = ReadXmpPacket(data, fields);
            if (clear.Present) return clear;
        }
        if (document.EncryptionState() != 1 || document.VerifiedPassword().empty()) return {};
        if (document.Security) document.Security->ReverifyPassword();
        metadata.Entry->DecryptIndirectObject();
        if (!metadata.Entry->Decrypted) return {};
        metadata.Stream = As<TPDFStream>(metadata.Entry->ObjectValue());
        if (metadata.Stream == nullptr) return {};
    }
    if (DecodeMetadata(*metadata.Stream, data) != TDecode::Decoded) return {};
    return ReadXmpPacket(data, fields);
}

std::string PDFDateToXmpDate(std::string_view date) {
    TPDFDate parts;
    if (!ParsePDFDate(date, parts)) return {};
    std::string zone;
    if (parts.ZoneSign == 'Z') {
        zone = "Z";
    } else if (parts.ZoneSign != 0) {
        char text[8];
        std::snprintf(text, sizeof text, "%c%02d:%02d", parts.ZoneSign, parts.ZoneHours,
                      parts.ZoneMinutes);
        zone = text;
    }
    const int count = parts.PartCount;
    char out[32];
    int length = std::snprintf(out, sizeof out, "%04d", parts.Year);
    if (count >= 1)
        length += std::snprintf(out + length, sizeof out - length, "-%02d", parts.Parts[0]);
    if (count >= 2)
        length += std::snprintf(out + length, sizeof out - length, "-%02d", parts.Parts[1]);
    if (count >= 3) {
        // A time needs at least hours and minutes; the zone belongs to the time.
        length += std::snprintf(out + length, sizeof out - length, "T%02d:%02d", parts.Parts[2],
                                count >= 4 ? parts.Parts[3] : 0);
        if (count >= 5) std::snprintf(out + length, sizeof out - length, ":%02d", parts.Parts[4]);
        return std::string(out) + zone;
    }
    return out;
}

}  // namespace pdf
