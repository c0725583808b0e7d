/*
 * Checks the values a TPDFStructure pool makes: the text each writes, that parsing that text again
 * gives an equal value, lookups and edits on dictionaries, arrays and streams, and the pool's
 * rules for freeing and sharing. Every value comes from the pool (the New functions or
 * ParseObject) and is listed in it; UsedCount and ValueAt enumerate that list. Tests compare the
 * list before and after an operation to tell whether a value was freed. In these tests a value
 * held by a container or stream survives FreeObject and Release, and only unheld values leave the
 * list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RorevUZEStructure.h"

using namespace pdf;
using namespace std::string_literals;

namespace {

// ---------------------------------------------------------------------------------------
// Text form

TEST(WriteTextTest, Scalars) {
    TPDFStructure pool;
    struct Case {
        TPDFObject* value;
        std::string text;
    };
    // Numbers are written with at most four decimals and no trailing zeros: 1/3 gives 0.3333,
    // 2.99996 rounds to 3, 123.456789 to 123.4568, and ±0.00004 to 0 with no sign. Names write #XX
    // for spaces, delimiters, control bytes, 0x7F and bytes above it. Literal strings escape
    // parentheses, backslash and five control characters, while bytes such as \x0B, \0 and \xFF go
    // out raw.
    const std::vector<Case> cases = {
        {pool.NewNull(), "null"},
        {pool.NewBoolean(true), "true"},
        {pool.NewBoolean(false), "false"},
        {pool.NewNumber(612), "612"},
        {pool.NewNumber(0.5), "0.5"},
        {pool.NewNumber(1.0 / 3), "0.3333"},
        {pool.NewNumber(2.99996), "3"},
        {pool.NewNumber(-1.25), "-1.25"},
        {pool.NewNumber(10000000000.0), "10000000000"},
        {pool.NewNumber(0.00004), "0"},
        {pool.NewNumber(-0.00004), "0"},
        {pool.NewNumber(123.456789), "123.4568"},
        {pool.NewNumber(-7), "-7"},
        {pool.NewName("Type"), "/Type"},
        {pool.NewName("A B/C"), "/A#20B#2FC"},
        {pool.NewName("~"), "/~"},
        {pool.NewName("\x7F"), "/#7F"},
        {pool.NewName(""), "/"},
        {pool.NewName("a#(){}[]<>%\x01\xE9"), "/a#23#28#29#7B#7D#5B#5D#3C#3E#25#01#E9"},
        {pool.NewString("(a)\\"), "(\\(a\\)\\\\)"},
        {pool.NewString("\b\t\n\f\r"), "(\\b\\t\\n\\f\\r)"},
        {pool.NewString("\x0B\0\xFF"s), "(\x0B\0\xFF)"s},
        {pool.NewString("\x00\xFF"s, TPDFString::Hexadecimal), "<00FF>"},
        {pool.NewString("", TPDFString::Hexadecimal), "<>"},
        {pool.NewIndRef(12, 0), "12 0 R"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value->WriteText(), c.text);
}

TEST(WriteTextTest, Containers) {
    TPDFStructure pool;
    // Each dictionary entry sits on its own line and the text ends with a line end, which a nested
    // dictionary carries into its parent.
    EXPECT_EQ(pool.NewDictionary()->WriteText(), "<<\n>>\n");
    EXPECT_EQ(pool.NewArray()->WriteText(), "[ ]");
    EXPECT_EQ(pool.NewNumberArray({0, 0, 612, 792})->WriteText(), "[ 0 0 612 792 ]");

    TPDFDictionary* page = pool.NewDictionary();
    page->SetValue("Type", pool.NewName("Page"));
    TPDFDictionary* resources = pool.NewDictionary();
    resources->SetValue("ProcSet", pool.NewArrayOf({pool.NewName("PDF"), pool.NewName("Text")}));
    page->SetValue("Resources", resources);
    EXPECT_EQ(page->WriteText(),
              "<<\n/Type /Page\n/Resources <<\n/ProcSet [ /PDF /Text ]\n>>\n>>\n");

    TPDFStream* stream = pool.NewStream("abc", false);
    // NewStream sets Length 3 from the data. The text is the dictionary, then the data between the
    // stream and endstream lines.
    EXPECT_EQ(stream->WriteText(), "<<\n/Length 3\n>>\nstream\nabc\nendstream");

    // An array item that ends with a line end gets no separating space.
    TPDFArray* withDictionary = pool.NewArrayOf({pool.NewDictionary(), pool.NewNumber(1)});
    EXPECT_EQ(withDictionary->WriteText(), "[ <<\n>>\n1 ]");
}

TEST(WriteTextTest, ArrayBreaksLinesAfterEightyCharacters) {
    TPDFStructure pool;
    TPDFArray* array = pool.NewArray();
    for (int i = 0; i < 40; ++i)
        array->Add(pool.NewIndRef(1, 0));
    // "[ " plus 13 items of "1 0 R " is 80 characters; the 14th carries it past 80.
    std::string line = "[ ";
    for (int i = 0; i < 14; ++i)
        line += "1 0 R ";
    // The break adds a newline after the 14th item's trailing space and restarts the count, so the
    // second line also holds 14 items and the last 12 complete the 40.
    std::string expected = line + "\n";
    std::string second;
    for (int i = 0; i < 14; ++i)
        second += "1 0 R ";
    expected += second + "\n";
    for (int i = 0; i < 12; ++i)
        expected += "1 0 R ";
    expected += "]";
    EXPECT_EQ(array->WriteText(), expected);
}

TEST(WriteTextTest, NestedArrayCountsFromItsOwnStart) {
    TPDFStructure pool;
    TPDFArray* inner = pool.NewArray();
    for (int i = 0; i < 20; ++i)
        inner->Add(pool.NewNumber(12345));
    TPDFArray* outer = pool.NewArrayOf({inner});
    std::string text = outer->WriteText();
    EXPECT_EQ(text.substr(0, 4), "[ [ ");
    // The inner array broke its own line; the outer one adds a break after the inner text.
    EXPECT_NE(text.find("12345 \n"), std::string::npos);
    EXPECT_EQ(text.back(), ']');
}

// ---------------------------------------------------------------------------------------
// Round trip: ParseObject -> WriteText -> ParseObject gives equal values.

bool SameValue(const TPDFObject* a, const TPDFObject* b) {
    // Structural equality for the round trip: same dynamic type first, then equal payloads. It
    // recurses through arrays by position and dictionaries by pair order, so a reordered
    // dictionary counts as different. Two nulls compare equal once their types match.
    if (a == nullptr || b == nullptr) return a == b;
    // Once the types are equal, each As on b below matches the branch taken for a.
    if (typeid(*a) != typeid(*b)) return false;
    if (auto* x = As<TPDFBoolean>(a)) return x->Value == As<TPDFBoolean>(b)->Value;
    if (auto* x = As<TPDFNumeric>(a)) return x->Value == As<TPDFNumeric>(b)->Value;
    if (auto* x = As<TPDFName>(a)) return x->Value == As<TPDFName>(b)->Value;
    if (auto* x = As<TPDFString>(a)) return x->Value == As<TPDFString>(b)->Value;
    if (auto* x = As<TPDFIndRef>(a)) {
        auto* y = As<TPDFIndRef>(b);
        return x->ObjectNumber == y->ObjectNumber && x->Generation == y->Generation;
    }
    if (auto* x = As<TPDFArray>(a)) {
        auto* y = As<TPDFArray>(b);
        if (x->Count() != y->Count()) return false;
        for (int32_t i = 0; i < x->Count(); ++i) {
            if (!SameValue(x->ItemAt(i), y->ItemAt(i))) return false;
        }
        return true;
    }
    if (auto* x = As<TPDFDictionary>(a)) {
        auto* y = As<TPDFDictionary>(b);
        if (x->Count() != y->Count()) return false;
        for (int32_t i = 0; i < x->Count(); ++i) {
            if (x->PairAt(i).Key->Value != y->PairAt(i).Key->Value) return false;
            if (!SameValue(x->PairAt(i).Value, y->PairAt(i).Value)) return false;
        }
        return true;
    }
    return true;  // null
}

TEST(RoundTripTest, ParseWriteParseGivesEqualValues) {
    // The Kids array of 16 references is long enough to pass the 80-character line limit, so line
    // breaks are part of what must survive the round trip.
    const std::vector<std::string> texts = {
        "null",
        "true",
        "-12.5",
        "0.0001",
        "2147483647",
        "/Name#20with#2Fescapes#00",
        "(string with (nested) parens and \\\\ backslash \\r\\n\\t\\b\\f)",
        "(\\000\\377 binary \x80\xFF)",
        "<DEADBEEF00>",
        "[ 1 0 R 2 0 R 3 0 R ]",
        "[ [ 1 2 ] [ ] << >> /a (b) <0c> ]",
        "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 3 0 R >> /OpenAction [ 4 0 R /XYZ null "
        "null 0 ] >>",
        "<< /Kids [ 1 0 R 2 0 R 3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R "
        "13 0 R 14 0 R 15 0 R 16 0 R ] /Count 16 >>",
        "<< /Info << /Title (\xFE\xFF\x00T\x00i) /Author <FEFF0041> >> /ID [ <0102> <0304> ] >>"s,
        "<< /Empty () /Zero 0 /Neg -0.5 /Big 123456789012 /Bool false >>",
    };
    for (const std::string& text : texts) {
        TPDFStructure pool;
        TPDFObject* first = pool.ParseObject(text);
        std::string written = first->WriteText();
        TPDFObject* second = pool.ParseObject(written);
        EXPECT_TRUE(SameValue(first, second)) << text << "\n-- written as --\n" << written;
        // Writing the second parse must reproduce the same text, so the written form is stable
        // after one round.
        EXPECT_EQ(second->WriteText(), written) << text;
    }
}

// ---------------------------------------------------------------------------------------
// Dictionary and array operations

TEST(DictionaryTest, LookupsAndDefaults) {
    TPDFStructure pool;
    auto* dict = As<TPDFDictionary>(
        pool.ParseObject("<< /Type /Page /N 2.5 /M 3.5 /R 7 0 R /S (x) /Big 4294967297 >>"));
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(dict->IndexOfKey("N"), 1);
    EXPECT_EQ(dict->IndexOfKey("n"), -1);
    EXPECT_EQ(dict->TypeName(), "Page");
    EXPECT_EQ(dict->GetInteger("N", -1), 2);  // ties to even
    EXPECT_EQ(dict->GetInteger("M", -1), 4);
    // A string value is not a number, so the default comes back.
    EXPECT_EQ(dict->GetInteger("S", -1), -1);
    EXPECT_EQ(dict->GetInteger("Absent", 9), 9);
    EXPECT_EQ(dict->GetInteger("Big", 0), 1);  // cut to 32 bits
    EXPECT_EQ(dict->GetInteger("R", 5), 5);    // no resolve hook
    // With resolve true and no hook set, a reference gives nothing; with resolve false the
    // reference itself comes back.
    EXPECT_EQ(dict->GetValue("R", true), nullptr);
    EXPECT_NE(As<TPDFIndRef>(dict->GetValue("R", false)), nullptr);
    // Pair indexes outside 0 to 5 (six pairs here) give an empty pair instead of failing.
    EXPECT_EQ(dict->PairAt(-1).Key, nullptr);
    EXPECT_EQ(dict->PairAt(6).Value, nullptr);

    TPDFNumeric* target = pool.NewNumber(42);
    // The hook receives the reference with its number and generation. Returning nullptr for
    // anything but 7 leaves other references unresolved.
    pool.OnResolveReference = [&](TPDFIndRef*, int32_t number, int32_t) -> TPDFObject* {
        return number == 7 ? target : nullptr;
    };
    EXPECT_EQ(dict->GetValue("R", true), target);
    // GetInteger follows the reference through the hook to 42.
    EXPECT_EQ(dict->GetInteger("R", 5), 42);

    auto* typeAsString = As<TPDFDictionary>(pool.ParseObject("<< /Type (Page) >>"));
    // TypeName reads only a name value, so a string Type gives empty text.
    EXPECT_EQ(typeAsString->TypeName(), "");
}

TEST(DictionaryTest, PutPairKeepsPositionAndOldValue) {
    TPDFStructure pool;
    TPDFDictionary* dict = pool.NewDictionary();
    TPDFNumeric* one = pool.NewNumber(1);
    dict->SetValue("A", one);
    dict->SetValue("B", pool.NewNumber(2));
    size_t used = pool.UsedCount();
    // Replacing A keeps it first in the dictionary.
    dict->SetValue("A", pool.NewNumber(3));
    EXPECT_EQ(dict->WriteText(), "<<\n/A 3\n/B 2\n>>\n");
    EXPECT_EQ(pool.UsedCount(), used + 2);  // new number and new unlisted key name
    // Before the replacement, one was held only by the dictionary. The pool still lists it
    // afterwards, so SetValue does not free the displaced value.
    bool oneStillPooled = false;
    for (size_t i = 0; i < pool.UsedCount(); ++i)
        oneStillPooled |= pool.ValueAt(i) == one;
    EXPECT_TRUE(oneStillPooled);

    dict->SetValue("C", dict);  // a dictionary never holds itself
    // The self-assignment is ignored, so only A and B remain.
    EXPECT_EQ(dict->Count(), 2);
}

TEST(DictionaryTest, RemoveAndDeleteKey) {
    TPDFStructure pool;
    auto* dict = As<TPDFDictionary>(pool.ParseObject("<< /Type /X /Sub << /A 1 >> /K 2 >>"));
    size_t used = pool.UsedCount();
    dict->RemoveKey("Absent");
    dict->DeleteKey("Absent");
    // Keys that are absent change nothing and make no values.
    EXPECT_EQ(pool.UsedCount(), used);

    // The pair is handed over while still in place, so nothing is freed.
    dict->DeleteKey("Sub");
    EXPECT_EQ(dict->WriteText(), "<<\n/Type /X\n/K 2\n>>\n");
    // Sub and its inner pair are out of the dictionary but still counted in the pool.
    EXPECT_EQ(pool.UsedCount(), used);
    dict->DeleteKey("Type");
    dict->RemoveKey("K");
    EXPECT_EQ(dict->Count(), 0);
    // Neither DeleteKey nor RemoveKey changed UsedCount for the values and keys they took out.
    EXPECT_EQ(pool.UsedCount(), used);
}

TEST(DictionaryTest, AssignWithinAndAcrossPools) {
    TPDFStructure pool;
    auto* source = As<TPDFDictionary>(pool.ParseObject("<< /A [ 1 2 ] /R 5 0 R >>"));
    TPDFDictionary* same = pool.NewDictionary();
    same->SetValue("Old", pool.NewNull());
    // Assign replaces the existing Old entry, so only A and R remain.
    same->Assign(*source);
    EXPECT_EQ(same->PairAt(0).Value, source->PairAt(0).Value);  // shared child
    As<TPDFArray>(source->GetValue("A"))->Add(pool.NewNumber(3));
    // Within one pool Assign shares children, so the 3 added through source shows in same.
    EXPECT_EQ(same->WriteText(), "<<\n/A [ 1 2 3 ]\n/R 5 0 R\n>>\n");

    TPDFStructure other;
    TPDFDictionary* copy = other.NewDictionary();
    copy->Assign(*source);
    EXPECT_EQ(copy->WriteText(), source->WriteText());
    // Across pools Assign copies: the text matches, but the children are new values owned by
    // other.
    EXPECT_NE(copy->PairAt(0).Value, source->PairAt(0).Value);
    EXPECT_EQ(&copy->PairAt(0).Value->Owner, &other);
}

TEST(ArrayTest, ItemsAndReplaceWithRef) {
    TPDFStructure pool;
    TPDFArray* array = pool.NewNumberArray({1, 2, 3});
    EXPECT_EQ(array->Count(), 3);
    EXPECT_EQ(array->ItemAt(-1), nullptr);
    EXPECT_EQ(array->ItemAt(3), nullptr);
    TPDFObject* old = array->ItemAt(1);
    size_t used = pool.UsedCount();
    TPDFIndRef* ref = pool.NewIndRef(9, 0);
    array->ReplaceWithRef(1, ref);
    // An index past the end is ignored, so the array keeps three items.
    array->ReplaceWithRef(7, ref);
    EXPECT_EQ(array->WriteText(), "[ 1 9 0 R 3 ]");
    EXPECT_EQ(pool.UsedCount(), used + 1);  // the old item was kept (it was still held)
    bool oldPooled = false;
    for (size_t i = 0; i < pool.UsedCount(); ++i)
        oldPooled |= pool.ValueAt(i) == old;
    EXPECT_TRUE(oldPooled);
    array->ReserveItems(100);
    // ReserveItems adds room beyond the three current items without changing the count.
    EXPECT_GE(array->Items.capacity(), 103u);
    EXPECT_EQ(array->Count(), 3);
}

TEST(ValueTest, ShiftReferencesAndAsInteger) {
    TPDFStructure pool;
    TPDFObject* value = pool.ParseObject("<< /A 1 0 R /B [ 2 0 R << /C 3 1 R >> ] /D 4 >>");
    // Every reference number at any depth gains the offset and keeps its generation (3 1 R becomes
    // 13 1 R); plain numbers such as /D 4 are left alone.
    value->ShiftReferences(10);
    EXPECT_EQ(value->WriteText(), "<<\n/A 11 0 R\n/B [ 12 0 R <<\n/C 13 1 R\n>>\n]\n/D 4\n>>\n");

    // Halves round to even (2.5 to 2, 3.5 to 4, -2.5 to -2), and values beyond int64 clamp to
    // INT64_MAX or INT64_MIN.
    const std::vector<std::pair<double, int64_t>> rounding = {
        {2.5, 2}, {3.5, 4}, {-2.5, -2}, {0.4999, 0}, {1e30, INT64_MAX}, {-1e30, INT64_MIN}};
    for (auto [in, out] : rounding)
        EXPECT_EQ(pool.NewNumber(in)->AsInteger(), out) << in;
}

TEST(StreamTest, DataAndLength) {
    TPDFStructure pool;
    TPDFStream* stream = pool.NewStream("hello", false);
    EXPECT_EQ(stream->RawData, "hello");
    // NewStream sets Length from the data size, 5 here.
    EXPECT_EQ(stream->Dictionary->GetInteger("Length", -1), 5);

    // NewStreamWith keeps whatever Length says until the data is set.
    auto* dict = As<TPDFDictionary>(pool.ParseObject("<< /Length 99 /Filter /FlateDecode >>"));
    TPDFStream* taken = pool.NewStreamWith(dict, "abc");
    EXPECT_EQ(taken->Dictionary, dict);
    EXPECT_EQ(dict->GetInteger("Length", -1), 99);
    // SetRawData rewrites Length to the new size, 4.
    taken->SetRawData("abcd");
    EXPECT_EQ(dict->GetInteger("Length", -1), 4);

    // A Length given by reference is replaced by a number.
    auto* byRef = As<TPDFDictionary>(pool.ParseObject("<< /Length 8 0 R >>"));
    TPDFStream* refStream = pool.NewStreamWith(byRef, "");
    refStream->SetData("xyz", false);
    EXPECT_EQ(byRef->WriteText(), "<<\n/Length 3\n>>\n");

    taken->SetData("plain", false);
    // With compression off, SetData removes Filter. With it on, SetData sets FlateDecode, and
    // Length matches whatever RawData then holds.
    EXPECT_EQ(taken->Dictionary->IndexOfKey("Filter"), -1);
    taken->SetData("compressed compressed compressed", true);
    EXPECT_EQ(As<TPDFName>(taken->Dictionary->GetValue("Filter"))->Value, "FlateDecode");
    EXPECT_EQ(taken->Dictionary->GetInteger("Length", -1),
              static_cast<int32_t>(taken->RawData.size()));
}

// ---------------------------------------------------------------------------------------
// Pool rules

bool InPool(const TPDFStructure& pool, const TPDFObject* value) {
    // Linear search of the pool's list; true while the pointer is still pooled.
    for (size_t i = 0; i < pool.UsedCount(); ++i) {
        if (pool.ValueAt(i) == value) return true;
    }
    return false;
}

TEST(PoolTest, SharedNames) {
    TPDFStructure pool;
    TPDFName* parsed = As<TPDFName>(pool.ParseObject("/Type"));
    TPDFName* a = pool.SharedName("Type");
    EXPECT_EQ(a, parsed);  // the oldest name with that text becomes the shared one
    EXPECT_TRUE(parsed->Shared);
    // Asking again returns the same shared name.
    EXPECT_EQ(pool.SharedName("Type"), a);
    TPDFName* u1 = pool.SharedName("Unlisted");
    TPDFName* u2 = pool.SharedName("Unlisted");
    EXPECT_NE(u1, u2);
    // Text that is not a shared-name text gets a new value on each SharedName call, each marked
    // Shared. FindName returns the first such value and matches case exactly.
    EXPECT_TRUE(u1->Shared && u2->Shared);
    EXPECT_EQ(pool.FindName("Unlisted"), u1);
    EXPECT_EQ(pool.FindName("unlisted"), nullptr);

    EXPECT_TRUE(IsSharedNameText("RorevUZE"));
    EXPECT_TRUE(IsSharedNameText("MediaBox"));
    EXPECT_FALSE(IsSharedNameText("Media"));
    EXPECT_FALSE(IsSharedNameText("Box][Length"));
    EXPECT_FALSE(IsSharedNameText(""));
    // Only whole texts match: "MediaBox" passes but its prefix "Media" does not, and case counts
    // ("type").
    EXPECT_FALSE(IsSharedNameText("type"));

    size_t used = pool.UsedCount();
    pool.FreeObject(a);
    pool.FreeObject(u1);
    // FreeObject leaves both shared names in the pool.
    EXPECT_EQ(pool.UsedCount(), used);

    pool.Clear();
    EXPECT_EQ(pool.UsedCount(), 0u);
    TPDFName* fresh = pool.SharedName("Type");
    // Clear empties the pool; a later SharedName makes a new value listed in it.
    EXPECT_TRUE(InPool(pool, fresh));
}

TEST(PoolTest, FreeObjectRules) {
    TPDFStructure pool;
    TPDFNumeric* a = pool.NewNumber(1);
    TPDFNumeric* held = pool.NewNumber(2);
    TPDFNumeric* c = pool.NewNumber(3);
    TPDFArray* array = pool.NewArrayOf({held});
    TPDFStructure other;
    TPDFNumeric* foreign = other.NewNumber(4);

    size_t used = pool.UsedCount();
    pool.FreeObject(held);
    pool.FreeObject(foreign);
    pool.FreeObject(nullptr);
    // A held value, a value from another pool and nullptr are all ignored.
    EXPECT_EQ(pool.UsedCount(), used);

    pool.FreeObject(a);
    EXPECT_EQ(pool.UsedCount(), used - 1);
    // held moves from index 1 to index 0 once a, at index 0, is freed.
    EXPECT_EQ(pool.ValueAt(0), held);  // later values keep their order
    EXPECT_EQ(pool.ValueAt(1), c);
    EXPECT_EQ(pool.ValueAt(2), array);
}

TEST(PoolTest, ReleaseFreesOnlyWhatNothingHolds) {
    TPDFStructure pool;
    auto* outer = As<TPDFDictionary>(pool.ParseObject("<< /A << /B << /C 1 >> >> /L [ 1 2 ] >>"));
    size_t used = pool.UsedCount();
    outer->Release();
    EXPECT_FALSE(InPool(pool, outer));
    // Only the outer dictionary goes; its nested dictionaries, array, numbers and key names stay
    // pooled, so the count drops by exactly one.
    EXPECT_EQ(pool.UsedCount(), used - 1);

    TPDFArray* array = pool.NewNumberArray({5, 6});
    TPDFDictionary* holder = pool.NewDictionary();
    holder->SetValue("Arr", array);
    used = pool.UsedCount();
    array->Release();  // still held by the dictionary
    EXPECT_EQ(pool.UsedCount(), used);
    holder->RemoveKey("Arr");
    array->Release();  // now free: the array goes, its items stay
    EXPECT_EQ(pool.UsedCount(), used - 1);
}

TEST(PoolTest, StreamReleaseAndDictionaryReplacement) {
    TPDFStructure pool;
    TPDFStream* stream = pool.NewStream("x", false);
    TPDFDictionary* first = stream->Dictionary;
    // A stream's dictionary is not freed from under it.
    pool.FreeObject(first);
    EXPECT_TRUE(InPool(pool, first));
    EXPECT_EQ(stream->WriteText(), "<<\n/Length 1\n>>\nstream\nx\nendstream");

    TPDFDictionary* second = pool.NewDictionary();
    stream->SetDictionary(second);
    // SetDictionary frees the dictionary it replaces.
    EXPECT_FALSE(InPool(pool, first));
    EXPECT_EQ(stream->Dictionary, second);

    stream->Release();
    EXPECT_FALSE(InPool(pool, stream));
    // Releasing an unheld stream takes its dictionary with it.
    EXPECT_FALSE(InPool(pool, second));

    // A stream held by a container keeps itself and its dictionary.
    TPDFStream* kept = pool.NewStream("y", false);
    TPDFArray* array = pool.NewArrayOf({kept});
    kept->Release();
    EXPECT_TRUE(InPool(pool, kept));
    EXPECT_TRUE(InPool(pool, kept->Dictionary));
    EXPECT_TRUE(InPool(pool, array));
}

TEST(PoolTest, ClearEntriesKeepsValuesWhileHeld) {
    TPDFStructure pool;
    auto* dict = As<TPDFDictionary>(pool.ParseObject("<< /A 1 /B 2 >>"));
    size_t used = pool.UsedCount();
    dict->ClearEntries();
    EXPECT_EQ(dict->Count(), 0);
    // The count drops to 0, yet UsedCount stays as it was after parsing.
    EXPECT_EQ(pool.UsedCount(), used);
}

TEST(PoolTest, HooksAndSlots) {
    TPDFStructure pool;
    // A default precision of 4 is what produces the four-decimal number text in WriteTextTest.
    EXPECT_EQ(pool.NumberPrecision, 4);
    // No OnResolveReference hook is set, so Resolve gives nullptr.
    EXPECT_EQ(pool.NewIndRef(1, 0)->Resolve(), nullptr);
    pool.OnRegisterObject = [](TPDFStructure*, TPDFObject* value) {
        value->MarkIndirect(17, 0);
        return std::pair<int32_t, int32_t>(17, 0);
    };
    TPDFDictionary* font = pool.NewDictionary();
    // The test calls the hook it installed directly; MarkIndirect sets IsIndirect and
    // IndirectNumber on the dictionary.
    auto [number, generation] = pool.OnRegisterObject(&pool, font);
    EXPECT_EQ(number, 17);
    EXPECT_EQ(generation, 0);
    EXPECT_TRUE(font->IsIndirect);
    EXPECT_EQ(font->IndirectNumber, 17);

    pool.ReserveSlots(5000);
    EXPECT_GE(pool.ReserveCount(), 5000u);
    for (int i = 0; i < 3000; ++i)
        pool.NewNull();
    // After 3000 nulls have drawn on the reserved slots, at least 99 remain.
    EXPECT_GE(pool.ReserveCount(), 99u);
}

}  // namespace

namespace {

TEST(ValueTest, ShiftReferencesSaturates) {
    TPDFStructure pool;
    TPDFObject* value = pool.ParseObject("[ 2147483647 0 R -2147483648 0 R ]");
    value->ShiftReferences(1);
    value->ShiftReferences(-1);
    // 2147483647 + 1 saturates, and the -1 then gives 2147483646. -2147483648 goes to -2147483647
    // and back, so the first reference shows the clamp.
    EXPECT_EQ(value->WriteText(), "[ 2147483646 0 R -2147483648 0 R ]");
}

}  // namespace
