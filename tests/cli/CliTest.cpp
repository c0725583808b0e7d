// infobatch-cli as a user runs it: the built program on copies of the test PDFs.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CliFixture.h"
#include "DeepTree.h"
#include "RorevUZE0725.h"

namespace {

using namespace clitest;

// A folder and one of its files given together: the walk finds PDF names in any letter case,
// enters a folder named folder.pdf, skips notes.txt, and a.pdf is done once; bad.pdf and
// locked.pdf fail to open, so the exit status is 1.
TEST_F(Cli, FolderOfMixedFiles) {
    Copy("document-classic.pdf", "set/a.pdf");
    Copy("document-objstm.pdf", "set/sub/B.PDF");
    Copy("smart-plain.pdf", "set/sub/deeper/c.pdf");
    Copy("smart-plain.pdf", "set/folder.pdf/inner.pdf");
    Copy("security-rc4-40.pdf", "set/locked.pdf");
    std::ofstream(root_ / "set/notes.txt") << "not a pdf";
    std::ofstream(root_ / "set/bad.pdf") << "%PDF-1.4\nbroken";
    // Kept to show that a file that fails to open is left byte for byte as it was.
    const std::string lockedBefore = ReadBytes(root_ / "set/locked.pdf");

    // The same file through the folder and by name is processed once.
    const Outcome o = Run({"-a", "Ann", "--lang", "en", P("set"), P("set/a.pdf")});
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    // Six lines: four Complete and two open failures; notes.txt gives none, and a.pdf, named
    // twice, gives one.
    EXPECT_EQ(Occurrences(o.out, "\n"), 6u) << o.out;
    EXPECT_EQ(Occurrences(o.out, P("set/a.pdf") + ": Complete\n"), 1u) << o.out;
    EXPECT_EQ(Occurrences(o.out, P("set/sub/B.PDF") + ": Complete\n"), 1u);
    EXPECT_EQ(Occurrences(o.out, P("set/sub/deeper/c.pdf") + ": Complete\n"), 1u);
    EXPECT_EQ(Occurrences(o.out, P("set/folder.pdf/inner.pdf") + ": Complete\n"), 1u);
    // A file with a PDF header but no body is reported with the same open-failure status as a
    // protected one.
    EXPECT_EQ(Occurrences(o.out, P("set/bad.pdf") + ": Open failed(password?) ("), 1u);
    // Its open password was not given.
    EXPECT_EQ(Occurrences(o.out, P("set/locked.pdf") + ": Open failed(password?) ("), 1u);
    EXPECT_EQ(ReadBytes(root_ / "set/notes.txt"), "not a pdf");
    EXPECT_EQ(ReadBytes(root_ / "set/locked.pdf"), lockedBefore);

    // --show lists the same six files, failures included, keyed by path.
    std::map<std::string, json> files = Show({P("set")});
    ASSERT_EQ(files.size(), 6u);
    EXPECT_EQ(files[P("set/a.pdf")]["info"]["Author"], "Ann");
    EXPECT_EQ(files[P("set/a.pdf")]["info"]["Title"], "Fixture document");
    EXPECT_EQ(files[P("set/a.pdf")]["pages"], 2);
    EXPECT_EQ(files[P("set/sub/B.PDF")]["info"]["Author"], "Ann");
    EXPECT_EQ(files[P("set/sub/deeper/c.pdf")]["pages"], 5);
    // The written file holds a modification date entry after the run.
    EXPECT_FALSE(files[P("set/sub/deeper/c.pdf")]["info"]["ModDate"].get<std::string>().empty());
    // An open failure carries code 0 in the JSON report.
    EXPECT_EQ(files[P("set/bad.pdf")]["code"], 0);
    EXPECT_EQ(files[P("set/bad.pdf")]["status"], "Open failed(password?)");
}

// Without --all-fields only the named entries change and the others keep their values; with it
// every entry not given is emptied, and the given value is stored trimmed.
TEST_F(Cli, EntriesNotGivenKeepTheirValuesUnlessAllFields) {
    const std::string file = Copy("document-classic.pdf", "f.pdf").string();
    EXPECT_EQ(Run({"-t", "New title", "-k", "k", file}).status, 0);
    json info = Show({file})[file]["info"];
    EXPECT_EQ(info["Title"], "New title");
    EXPECT_EQ(info["Keywords"], "k");
    // Author was not given, so it keeps the fixture's value.
    EXPECT_EQ(info["Author"], "Test Suite");

    EXPECT_EQ(Run({"--all-fields", "--subject", "  Only subject  ", file}).status, 0);
    info = Show({file})[file]["info"];
    EXPECT_EQ(info["Subject"], "Only subject");
    EXPECT_EQ(info["Author"], "");
    EXPECT_EQ(info["Title"], "");
    EXPECT_EQ(info["Keywords"], "");
}

// --lang zh translates the status texts in JSON but not the keys; a complete file has code 3 and
// no reason, a missing one code 0 and a non-empty reason.
TEST_F(Cli, JsonWriteReportAndLanguage) {
    const std::string good = Copy("document-classic.pdf", "good.pdf").string();
    const std::string missing = P("missing.pdf");
    const Outcome o = Run({"--json", "--lang", "zh", "-a", "作者", good, missing});
    // One of the two files cannot be opened, so the run exits 1 even though the other was written.
    EXPECT_EQ(o.status, 1);
    const json document = json::parse(o.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << o.out;
    EXPECT_EQ(document["mode"], "write");
    ASSERT_EQ(document["files"].size(), 2u);
    for (const json& f : document["files"]) {
        if (f["path"] == good) {
            EXPECT_EQ(f["code"], 3);
            EXPECT_EQ(f["status"], "完成");
            EXPECT_FALSE(f.contains("reason"));
        } else {
            EXPECT_EQ(f["path"], missing);
            EXPECT_EQ(f["code"], 0);
            EXPECT_EQ(f["status"], "打开失败(密码?)");
            EXPECT_FALSE(f["reason"].get<std::string>().empty());
        }
    }
    // The Chinese author value is stored and read back unchanged.
    EXPECT_EQ(Show({good})[good]["info"]["Author"], "作者");
}

// -q prints nothing for a file that is done and keeps the line of a file that is not.
TEST_F(Cli, QuietShowsOnlyProblems) {
    const std::string good = Copy("document-classic.pdf", "good.pdf").string();
    Outcome o = Run({"-q", "-a", "x", good});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");
    o = Run({"-q", "--lang", "en", "-a", "x", good, P("gone.pdf")});
    EXPECT_EQ(o.status, 1);
    // The problem line is the first and only line: the completed file prints nothing.
    EXPECT_EQ(o.out.rfind(P("gone.pdf") + ": Open failed(password?) (", 0), 0u) << o.out;
    EXPECT_EQ(Occurrences(o.out, "\n"), 1u);
}

// Usage errors exit 2 with a message that names the problem and points to --help, print nothing on
// standard output and leave the file untouched.
TEST_F(Cli, ExitStatusesAndUsageErrors) {
    const std::string good = Copy("document-classic.pdf", "good.pdf").string();
    const std::string before = ReadBytes(good);
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* stderrHolds;
    };
    // Each case gives the arguments, the expected status and a piece of text standard error must
    // hold.
    const Case cases[] = {
        {{}, 2, "paths"},
        {{"--show", "-a", "x", good}, 2, "--show only reads"},
        {{"--show", "--all-fields", good}, 2, "--show only reads"},
        {{good}, 2, "nothing to write"},
        {{"--lang", "fr", "--show", good}, 2, "--lang"},
        {{"--bogus", "-a", "x", good}, 2, "--bogus"},
        {{"-a"}, 2, "-a"},
        {{"-p", "x", "--password-file", P("good.pdf"), "-a", "x", good}, 2, "--password"},
        {{"--password-file", "-", "--csv", "-", "-a", "x"}, 2, "standard input"},
        {{"--password-file", P("missing.txt"), "-a", "x", good}, 2, "cannot be read"},
        {{"--password-file", root_.string(), "-a", "x", good}, 2, "cannot be read"},
    };
    // Every case runs against the same good.pdf, whose bytes are compared once after the loop.
    for (const Case& c : cases) {
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_NE(o.err.find(c.stderrHolds), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("--help"), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "");
    }
    // No usage error wrote to the file.
    EXPECT_EQ(ReadBytes(good), before);

    Outcome o = Run({"--help"});
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("--author"), std::string::npos);
    EXPECT_NE(o.out.find("--all-fields"), std::string::npos);
    EXPECT_NE(o.out.find("--in-place"), std::string::npos);
    o = Run({"--version"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "PDF Info Batch Editor 2.0.1\n");

    // --show of a readable file exits 0, of a missing path 1.
    EXPECT_EQ(Run({"--show", good}).status, 0);
    EXPECT_EQ(Run({"--show", P("nothing-here")}).status, 1);
    fs::create_directories(root_ / "empty");
    // An empty folder has nothing to do and is not an error.
    EXPECT_EQ(Run({"-a", "x", P("empty")}).status, 0);
}

// The open password from -p, a file or standard input opens a protected file for --show and
// for the run; its first line counts, without the line end.
TEST_F(Cli, ProtectedFileWithThePasswordFromAFileOrStandardInput) {
    // The password file's first line is "user"; its second line must be ignored.
    const std::string locked = Copy("security-rc4-40.pdf", "locked.pdf").string();
    std::ofstream(root_ / "password.txt") << "user\nsecond line\n";

    // Without a password the file cannot be opened, and the reason mentions the open password.
    json shown = Show({locked})[locked];
    EXPECT_EQ(shown["code"], 0);
    EXPECT_NE(shown["reason"].get<std::string>().find("open password"), std::string::npos);
    Outcome o = Run({"--show", "--json", "--password-file", P("password.txt"), locked});
    EXPECT_EQ(o.status, 0) << o.err;
    shown = json::parse(o.out)["files"][0];
    EXPECT_EQ(shown["info"]["Title"], "Encrypted fixture");
    EXPECT_EQ(shown["pages"], 1);

    // "-" reads the password from standard input; the CR before the LF is dropped with the line
    // end.
    o = Run({"-t", "Opened", "--lang", "en", "--password-file", "-", locked}, {}, "user\r\n");
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(o.out, locked + ": Complete\n");
    // -p gives the password on the command line, here to read back the title written a step
    // earlier.
    o = Run({"--show", "--json", "-p", "user", locked});
    EXPECT_EQ(json::parse(o.out)["files"][0]["info"]["Title"], "Opened");
    // Still protected.
    EXPECT_EQ(Show({locked})[locked]["code"], 0);

    // A preview says what a run would do: nothing without the owner password where the
    // permissions forbid changes.
    const std::string forbidding = Copy("protected-aes-256-r6-user-locked.pdf", "f.pdf").string();
    // With only the user password the preview lists no change but gives the reason in brackets
    // under the name.
    o = Run({"--dry-run", "--lang", "en", "-t", "T", "-p", "user", forbidding});
    EXPECT_EQ(o.out,
              forbidding + "\n  (its permissions do not allow changes: give the owner password)\n");
    // The owner password lifts the restriction, so the preview shows the title going from Untitled
    // to T.
    o = Run({"--dry-run", "--lang", "en", "-t", "T", "-p", "owner", forbidding});
    EXPECT_EQ(o.out, forbidding + "\n  Title:    \"Untitled\" \xE2\x86\x92 \"T\"\n");
}

// A value holding ESC and BEL is written as given; --show prints each control character as '?', so
// no escape sequence reaches the terminal.
TEST_F(Cli, ShowTextNeutralisesControlCharacters) {
    const std::string file = Copy("document-classic.pdf", "f.pdf").string();
    ASSERT_EQ(Run({"-a",
                   "evil\x1b]0;title\x07"
                   "end",
                   file})
                  .status,
              0);
    const Outcome o = Run({"--lang", "en", "--show", file});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.find('\x1b'), std::string::npos);
    // ESC and BEL each became '?'; the printable characters around them stay.
    EXPECT_NE(o.out.find("evil?]0;title?end"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Pages:"), std::string::npos);
}

// A Latin-1 name and the name a lossy UTF-8 conversion makes of it are two files: each is
// rewritten with its own content, given by name and found by the folder walk.
TEST_F(Cli, NamesThatAreNotUtf8AreUsedAsTheyAre) {
    // Copies of two different fixtures under the two names, in one folder.
    const std::string latin1 = Copy("document-classic.pdf", "names/caf\xE9.pdf").string();
    const std::string twin = Copy("smart-plain.pdf", "names/caf\xEF\xBF\xBD.pdf").string();
    // Reads a file without running the program: one info entry and the page count joined by '/',
    // or "unreadable" when the bytes do not load.
    const auto facts = [](const std::string& file) {
        pdf::ZUvuviZOR0725 facade;
        if (facade.LoadDocumentBytes(ReadBytes(file)) != 1) return std::string("unreadable");
        auto* link = facade.OpenDirectFromStream(ReadBytes(file), "");
        return facade.GetInfoEntry(2) + "/" + std::to_string(facade.DirectPageCount(link));
    };
    // The page-count part, from '/' on; the fixtures differ in it, so a write that landed on the
    // wrong file would show.
    const std::string pagesA = facts(latin1).substr(facts(latin1).find('/'));
    const std::string pagesB = facts(twin).substr(facts(twin).find('/'));
    ASSERT_NE(pagesA, pagesB);

    EXPECT_EQ(Run({"-t", "Latin-1", latin1}).status, 0);
    EXPECT_EQ(Run({"-t", "Twin", twin}).status, 0);
    // Each name was written with its own value and kept its own page count.
    EXPECT_EQ(facts(latin1), "Latin-1" + pagesA);
    EXPECT_EQ(facts(twin), "Twin" + pagesB);

    // The folder walk finds both names and writes both files.
    EXPECT_EQ(Run({"-t", "Walked", P("names")}).status, 0);
    EXPECT_EQ(facts(latin1), "Walked" + pagesA);
    EXPECT_EQ(facts(twin), "Walked" + pagesB);
    const Outcome shown = Run({"--show", latin1});
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(shown.out.find("Walked"), std::string::npos) << shown.out;
    // Still exactly two entries: no file was added under a converted name.
    EXPECT_EQ(std::distance(fs::directory_iterator(P("names")), fs::directory_iterator()), 2);
}

// exiftool's table goes out, is edited, comes back through --csv, and exiftool reads the new
// values of every file.
TEST_F(Cli, CsvRoundTripWithExiftool) {
    // exiftool is optional; without it the test is skipped.
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "no exiftool";
    Copy("document-classic.pdf", "set/a.pdf");
    Copy("document-objstm.pdf", "set/b.pdf");
    Copy("smart-plain.pdf", "set/c d.pdf");
    const std::string set = P("set");
    // exiftool exports the four entries of every PDF in the folder as CSV, with SourceFile as the
    // first column.
    ASSERT_EQ(std::system(("cd '" + set + "' && exiftool -q -csv -Title -Author -Subject " +
                           "-Keywords *.pdf > exported.csv")
                              .c_str()),
              0);
    // The edit a spreadsheet would make: new titles, quotes and commas included; Subject
    // cleared; the columns in another order.
    std::ifstream exported(set + "/exported.csv");
    std::string line;
    std::getline(exported, line);
    ASSERT_EQ(line.rfind("SourceFile,", 0), 0u) << line;
    std::string edited = "Subject,Title,SourceFile\n";
    std::vector<std::string> names;
    while (std::getline(exported, line)) {
        const std::string name = line.substr(0, line.find(','));
        names.push_back(name);
        // For a.pdf the row is ,"Edited ""a.pdf"", really",a.pdf: an empty Subject, then a title
        // holding a doubled quote pair and a comma.
        edited += ",\"Edited \"\"" + name + "\"\", really\"," + name + "\n";
    }
    // One exported row per file, including the name with a space.
    ASSERT_EQ(names.size(), 3u);
    std::ofstream(set + "/edited.csv") << edited;

    // -a applies on top of the table, to every row.
    const Outcome o = Run({"--csv", set + "/edited.csv", "-a", "Everyone"});
    EXPECT_EQ(o.status, 0) << o.out << o.err;

    const std::string out =
        Capture("cd '" + set + "' && exiftool -j -Title -Author -Subject *.pdf");
    const json read = json::parse(out, nullptr, false);
    ASSERT_TRUE(read.is_array()) << out;
    ASSERT_EQ(read.size(), 3u);
    for (const json& file : read) {
        const std::string name = file["SourceFile"];
        EXPECT_EQ(file["Title"], "Edited \"" + name + "\", really") << name;
        EXPECT_EQ(file["Author"], "Everyone") << name;
        // exiftool may leave an empty Subject out of its JSON, so value() with the default ""
        // accepts both an absent and an empty Subject.
        EXPECT_EQ(file.value("Subject", ""), "") << name;
    }

    // The table read from standard input, with names relative to the working folder; and
    // --show --csv writes the same shape back.
    const Outcome fromInput =
        Run({"--csv", "-", "-q"}, {}, "SourceFile,Keywords\n" + set + "/a.pdf,piped\n");
    EXPECT_EQ(fromInput.status, 0) << fromInput.err;
    const Outcome shown = Run({"--show", "--csv", set + "/a.pdf"});
    // The header lists the entries in a fixed order; the cleared Subject and the Creator are empty
    // fields, Keywords holds the piped value and Producer the fixture's.
    EXPECT_EQ(shown.out, "SourceFile,Author,Title,Subject,Keywords,Creator,Producer\n" + set +
                             "/a.pdf,Everyone,\"Edited \"\"a.pdf\"\", really\",,piped,,hand\n");
}

// A preview reads every file and changes no byte and no time.
TEST_F(Cli, DryRunChangesNothing) {
    Copy("document-classic.pdf", "set/a.pdf");
    Copy("smart-plain.pdf", "set/b.pdf");
    std::ofstream(root_ / "set/bad.pdf") << "%PDF-1.4\nbroken";
    // Records each entry's path, modification time to the nanosecond, inode and bytes, so any
    // rewrite, even one that restores the content, changes the snapshot.
    const auto snapshot = [&] {
        std::string state;
        for (const auto& entry : fs::recursive_directory_iterator(P("set"))) {
            struct stat st {};
            ::stat(entry.path().c_str(), &st);
            state += entry.path().string() + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                     std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ino) + "\n" +
                     ReadBytes(entry.path()) + "\n";
        }
        return state;
    };
    const std::string before = snapshot();
    const Outcome o =
        Run({"--dry-run", "--lang", "en", "-t", "Fixture document", "-a", "New", P("set")});
    // bad.pdf cannot be opened, so even a preview exits 1.
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(snapshot(), before);
    // An unchanged entry (a.pdf's Title) is not listed.
    EXPECT_NE(o.out.find(P("set/a.pdf") + "\n  Author:   \"Test Suite\" \xE2\x86\x92 \"New\"\n" +
                         P("set/b.pdf") + "\n"),
              std::string::npos)
        << o.out;
    // The preview's summary on standard error counts would-change files and open failures.
    EXPECT_EQ(o.err, "2 would change, 1 could not be opened\n");

    const json document =
        json::parse(Run({"--dry-run", "--json", "-t", "T", P("set/a.pdf")}).out, nullptr, false);
    ASSERT_FALSE(document.is_discarded());
    EXPECT_EQ(document["mode"], "dry-run");
    EXPECT_EQ(document["files"][0]["changes"],
              json::parse(R"([{"entry":"Title","old":"Fixture document","new":"T"}])"));
    // The JSON preview also left every file as it was.
    EXPECT_EQ(snapshot(), before);
}

// Values are trimmed however they come, from -t or from the table: the run writes what the
// preview showed.
TEST_F(Cli, PreviewAndRunGiveTheSameTrimmedValues) {
    // Each case gives its values with surrounding spaces or tabs, from the table, the command
    // line, or both; title and author are the trimmed values the file must hold.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string table;  // the table's rows after its header, when there is one
        std::string title;  // what the file then holds
        std::string author;
    };
    const Case cases[] = {
        {"table", {}, "\"  Padded title  \",\"\tTabbed \"\n", "Padded title", "Tabbed"},
        {"command line", {"-t", "  Padded title  ", "-a", " Typed\t"}, "", "Padded title", "Typed"},
        {"command line over table",
         {"-a", "  Typed  "},
         "\" From table \",Table\n",
         "From table",
         "Typed"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string file =
            Copy("document-classic.pdf", "set/" + std::to_string(++n) + ".pdf");
        std::vector<std::string> args = c.args;
        if (!c.table.empty()) {
            const std::string table = P("set/table" + std::to_string(n) + ".csv");
            // The row drops its trailing newline and gains the file's path as the last column: for
            // the first case, "  Padded title  ", then a quoted tab before Tabbed and a space,
            // then the path.
            std::ofstream(table) << "Title,Author,SourceFile\n"
                                 << c.table.substr(0, c.table.size() - 1) << "," << file << "\n";
            // Table cases name the file only through the table.
            args.insert(args.end(), {"--csv", table});
        } else {
            args.push_back(file);
        }
        std::vector<std::string> preview = {"--dry-run", "--json"};
        preview.insert(preview.end(), args.begin(), args.end());
        // The preview's planned new values, keyed by entry, are what the run must then write.
        const json planned = json::parse(Run(preview).out, nullptr, false);
        ASSERT_FALSE(planned.is_discarded()) << c.what;
        std::map<std::string, std::string> expected;
        for (const json& change : planned["files"][0]["changes"])
            expected[change["entry"]] = change["new"];
        EXPECT_EQ(expected["Title"], c.title) << c.what;
        EXPECT_EQ(expected["Author"], c.author) << c.what;

        const Outcome o = Run(args);
        EXPECT_EQ(o.status, 0) << c.what << o.out << o.err;
        const json info = Show({file})[file]["info"];
        // The run wrote exactly what the preview planned, entry by entry.
        for (const auto& [key, value] : expected)
            EXPECT_EQ(info[key], value) << c.what << ": " << key;
    }
}

TEST_F(Cli, KeepModificationTime) {
    // utimensat takes the access time first and the modification time second; the flags must keep
    // the second.
    const timespec stamp[2] = {{1500000000, 111111111}, {1600000000, 222222222}};
    for (const char* flag : {"-P", "--keep-mtime"}) {
        // One file per flag, named after it, so the two spellings are tested apart.
        const fs::path file = root_ / (std::string("f") + flag + ".pdf");
        fs::copy_file(fs::path(INFOBATCH_TEST_DATA) / "document-classic.pdf", file);
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), stamp, 0), 0);
        const std::string before = ReadBytes(file);
        EXPECT_EQ(Run({flag, "-t", "Kept", file.string()}).status, 0);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // The content did change, yet the modification time is the old one to the nanosecond.
        EXPECT_NE(ReadBytes(file), before);
        EXPECT_EQ(st.st_mtim.tv_sec, stamp[1].tv_sec) << flag;
        EXPECT_EQ(st.st_mtim.tv_nsec, stamp[1].tv_nsec) << flag;
    }
}

