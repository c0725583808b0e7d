// The facade's answers on a document it made itself: the blank document, the key table, the
// version rule and the string convention.

#include <gtest/gtest.h>

#include <string>

#include "FacadeFixtures.h"
#include "RorevUZE0725.h"

using namespace pdf;
using facadetest::MemoryStream;

namespace {

const std::string Product(EngineProductText);

// The saved document, loaded again into a fresh instance.
std::string SavedAndReloaded(ZUvuviZOR& facade, ZUvuviZOR& reloaded) {
    MemoryStream out;
    EXPECT_EQ(facade.SaveDocumentStream(out), 1);
    MemoryStream in(out.Bytes);
    EXPECT_EQ(reloaded.LoadDocumentStream(in), 1);
    return out.Bytes;
}

TEST(FacadeBlank, NewInstanceHoldsOneCurrentBlankDocument) {
    ZUvuviZOR0725 facade;
    ASSERT_EQ(facade.Documents().size(), 1u);
    EXPECT_EQ(facade.CurrentDocument(), facade.Documents().front().get());
    EXPECT_NE(facade.CurrentPage(), nullptr);
    EXPECT_EQ(facade.CurrentFont(), nullptr);
    EXPECT_EQ(facade.LastError(), 0);
    EXPECT_EQ(facade.OpenPassword(), "%%PDQIJETONOMWGQZEGUDBLWJWF%%");
    EXPECT_TRUE(facade.DirectLinks().empty());

    EXPECT_EQ(facade.GetInfoEntry(0), "1.4");
    EXPECT_EQ(facade.GetInfoEntry(5), Product);
    EXPECT_EQ(facade.GetInfoEntry(6), Product);
    const std::string created = facade.GetInfoEntry(7);
    EXPECT_EQ(created.rfind("D:", 0), 0u) << created;
    EXPECT_GE(created.size(), 16u);
    EXPECT_EQ(facade.GetInfoEntry(8), created);
    for (int key : {1, 2, 3, 4})
        EXPECT_EQ(facade.GetInfoEntry(key), "") << key;
}

TEST(FacadeBlank, BlankDocumentSavesAsOnePageFile) {
    ZUvuviZOR0725 facade;
    ZUvuviZOR0725 reloaded;
    const std::string saved = SavedAndReloaded(facade, reloaded);
    EXPECT_EQ(saved.rfind("%PDF-1.4", 0), 0u);
    EXPECT_EQ(reloaded.GetInfoEntry(6), Product);
    EXPECT_EQ(reloaded.Documents().size(), 2u);
    EXPECT_NE(reloaded.CurrentPage(), nullptr);
    EXPECT_EQ(reloaded.ActivatePage(2), 0);
}

// Every settable key lands in its own entry, and only there.
TEST(FacadeInfo, EachKeySetsItsEntry) {
    const char* names[] = {"", "Author", "Title", "Subject", "Keywords", "Creator", "Producer"};
    for (int key = 1; key <= 6; ++key) {
        ZUvuviZOR0725 facade;
        const std::string value = "value of key " + std::to_string(key);
        EXPECT_EQ(facade.SetInfoEntry(key, value), 1) << key;
        EXPECT_EQ(facade.LastError(), 0);
        EXPECT_EQ(facade.GetInfoEntry(key), value);
        EXPECT_EQ(facade.CurrentDocument()->GetInfoBytes(names[key]), value) << key;
        for (int other = 1; other <= 6; ++other) {
            if (other == key) continue;
            const std::string before = other >= 5 ? Product : "";
            EXPECT_EQ(facade.GetInfoEntry(other), before) << key << " touched " << other;
        }

        ZUvuviZOR0725 reloaded;
        SavedAndReloaded(facade, reloaded);
        EXPECT_EQ(reloaded.GetInfoEntry(key), value) << key;
    }
}

TEST(FacadeInfo, KeysOutsideTheTableAreRefused) {
    ZUvuviZOR0725 facade;
    const std::string created = facade.GetInfoEntry(7);
    for (int key : {7, 8, 9, -1, 1000}) {
        EXPECT_EQ(facade.SetInfoEntry(key, "D:19990101000000Z"), 0) << key;
        EXPECT_EQ(facade.LastError(), 202) << key;
    }
    EXPECT_EQ(facade.GetInfoEntry(7), created);
    EXPECT_EQ(facade.GetInfoEntry(8), created);
    // Reading resets the code; keys beyond 8 read as empty.
    EXPECT_EQ(facade.GetInfoEntry(9), "");
    EXPECT_EQ(facade.LastError(), 0);
    EXPECT_EQ(facade.GetInfoEntry(-1), "");
    // A good call clears the previous refusal.
    facade.SetInfoEntry(9, "x");
    EXPECT_EQ(facade.SetInfoEntry(1, "x"), 1);
    EXPECT_EQ(facade.LastError(), 0);
}

TEST(FacadeInfo, VersionTakesOnlyTheEightVersionTexts) {
    for (std::string_view version : ZUvuviZOR::VersionTexts) {
        ZUvuviZOR0725 facade;
        EXPECT_EQ(facade.SetInfoEntry(0, version), 1) << version;
        EXPECT_EQ(facade.GetInfoEntry(0), version);
        MemoryStream out;
        ASSERT_EQ(facade.SaveDocumentStream(out), 1);
        EXPECT_EQ(out.Bytes.rfind("%PDF-" + std::string(version), 0), 0u) << version;
    }
    const std::string refused[] = {"1.8",
                                   "2.0",
                                   "",
                                   "1.7 ",
                                   " 1.7",
                                   "1.",
                                   "17",
                                   std::string("\xFE\xFF\x00"
                                               "1\x00.\x00"
                                               "7",
                                               8)};
    for (const std::string& value : refused) {
        ZUvuviZOR0725 facade;
        EXPECT_EQ(facade.SetInfoEntry(0, value), 0) << value;
        EXPECT_EQ(facade.LastError(), 0);
        EXPECT_EQ(facade.GetInfoEntry(0), "1.4") << value;
    }
}

TEST(FacadeInfo, EmptyValueIsStoredNotRemoved) {
    ZUvuviZOR0725 facade;
    ASSERT_EQ(facade.SetInfoEntry(2, "a title"), 1);
    EXPECT_EQ(facade.SetInfoEntry(2, ""), 1);
    EXPECT_EQ(facade.SetInfoEntry(1, ""), 1);
    EXPECT_EQ(facade.SetInfoEntry(6, ""), 1);
    TPDFDictionary* info = facade.CurrentDocument()->InfoDictionary();
    for (const char* name : {"Author", "Title", "Producer"}) {
        ASSERT_GE(info->IndexOfKey(name), 0) << name;
        EXPECT_EQ(facade.CurrentDocument()->GetInfoBytes(name), "") << name;
    }

    ZUvuviZOR0725 reloaded;
    const std::string saved = SavedAndReloaded(facade, reloaded);
    EXPECT_NE(saved.find("/Author ()"), std::string::npos);
    EXPECT_NE(saved.find("/Producer ()"), std::string::npos);
    EXPECT_EQ(reloaded.GetInfoEntry(6), "");
}

// Values arrive as UTF-8 or, after FE FF, as UTF-16BE; results leave as UTF-8.
TEST(FacadeInfo, StringConvention) {
    struct Case {
        std::string Given;
        std::string Read;    // UTF-8
        std::string Stored;  // the PDF string's bytes, where they are worth checking
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"plain", "plain", "plain"},
        // Latin letters fit PDFDocEncoding.
        {"Zo\xC3\xAB", "Zo\xC3\xAB", "Zo\xEB"},
        {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87", "\xFE\xFF\x4E\x2D\x65\x87"},
        // Malformed UTF-8: each bad sequence is one U+FFFD.
        {"a\xC3", "a\xEF\xBF\xBD", ""},
        {"\x80"
         "b",
         "\xEF\xBF\xBD"
         "b",
         ""},
        {"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD", ""},
        // UTF-16BE after FE FF; the mark is not part of the text.
        {"\xFE\xFF\x00"
         "A\x00"
         "B"s,
         "AB", "AB"},
        {"\xFE\xFF\x4E\x2D", "\xE4\xB8\xAD", "\xFE\xFF\x4E\x2D"},
        {"\xFE\xFF\xD8\x3D\xDE\x00"s, "\xF0\x9F\x98\x80", "\xFE\xFF\xD8\x3D\xDE\x00"s},
        // An odd last byte is completed with a zero byte.
        {"\xFE\xFF\x00"
         "A\x4E"s,
         "A\xE4\xB8\x80",
         "\xFE\xFF\x00"
         "A\x4E\x00"s},
        {"\xFE\xFF", "", ""},
        // FE FF only counts at the start.
        {"x\xFE\xFF", "x\xEF\xBF\xBD\xEF\xBF\xBD", ""},
        // Bytes that PDF syntax treats specially go through unchanged.
        {"(a) \\b\r\n\t", "(a) \\b\r\n\t", "(a) \\b\r\n\t"},
    };
    for (const Case& c : cases) {
        ZUvuviZOR0725 facade;
        EXPECT_EQ(facade.SetInfoEntry(3, c.Given), 1) << testing::PrintToString(c.Given);
        EXPECT_EQ(facade.GetInfoEntry(3), c.Read) << testing::PrintToString(c.Given);
        if (!c.Stored.empty()) {
            EXPECT_EQ(facade.CurrentDocument()->GetInfoBytes("Subject"), c.Stored)
                << testing::PrintToString(c.Given);
        }

        ZUvuviZOR0725 reloaded;
        SavedAndReloaded(facade, reloaded);
        EXPECT_EQ(reloaded.GetInfoEntry(3), c.Read) << testing::PrintToString(c.Given);
    }
}

TEST(FacadeInfo, EncodeUnicodeTextGivesPdfTextStrings) {
    using namespace std::string_literals;
    ZUvuviZOR0725 facade;
    EXPECT_EQ(facade.EncodeUnicodeText(u""), "");
    EXPECT_EQ(facade.EncodeUnicodeText(u"abc"), "abc");
    EXPECT_EQ(facade.EncodeUnicodeText(u"caf\u00E9"), "caf\xE9");
    EXPECT_EQ(facade.EncodeUnicodeText(u"\u4E2D"), "\xFE\xFF\x4E\x2D");
    EXPECT_EQ(facade.EncodeUnicodeText(u"a\u4E2D"),
              "\xFE\xFF\x00"
              "a\x4E\x2D"s);
    // The result, handed back as a value, stores the same text.
    EXPECT_EQ(facade.SetInfoEntry(4, facade.EncodeUnicodeText(u"a\u4E2D")), 1);
    EXPECT_EQ(facade.GetInfoEntry(4), "a\xE4\xB8\xAD");
}

}  // namespace
