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

int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

int64_t RoundHalfEven(double value) {
    if (std::isnan(value)) return 0;
    double rounded = std::nearbyint(value);  // default rounding mode: to nearest, ties to even
    if (rounded >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (rounded <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(rounded);
}

}  // namespace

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
    out += FormatPDFNumber(Value, Owner.NumberPrecision);
}

int64_t TPDFNumeric::AsInteger() const {
    return RoundHalfEven(Value);
}

void TPDFName::WriteText(std::string& out) const {
    out += '/';
    for (char ch : Value) {
        auto c = static_cast<unsigned char>(ch);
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
    return Owner.OnResolveReference(const_cast<TPDFIndRef*>(this), ObjectNumber, Generation);
}

// ---------------------------------------------------------------------------------------
// TPDFArray

void TPDFArray::WriteText(std::string& out) const {
    size_t lineStart = out.size();
    out += "[ ";
    for (const TPDFObject* item : Items) {
        if (item != nullptr) item->WriteText(out);
        if (out.back() != '\n') out += ' ';
        if (out.size() - lineStart > 80) {
            out += '\n';
            lineStart = out.size();
        }
    }
    out += ']';
}

void TPDFArray::Release() {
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
        if (auto* ref = As<TPDFIndRef>(value)) return ref->Resolve();
    }
    return value;
}

int32_t TPDFDictionary::GetInteger(std::string_view key, int32_t defaultValue) const {
    TPDFObject* value = GetValue(key, false);
    if (auto* ref = As<TPDFIndRef>(value)) value = ref->Resolve();
    if (auto* number = As<TPDFNumeric>(value)) return static_cast<int32_t>(number->AsInteger());
    return defaultValue;
}

std::string TPDFDictionary::TypeName() const {
    if (auto* name = As<TPDFName>(GetValue("Type", false))) return name->Value;
    return {};
}

void TPDFDictionary::PutPair(TPDFName* key, TPDFObject* value) {
    if (key == nullptr) return;
    int32_t i = IndexOfKey(key->Value);
    if (i < 0) {
        Entries.push_back({key, value});
    } else {
        Entries[static_cast<size_t>(i)] = {key, value};
    }
}

void TPDFDictionary::SetValue(std::string_view key, TPDFObject* value) {
    if (value == this) return;
    PutPair(Owner.SharedName(key), value);
}

void TPDFDictionary::RemoveKey(std::string_view key) {
    int32_t i = IndexOfKey(key);
    if (i >= 0) Entries.erase(Entries.begin() + i);
}

void TPDFDictionary::DeleteKey(std::string_view key) {
    int32_t i = IndexOfKey(key);
    if (i < 0) return;
    Pair pair = Entries[static_cast<size_t>(i)];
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
    Entries.clear();
}

TPDFDictionary::Pair TPDFDictionary::PairAt(int32_t index) const {
    if (index < 0 || index >= Count()) return {};
    return Entries[static_cast<size_t>(index)];
}

void TPDFDictionary::Assign(const TPDFDictionary& source) {
    if (&source == this) return;
    if (&source.Owner == &Owner) {
        Entries = source.Entries;
        return;
    }
    // Across pools the values travel as text; references keep naming the source's objects.
    TPDFObject* copy = Owner.ParseObject(source.WriteText());
    if (auto* dictionary = As<TPDFDictionary>(copy)) Entries = dictionary->Entries;
}

// ---------------------------------------------------------------------------------------
// TPDFStream

TPDFStream::TPDFStream(TPDFStructure& owner)
    : TPDFObject(owner), Dictionary(owner.NewDictionary()) {}

TPDFStream::TPDFStream(TPDFStructure& owner, TPDFDictionary* dictionary)
    : TPDFObject(owner), Dictionary(dictionary) {}