// The old bytes stay as they were, with the change appended; the file reads with the new value.
TEST_F(Cli, IncrementalUpdateKeepsTheOldBytes) {
    // Both fixtures are updated in turn, each from a fresh copy.
    for (const char* fixture : {"document-classic.pdf", "document-objstm.pdf"}) {
        const std::string file = Copy(fixture, std::string("inc-") + fixture).string();
        const std::string before = ReadBytes(file);
        const Outcome o = Run({"--incremental", "--lang", "en", "-t", "Appended", file});
        EXPECT_EQ(o.status, 0) << fixture << o.out << o.err;
        const std::string after = ReadBytes(file);
        ASSERT_GT(after.size(), before.size()) << fixture;
        // The old file is an exact prefix of the new one.
        EXPECT_EQ(after.substr(0, before.size()), before) << fixture;
        const json document = json::parse(Run({"--json", "--show", file}).out, nullptr, false);
        ASSERT_FALSE(document.is_discarded());
        EXPECT_EQ(document["files"][0]["info"]["Title"], "Appended") << fixture;
    }
}

// Names are bytes: shown escaped, given exactly in JSON; values must be text.
TEST_F(Cli, NamesAndValuesThatAreNotUtf8) {
    // A name holding a lone Latin-1 byte, which is not valid UTF-8.
    const std::string file = Copy("document-classic.pdf", "caf\xE9.pdf").string();
    const std::string before = ReadBytes(file);
    // The same byte in a value is refused as a usage error naming --title, and the file is not
    // touched.
    Outcome o = Run({"-t", "caf\xE9", file});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("--title"), std::string::npos) << o.err;
    EXPECT_EQ(ReadBytes(file), before);

    // A valid UTF-8 value is accepted for the same file.
    o = Run({"--lang", "en", "-t", "Caf\xC3\xA9", file});
    EXPECT_EQ(o.status, 0);
    // In the text report the name's byte appears as the escape \xE9, four printable characters.
    EXPECT_EQ(o.out, P("caf") + "\\xE9.pdf: Complete\n");
    const json document = json::parse(Run({"--json", "--show", file}).out, nullptr, false);
    ASSERT_FALSE(document.is_discarded());
    const json& shown = document["files"][0];
    EXPECT_EQ(shown["path"], P("caf") + "\\xE9.pdf");
    // path_base64 carries the name's raw bytes; decoding it gives back the exact path.
    std::string exact = shown["path_base64"];
    const std::string decoded = Capture("printf '%s' '" + exact + "' | base64 -d");
    EXPECT_EQ(decoded, file);
    EXPECT_EQ(shown["info"]["Title"], "Caf\xC3\xA9");
}

