#pragma once

// PDF values and the pool that owns and parses them.
//
// Every value belongs to exactly one TPDFStructure. Containers hold plain, non-owning
// pointers into the same pool; only the pool frees values (FreeObject, Clear, destruction).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

namespace pdf {

class TPDFStructure;
class TPDFName;
class TPDFIndRef;

class TPDFObject {
public:
    explicit TPDFObject(TPDFStructure& owner) : Owner(owner) {}
    virtual ~TPDFObject() = default;
    TPDFObject(const TPDFObject&) = delete;
    TPDFObject& operator=(const TPDFObject&) = delete;

    // The value in PDF syntax, appended to `out`.
    virtual void WriteText(std::string& out) const = 0;
    std::string WriteText() const;

    // Hands the value (and, for containers, its direct children) to the pool's FreeObject.
    virtual void Release();
    // Adds `delta` to the object number of every indirect reference inside the value.
    virtual void ShiftReferences(int32_t delta);
    // True when `value` is a direct child of this value.
    virtual bool HoldsChild(const TPDFObject* value) const;

    void MarkIndirect(int32_t number, int32_t generation);

    TPDFStructure& Owner;
    bool IsIndirect = false;
    int32_t IndirectNumber = 0;
    int32_t IndirectGeneration = 0;
};

class TPDFNull final : public TPDFObject {
public:
    using TPDFObject::TPDFObject;
    using TPDFObject::WriteText;
    void WriteText(std::string& out) const override;
};

class TPDFBoolean final : public TPDFObject {
public:
    using TPDFObject::TPDFObject;
    using TPDFObject::WriteText;
    void WriteText(std::string& out) const override;
    void SetValue(bool value) { Value = value; }

    bool Value = false;
};

class TPDFNumeric final : public TPDFObject {
public:
    using TPDFObject::TPDFObject;
    using TPDFObject::WriteText;
    void WriteText(std::string& out) const override;
    void SetValue(double value) { Value = value; }
    // Nearest integer, ties to the even one; saturates at the int64 range.
    int64_t AsInteger() const;

    double Value = 0;
};

class TPDFName final : public TPDFObject {
public:
    using TPDFObject::TPDFObject;
    using TPDFObject::WriteText;
    void WriteText(std::string& out) const override;
    void SetValue(std::string_view value) { Value.assign(value); }

    std::string Value;  // without the leading "/", "#" escapes decoded
    bool Shared = false;
};

class TPDFString final : public TPDFObject {
public:
    enum : uint8_t { Literal = 0, Hexadecimal = 1 };
    using TPDFObject::TPDFObject;
    using TPDFObject::WriteText;
    void WriteText(std::string& out) const override;
    void SetValue(std::string_view value) { Value.assign(value); }
    // The value read as a PDF text string (PDFDocEncoding or UTF-16BE with a byte-order mark).
    std::u16string DecodedText() const;

    std::string Value;  // raw bytes, no escapes
    uint8_t Mode = Literal;
};

class TPDFArray final : public TPDFObject {
public:
    using TPDFObject::TPDFObject;
    using TPDFObject::WriteText;
    void WriteText(std::string& out) const override;
    void Release() override;
    void ShiftReferences(int32_t delta) override;
    bool HoldsChild(const TPDFObject* value) const override;

    void Add(TPDFObject* value) { Items.push_back(value); }
    int32_t Count() const { return static_cast<int32_t>(Items.size()); }
    TPDFObject* ItemAt(int32_t index) const;
    // Makes room for at least `n` more items without reallocation.
    void ReserveItems(int32_t n);
    void ReplaceWithRef(int32_t index, TPDFIndRef* ref);

    std::vector<TPDFObject*> Items;
};

class TPDFDictionary final : public TPDFObject {
public:
    struct Pair {
        TPDFName* Key = nullptr;
        TPDFObject* Value = nullptr;
    };

    using TPDFObject::TPDFObject;
    using TPDFObject::WriteText;
    void WriteText(std::string& out) const override;
    void Release() override;
    void ShiftReferences(int32_t delta) override;
    bool HoldsChild(const TPDFObject* value) const override;

    int32_t IndexOfKey(std::string_view key) const;
    // With `resolve`, an indirect reference is followed through the pool's resolve hook.
    TPDFObject* GetValue(std::string_view key, bool resolve = false) const;
    int32_t GetInteger(std::string_view key, int32_t defaultValue) const;
    std::string TypeName() const;
    void PutPair(TPDFName* key, TPDFObject* value);
    void SetValue(std::string_view key, TPDFObject* value);
    void RemoveKey(std::string_view key);
    void DeleteKey(std::string_view key);
    void ClearEntries();
    int32_t Count() const { return static_cast<int32_t>(Entries.size()); }
    Pair PairAt(int32_t index) const;
    void Assign(const TPDFDictionary& source);

    std::vector<Pair> Entries;

private:
    friend class TPDFStream;
    void ReleaseEntries();
};

class TPDFStream final : public TPDFObject {
public:
    explicit TPDFStream(TPDFStructure& owner);
    TPDFStream(TPDFStructure& owner, TPDFDictionary* dictionary);
    using TPDFObject::WriteText;
    void WriteText(std::string& out) const override;
    void Release() override;
    void ShiftReferences(int32_t delta) override;
    bool HoldsChild(const TPDFObject* value) const override;

    void SetDictionary(TPDFDictionary* dictionary);
    // Stores the bytes as they are and keeps "Length" equal to their count.
    void SetRawData(std::string bytes);
    void SetData(std::string_view bytes, bool compress);
    // RawData run through the stream's filters.
    std::string DecodedData() const;