void TPDFStream::WriteText(std::string& out) const {
    if (Dictionary != nullptr) {
        Dictionary->WriteText(out);
    } else {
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
    if (old != nullptr && old != dictionary) Owner.FreeObject(old);
}

void TPDFStream::SetRawData(std::string bytes) {
    RawData = std::move(bytes);
    if (Dictionary == nullptr) return;
    auto length = static_cast<double>(RawData.size());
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
    Dictionary->DeleteKey("Filter");
    if (compress) Dictionary->SetValue("Filter", Owner.NewName("FlateDecode"));
}

std::string TPDFStream::DecodedData() const {
    return DecodeStreamFilters(*this);
}

// ---------------------------------------------------------------------------------------
// TPDFStructure: slots and factories

TPDFStructure::TPDFStructure() {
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
    internedNames_.clear();
}

void TPDFStructure::Clear() {
    DestroyAll();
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
    if (ReserveCount() < 100) ReserveSlots(1000);
    values_.push_back(std::move(value));
}

template <class T, class... Args>
T* TPDFStructure::Make(Args&&... args) {
    auto value = std::make_unique<T>(*this, std::forward<Args>(args)...);
    T* raw = value.get();
    AdoptValue(std::move(value));
    return raw;
}

bool TPDFStructure::IsHeld(const TPDFObject* value, const TPDFStream* exemptStream) const {
    bool isDictionary = As<TPDFDictionary>(value) != nullptr;
    for (const auto& slot : values_) {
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
    auto it = std::find_if(values_.rbegin(), values_.rend(),
                           [value](const auto& slot) { return slot.get() == value; });
    if (it == values_.rend()) return false;
    if (auto* name = As<TPDFName>(value); name != nullptr && name->Shared) return false;
    if (IsHeld(value, exemptStream)) return false;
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
    raw->SetData(data, compress);
    AdoptValue(std::move(stream));
    return raw;
}

TPDFStream* TPDFStructure::NewStreamWith(TPDFDictionary* dictionary, std::string rawData) {
    auto stream = std::make_unique<TPDFStream>(*this, dictionary);
    stream->RawData = std::move(rawData);
    TPDFStream* raw = stream.get();
    AdoptValue(std::move(stream));
    return raw;
}

TPDFIndRef* TPDFStructure::NewIndRef(int32_t number, int32_t generation) {
    auto* result = Make<TPDFIndRef>();
    result->ObjectNumber = number;
    result->Generation = generation;
    return result;
}

// ---------------------------------------------------------------------------------------
// Parser

namespace {

// The PDF delimiters except "}", which the parser keeps inside a name or keyword as it always
// has, so names it stored read back the same.
inline bool EndsToken(unsigned char c) {
    return IsPdfDelimiter(static_cast<char>(c)) && c != '}';
}

inline int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Whole-text integer conversion; failure reported through `ok`, with 0.
template <class Int>
Int ConvertInteger(std::string_view text, bool& ok) {
    Int value = 0;
    ok = ParseWholeInteger(text, value);
    return ok ? value : Int(0);
}

double ParseDecimal(std::string_view text) {
    if (!IsDecimalText(text)) return 0;
    bool ok = false;
    size_t point = text.find('.');
    if (point == std::string_view::npos) {
        return static_cast<double>(ConvertInteger<int64_t>(text, ok));
    }
    int64_t whole = ConvertInteger<int64_t>(text.substr(0, point), ok);
    double integerPart = whole == std::numeric_limits<int64_t>::min()
                             ? 9223372036854775808.0
                             : static_cast<double>(whole < 0 ? -whole : whole);
    std::string_view fractionText = text.substr(point + 1, 9);
    double fraction = 0;
    if (!fractionText.empty()) {
        int64_t digits = ConvertInteger<int64_t>(fractionText, ok);
        fraction = static_cast<double>(digits) / std::pow(10.0, fractionText.size());
    }
    double value = integerPart + fraction;
    return text.find('-') != std::string_view::npos ? -value : value;
}

// Thrown through the parse when it passes a bound; ParseObject takes back what it made.
struct TRefused {
    TParseRefusal Why;
};

class Parser {
public:
    // Up to `objectBudget` bytes may be spent, and no more than the pool's `allowance`; the
    // refusal says which of the two ran out.
    Parser(TPDFStructure& pool, std::string_view text, int64_t objectBudget, int64_t allowance)
        : pool_(pool),
          t_(text),
          n_(text.size()),
          limit_(std::min(objectBudget, allowance)),
          overLimit_(objectBudget <= allowance ? TParseRefusal::TooLarge
                                               : TParseRefusal::AllowanceSpent) {}

    size_t pos = 0;
    int64_t spent = 0;

    void Skip() {
        if (n_ == 0) return;
        const size_t last = n_ - 1;
        for (;;) {
            size_t start = pos;
            while (pos < last && IsPdfWhite(Byte(pos)))
                ++pos;
            while (pos < last && t_[pos] == '%') {
                do {
                    ++pos;
                } while (pos < last && t_[pos] != '\r' && t_[pos] != '\n');
            }
            if (pos == start) return;
        }
    }

    TPDFObject* ReadValue() {
        if (pos >= n_) return nullptr;
        const size_t r = n_ - pos;
        const unsigned char c = Byte(pos);
        if (c == '<' && r >= 4 && t_[pos + 1] == '<') return ReadDictionary();
        if (c == '[' && r >= 2) return ReadArray();
        if (IsKeyword("true")) {
            pos += 4;
            Spend(ParsedValueCost);
            return pool_.NewBoolean(true);
        }
        if (IsKeyword("false")) {
            pos += 5;
            Spend(ParsedValueCost);
            return pool_.NewBoolean(false);
        }
        if (IsKeyword("null")) {
            pos += 4;
            Spend(ParsedValueCost);
            return pool_.NewNull();
        }
        if (c == '-' || c == '.' || IsPdfDigit(c)) {
            Spend(ParsedValueCost);
            return ReadNumberOrReference();
        }
        if (r >= 2) {
            if (c == '(') return ReadLiteralString();
            if (c == '<') return ReadHexString();
            if (c == '/') return ReadName();
        }
        return nullptr;
    }

private:
    unsigned char Byte(size_t i) const { return static_cast<unsigned char>(t_[i]); }

    // Counted before the value is made, so a refused parse never holds more than its bound.
    void Spend(int64_t cost) {
        spent += cost;
        if (spent > limit_) throw TRefused{overLimit_};
    }
    void Enter() const {
        if (depth_ >= MaxNesting) throw TRefused{TParseRefusal::TooDeep};
    }

    bool IsKeyword(std::string_view word) const {
        const size_t r = n_ - pos;
        if (r < word.size() || t_.compare(pos, word.size(), word) != 0) return false;
        if (r == word.size()) return true;
        unsigned char next = Byte(pos + word.size());
        return IsPdfWhite(next) || EndsToken(next);
    }

    struct DepthGuard {
        explicit DepthGuard(int& d) : depth(d) { ++depth; }
        ~DepthGuard() { --depth; }
        int& depth;
    };

    TPDFObject* ReadDictionary() {
        Enter();
        DepthGuard guard(depth_);
        pos += 2;
        Spend(ParsedValueCost);
        TPDFDictionary* dictionary = pool_.NewDictionary();
        // Keys of a large dictionary are indexed while it is read, so that the duplicate
        // check of each pair does not make the parse quadratic.
        std::unordered_map<std::string_view, size_t> keyIndex;
        constexpr size_t IndexFrom = 16;
        for (;;) {
            Skip();
            TPDFObject* key = ReadValue();
            Skip();
            TPDFObject* value = ReadValue();
            auto* name = As<TPDFName>(key);
            if (name == nullptr || value == nullptr) break;
            Spend(ParsedEntryCost);
            auto& entries = dictionary->Entries;
            if (entries.size() < IndexFrom) {
                dictionary->PutPair(name, value);
                continue;
            }
            if (keyIndex.empty()) {
                for (size_t i = 0; i < entries.size(); ++i)
                    keyIndex.emplace(entries[i].Key->Value, i);
            }
            auto [it, added] = keyIndex.try_emplace(name->Value, entries.size());
            if (added) {
                entries.push_back({name, value});
            } else {
                entries[it->second] = {name, value};
            }
        }
        if (n_ > 0 && pos < n_ - 1 && t_[pos] == '>' && t_[pos + 1] == '>') pos += 2;
        return dictionary;
    }

    TPDFObject* ReadArray() {
        Enter();
        DepthGuard guard(depth_);
        pos += 1;
        Spend(ParsedValueCost);
        TPDFArray* array = pool_.NewArray();
        for (;;) {
            Skip();
            TPDFObject* value = ReadValue();
            if (value == nullptr) break;
            array->Add(value);
            if (array->Count() == 1 && As<TPDFIndRef>(value) != nullptr && pos < n_ - 1 &&
                t_[pos] != ']') {
                PresizeReferenceArray(array);
            }
        }
        if (pos < n_ && t_[pos] == ']') ++pos;
        return array;
    }

    // Counts the "R" bytes up to the first "]" to size an array of references at once.
    // A region already counted for an enclosing array is not scanned again, which keeps
    // nested input linear.
    void PresizeReferenceArray(TPDFArray* array) {
        size_t from = pos + 1;
        if (from < scannedUpTo_) return;
        size_t close = t_.find(']', from);
        size_t end = close == std::string_view::npos ? n_ : close;
        scannedUpTo_ = end;
        auto count = std::count(t_.begin() + static_cast<std::ptrdiff_t>(from),
                                t_.begin() + static_cast<std::ptrdiff_t>(end), 'R');
        // No more room than the values the budget still pays for: "R" bytes cost nothing.
        const int64_t affordable = std::max<int64_t>(limit_ - spent, 0) / ParsedValueCost;
        array->ReserveItems(static_cast<int32_t>(std::min<int64_t>(count, affordable)));
    }

    std::string_view ReadNumberToken() {
        const size_t start = pos;
        pos = NumberTokenEnd(t_, pos);
        return t_.substr(start, pos - start);
    }

    static double ConvertNumberToken(std::string_view token, bool& hadPoint) {
        hadPoint = token.find('.') != std::string_view::npos;
        if (!hadPoint && token.size() <= 8) {
            bool ok = false;
            return ConvertInteger<int32_t>(token, ok);
        }
        if (!hadPoint) return ParseDecimal(token);
        std::string fixed;
        if (token.front() == '.') fixed += '0';
        fixed += token;
        if (token.back() == '.') fixed += '0';
        return ParseDecimal(fixed);
    }

    TPDFObject* ReadNumberOrReference() {
        bool hadPoint = false;
        double first = ConvertNumberToken(ReadNumberToken(), hadPoint);
        if (hadPoint) return pool_.NewNumber(first);
        const size_t afterFirst = pos;
        Skip();
        if (pos < n_ && IsPdfDigit(Byte(pos))) {
            bool secondPoint = false;
            double second = ConvertNumberToken(ReadNumberToken(), secondPoint);
            Skip();
            if (pos < n_ && t_[pos] == 'R') {
                ++pos;
                return pool_.NewIndRef(ClampToInt32(RoundHalfEven(first)),
                                       ClampToInt32(RoundHalfEven(second)));
            }
        }
        pos = afterFirst;
        return pool_.NewNumber(first);
    }

    TPDFObject* ReadLiteralString() {
        size_t i = pos + 1;
        int64_t depth = 1;
        while (i < n_) {
            char c = t_[i];
            if (c == '\\' && i + 2 < n_ &&
                (t_[i + 1] == '(' || t_[i + 1] == ')' || t_[i + 1] == '\\')) {
                i += 2;
                continue;
            }
            if (c == '(') {
                ++depth;
            } else if (c == ')') {
                if (--depth == 0) break;
            }
            ++i;
        }
        if (depth != 0) return nullptr;
        std::string_view raw = t_.substr(pos + 1, i - pos - 1);
        pos = i + 1;
        Spend(ParsedValueCost + static_cast<int64_t>(raw.size()));
        return pool_.NewString(UnescapeLiteral(raw), TPDFString::Literal);
    }

    static std::string UnescapeLiteral(std::string_view raw) {
        std::string out;
        out.reserve(raw.size());
        const size_t m = raw.size();
        size_t i = 0;
        while (i < m) {
            char c = raw[i];
            if (c == '\r') {
                out += '\n';
                ++i;
                if (i < m && raw[i] == '\n') ++i;
                continue;
            }
            if (c != '\\' || i + 1 >= m) {
                out += c;
                ++i;
                continue;
            }
            char next = raw[i + 1];
            if (IsPdfDigit(static_cast<unsigned char>(next))) {
                unsigned value = 0;
                size_t j = i + 1;
                while (j < m && j < i + 4 && IsPdfDigit(static_cast<unsigned char>(raw[j]))) {
                    value = value * 8 + static_cast<unsigned>(raw[j] - '0');
                    ++j;
                }
                out += static_cast<char>(value & 0xFF);
                i = j;
                continue;
            }
            switch (next) {
                case 'n':
                    out += '\n';
                    i += 2;
                    continue;
                case 'r':
                    out += '\r';
                    i += 2;
                    continue;
                case 't':
                    out += '\t';
                    i += 2;
                    continue;
                case 'b':
                    out += '\b';
                    i += 2;
                    continue;
                case 'f':
                    out += '\f';
                    i += 2;
                    continue;
                case '(':
                case ')':
                case '\\':
                    out += next;
                    i += 2;
                    continue;
                case '\n':
                    i += 2;
                    continue;
                case '\r':
                    i += 2;
                    if (i < m && raw[i] == '\n') ++i;
                    continue;
                default:
                    out += '\\';
                    ++i;
                    continue;
            }
        }
        return out;
    }

    TPDFObject* ReadHexString() {
        size_t stop = t_.find('>', pos + 1);
        if (stop == std::string_view::npos || stop > n_ - 1) stop = n_ - 1;
        std::string_view raw = t_.substr(pos + 1, stop - pos - 1);
        pos = stop + 1;
        Spend(ParsedValueCost + static_cast<int64_t>(raw.size() / 2));
        std::string bytes;
        bytes.reserve(raw.size() / 2 + 1);
        int pending = -1;
        // Blanks and control bytes are not hex digits, so trimming them is covered by the
        // filter below.
        for (char ch : raw) {
            int v = HexValue(static_cast<unsigned char>(ch));
            if (v < 0) continue;
            if (pending < 0) {
                pending = v;
            } else {
                bytes += static_cast<char>((pending << 4) | v);
                pending = -1;
            }
        }
        if (pending >= 0) bytes += static_cast<char>(pending << 4);
        return pool_.NewString(bytes, TPDFString::Hexadecimal);
    }

    TPDFObject* ReadName() {
        size_t start = pos + 1;
        size_t end = start;
        while (end < n_ && !IsPdfWhite(Byte(end)) && !EndsToken(Byte(end)))
            ++end;
        pos = end;
        std::string_view raw = t_.substr(start, end - start);
        Spend(ParsedValueCost + static_cast<int64_t>(raw.size()));
        if (raw.find('#') == std::string_view::npos) return pool_.NewName(raw);
        std::string decoded;
        decoded.reserve(raw.size());
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '#' && i + 2 < raw.size() &&
                HexValue(static_cast<unsigned char>(raw[i + 1])) >= 0 &&
                HexValue(static_cast<unsigned char>(raw[i + 2])) >= 0) {
                decoded +=
                    static_cast<char>((HexValue(static_cast<unsigned char>(raw[i + 1])) << 4) |
                                      HexValue(static_cast<unsigned char>(raw[i + 2])));
                i += 2;
            } else {
                decoded += raw[i];
            }
        }
        return pool_.NewName(decoded);
    }

    TPDFStructure& pool_;
    std::string_view t_;
    size_t n_;
    int64_t limit_;
    TParseRefusal overLimit_;
    int depth_ = 0;
    size_t scannedUpTo_ = 0;
};

}  // namespace