// Scripts filter on "result", which no locale changes; people read the translated status and
// the summary line.
TEST_F(Cli, SummaryAndStableResults) {
    // The locale is Chinese through LANG and LC_ALL, with no --lang given.
    const std::string good = Copy("document-classic.pdf", "good.pdf").string();
    const std::vector<std::string> chinese = {"LANG=zh_CN.UTF-8", "LC_ALL=zh_CN.UTF-8"};
    Outcome o = Run({"--json", "-a", "x", good, P("gone.pdf")}, chinese);
    const json document = json::parse(o.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << o.out;
    std::map<std::string, std::string> results;
    for (const json& f : document["files"])
        results[f["path"]] = f["result"];
    // result keeps its English keys whatever the locale.
    EXPECT_EQ(results[good], "complete");
    EXPECT_EQ(results[P("gone.pdf")], "open_failed");
    // The summary counts every outcome, zeros included.
    EXPECT_EQ(document["summary"],
              json::parse(R"({"complete":1,"failed":0,"open_failed":1,"not_processed":0})"));

    o = Run({"-a", "x", good, P("gone.pdf")}, chinese);
    // Without --json the summary goes to standard error in the locale's language.
    EXPECT_EQ(o.err, "1 个已完成，1 个无法打开\n");
    o = Run({"--lang", "en", "-a", "x", good});
    // With --lang en and one file done, only the complete count is shown.
    EXPECT_EQ(o.err, "1 complete\n");
    // -q suppresses the summary too.
    EXPECT_EQ(Run({"-q", "-a", "x", good}).err, "");
}

TEST_F(Cli, SeveralFilesAtOnceReportInListOrder) {
    std::vector<std::string> files;
    // Eight files, f0 to f7, alternating between two fixtures so neighbouring jobs differ.
    for (int i = 0; i < 8; ++i)
        files.push_back(Copy(i % 2 ? "smart-plain.pdf" : "document-objstm.pdf",
                             "set/f" + std::to_string(i) + ".pdf")
                            .string());
    // -j 4 works on several files at once, yet the report lines come in the walk's name order.
    const Outcome o = Run({"--lang", "en", "-j", "4", "-k", "parallel", P("set")});
    EXPECT_EQ(o.status, 0) << o.err;
    std::string expected;
    for (const std::string& file : files)
        expected += file + ": Complete\n";
    EXPECT_EQ(o.out, expected);
    for (const std::string& file : files)
        EXPECT_EQ(Show({file})[file]["info"]["Keywords"], "parallel");
    // -j 0 is a usage error.
    EXPECT_EQ(Run({"-j", "0", "-k", "x", P("set")}).status, 2);
}

// An entry the folder walk cannot read is a file the run did not do: a line with its reason
// in every mode, and exit status 1.
TEST_F(Cli, EntriesTheWalkCannotReadFailTheRun) {
    // Each case makes one unreadable entry beside a good file; the asNobody cases need an
    // unprivileged user, since root is not stopped by file permissions.
    struct Case {
        const char* what;
        bool asNobody;
        // Makes the problem in `set`; the path it is reported under and the reason.
        std::function<std::pair<std::string, std::string>(const fs::path& set)> make;
    };
    const Case cases[] = {
        {"a subfolder the user may not enter", true,
         [&](const fs::path& set) {
             // Copied first, then locked to mode 0000, so the file exists but nothing in the
             // folder can be listed.
             Copy("smart-plain.pdf", (set / "locked/b.pdf").string());
             ::chmod((set / "locked").c_str(), 0000);
             return std::make_pair((set / "locked/").string(),
                                   std::string("the folder could not be searched: permission "
                                               "denied"));
         }},
        {"a folder whose names may be read but nothing behind them", true,
         [&](const fs::path& set) {
             // Mode 0644 lets the names be listed but not the files behind them be opened.
             Copy("smart-plain.pdf", (set / "names/c.pdf").string());
             ::chmod((set / "names").c_str(), 0644);
             return std::make_pair((set / "names/c.pdf").string(),
                                   std::string("permission denied"));
         }},
        {"a path longer than the system allows", false,
         [&](const fs::path& set) {
             // Builds a path of 200-character folder names which the check below requires to be
             // longer than 4096 bytes.
             const std::string deep = testfs::MakeDeepFolders(
                 set.string(), std::string(200, 'd'), 24, {"deep.pdf"},
                 ReadBytes(fs::path(INFOBATCH_TEST_DATA) / "smart-plain.pdf"));
             EXPECT_GT(deep.size(), 4096u);
             return std::make_pair(deep + "deep.pdf",
                                   std::string("its path is longer than the system allows"));
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Cleared so each case prepares its files as root and asks for the unprivileged user only
        // afterwards.
        launcher_.clear();
        const fs::path set = root_ / ("set" + std::to_string(++n));
        const std::string good = Copy("document-classic.pdf", (set / "a.pdf").string()).string();
        ::chmod(set.c_str(), 0777);
        ::chmod(good.c_str(), 0666);
        // The unprivileged user's own file: another user's would be refused for its owner.
        if (c.asNobody) (void)::chown(good.c_str(), 65534, 65534);
        // The problem is made before RunAsNobody, which changes only how later Run calls start.
        const auto [path, reason] = c.make(set);
        // A case needing the unprivileged user is skipped with a printed note when that user is
        // not available.
        if (c.asNobody && !RunAsNobody()) {
            std::printf("skipped: %s (no unprivileged user)\n", c.what);
            continue;
        }
        // The line the run prints for the problem entry, with the reason in brackets.
        const std::string line = path + ": Open failed(password?) (" + reason + ")\n";
        Outcome o = Run({"--lang", "en", "-a", "x", set.string()});
        EXPECT_EQ(o.status, 1) << c.what;
        // The problem line comes before the good file's line.
        EXPECT_EQ(o.out, line + good + ": Complete\n") << c.what;
        EXPECT_EQ(o.err, "1 complete, 1 could not be opened\n") << c.what;

        // --show reports the same line first and exits 1 as well.
        o = Run({"--show", "--lang", "en", set.string()});
        EXPECT_EQ(o.status, 1) << c.what;
        EXPECT_EQ(o.out.rfind(line, 0), 0u) << c.what << "\n" << o.out;

        // In JSON, the preview and the run report the entry with the same path, result and reason.
        for (const bool dryRun : {true, false}) {
            const std::string mode = dryRun ? "dry run" : "run";
            std::vector<std::string> args = {"--json", "--lang", "en", "-a", "y", set.string()};
            if (dryRun) args.insert(args.begin(), "--dry-run");
            o = Run(args);
            EXPECT_EQ(o.status, 1) << c.what << " " << mode;
            const json document = json::parse(o.out, nullptr, false);
            ASSERT_FALSE(document.is_discarded()) << o.out;
            // Two entries, the problem first.
            ASSERT_EQ(document["files"].size(), 2u) << c.what << " " << mode;
            const json& problem = document["files"][0];
            EXPECT_EQ(problem["path"], path) << c.what;
            EXPECT_EQ(problem["result"], "open_failed") << c.what;
            EXPECT_EQ(problem["reason"], reason) << c.what;
            EXPECT_EQ(document["summary"]["open_failed"], 1) << c.what << " " << mode;
        }
    }
}

// Links, a hard link and other spellings of one file's name make one job: two would replace
// the file under each other.
TEST_F(Cli, OneFileUnderManyNamesIsOneJob) {
    // a.pdf under six names: l1 links to a.pdf, l2 to l1, h is a hard link, set/./a.pdf is another
    // spelling, and the folder itself holds all of them.
    const std::string a = Copy("document-classic.pdf", "set/a.pdf").string();
    fs::create_symlink("a.pdf", root_ / "set/l1.pdf");
    fs::create_symlink("l1.pdf", root_ / "set/l2.pdf");
    fs::create_hard_link(a, root_ / "set/h.pdf");
    const std::vector<std::string> names = {
        a, P("set/l1.pdf"), P("set/l2.pdf"), P("set/h.pdf"), P("set/./a.pdf"), P("set")};
    // Appends all the names after the given options.
    const auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), names.begin(), names.end());
        return args;
    };

    std::map<std::string, json> shown = Show(names);
    // --show merges all names into one entry, under a.pdf's path.
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.count(a), 1u);
    Outcome o = Run(with({"--show", "--csv"}));
    EXPECT_EQ(o.status, 0);
    // The CSV holds its header and one row.
    EXPECT_EQ(Occurrences(o.out, "\n"), 2u) << o.out;
    o = Run(with({"--dry-run", "--lang", "en", "-a", "One"}));
    EXPECT_EQ(o.status, 0);
    // The preview lists the file once, under a.pdf.
    EXPECT_EQ(o.out, a + "\n  Author:   \"Test Suite\" \xE2\x86\x92 \"One\"\n");

    // With two jobs at once the file is still written once and reported once.
    o = Run(with({"-j2", "--lang", "en", "-a", "One"}));
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(o.out, a + ": Complete\n");
    EXPECT_EQ(o.err, "1 complete\n");
    EXPECT_EQ(Show({a})[a]["info"]["Author"], "One");

    // The table's first name wins, and its values with it.
    std::ofstream(root_ / "set/table.csv") << "SourceFile,Title\nl1.pdf,By link\na.pdf,By name\n";
    // Both rows name the same file; the first row, by l1.pdf, is kept with its title and the
    // second is dropped.
    o = Run({"-j2", "--lang", "en", "--csv", P("set/table.csv")});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    // The report uses the name from the table's first row.
    EXPECT_EQ(o.out, P("set/l1.pdf") + ": Complete\n");
    EXPECT_EQ(Show({a})[a]["info"]["Title"], "By link");
}