    TPDFDictionary* Dictionary = nullptr;
    std::string RawData;
    // Attached and owned by the document layer (decoded object-stream record).
    void* LinkedObject = nullptr;
};

class TPDFIndRef final : public TPDFObject {
public:
    using TPDFObject::TPDFObject;
    using TPDFObject::WriteText;
    void WriteText(std::string& out) const override;
    // Saturates: a shifted number past the int32 range must not wrap onto a real object.
    void ShiftReferences(int32_t delta) override;
    TPDFObject* Resolve() const;

    int32_t Generation = 0;
    int32_t ObjectNumber = 0;
};

// Class test and cast in one: the value classes are final, so an exact type match is a
// full class test (and cheaper than dynamic_cast).
template <class T>
T* As(TPDFObject* value) {
    return value != nullptr && typeid(*value) == typeid(T) ? static_cast<T*>(value) : nullptr;
}
template <class T>
const T* As(const TPDFObject* value) {
    return value != nullptr && typeid(*value) == typeid(T) ? static_cast<const T*>(value) : nullptr;
}

// True when `name` is one of the names every pool interns.
bool IsSharedNameText(std::string_view name);

// Why the parser refused text it could have read: the bounds in RorevUZELimits.h.
enum class TParseRefusal : uint8_t {
    None,
    TooDeep,         // arrays and dictionaries nested past MaxNesting
    TooLarge,        // more values than one object may cost (ObjectParseBudget)
    AllowanceSpent,  // the pool's parse allowance is spent
};

// The refusal in words, to follow "cannot be read: " (English, like the engine's other
// reasons).
std::string ParseRefusalText(TParseRefusal refusal);

class TPDFStructure {
public:
    using ResolveReferenceHook =
        std::function<TPDFObject*(TPDFIndRef* ref, int32_t number, int32_t generation)>;
    // Makes the value the body of a new indirect object; returns (number, generation).
    using RegisterObjectHook =
        std::function<std::pair<int32_t, int32_t>(TPDFStructure* sender, TPDFObject* value)>;

    TPDFStructure();
    ~TPDFStructure();
    TPDFStructure(const TPDFStructure&) = delete;
    TPDFStructure& operator=(const TPDFStructure&) = delete;

    void AdoptValue(std::unique_ptr<TPDFObject> value);
    void FreeObject(TPDFObject* value);
    void ReserveSlots(int32_t count);
    void Clear();

    // Values currently owned, oldest first.
    size_t UsedCount() const { return values_.size(); }
    TPDFObject* ValueAt(size_t index) const { return values_[index].get(); }
    size_t ReserveCount() const { return values_.capacity() - values_.size(); }

    TPDFNull* NewNull();
    TPDFBoolean* NewBoolean(bool value);
    TPDFNumeric* NewNumber(double value);
    TPDFName* NewName(std::string_view value);
    TPDFName* SharedName(std::string_view value);
    TPDFName* FindName(std::string_view value) const;
    TPDFString* NewString(std::string_view value, uint8_t mode = TPDFString::Literal);
    TPDFArray* NewArray();
    TPDFArray* NewArrayOf(std::span<TPDFObject* const> values);
    TPDFArray* NewArrayOf(std::initializer_list<TPDFObject*> values);
    TPDFArray* NewNumberArray(std::span<const int32_t> values);
    TPDFArray* NewNumberArray(std::initializer_list<int32_t> values);
    TPDFDictionary* NewDictionary();
    TPDFStream* NewStream(std::string_view data, bool compress);
    TPDFStream* NewStreamWith(TPDFDictionary* dictionary, std::string rawData);
    TPDFIndRef* NewIndRef(int32_t number, int32_t generation);

    // Reads one value from the start of `text` (after white space and comments); never null.
    // Text that passes a parse bound reads as a null (consumed 0), with nothing of it left in
    // the pool and LastRefusal saying which bound.
    TPDFObject* ParseObject(std::string_view text);
    // `consumed` is the index of the first byte not read for the value.
    TPDFObject* ParseObject(std::string_view text, size_t& consumed);
    // Why the last ParseObject gave a null for its text; None when it refused nothing.
    TParseRefusal LastRefusal() const { return lastRefusal_; }
    // Estimated pool bytes all later parses may spend together (see ParsedValueCost); no end
    // until set. Clear ends it again.
    void SetParseAllowance(int64_t bytes) { parseAllowance_ = bytes; }
    int64_t ParseAllowance() const { return parseAllowance_; }

    ResolveReferenceHook OnResolveReference;
    RegisterObjectHook OnRegisterObject;
    int32_t NumberPrecision = 4;
    // Estimated pool bytes one parse may spend (MaxObjectParseCost unless set).
    int64_t ObjectParseBudget;

private:
    friend class TPDFStream;
    // True when a pooled value holds `value` (a stream's dictionary counts, except for
    // `exemptStream`'s own).
    bool IsHeld(const TPDFObject* value, const TPDFStream* exemptStream) const;
    bool FreeObjectExcept(TPDFObject* value, const TPDFStream* exemptStream);
    template <class T, class... Args>
    T* Make(Args&&... args);
    void DestroyAll() noexcept;

    std::vector<std::unique_ptr<TPDFObject>> values_;
    int64_t parseAllowance_;
    TParseRefusal lastRefusal_ = TParseRefusal::None;
    // Listed names once interned; a shared name is never freed before Clear.
    std::vector<std::pair<std::string, TPDFName*>> internedNames_;
};

}  // namespace pdf
