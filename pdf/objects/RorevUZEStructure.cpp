/*
 * Implements the PDF value classes and the pool, TPDFStructure, that owns every value as a
 * unique_ptr in one vector, oldest first. Factories build values through Make and AdoptValue, and
 * containers and streams keep plain pointers into that same vector. Release, DeleteKey and the
 * setters hand values back to FreeObject. FreeObject erases a value only when it is pooled, is not
 * a shared name, and no pooled value still holds it, which IsHeld finds by scanning every slot.
 * Names whose text is in SharedNameList are interned once per pool through SharedName and survive
 * until Clear or destruction.
 */
#include "RorevUZEStructure.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <typeinfo>
#include <unordered_map>

#include "RorevUZEEncoding.h"
#include "RorevUZEExtra.h"
#include "RorevUZEFlate.h"
#include "RorevUZELimits.h"
#include "RorevUZESyntax.h"

namespace pdf {

namespace {

constexpr std::string_view SharedNameList =
    "[MediaBox][Length][CropBox][Type][Subtype][Name][Pages][Page][Parent][Font][Contents]"
    "[BaseFont][PDF][Text][ImageB][ImageC][ImageI][Resources][ProcSet][ExtGState][Type1]"
    "[TrueType][WinAnsiEncoding][Filter][FlateDecode][Annot][URI][Goto][XYZ][zIZE][RorevUZE]";

constexpr char HexDigitsUpper[] = "0123456789ABCDEF";

}  // namespace

// Only text matching a whole bracketed entry counts: for "Page" the first hit sits inside
// "[Pages]", followed by 's', so the search moves on one byte and then matches "[Page]".
bool IsSharedNameText(std::string_view name) {
    // A listed name contains no bracket, so "[" + name + "]" can only match a whole entry
    // or an empty name, which "[]" never matches.
    if (name.empty() || name.find_first_of("[]") != std::string_view::npos) return false;
    size_t pos = 0;
    while ((pos = SharedNameList.find(name, pos)) != std::string_view::npos) {
        if (pos > 0 && SharedNameList[pos - 1] == '[' &&
            pos + name.size() < SharedNameList.size() && SharedNameList[pos + name.size()] == ']') {
            return true;
        }
        ++pos;
    }
    return false;
}

// None falls out of the switch and yields an empty string.
std::string ParseRefusalText(TParseRefusal refusal) {
    switch (refusal) {
        case TParseRefusal::None:
            break;
        case TParseRefusal::TooDeep:
            return "its arrays and dictionaries nest deeper than " + std::to_string(MaxNesting) +
                   " levels";
        case TParseRefusal::TooLarge:
            return "its values would take more than " + std::to_string(MaxObjectParseCost / MiB) +
                   " MiB of memory";
        case TParseRefusal::AllowanceSpent:
            return "the document's values would take more memory than a file of its size may";
    }
    return {};
}

// ---------------------------------------------------------------------------------------
// TPDFObject

std::string TPDFObject::WriteText() const {
    std::string out;
    WriteText(out);
    return out;
}

void TPDFObject::Release() {
    Owner.FreeObject(this);
}

void TPDFObject::ShiftReferences(int32_t) {}

bool TPDFObject::HoldsChild(const TPDFObject*) const {
    return false;
}

void TPDFObject::MarkIndirect(int32_t number, int32_t generation) {
    IsIndirect = true;
    IndirectNumber = number;
    IndirectGeneration = generation;
}

// ---------------------------------------------------------------------------------------
// Scalars

void TPDFNull::WriteText(std::string& out) const {
    out += "null";
}

void TPDFBoolean::WriteText(std::string& out) const {
    out += Value ? "true" : "false";
}

void TPDFNumeric::WriteText(std::string& out) const {
    // The pool's NumberPrecision, 4 after Clear, is passed to the formatter for every number it
    // owns.
    out += FormatPDFNumber(Value, Owner.NumberPrecision);
}

int64_t TPDFNumeric::AsInteger() const {
    // Ties go to the even integer, so 2.5 gives 2 and 3.5 gives 4.
    return RoundHalfEven(Value);
}

void TPDFName::WriteText(std::string& out) const {
    out += '/';
    for (char ch : Value) {
        auto c = static_cast<unsigned char>(ch);
        // Bytes up to and including space, bytes from DEL upward, and PDF delimiters become "#"
        // plus two upper-case hex digits, so the name "A B" is written as "/A#20B".
        bool escape = c <= 0x20 || c >= 0x7F || std::strchr("/()#%[]{}<>", c) != nullptr;
        if (escape) {
            out += '#';
            out += HexDigitsUpper[c >> 4];
            out += HexDigitsUpper[c & 0x0F];
        } else {
            out += ch;
        }
    }
}

void TPDFString::WriteText(std::string& out) const {
    // Hex mode writes two digits per byte with no escaping. Literal mode escapes only backslash,
    // both parentheses and five control characters, and copies every other byte raw, so "a(b" is
    // written as "(a\(b)".
    if (Mode == Hexadecimal) {
        out.reserve(out.size() + Value.size() * 2 + 2);
        out += '<';
        for (char ch : Value) {
            auto c = static_cast<unsigned char>(ch);
            out += HexDigitsUpper[c >> 4];
            out += HexDigitsUpper[c & 0x0F];
        }
        out += '>';
        return;
    }
    out.reserve(out.size() + Value.size() + 2);
    out += '(';
    for (char c : Value) {
        switch (c) {
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            case '(':
                out += "\\(";
                break;
            case ')':
                out += "\\)";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
        }
    }
    out += ')';
}

std::u16string TPDFString::DecodedText() const {
    return DecodeTextString(Value);
}

void TPDFIndRef::WriteText(std::string& out) const {
    out += std::to_string(ObjectNumber);
    out += ' ';
    out += std::to_string(Generation);
    out += " R";
}

void TPDFIndRef::ShiftReferences(int32_t delta) {
    ObjectNumber = ClampToInt32(static_cast<int64_t>(ObjectNumber) + delta);
}

TPDFObject* TPDFIndRef::Resolve() const {
    if (!Owner.OnResolveReference) return nullptr;
    // With no hook installed, every reference resolves to null. The const_cast exists only because
    // the hook takes a mutable reference.
    return Owner.OnResolveReference(const_cast<TPDFIndRef*>(this), ObjectNumber, Generation);
}

// ---------------------------------------------------------------------------------------
// TPDFArray

void TPDFArray::WriteText(std::string& out) const {
    // lineStart marks where the current output line began inside `out`. Once a line passes 80
    // characters, a break is inserted after the item.
    size_t lineStart = out.size();
    out += "[ ";
    for (const TPDFObject* item : Items) {
        // A null item writes nothing but still gets its separating space.
        if (item != nullptr) item->WriteText(out);
        // Items that end in a newline, such as dictionaries ending ">>\n", need no extra space.
        if (out.back() != '\n') out += ' ';
        if (out.size() - lineStart > 80) {
            out += '\n';
            lineStart = out.size();
        }
    }
    out += ']';
}

void TPDFArray::Release() {
    // Each child is handed over while this array still holds it, so FreeObject's IsHeld check
    // finds the array and keeps the child. Only the final call frees the array itself.
    for (TPDFObject* item : Items) {
        if (item != nullptr) Owner.FreeObject(item);
    }
    Owner.FreeObject(this);
}

void TPDFArray::ShiftReferences(int32_t delta) {
    for (TPDFObject* item : Items) {
        if (item != nullptr) item->ShiftReferences(delta);
    }
}

bool TPDFArray::HoldsChild(const TPDFObject* value) const {
    return std::find(Items.begin(), Items.end(), value) != Items.end();
}

TPDFObject* TPDFArray::ItemAt(int32_t index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return Items[static_cast<size_t>(index)];
}

void TPDFArray::ReserveItems(int32_t n) {
    if (n <= 0) return;
    size_t wanted = Items.size() + static_cast<size_t>(n);
    if (Items.capacity() < wanted) Items.reserve(wanted);
}

void TPDFArray::ReplaceWithRef(int32_t index, TPDFIndRef* ref) {
    if (index < 0 || index >= Count()) return;
    Owner.FreeObject(Items[static_cast<size_t>(index)]);  // kept: the array still holds it
    Items[static_cast<size_t>(index)] = ref;
}

// ---------------------------------------------------------------------------------------
// TPDFDictionary

void TPDFDictionary::WriteText(std::string& out) const {
    out += "<<\n";
    for (const Pair& pair : Entries) {
        // pairStart lets a failed pair be cut back to exactly where it began, so nothing
        // half-written stays.
        size_t pairStart = out.size();
        try {
            if (pair.Key != nullptr) pair.Key->WriteText(out);
            out += ' ';
            if (pair.Value != nullptr) pair.Value->WriteText(out);
            if (out.back() != '\n') out += '\n';
        } catch (...) {
            // A pair that cannot be written leaves a comment so the text stays valid syntax.
            out.resize(pairStart);
            out += "% bug \n";
        }
    }
    out += ">>\n";
}

void TPDFDictionary::ReleaseEntries() {
    // Children are asked while this dictionary still holds them, so they stay in the pool.
    for (const Pair& pair : Entries) {
        if (pair.Key != nullptr) pair.Key->Release();
        if (pair.Value != nullptr) pair.Value->Release();
    }
}

void TPDFDictionary::Release() {
    ReleaseEntries();
    Owner.FreeObject(this);
}

void TPDFDictionary::ShiftReferences(int32_t delta) {
    for (const Pair& pair : Entries) {
        if (pair.Value != nullptr) pair.Value->ShiftReferences(delta);
    }
}

bool TPDFDictionary::HoldsChild(const TPDFObject* value) const {
    return std::any_of(Entries.begin(), Entries.end(),
                       [value](const Pair& p) { return p.Key == value || p.Value == value; });
}

// The search is linear and returns the first entry whose key text matches. Entries with a null key
// are skipped, and -1 means absent.
int32_t TPDFDictionary::IndexOfKey(std::string_view key) const {
    for (size_t i = 0; i < Entries.size(); ++i) {
        if (Entries[i].Key != nullptr && Entries[i].Key->Value == key) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

TPDFObject* TPDFDictionary::GetValue(std::string_view key, bool resolve) const {
    int32_t i = IndexOfKey(key);
    if (i < 0) return nullptr;
    TPDFObject* value = Entries[static_cast<size_t>(i)].Value;
    if (resolve) {
        // A reference that cannot be resolved gives null, just like a missing key.
        if (auto* ref = As<TPDFIndRef>(value)) return ref->Resolve();
    }
    return value;
}

int32_t TPDFDictionary::GetInteger(std::string_view key, int32_t defaultValue) const {
    TPDFObject* value = GetValue(key, false);
    // The value is always resolved here, whatever GetValue's default. A missing or non-numeric
    // value gives defaultValue.
    if (auto* ref = As<TPDFIndRef>(value)) value = ref->Resolve();
    if (auto* number = As<TPDFNumeric>(value)) return static_cast<int32_t>(number->AsInteger());
    return defaultValue;
}

std::string TPDFDictionary::TypeName() const {
    // "Type" is read without resolving, so an indirect /Type gives an empty string.
    if (auto* name = As<TPDFName>(GetValue("Type", false))) return name->Value;
    return {};
}

void TPDFDictionary::PutPair(TPDFName* key, TPDFObject* value) {
    if (key == nullptr) return;
    int32_t i = IndexOfKey(key->Value);
    if (i < 0) {
        // A null value is stored as given. When the key already exists, both the key pointer and
        // the value are replaced, and the old pair's objects are left in the pool untouched.
        Entries.push_back({key, value});
    } else {
        Entries[static_cast<size_t>(i)] = {key, value};
    }
}

void TPDFDictionary::SetValue(std::string_view key, TPDFObject* value) {
    if (value == this) return;
    // SharedName returns the interned name for listed text. For any other text it returns a fresh
    // name marked Shared, and FreeObject never erases such a name.
    PutPair(Owner.SharedName(key), value);
}

void TPDFDictionary::RemoveKey(std::string_view key) {
    int32_t i = IndexOfKey(key);
    // Only the pair is detached. The key and value stay in the pool for the caller.
    if (i >= 0) Entries.erase(Entries.begin() + i);
}

void TPDFDictionary::DeleteKey(std::string_view key) {
    int32_t i = IndexOfKey(key);
    if (i < 0) return;
    Pair pair = Entries[static_cast<size_t>(i)];
    // Only dictionary and array values are handed to Release. Scalar values are left as they are.
    if (As<TPDFDictionary>(pair.Value) != nullptr || As<TPDFArray>(pair.Value) != nullptr) {
        pair.Value->Release();
    }
    if (!IsSharedNameText(key)) Owner.FreeObject(pair.Key);
    // The hand-overs above ran while the pair was in place; the index still holds.
    RemoveKey(key);
}

void TPDFDictionary::ClearEntries() {
    for (const Pair& pair : Entries) {
        if (pair.Key != nullptr) Owner.FreeObject(pair.Key);
        if (pair.Value != nullptr) Owner.FreeObject(pair.Value);
    }
    // Entries are dropped only after each key and value has been offered to FreeObject.
    Entries.clear();
}

TPDFDictionary::Pair TPDFDictionary::PairAt(int32_t index) const {
    // Out-of-range indexes give a Pair with both pointers null.
    if (index < 0 || index >= Count()) return {};
    return Entries[static_cast<size_t>(index)];
}

void TPDFDictionary::Assign(const TPDFDictionary& source) {
    if (&source == this) return;
    if (&source.Owner == &Owner) {
        // Within one pool this copies pointers, so both dictionaries then share the same key and
        // value objects.
        Entries = source.Entries;
        return;
    }
    // Across pools the values travel as text; references keep naming the source's objects.
    TPDFObject* copy = Owner.ParseObject(source.WriteText());
    // If the reparse yields no dictionary, for instance when a parse bound turns it into a null,
    // Entries stays unchanged. The parsed dictionary itself remains in this pool.
    if (auto* dictionary = As<TPDFDictionary>(copy)) Entries = dictionary->Entries;
}

// ---------------------------------------------------------------------------------------
// TPDFStream

TPDFStream::TPDFStream(TPDFStructure& owner)
    : TPDFObject(owner), Dictionary(owner.NewDictionary()) {}

// The dictionary is stored as given and may be null. It is not copied.
TPDFStream::TPDFStream(TPDFStructure& owner, TPDFDictionary* dictionary)
    : TPDFObject(owner), Dictionary(dictionary) {}

void TPDFStream::WriteText(std::string& out) const {
    if (Dictionary != nullptr) {
        Dictionary->WriteText(out);
    } else {
        // A stream with no dictionary still writes an empty dictionary so the text keeps stream
        // syntax.
        out += "<<\n>>\n";
    }
    out.reserve(out.size() + RawData.size() + 18);
    out += "stream\n";
    out += RawData;
    out += "\nendstream";
}

void TPDFStream::Release() {
    // A stream held by a container stays, and so must its dictionary.
    if (Owner.IsHeld(this, nullptr)) return;
    if (Dictionary != nullptr) {
        Dictionary->ReleaseEntries();
        // The exemption keeps this stream's own link from counting as a holder. The pointer is
        // cleared only when the dictionary was really erased, so it never dangles.
        if (Owner.FreeObjectExcept(Dictionary, this)) Dictionary = nullptr;
    }
    Owner.FreeObject(this);
}

void TPDFStream::ShiftReferences(int32_t delta) {
    if (Dictionary != nullptr) Dictionary->ShiftReferences(delta);
}

bool TPDFStream::HoldsChild(const TPDFObject* value) const {
    return Dictionary != nullptr && Dictionary->HoldsChild(value);
}

void TPDFStream::SetDictionary(TPDFDictionary* dictionary) {
    TPDFDictionary* old = Dictionary;
    Dictionary = dictionary;
    // By this point the stream no longer points at the old dictionary, so only other holders can
    // keep it alive.
    if (old != nullptr && old != dictionary) Owner.FreeObject(old);
}

void TPDFStream::SetRawData(std::string bytes) {
    RawData = std::move(bytes);
    if (Dictionary == nullptr) return;
    auto length = static_cast<double>(RawData.size());
    // Length follows the byte count, so 10 bytes give 10. A Length that is not a direct number,
    // such as a reference, is replaced by a new number.
    if (auto* number = As<TPDFNumeric>(Dictionary->GetValue("Length", false))) {
        number->SetValue(length);
    } else {
        Dictionary->SetValue("Length", Owner.NewNumber(length));
    }
}

void TPDFStream::SetData(std::string_view bytes, bool compress) {
    if (compress) {
        SetRawData(DeflateData(bytes));
    } else {
        SetRawData(std::string(bytes));
    }
    if (Dictionary == nullptr) return;
    // Any old Filter is removed first, and FlateDecode is set only for compressed data, so
    // uncompressed data ends up with no Filter.
    Dictionary->DeleteKey("Filter");
    if (compress) Dictionary->SetValue("Filter", Owner.NewName("FlateDecode"));
}

std::string TPDFStream::DecodedData() const {
    return DecodeStreamFilters(*this);
}

// ---------------------------------------------------------------------------------------
// TPDFStructure: slots and factories

TPDFStructure::TPDFStructure() {
    // Clear is the only place that sets ObjectParseBudget and parseAllowance_, which have no
    // in-class initializers.
    Clear();
}

TPDFStructure::~TPDFStructure() {
    DestroyAll();
}

void TPDFStructure::DestroyAll() noexcept {
    // Oldest first; value destructors never touch other values.
    for (auto& slot : values_)
        slot.reset();
    values_.clear();
    // Interned pointers would dangle once the values are gone.
    internedNames_.clear();
}

void TPDFStructure::Clear() {
    DestroyAll();
    // Besides emptying the pool, Clear gives back its capacity and resets the parse limits, but it
    // leaves the hooks in place.
    values_.shrink_to_fit();
    NumberPrecision = 4;
    ObjectParseBudget = MaxObjectParseCost;
    parseAllowance_ = std::numeric_limits<int64_t>::max();
    lastRefusal_ = TParseRefusal::None;
}

void TPDFStructure::ReserveSlots(int32_t count) {
    if (count <= 0 || ReserveCount() >= static_cast<size_t>(count)) return;
    // Grow geometrically so that large documents do not reallocate in small steps.
    size_t wanted = std::max(values_.size() + static_cast<size_t>(count), values_.capacity() * 2);
    values_.reserve(wanted);
}

void TPDFStructure::AdoptValue(std::unique_ptr<TPDFObject> value) {
    if (!value) return;
    // With 950 used out of 1000, the 50 free slots are under 100, so ReserveSlots(1000) grows
    // capacity to max(1950, 2000) = 2000.
    if (ReserveCount() < 100) ReserveSlots(1000);
    values_.push_back(std::move(value));
}

template <class T, class... Args>
T* TPDFStructure::Make(Args&&... args) {
    // Every value is built with this pool as its Owner. The returned pointer does not own the
    // value.
    auto value = std::make_unique<T>(*this, std::forward<Args>(args)...);
    T* raw = value.get();
    AdoptValue(std::move(value));
    return raw;
}

bool TPDFStructure::IsHeld(const TPDFObject* value, const TPDFStream* exemptStream) const {
    bool isDictionary = As<TPDFDictionary>(value) != nullptr;
    for (const auto& slot : values_) {
        // The slot is never null, because AdoptValue rejects null. HoldsChild looks only at direct
        // children, and each call scans the whole pool.
        if (slot->HoldsChild(value)) return true;
        // A stream's own dictionary is not its child, but freeing it would leave the stream
        // pointing at nothing.
        if (isDictionary && slot.get() != exemptStream) {
            auto* stream = As<TPDFStream>(slot.get());
            if (stream != nullptr && stream->Dictionary == value) return true;
        }
    }
    return false;
}

bool TPDFStructure::FreeObjectExcept(TPDFObject* value, const TPDFStream* exemptStream) {
    if (value == nullptr) return false;
    // The search runs from the newest slot backwards, and a pointer not found in this pool is
    // ignored.
    auto it = std::find_if(values_.rbegin(), values_.rend(),
                           [value](const auto& slot) { return slot.get() == value; });
    if (it == values_.rend()) return false;
    if (auto* name = As<TPDFName>(value); name != nullptr && name->Shared) return false;
    if (IsHeld(value, exemptStream)) return false;
    // Erasing destroys the value, so every pointer to it is invalid afterwards.
    values_.erase(std::next(it).base());  // later slots move down, order kept
    return true;
}

void TPDFStructure::FreeObject(TPDFObject* value) {
    FreeObjectExcept(value, nullptr);
}

TPDFNull* TPDFStructure::NewNull() {
    return Make<TPDFNull>();
}

TPDFBoolean* TPDFStructure::NewBoolean(bool value) {
    auto* result = Make<TPDFBoolean>();
    result->Value = value;
    return result;
}

TPDFNumeric* TPDFStructure::NewNumber(double value) {
    auto* result = Make<TPDFNumeric>();
    result->Value = value;
    return result;
}

TPDFName* TPDFStructure::NewName(std::string_view value) {
    auto* result = Make<TPDFName>();
    result->Value.assign(value);
    return result;
}

TPDFName* TPDFStructure::FindName(std::string_view value) const {
    for (const auto& slot : values_) {
        auto* name = As<TPDFName>(slot.get());
        // Any name matches, shared or not, and the oldest one wins.
        if (name != nullptr && name->Value == value) return name;
    }
    return nullptr;
}

TPDFName* TPDFStructure::SharedName(std::string_view value) {
    if (!IsSharedNameText(value)) {
        TPDFName* name = NewName(value);
        name->Shared = true;
        return name;
    }
    for (const auto& [text, name] : internedNames_) {
        if (text == value) return name;
    }
    // First use in this pool: the oldest name with this text (perhaps one the parser made)
    // becomes the shared one. Shared names are never freed, so the cache stays valid.
    TPDFName* name = FindName(value);
    if (name == nullptr) name = NewName(value);
    name->Shared = true;
    // The cache is scanned linearly and holds only listed names.
    internedNames_.emplace_back(std::string(value), name);
    return name;
}

TPDFString* TPDFStructure::NewString(std::string_view value, uint8_t mode) {
    auto* result = Make<TPDFString>();
    result->Value.assign(value);
    result->Mode = mode;
    return result;
}

TPDFArray* TPDFStructure::NewArray() {
    return Make<TPDFArray>();
}

TPDFArray* TPDFStructure::NewArrayOf(std::span<TPDFObject* const> values) {
    auto array = std::make_unique<TPDFArray>(*this);
    // The item pointers are stored as given and the items are not adopted again. This must be
    // called with values from the same pool.
    array->Items.assign(values.begin(), values.end());
    TPDFArray* raw = array.get();
    AdoptValue(std::move(array));
    return raw;
}

TPDFArray* TPDFStructure::NewArrayOf(std::initializer_list<TPDFObject*> values) {
    return NewArrayOf(std::span<TPDFObject* const>(values.begin(), values.size()));
}

TPDFArray* TPDFStructure::NewNumberArray(std::span<const int32_t> values) {
    std::vector<TPDFObject*> items;
    items.reserve(values.size());
    for (int32_t v : values)
        items.push_back(NewNumber(v));
    return NewArrayOf(items);
}

TPDFArray* TPDFStructure::NewNumberArray(std::initializer_list<int32_t> values) {
    return NewNumberArray(std::span<const int32_t>(values.begin(), values.size()));
}

TPDFDictionary* TPDFStructure::NewDictionary() {
    return Make<TPDFDictionary>();
}

TPDFStream* TPDFStructure::NewStream(std::string_view data, bool compress) {
    auto stream = std::make_unique<TPDFStream>(*this);
    TPDFStream* raw = stream.get();
    // SetData runs before the stream is adopted. The dictionary made by the constructor is already
    // pooled, so Length and Filter land in it.
    raw->SetData(data, compress);
    AdoptValue(std::move(stream));
    return raw;
}

TPDFStream* TPDFStructure::NewStreamWith(TPDFDictionary* dictionary, std::string rawData) {
    auto stream = std::make_unique<TPDFStream>(*this, dictionary);
    // Unlike SetRawData, this leaves Length and Filter in the dictionary untouched.
    stream->RawData = std::move(rawData);
    TPDFStream* raw = stream.get();
    AdoptValue(std::move(stream));
    return raw;
}

TPDFIndRef* TPDFStructure::NewIndRef(int32_t number, int32_t generation) {
    // The number and generation are stored as given, and nothing checks that they resolve.
    auto* result = Make<TPDFIndRef>();
    result->ObjectNumber = number;
    result->Generation = generation;
    return result;
}

}  // namespace pdf
