// The run journal: what a run writes is read back byte for byte, a killed run keeps what it had
// written, and the reader refuses or skips whatever it cannot check without crashing.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "UPub_RunJournal.h"

namespace infobatch {
namespace {

namespace fs = std::filesystem;

// Sets (or, for nullopt, unsets) an environment variable for one test.
class TEnvironment {
public:
    // Saves the current value before setting, so the destructor can restore it. A variable that
    // was unset leaves `old_` empty, and the destructor then unsets it again.
    TEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = ::getenv(name)) old_ = old;
        Set(value);
    }
    ~TEnvironment() { Set(old_); }
    // Copying is deleted so no two objects restore the same variable.
    TEnvironment(const TEnvironment&) = delete;
    TEnvironment& operator=(const TEnvironment&) = delete;

private:
    void Set(const std::optional<std::string>& value) {
        if (value)
            ::setenv(name_, value->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // Only the caller's pointer is kept, so the name must outlive the object. The tests pass
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteWhole(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The sample is a consistent appended update: UpdateOffset equals Before's 300, Written differs
// from Before in every field but the first, and UpdateSha256 has 64 hex digits. The Title entry
// has no old value, unlike the Author entry.
TJournalFile SampleFile(const std::string& path) {
    TJournalFile file;
    file.Path = path;
    file.Entries = {{"Author", "Old author", "New author"}, {"Title", std::nullopt, "Title"}};
    file.Before = {1, 2, 300, 1700000000123456789};
    file.Written = {1, 3, 400, 1700000001000000000};
    file.Appended = true;
    file.UpdateOffset = 300;
    file.UpdateSha256 = std::string(64, 'a');
    return file;
}

class RunJournal : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "infobatch-journal-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // Points XDG_STATE_HOME into the test's own folder, so journals land under Folder() and
        // never in the user's state.
        state_.emplace("XDG_STATE_HOME", (root_ / "state").string());
    }
    void TearDown() override {
        // The variable is restored before the folder is removed, so later tests see the
        // environment as it was.
        state_.reset();
        fs::remove_all(root_);
    }
    fs::path Folder() const { return root_ / "state" / "infobatch"; }

    // A finished run with the given files; its id.
    std::string Run(const std::vector<TJournalFile>& files, const std::string& command = "cli") {
        // Begin, Add and Finish return an error text that is empty on success. The id is read
        // before Finish.
        TJournalWriter writer;
        EXPECT_EQ(writer.Begin(command), "");
        for (const TJournalFile& file : files)
            EXPECT_EQ(writer.Add(file), "");
        const std::string id = writer.Id();
        EXPECT_EQ(writer.Finish(), "");
        return id;
    }

    fs::path root_;
    std::optional<TEnvironment> state_;
};

TEST_F(RunJournal, GivesBackAwkwardPathsAndValuesExactly) {
    std::string packet = "<?xpacket begin=\"\xEF\xBB\xBF\"?>";
    // Grows the packet past 3 << 20, i.e. 3145728 bytes, with NUL, 0xFF, quotes, backslashes and
    // newlines throughout, so every awkward byte must survive a large value.
    for (int i = 0; packet.size() < (3 << 20); ++i)
        packet += std::string("\0\xFF\xFE\n\"\\", 6) + std::to_string(i);
    // The path mixes a non-UTF-8 byte, quotes, a newline, a backslash, a tab and a control byte.
    // It must come back byte for byte.
    TJournalFile awkward = SampleFile("/tmp/caf\xE9 \"quoted\"\nnext\\line\t\x01.pdf");
    // Entries cover valid multi-byte UTF-8, invalid UTF-8, control bytes, and both an empty string
    // and a missing value on either side. The reader must keep those two apart.
    awkward.Entries = {
        {"Title", "\xE6\x96\x87\xE4\xBB\xB6", "\xF0\x9F\x98\x80 emoji"},
        {"Subject", "", std::nullopt},
        {"Keywords", std::nullopt, ""},
        {"Custom\"Key\\", "line\nbreak\r\x7F\x1F", "not utf-8 \xC0\xAF"},
    };
    awkward.OldXmpPacket = packet;
    // Extreme values in both stamps check that no field is cut down or wrapped on its way through
    // the journal.
    awkward.Before = {UINT64_MAX, 0, UINT64_MAX, INT64_MIN};
    awkward.Written = {0, UINT64_MAX, 0, INT64_MAX};
    TJournalFile plain = SampleFile("/home/user/plain.pdf");
    plain.Appended = false;
    plain.UpdateOffset = 0;
    plain.UpdateSha256.clear();
    plain.Entries.clear();
    plain.OldXmpPacket = "";

    TJournalWriter writer;
    // The second argument to Begin comes back as UndoOf.
    ASSERT_EQ(writer.Begin("infobatch-cli -t \"x\" caf\xE9.pdf", "20261213T000000.000000Z-1-1"),
              "");
    ASSERT_EQ(writer.Add(awkward), "");
    ASSERT_EQ(writer.Add(plain), "");
    const std::string id = writer.Id();
    ASSERT_EQ(writer.Finish(), "");

    std::string error;
    // An empty id asks for the newest run.
    const auto run = ReadRun("", error);
    ASSERT_TRUE(run) << error;
    EXPECT_EQ(run->Id, id);
    EXPECT_EQ(run->Command, "infobatch-cli -t \"x\" caf\xE9.pdf");
    EXPECT_EQ(run->UndoOf, "20261213T000000.000000Z-1-1");
    // Started must be the time of Begin, allowing five seconds for the test itself.
    EXPECT_NEAR(static_cast<double>(run->Started), static_cast<double>(::time(nullptr)), 5);
    EXPECT_FALSE(run->LastLineSkipped);
    ASSERT_EQ(run->Files.size(), 2u);
    EXPECT_TRUE(run->Files[0] == awkward);
    EXPECT_TRUE(run->Files[1] == plain);

    // Only its owner may read what the run changed.
    struct stat st {};
    ASSERT_EQ(::stat(Folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat((Folder() / ("run-" + id + ".jsonl")).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // One line a file, whatever the path holds.
    const std::string text = ReadWhole(Folder() / ("run-" + id + ".jsonl"));
    // Three line ends means the header plus one per file, so the newline in the path and values
    // must have been escaped.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

// The journal file exists from Begin onward, yet a run that added no file leaves nothing behind,
// whether Finish or the destructor ends it.
TEST_F(RunJournal, ARunThatChangedNothingLeavesNoFile) {
    {
        TJournalWriter writer;
        ASSERT_EQ(writer.Begin("window"), "");
        EXPECT_TRUE(fs::exists(writer.Path()));
        EXPECT_EQ(writer.Finish(), "");
    }
    {
        // Left to the destructor.
        TJournalWriter writer;
        ASSERT_EQ(writer.Begin("window"), "");
    }
    std::string error;
    EXPECT_TRUE(ListRuns(error).empty());
    EXPECT_EQ(error, "");
    EXPECT_TRUE(fs::is_empty(Folder()));
    EXPECT_FALSE(ReadRun("", error));
}

TEST_F(RunJournal, AKilledRunKeepsWhatItHadWritten) {
    // The child adds two files and then dies by SIGKILL, so neither Finish nor any destructor
    // runs. Both lines must already be in the file after each Add.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TJournalWriter writer;
        if (!writer.Begin("killed").empty()) ::_exit(1);
        writer.Add(SampleFile("/a.pdf"));
        writer.Add(SampleFile("/b.pdf"));
        ::raise(SIGKILL);
        ::_exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Anything but death by signal means Begin failed or raise returned, and the checks below
    // would prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status));

    std::string error;
    const auto run = ReadRun("", error);
    ASSERT_TRUE(run) << error;
    EXPECT_EQ(run->Command, "killed");
    ASSERT_EQ(run->Files.size(), 2u);
    EXPECT_EQ(run->Files[1].Path, "/b.pdf");
}

TEST_F(RunJournal, StopsAtAFailedWriteSoTheRunStaysReadable) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A file size limit cuts the second line short, as a full disk would.
        ::signal(SIGXFSZ, SIG_IGN);
        TJournalWriter writer;
        if (!writer.Begin("full").empty() || !writer.Add(SampleFile("/a.pdf")).empty()) ::_exit(1);
        // The limit is the current size plus 100 bytes. The 1000-byte packet below cannot fit, so
        // its line is cut part way.
        const rlimit limit{static_cast<rlim_t>(fs::file_size(writer.Path()) + 100), RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
        TJournalFile large = SampleFile("/large.pdf");
        large.OldXmpPacket = std::string(1000, 'x');
        // Each exit code names the step that went wrong. Success here means the cut Add reported
        // an error.
        if (writer.Add(large).empty()) ::_exit(3);
        // Room again: a line now would follow the cut one and make the whole run unreadable.
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &unlimited) != 0) ::_exit(2);
        // Even with room again, this Add must fail rather than write after the cut line, and
        // Finish must still succeed.
        if (writer.Add(SampleFile("/b.pdf")).empty()) ::_exit(4);
        ::_exit(writer.Finish().empty() ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    std::string error;
    const auto run = ReadRun("", error);
    ASSERT_TRUE(run) << error;
    // The reader skips the cut last line, keeping /a.pdf and noting the skip.
    EXPECT_TRUE(run->LastLineSkipped);
    ASSERT_EQ(run->Files.size(), 1u);
    EXPECT_EQ(run->Files[0].Path, "/a.pdf");
}

TEST_F(RunJournal, ParallelAddsEachKeepTheirWholeLine) {
    // Eight threads adding 40 files each with 20000-byte packets give 320 long lines written at
    // once. Any interleaving would break a line or mix letters.
    constexpr int Threads = 8;
    constexpr int PerThread = 40;
    TJournalWriter writer;
    ASSERT_EQ(writer.Begin("parallel"), "");
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&writer, t] {
            for (int i = 0; i < PerThread; ++i) {
                TJournalFile file =
                    SampleFile("/folder/" + std::to_string(t) + "-" + std::to_string(i) + ".pdf");
                // Long enough that lines written at once would interleave.
                file.OldXmpPacket = std::string(20000, static_cast<char>('a' + t));
                EXPECT_EQ(writer.Add(file), "");
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_EQ(writer.Finish(), "");

    std::string error;
    const auto run = ReadRun(writer.Id(), error);
    ASSERT_TRUE(run) << error;
    EXPECT_FALSE(run->LastLineSkipped);
    ASSERT_EQ(run->Files.size(), static_cast<std::size_t>(Threads * PerThread));
    std::set<std::string> paths;
    for (const TJournalFile& file : run->Files) {
        paths.insert(file.Path);
        // Index 8 is the thread digit right after "/folder/". It must match the letter that fills
        // the packet, which shows no line took bytes from another thread.
        const char thread = file.Path[8];
        EXPECT_EQ(*file.OldXmpPacket, std::string(20000, static_cast<char>('a' + thread - '0')));
    }
    // One distinct path per file shows that no line was lost or written twice.
    EXPECT_EQ(paths.size(), run->Files.size());
}

TEST_F(RunJournal, KeepsTheNewestTwentyRunsAndOneStillBeingWritten) {
    // This run stays open while 24 others finish. Pruning must keep it even though it is older
    // than all of them.
    TJournalWriter longRun;
    ASSERT_EQ(longRun.Begin("long"), "");
    ASSERT_EQ(longRun.Add(SampleFile("/long.pdf")), "");
    std::vector<std::string> ids;
    for (int i = 0; i < 24; ++i)
        ids.push_back(Run({SampleFile("/" + std::to_string(i) + ".pdf")}, std::to_string(i)));
    WriteWhole(Folder() / "notes.txt", "not a run");

    std::string error;
    const auto runs = ListRuns(error);
    ASSERT_EQ(error, "");
    // Listing holds the KeptRuns newest finished runs plus the open one, which comes last.
    // notes.txt is neither listed nor removed.
    ASSERT_EQ(runs.size(), KeptRuns + 1);
    // Newest first.
    for (std::size_t i = 0; i < KeptRuns; ++i) {
        EXPECT_EQ(runs[i].Id, ids[ids.size() - 1 - i]);
        // Each command is its loop index, since Run was given std::to_string(i).
        EXPECT_EQ(runs[i].Command, std::to_string(ids.size() - 1 - i));
        EXPECT_EQ(runs[i].FileCount, 1u);
        EXPECT_EQ(runs[i].Unreadable, "");
    }
    EXPECT_EQ(runs.back().Id, longRun.Id());
    EXPECT_TRUE(fs::exists(Folder() / "notes.txt"));
    ASSERT_EQ(longRun.Finish(), "");

    // Once finished it is old like any other.
    Run({SampleFile("/last.pdf")});
    EXPECT_EQ(ListRuns(error).size(), KeptRuns);
    EXPECT_FALSE(ReadRun(longRun.Id(), error));
}

TEST_F(RunJournal, FindsARunByIdByPrefixOrTheNewest) {
    const std::string first = Run({SampleFile("/1.pdf")}, "first");
    const std::string second = Run({SampleFile("/2.pdf")}, "second");
    std::string error;
    const auto command = [&error](std::string_view id) {
        const auto run = ReadRun(id, error);
        return run ? run->Command : "(none: " + error + ")";
    };
    EXPECT_EQ(command(""), "second");
    EXPECT_EQ(command(first), "first");
    // Counts the characters both ids share from the start. One more character than that picks a
    // single run, while the shared part alone matches both runs and is refused as "more than one".
    std::size_t shared = 0;
    while (first[shared] == second[shared])
        ++shared;
    EXPECT_EQ(command(second.substr(0, shared + 1)), "second");
    EXPECT_EQ(command(first.substr(0, shared + 1)), "first");
    EXPECT_FALSE(ReadRun(first.substr(0, shared), error));
    EXPECT_NE(error.find("more than one"), std::string::npos) << error;
    // An id shaped like a path and an id matching no run both give nothing.
    EXPECT_FALSE(ReadRun("../../etc/passwd", error));
    EXPECT_FALSE(ReadRun("19990101", error));
}

TEST(JournalFolder, FollowsXdgStateHomeElseHome) {
    struct Case {
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::string folder;
    };
    // A relative or empty XDG_STATE_HOME is ignored in favour of HOME/.local/state. A trailing
    // slash in either variable makes no double slash, and the result always ends in "/".
    const Case cases[] = {
        {"/state", "/home/u", "/state/infobatch/"},
        {"/state/", "/home/u", "/state/infobatch/"},
        {"relative/state", "/home/u", "/home/u/.local/state/infobatch/"},
        {"", "/home/u", "/home/u/.local/state/infobatch/"},
        {std::nullopt, "/home/u/", "/home/u/.local/state/infobatch/"},
    };
    for (const Case& c : cases) {
        // Both variables are set anew for each case and restored when the iteration ends.
        TEnvironment xdg("XDG_STATE_HOME", c.xdg);
        TEnvironment home("HOME", c.home);
        std::string error;
        EXPECT_EQ(JournalFolder(error), c.folder) << c.xdg.value_or("(unset)");
    }
}

TEST(JournalFolder, IsMadeUnderHomeWithPrivateParents) {
    std::string pattern = (fs::temp_directory_path() / "infobatch-home-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path home = pattern;
    {
        TEnvironment xdg("XDG_STATE_HOME", std::nullopt);
        TEnvironment homeVariable("HOME", home.string());
        TJournalWriter writer;
        // HOME is a fresh empty folder, so Begin has to create .local, .local/state and the
        // journal folder. Each must be 0700.
        ASSERT_EQ(writer.Begin("home"), "");
        ASSERT_EQ(writer.Add(SampleFile("/x.pdf")), "");
        ASSERT_EQ(writer.Finish(), "");
        for (const fs::path& folder :
             {home / ".local", home / ".local/state", home / ".local/state/infobatch"}) {
            struct stat st {};
            ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
            EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
        }
        std::string error;
        EXPECT_EQ(ListRuns(error).size(), 1u);
    }
    fs::remove_all(home);
}

// ---------------------------------------------------------------------------------------
// What the reader makes of files it did not write.

std::string Header(const std::string& id = "20261213T191800.000000Z-1-1") {
    // Header builds a header line with fixed values through HeaderLine, so reader tests can
    // prepend it without a writer.
    TJournalRun run;
    run.Id = id;
    run.Started = 1765653480;
    run.Command = "cli";
    return HeaderLine(run);
}

TEST(JournalReader, SkipsALastLineCutAnywhere) {
    const std::string first = FileLine(SampleFile("/first.pdf"));
    TJournalFile second = SampleFile("/second.pdf");
    second.OldXmpPacket = "<x/>";
    const std::string line = FileLine(second);
    // Every cut from one byte up to one short of the whole line is what a killed run leaves. Each
    // cut must be skipped, keeping only the first file.
    for (std::size_t cut = 1; cut < line.size(); ++cut) {
        std::string error;
        const auto run = ParseRunText(Header() + "\n" + first + "\n" + line.substr(0, cut), error);
        ASSERT_TRUE(run) << cut << ": " << error;
        EXPECT_TRUE(run->LastLineSkipped) << cut;
        ASSERT_EQ(run->Files.size(), 1u) << cut;
        EXPECT_EQ(run->Files[0].Path, "/first.pdf");
    }
    // A whole line that only lost its line end is whole.
    std::string error;
    const auto run = ParseRunText(Header() + "\n" + first + "\n" + line, error);
    ASSERT_TRUE(run) << error;
    EXPECT_FALSE(run->LastLineSkipped);
    EXPECT_EQ(run->Files.size(), 2u);
}

TEST(JournalReader, RefusesHostileLinesWithoutCrashing) {
    const std::string good = FileLine(SampleFile("/good.pdf"));
    // Replaces the first occurrence of `from` in a good line. A fragment that is not found fails
    // the test, so a case cannot quietly turn into a good line.
    const auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string line = good;
        const std::size_t at = line.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? line : line.replace(at, from.size(), to);
    };
    // Nesting 100000 levels deep and an array of 200001 elements test that the reader refuses size
    // and depth without running out of stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    std::string wide = "[";
    for (int i = 0; i < 200000; ++i)
        wide += "0,";
    wide += "0]";
    // Cases cover numbers too large for their fields, negative, fractional or written as text,
    // invalid escapes and surrogates, raw control bytes, bad UTF-8, duplicate keys, wrong base64,
    // wrong types, a missing field, trailing bytes, a wrapped object and a line over
    // MaxJournalLineSize.
    const std::string cases[] = {
        "",
        "not json",
        deep,
        replaced("\"entries\":[", "\"deep\":" + deep + ",\"entries\":["),
        replaced("\"entries\":[", "\"wide\":" + wide + ",\"entries\":["),
        replaced("\"updateOffset\":300", "\"updateOffset\":18446744073709551616"),
        replaced("\"updateOffset\":300", "\"updateOffset\":" + std::string(5000, '9')),
        replaced("\"updateOffset\":300", "\"updateOffset\":-300"),
        replaced("\"updateOffset\":300", "\"updateOffset\":3.5"),
        replaced("\"updateOffset\":300", "\"updateOffset\":1e400"),
        replaced("\"updateOffset\":300", "\"updateOffset\":0300"),
        replaced("\"updateOffset\":300", "\"updateOffset\":\"300\""),
        replaced("\"modifiedNs\":1700000000123456789", "\"modifiedNs\":9223372036854775808"),
        replaced("Old author", "bad \\x escape"),
        replaced("Old author", "cut \\u12"),
        replaced("Old author", "lone \\ud800 surrogate"),
        replaced("Old author", "lone \\udc00 low"),
        replaced("Old author", "raw \x01 control"),
        replaced("Old author", "not \xC0\xAF utf-8"),
        replaced("Old author", "tab\tinside"),
        replaced("\"key\":\"Author\"", "\"key\":\"Author\",\"key\":\"Title\""),
        replaced("\"key\":\"Author\"", "\"key\":{\"base64\":\"QQ\"}"),
        replaced("\"key\":\"Author\"", "\"key\":{\"base64\":\"QR==\"}"),
        replaced("\"key\":\"Author\"", "\"key\":7"),
        replaced("\"old\":\"Old author\",", ""),
        replaced("\"appended\":true", "\"appended\":1"),
        replaced("\"appended\":true", "\"appended\":tru"),
        replaced("\"updateSha256\":\"" + std::string(64, 'a'),
                 "\"updateSha256\":\"" + std::string(63, 'a') + "G"),
        replaced("\"path\":\"L2dvb2QucGRm\"", "\"path\":\"Z29vZC5wZGY=\""),  // "good.pdf"
        replaced("\"path\":\"L2dvb2QucGRm\"", "\"path\":\"L2dv\\nb2QucGRm\""),
        replaced("\"path\":\"L2dvb2QucGRm\"", "\"path\":\"L2EAYg==\""),  // "/a\0b"
        replaced("\"path\":\"L2dvb2QucGRm\"", "\"path\":\"\""),
        replaced("\"entries\":[", "\"entries\":{"),
        good + " x",
        good + "}",
        "[" + good + "]",
        good.substr(0, good.size() - 1) + ",}",
        std::string(MaxJournalLineSize + 1, ' '),
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string& line = cases[i];
        std::string error;
        // Between good lines the run cannot be trusted as a whole.
        EXPECT_FALSE(ParseRunText(Header() + "\n" + good + "\n" + line + "\n" + good + "\n", error))
            << i;
        EXPECT_NE(error.find("line 3"), std::string::npos) << i << ": " << error;
        // As the last line it is what a killed run leaves.
        const auto run = ParseRunText(Header() + "\n" + good + "\n" + line + "\n", error);
        ASSERT_TRUE(run) << i << ": " << error;
        EXPECT_TRUE(run->LastLineSkipped) << i;
        EXPECT_EQ(run->Files.size(), 1u) << i;
    }
    // Names the reader does not know are passed over.
    std::string error;
    // Extra names, even with nested values, are ignored rather than refused.
    const auto run = ParseRunText(
        Header() + "\n" + good.substr(0, good.size() - 1) + ",\"later\":[1,{\"a\":null}]}\n",
        error);
    ASSERT_TRUE(run) << error;
    EXPECT_EQ(run->Files.size(), 1u);
}

TEST(JournalReader, RefusesAnUnusableHeader) {
    const std::string good = FileLine(SampleFile("/good.pdf"));
    // Cases include an empty text, a header cut before its line end, a header without its fields,
    // journal version 2, an id with a path in it, a fractional start, a null command, a file line
    // in the header's place and a byte-order mark. Each error must start with "header: ".
    const std::string cases[] = {
        "",
        "\n",
        Header(),  // no line end: killed while it was written
        "{}\n",
        "{\"journal\":2,\"id\":\"a\",\"started\":1,\"command\":\"\",\"undoOf\":\"\"}\n",
        "{\"journal\":1,\"id\":\"../x\",\"started\":1,\"command\":\"\",\"undoOf\":\"\"}\n",
        "{\"journal\":1,\"id\":\"a\",\"started\":1.5,\"command\":\"\",\"undoOf\":\"\"}\n",
        "{\"journal\":1,\"id\":\"a\",\"started\":1,\"command\":null,\"undoOf\":\"\"}\n",
        good + "\n",
        "\xEF\xBB\xBF" + Header() + "\n",
    };
    for (const std::string& text : cases) {
        std::string error;
        EXPECT_FALSE(ParseRunText(text + good + "\n", error)) << text;
        EXPECT_TRUE(error.starts_with("header: ")) << error;
    }
}

TEST_F(RunJournal, ListsUnreadableRunsWithTheirReason) {
    const std::string good = Run({SampleFile("/good.pdf")});
    fs::create_directories(Folder());
    // These ids sort before the good run's, so the list shows them after it, newest first, from
    // -1-4 down to -1-1.
    const std::string otherId = "20000101T000000.000000Z-1-1";
    WriteWhole(Folder() / ("run-" + otherId + ".jsonl"), "garbage\n");
    const std::string renamedId = "20000101T000000.000000Z-1-2";
    WriteWhole(Folder() / ("run-" + renamedId + ".jsonl"), Header(otherId) + "\n");
    const std::string hugeId = "20000101T000000.000000Z-1-3";
    {
        // Sparse: the size alone is refused before anything is read.
        TFd fd(::open((Folder() / ("run-" + hugeId + ".jsonl")).c_str(), O_CREAT | O_WRONLY, 0600));
        ASSERT_EQ(::ftruncate(fd.Get(), static_cast<off_t>(MaxJournalFileSize + 1)), 0);
    }
    // A folder named like a run must be listed as unreadable, not crash the listing.
    fs::create_directory(Folder() / "run-20000101T000000.000000Z-1-4.jsonl");

    std::string error;
    const auto runs = ListRuns(error);
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[0].Id, good);
    EXPECT_EQ(runs[0].Unreadable, "");
    for (std::size_t i = 1; i < runs.size(); ++i)
        EXPECT_NE(runs[i].Unreadable, "") << runs[i].Id;
    // Index 4 is the garbage file, 3 the file whose header names another id, and 2 the oversized
    // one, whose reason gives a size in MiB.
    EXPECT_TRUE(runs[4].Unreadable.starts_with("header: ")) << runs[4].Unreadable;
    EXPECT_NE(runs[3].Unreadable.find(otherId), std::string::npos) << runs[3].Unreadable;
    EXPECT_NE(runs[2].Unreadable.find("MiB"), std::string::npos) << runs[2].Unreadable;

    // Asking for that id finds the garbage file, not the one whose header claims the id, so the
    // error is about the header.
    EXPECT_FALSE(ReadRun(otherId, error));
    EXPECT_NE(error.find("header: "), std::string::npos) << error;
}

}  // namespace
}  // namespace infobatch
