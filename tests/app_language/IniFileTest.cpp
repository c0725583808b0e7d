// Reading and updating profile files, and the file operations beneath the settings.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "TempConfig.h"
#include "UPub_IniFile.h"

namespace infobatch {
namespace {

using testing::GetFile;
using testing::PutFile;
using testing::TempConfig;
namespace fs = std::filesystem;

// An Expected of nullopt means Find must report the key as absent.
struct TReadCase {
    const char* Name;
    std::string Text;
    const char* Section;
    const char* Key;
    std::optional<std::string> Expected;
};

// The cases pin several reader rules. Names match in any case. Blanks and tabs are trimmed around
// names and values, and one matching pair of quotes is stripped. The first of two equal keys, or
// of two equal sections, wins, so j in the second [S] is never found. Lines starting with ';' and
// lines without '=' are skipped. CR LF, a bare CR and NUL all end a line. A leading UTF-8
// byte-order mark is skipped, and an unclosed "[s" still opens section s.
TEST(IniRead, FollowsTheUsualRules) {
    const std::vector<TReadCase> cases = {
        {"plain", "[set]\nY=1\n", "set", "Y", "1"},
        {"section case", "[SeT]\nY=1\n", "set", "Y", "1"},
        {"key case", "[set]\nkeyName=v\n", "SET", "KEYNAME", "v"},
        {"blanks around value", "[set]\nP =  \t a b \t\n", "set", "P", "a b"},
        {"blanks around names", "  [ set ]  \n  P\t= v\n", "set", "P", "v"},
        {"empty value", "[set]\nP=\n", "set", "P", ""},
        {"double quotes removed", "[s]\nk=\" x \"\n", "s", "k", " x "},
        {"single quotes removed", "[s]\nk='x'\n", "s", "k", "x"},
        {"unmatched quotes kept", "[s]\nk=\"x'\n", "s", "k", "\"x'"},
        {"inner quotes kept", "[s]\nk=Click \"Show\" box\n", "s", "k", "Click \"Show\" box"},
        {"first of two keys", "[s]\nk=1\nK=2\n", "s", "k", "1"},
        {"first of two sections", "[s]\nk=1\n[S]\nk=2\nj=3\n", "s", "j", std::nullopt},
        {"value holds equals", "[s]\nk=a=b\n", "s", "k", "a=b"},
        {"comment line", "[s]\n;k=1\n", "s", "k", std::nullopt},
        {"line without equals", "[s]\nk\n", "s", "k", std::nullopt},
        {"key before any section", "k=1\n[s]\n", "s", "k", std::nullopt},
        {"key of another section", "[a]\nk=1\n[s]\n", "s", "k", std::nullopt},
        {"missing section", "[a]\nk=1\n", "s", "k", std::nullopt},
        {"CR LF", "[s]\r\nk=v\r\n", "s", "k", "v"},
        {"bare CR", "[s]\rk=v\rj=w", "s", "j", "w"},
        {"NUL ends a line", std::string("[s]\nk=v\0j=w\n", 12), "s", "j", "w"},
        {"no final line end", "[s]\nk=v", "s", "k", "v"},
        {"byte-order mark", "\xEF\xBB\xBF[s]\nk=v\n", "s", "k", "v"},
        {"unclosed section", "[s\nk=v\n", "s", "k", "v"},
        {"empty file", "", "s", "k", std::nullopt},
    };
    for (const TReadCase& c : cases) {
        EXPECT_EQ(TIniFile::Parse(c.Text).Find(c.Section, c.Key), c.Expected) << c.Name;
    }
}

// ReadString falls back to its default only for a missing key. HasSection matches names in any
// case.
TEST(IniRead, DefaultsForMissingKeysAndNonNumbers) {
    const TIniFile ini = TIniFile::Parse("[s]\nk=v\n");
    EXPECT_EQ(ini.ReadString("s", "missing", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadString("s", "k", "dflt"), "v");
    EXPECT_TRUE(ini.HasSection("S"));
    EXPECT_FALSE(ini.HasSection("t"));

    // ReadInteger trims blanks and accepts one optional sign and decimal digits across the full
    // 32-bit range. Anything else gives the default, here -99: overflow, as with "2147483648", one
    // past INT32_MAX; trailing text; an inner blank; a doubled or lone sign; an empty value; or
    // hex.
    const std::vector<std::pair<const char*, int32_t>> integers = {
        {"12", 12},
        {" -3 ", -3},
        {"+4", 4},
        {"-2147483648", INT32_MIN},
        {"2147483647", INT32_MAX},
        {"2147483648", -99},
        {"abc", -99},
        {"12abc", -99},
        {"1 2", -99},
        {"+-1", -99},
        {"--1", -99},
        {"+", -99},
        {"-", -99},
        {"", -99},
        {"0x10", -99},
    };
    for (const auto& [text, expected] : integers) {
        // Each number gets its own one-key file, so a case cannot read a value left over from
        // another.
        const TIniFile number = TIniFile::Parse(std::string("[s]\nn=") + text + "\n");
        EXPECT_EQ(number.ReadInteger("s", "n", -99), expected) << text;
    }
    EXPECT_EQ(ini.ReadInteger("s", "missing", 7), 7);
}

struct TWriteCase {
    const char* Name;
    std::string Before;
    std::string After;
};

// WriteIniValues edits only the first section whose name matches in any case. A key already
// present is rewritten on its own line, in the caller's spelling: "y=-1" becomes "Y=1". Missing
// keys are appended after the section's last entry, before any blank line. A missing section is
// added at the end. The section's line ending, LF or CR LF, is reused, and all other bytes are
// kept.
TEST(IniWrite, KeepsEverythingElseByteForByte) {
    const std::vector<std::pair<std::string, std::string>> values = {
        {"Y", "1"}, {"P", "/home/u"}, {"C", "0"}};
    const std::vector<TWriteCase> cases = {
        {"new file", "", "[set]\nY=1\nP=/home/u\nC=0\n"},
        {"other section kept", "[other]\nk=v\n", "[other]\nk=v\n[set]\nY=1\nP=/home/u\nC=0\n"},
        {"no final line end", "[other]\nk=v", "[other]\nk=v\n[set]\nY=1\nP=/home/u\nC=0\n"},
        {"keys replaced in place", "[set]\nC=5\n; note\nx=keep\ny=-1\np=/old\n",
         "[set]\nC=0\n; note\nx=keep\nY=1\nP=/home/u\n"},
        {"missing keys after the last entry", "[a]\n[SET]\nP=/old\nz=1\n\n[b]\nk=v\n",
         "[a]\n[SET]\nP=/home/u\nz=1\nY=1\nC=0\n\n[b]\nk=v\n"},
        {"empty section at the end", "[set]", "[set]\nY=1\nP=/home/u\nC=0\n"},
        {"CR LF kept", "[set]\r\nY=0\r\n[b]\r\nk=v\r\n",
         "[set]\r\nY=1\r\nP=/home/u\r\nC=0\r\n[b]\r\nk=v\r\n"},
        {"only the first section edited", "[set]\nY=0\n[set]\nY=0\n",
         "[set]\nY=1\nP=/home/u\nC=0\n[set]\nY=0\n"},
        {"only the first key edited", "[set]\nY=0\nY=0\nP=a\nC=1\n",
         "[set]\nY=1\nY=0\nP=/home/u\nC=0\n"},
        {"byte-order mark kept", "\xEF\xBB\xBF[set]\nY=0\n",
         "\xEF\xBB\xBF[set]\nY=1\nP=/home/u\nC=0\n"},
    };
    for (const TWriteCase& c : cases) {
        // Each result is also parsed back, to prove the written P value reads as the reader sees
        // it.
        const std::string after = WriteIniValues(c.Before, "set", values);
        EXPECT_EQ(after, c.After) << c.Name;
        const TIniFile ini = TIniFile::Parse(after);
        EXPECT_EQ(ini.ReadString("set", "P", ""), "/home/u") << c.Name;
    }
}

// These values hold blanks at either end, quotes, '=', ';', brackets and non-ASCII text. The
// reader would otherwise trim or unquote such values. The writer must encode them so that Find
// returns each value exactly: " lead" comes back with its leading blank, and "\"quoted\"" keeps
// its quotes.
TEST(IniWrite, StorableValuesReadBackUnchanged) {
    const std::vector<std::string> values = {
        "",       " lead", "trail ",         "\tboth\t",        "\"quoted\"", "'single'", "\"",
        "a\"b\"", "x=y",   ";not a comment", "[not a section]", "中文路径",   "\"\"",
    };
    for (const std::string& value : values) {
        ASSERT_TRUE(IsStorableIniValue(value));
        const std::string text = WriteIniValues("[set]\nP=old\n", "set", {{"P", value}});
        EXPECT_EQ(TIniFile::Parse(text).Find("set", "P"), value) << text;
    }
    for (const char* bad : {"a\nb", "a\rb"})
        EXPECT_FALSE(IsStorableIniValue(bad));
    // The string is built with an explicit length of 3 so the NUL is part of the value. A NUL ends
    // a line for the reader, so such a value cannot be stored.
    EXPECT_FALSE(IsStorableIniValue(std::string("a\0b", 3)));
}

using ConfigFiles = TempConfig;

// ReadConfigFile reports Missing both for an absent file and for a path under an absent folder. A
// folder or a FIFO is Unreadable, with the path in the error. The size limit is inclusive: 101
// bytes with limit 100 is TooLarge, and with limit 101 it is Ok.
TEST_F(ConfigFiles, ReadReportsMissingOddAndOversizedFiles) {
    EXPECT_EQ(ReadConfigFile((Root() / "none").string()).Result, TFileRead::Missing);
    EXPECT_EQ(ReadConfigFile((Root() / "none" / "deeper").string()).Result, TFileRead::Missing);

    PutFile(Root() / "small", "[s]\nk=v\n");
    const TFileRead small = ReadConfigFile((Root() / "small").string());
    EXPECT_EQ(small.Result, TFileRead::Ok);
    EXPECT_EQ(small.Bytes, "[s]\nk=v\n");

    const TFileRead folder = ReadConfigFile(Root().string());
    EXPECT_EQ(folder.Result, TFileRead::Unreadable);
    EXPECT_NE(folder.Error.find(Root().string()), std::string::npos);

    // A FIFO must not block the reader waiting for a writer.
    const std::string fifo = (Root() / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ReadConfigFile(fifo).Result, TFileRead::Unreadable);

    PutFile(Root() / "big", std::string(101, 'x'));
    EXPECT_EQ(ReadConfigFile((Root() / "big").string(), 100).Result, TFileRead::TooLarge);
    EXPECT_EQ(ReadConfigFile((Root() / "big").string(), 101).Result, TFileRead::Ok);
}

// The target is first written, then given mode 0640 and rewritten. The mode must survive the
// rewrite. Writing through the symlink must change the target while the link stays a link.
TEST_F(ConfigFiles, AtomicWriteReplacesKeepsModeAndLeavesNoTemporaryFile) {
    const fs::path target = Root() / "file.ini";
    ASSERT_TRUE(WriteFileAtomically(target.string(), "one").Ok);
    EXPECT_EQ(GetFile(target), "one");

    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(WriteFileAtomically(target.string(), "two").Ok);
    EXPECT_EQ(GetFile(target), "two");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // A link is followed: its target gets the new content and the link stays a link.
    const fs::path link = Root() / "link.ini";
    fs::create_symlink(target, link);
    ASSERT_TRUE(WriteFileAtomically(link.string(), "three").Ok);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(GetFile(target), "three");

    // Listing the folder catches a leftover temporary file. The names are sorted because
    // directory_iterator gives no fixed order.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Root())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"file.ini", "link.ini"}));
}

// Only the "plain-file" substring of the error is checked. A folder standing where the file should
// go is neither replaced nor removed.
TEST_F(ConfigFiles, AtomicWriteFailsWithAClearError) {
    const std::string blocked = BlockedFolder() + "file.ini";
    const TOpResult result = WriteFileAtomically(blocked, "x");
    EXPECT_FALSE(result.Ok);
    EXPECT_NE(result.Error.find("plain-file"), std::string::npos) << result.Error;

    fs::create_directory(Root() / "dir.ini");
    EXPECT_FALSE(WriteFileAtomically((Root() / "dir.ini").string(), "x").Ok);
    EXPECT_TRUE(fs::is_directory(Root() / "dir.ini"));
}

// MakeFolders creates every missing parent with owner-only permissions, as checked on the top
// folder "a". A trailing slash is accepted, and an existing folder counts as success.
TEST_F(ConfigFiles, MakeFoldersCreatesParentsPrivately) {
    const fs::path deep = Root() / "a" / "b" / "c";
    ASSERT_TRUE(MakeFolders(deep.string() + "/").Ok);
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(fs::status(Root() / "a").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(MakeFolders(deep.string()).Ok);  // already there

    const TOpResult blocked = MakeFolders(BlockedFolder());
    EXPECT_FALSE(blocked.Ok);
    EXPECT_FALSE(blocked.Error.empty());
}

}  // namespace
}  // namespace infobatch