TPDFObject* TPDFStructure::ParseObject(std::string_view text) {
    size_t consumed = 0;
    return ParseObject(text, consumed);
}

TPDFObject* TPDFStructure::ParseObject(std::string_view text, size_t& consumed) {
    consumed = 0;
    lastRefusal_ = TParseRefusal::None;
    if (text.empty()) return NewNull();
    TPDFObject* value = nullptr;
    size_t position = 0;
    // The parse only adds values at the end of the pool, and they point only at each other:
    // a refused one is taken back whole.
    const size_t mark = values_.size();
    Parser parser(*this, text, ObjectParseBudget, parseAllowance_);
    try {
        parser.Skip();
        value = parser.ReadValue();
        position = parser.pos;
    } catch (const TRefused& refused) {
        lastRefusal_ = refused.Why;
    } catch (const std::bad_alloc&) {
        lastRefusal_ = TParseRefusal::TooLarge;
    }
    if (parseAllowance_ != std::numeric_limits<int64_t>::max())
        parseAllowance_ -= std::min(parser.spent, parseAllowance_);
    if (lastRefusal_ != TParseRefusal::None) {
        values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(mark), values_.end());
        value = nullptr;
        position = 0;
    }
    consumed = position;
    return value != nullptr ? value : NewNull();
}

}  // namespace pdf