// A preview checks what the run needs of the file system and says what the run will say.
TEST_F(Cli, DryRunSaysWhatTheRunWillSay) {
    struct Case {
        const char* what;
        bool asNobody;
        std::function<std::string()> make;  // the file; empty when not possible here
        std::string reason;
    };
    // mounted records whether the tmpfs was mounted, so it is unmounted after the loop.
    bool mounted = false;
    const fs::path mount = root_ / "mount";
    const Case cases[] = {
        {"a read-only file", false,
         [&] {
             // Mode 0444: the file itself cannot be written.
             const fs::path file = Copy("document-classic.pdf", "bits/f.pdf");
             ::chmod(file.c_str(), 0444);
             return file.string();
         },
         "the file is read-only"},
        {"a file on a read-only mount", false,
         [&]() -> std::string {
             fs::create_directories(mount);
             // Mounting needs privileges; if it fails the case is skipped. The copy is made before
             // the remount makes the mount read-only.
             if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=4m") != 0) return {};
             mounted = true;
             const fs::path file = Copy("document-classic.pdf", "mount/f.pdf");
             if (::mount(nullptr, mount.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                 return {};
             return file.string();
         },
         "it is on a read-only file system; the file is left as it was"},
        {"a writable file in a folder the user may not write", true,
         [&] {
             // The file is writable by anyone, but the folder stays root's, so the unprivileged
             // user cannot create a file beside it.
             const fs::path file = Copy("document-classic.pdf", "folder/f.pdf");
             ::chmod(file.c_str(), 0666);
             return file.string();
         },
         "the folder is not writable (Permission denied); the file is left as it was"},
    };
    for (const Case& c : cases) {
        launcher_.clear();
        const std::string file = c.make();
        // An empty path means the case could not be prepared here.
        if (file.empty() || (c.asNobody && !RunAsNobody())) {
            std::printf("skipped: %s (not possible here)\n", c.what);
            continue;
        }
        // The bytes before, to show that the failing run left them.
        const std::string before = ReadBytes(file);
        Outcome o = Run({"--dry-run", "--lang", "en", "-a", "New", file});
        EXPECT_EQ(o.status, 0) << c.what;
        // The preview shows no change and gives, in brackets, the reason the run will meet.
        EXPECT_EQ(o.out, file + "\n  (" + c.reason + ")\n") << c.what;
        // A file that would fail counts as unchanged in the preview's summary.
        EXPECT_EQ(o.err, "0 would change, 1 unchanged\n") << c.what;
        const json preview = json::parse(
            Run({"--dry-run", "--json", "--lang", "en", "-a", "New", file}).out, nullptr, false);
        ASSERT_FALSE(preview.is_discarded()) << c.what;
        EXPECT_EQ(preview["files"][0]["reason"], c.reason) << c.what;
        // The JSON preview gives the same reason and an empty change list.
        EXPECT_EQ(preview["files"][0]["changes"], json::array()) << c.what;

        o = Run({"--lang", "en", "-a", "New", file});
        EXPECT_EQ(o.status, 1) << c.what;
        // The run then fails with exactly the reason the preview gave, and the file keeps its
        // bytes.
        EXPECT_EQ(o.out, file + ": Failed (" + c.reason + ")\n") << c.what;
        EXPECT_EQ(ReadBytes(file), before) << c.what;
    }
    // MNT_DETACH unmounts even if the mount is still busy.
    if (mounted) ::umount2(mount.c_str(), MNT_DETACH);
}

// Another user's file in a shared folder (group-writable, setgid), or one of a group the runner
// is not in: a new file in its place would be the runner's, or of the folder's group, so by
// default it is left as it was and the reason says how to change it; --in-place changes it and
// it keeps its owner and group.
TEST_F(Cli, AFileThatWouldChangeHandsIsLeftAloneUnlessChangedInPlace) {
    // Root is needed to give files other owners and groups.
    if (::geteuid() != 0) GTEST_SKIP() << "making another user's file needs root";
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv here";
    // The shared folder's group, the same 65534 the runs use as their group.
    constexpr gid_t Shared = 65534;
    struct Case {
        const char* name;
        uid_t owner;
        gid_t group;
        const char* reason;
    };
    const Case cases[] = {
        {"theirs.pdf", 4242, Shared, "belongs to user 4242"},
        {"other-group.pdf", 65534, 4243, "belongs to group 4243"},
    };
    // Opened so the unprivileged user can reach the shared folder.
    ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
    const fs::path folder = root_ / "shared";
    fs::create_directories(folder);
    ASSERT_EQ(::chown(folder.c_str(), 0, Shared), 0);
    // 02775: setgid and group-writable, so new files created there take group 65534.
    ASSERT_EQ(::chmod(folder.c_str(), 02775), 0);
    const auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    };
    for (const Case& c : cases) {
        const std::string file = Copy("document-classic.pdf", std::string("shared/") + c.name);
        // theirs.pdf is owned by user 4242 in the shared group; other-group.pdf by the runner,
        // 65534, but in group 4243.
        ASSERT_EQ(::chown(file.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        const std::string bytes = ReadBytes(file);
        // Runs from here on go as user and group 65534 without supplementary groups.
        launcher_ = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

        Outcome o = Run({"--json", "--lang", "en", "-t", "Changes hands", file});
        EXPECT_EQ(o.status, 1) << c.name << o.out << o.err;
        const json refused = json::parse(o.out, nullptr, false);
        ASSERT_FALSE(refused.is_discarded()) << o.out << o.err;
        // Code 4 with a reason that names the owner or group and points to --in-place.
        EXPECT_EQ(refused["files"][0]["code"], 4) << c.name;
        const std::string reason = refused["files"][0].value("reason", "");
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_NE(reason.find("--in-place"), std::string::npos) << reason;
        // Refused: the bytes are unchanged and no other file was left in the folder.
        EXPECT_EQ(ReadBytes(file), bytes) << c.name;
        EXPECT_EQ(listing(), std::vector<std::string>{c.name});

        // --in-place writes into the existing file.
        o = Run({"--in-place", "--lang", "en", "-t", "Same hands", file});
        EXPECT_EQ(o.status, 0) << c.name << o.out << o.err;
        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        // Same inode, owner, group and mode: the file was written in place, not replaced.
        EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
        EXPECT_EQ(after.st_uid, c.owner) << c.name;
        EXPECT_EQ(after.st_gid, c.group) << c.name;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
        EXPECT_EQ(listing(), std::vector<std::string>{c.name});
        // Back to root so Show can read the file whatever its permissions.
        launcher_.clear();
        EXPECT_EQ(Show({file})[file]["info"]["Title"], "Same hands") << c.name;
        // Removed so the next case finds only its own file in the folder.
        fs::remove(file);
    }
}

}  // namespace

// Every line the program writes itself follows the language, chosen with --lang or by the
// locale; the same commands in English are as they were.
TEST_F(Cli, OneLanguagePerRun) {
    // Every step runs in four modes: Chinese by --lang or by locale, English by --lang or the C
    // locale; --lang wins over the locale.
    const std::string xmp = Copy("xmp-gs.pdf", "xmp.pdf").string();
    const std::string good = Copy("document-classic.pdf", "good.pdf").string();
    fs::create_directories(P("empty"));
    struct Step {
        std::vector<std::string> args;
        std::vector<const char*> english;
        std::vector<const char*> chinese;
        bool unrecordable = false;  // the run journal's folder cannot be made
    };
    // The steps run in order and depend on each other: the write before --undo gives it a run to
    // undo, and the second --runs shows that undo.
    const std::vector<Step> steps = {
        {{"--runs"}, {"no runs recorded in "}, {" 中没有运行记录"}},
        {{"--show", xmp},
         {"  Author:       ", "  Pages:        1", "  XMP:\n", "   [differs from Creator]"},
         {"  作者：        ", "  页数：        1", "  XMP：\n", "   ［与创建者不同］"}},
        {{"--dry-run", "-a", "Test Suite", good}, {"  (no change)\n"}, {"  （无变化）\n"}},
        {{"--dry-run", "--scrub", "-a", "New", good},
         {"  Author:   \"Test Suite\" → \"New\"", "  Producer: \"hand\" → (removed)"},
         {"  作者：    \"Test Suite\" → \"New\"", "  制作者：  \"hand\" → （删除）"}},
        {{"-a", "x", P("empty")}, {"no PDF files found."}, {"未找到PDF文件。"}},
        {{"-a", "x", good}, {": Complete\n"}, {": 完成\n"}},
        {{"--undo"}, {"Undoing run ", ", 1 file): "}, {"正在撤销运行 ", "，1 个文件）："}},
        {{"--runs"}, {"      1 file   ", "    (undoes "}, {"      1 个文件  ", "    （撤销 "}},
        {{"-a", "y", good},
         {"this run cannot be recorded for --undo: "},
         {"本次运行无法记录，--undo 将无法撤销它："},
         true},
    };
    // English words of ours that a Chinese run must not print.
    const char* const englishWords[] = {
        "Author",  "Pages",  "differs", "no change",          "removed", "no PDF", "no runs",
        "Undoing", "undoes", " file",   "cannot be recorded", "Complete"};
    struct Mode {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        bool chinese;
    };
    // The --lang modes set the opposite locale, so a pass shows --lang overriding it.
    const Mode modes[] = {
        {"--lang zh", {"--lang", "zh"}, {"LANG=C", "LC_ALL=C"}, true},
        {"zh_CN locale", {}, {"LANG=zh_CN.UTF-8", "LC_ALL=zh_CN.UTF-8"}, true},
        {"--lang en", {"--lang", "en"}, {"LANG=zh_CN.UTF-8", "LC_ALL=zh_CN.UTF-8"}, false},
        {"C locale", {}, {"LANG=C", "LC_ALL=C"}, false},
    };
    const std::string original = ReadBytes(good);
    for (const Mode& mode : modes) {
        // Each mode has its own journal, and starts from the same file.
        std::ofstream(good, std::ios::binary | std::ios::trunc) << original;
        // Each mode gets its own journal folder under the root.
        const std::string state = P(std::string("state-") + mode.name);
        for (const Step& step : steps) {
            std::vector<std::string> args = mode.args;
            args.insert(args.end(), step.args.begin(), step.args.end());
            std::vector<std::string> env = mode.env;
            // /dev/null is not a folder, so the journal folder below it cannot be made.
            env.push_back("XDG_STATE_HOME=" + (step.unrecordable ? "/dev/null/state" : state));
            const Outcome o = Run(args, env);
            const std::string all = o.out + o.err;
            const std::string what = std::string(mode.name) + ": " + step.args.front() + "\n" + all;
            for (const char* text : mode.chinese ? step.chinese : step.english)
                EXPECT_NE(all.find(text), std::string::npos) << text << " missing, " << what;
            // English modes only check that their texts are present.
            if (!mode.chinese) continue;
            // The journal's own problem is the core's text, not ours.
            const std::string ours = all.substr(0, all.find("run journal folder"));
            for (const char* word : englishWords)
                EXPECT_EQ(ours.find(word), std::string::npos) << word << " in " << what;
        }
    }
}
