// infobatch-cli killed with SIGKILL at any moment of a run over many files: each file must be
// its old version or its new one, whole, and whatever else the run left must carry our
// temporary name and be gone after the next run in its folder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CliFixture.h"
#include "UPub_FileOperations.h"

namespace {

using namespace clitest;
using Clock = std::chrono::steady_clock;

// Kinds of file that are saved differently: a classic table, object streams, encrypted with
// an empty user password (also inside an object stream), incremental updates.
struct TFixture {
    const char* Name;
    int Pages;
};
constexpr TFixture Fixtures[] = {
    {"document-classic.pdf", 2},       {"document-objstm.pdf", 2},
    {"security-aes-128-empty.pdf", 1}, {"security-aes-128-objstm-empty.pdf", 1},
    {"writer-update.pdf", 2},          {"smart-update-xrefstm.pdf", 4},
};
const std::vector<std::string> Folders = {"set/a", "set/b", "set/b/c"};

bool Have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The name a new version has between being named and taking its file's place: our prefix and
// six letters or digits (what the sweep removes).
// Our temporary names: a prefix, then six letters or digits.
bool IsTemporaryName(const std::string& name) {
    for (const std::string_view prefix :
         {infobatch::HeldNamePrefix, infobatch::TemporaryNamePrefix}) {
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                           [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
    }
    return false;
}

double AgeSeconds(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return -1;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec - st.st_mtim.tv_sec) +
           static_cast<double>(now.tv_nsec - st.st_mtim.tv_nsec) / 1e9;
}

class KilledRuns : public Cli {
protected:
    // Copies of the fixtures, taking turns, spread over the folders.
    void MakeFiles(int count, const std::vector<std::string>& folders) {
        for (int i = 0; i < count; ++i) {
            const TFixture& fixture = Fixtures[i % std::size(Fixtures)];
            const std::string relative =
                folders[i % folders.size()] + "/f" + std::to_string(i) + ".pdf";
            files_.push_back(Copy(fixture.Name, relative));
            pages_.push_back(fixture.Pages);
            bytes_.push_back(ReadBytes(files_.back()));
        }
        known_.insert(files_.begin(), files_.end());
        for (const std::string& folder : folders)
            for (fs::path f = root_ / folder; f != root_; f = f.parent_path())
                folders_.insert(f);
    }

    // Starts the program as Run does, but without waiting; its output is dropped.
    pid_t Start(const std::vector<std::string>& args) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("XDG_CONFIG_HOME=", 0) != 0 && entry.rfind("XDG_STATE_HOME=", 0) != 0)
                env.push_back(entry);
        }
        env.push_back("XDG_CONFIG_HOME=" + (root_ / "config").string());
        env.push_back("XDG_STATE_HOME=" + (root_ / "state").string());
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argv = {INFOBATCH_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argp;
        for (std::string& a : argv)
            argp.push_back(a.data());
        argp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (const int fd : {0, 1, 2})
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                             fd == 0 ? O_RDONLY : O_WRONLY, 0);
        pid_t pid = -1;
        if (posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // Every entry under set/ that is neither one of the files nor one of their folders; an
    // entry that is not of our naming is a failure at once.
    std::vector<fs::path> Leftovers(const std::string& when) {
        std::vector<fs::path> ours;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root_ / "set")) {
            const fs::path& path = entry.path();
            if (entry.is_directory() && folders_.count(path)) continue;
            if (known_.count(path)) continue;
            if (entry.is_regular_file() && IsTemporaryName(path.filename().string()))
                ours.push_back(path);
            else
                ADD_FAILURE() << when << ": " << path << " is not ours to leave";
        }
        return ours;
    }

    // Each file as it is now must be what it was, or load with `title` and all its pages;
    // the names of those that changed. The new ones become what the files were.
    std::vector<std::string> CheckChanged(const std::string& title, const std::string& when) {
        std::vector<std::string> changed;
        std::vector<std::size_t> which;
        for (std::size_t i = 0; i < files_.size(); ++i) {
            std::string now = ReadBytes(files_[i]);
            if (now == bytes_[i]) continue;
            bytes_[i] = std::move(now);
            changed.push_back(files_[i].string());
            which.push_back(i);
        }
        if (changed.empty()) return changed;
        std::map<std::string, json> shown = Show(changed);
        for (std::size_t i : which) {
            const std::string& path = files_[i].string();
            const json& file = shown[path];
            EXPECT_EQ(file.value("code", -1), 1) << when << ": " << path << " " << file.dump();
            if (file.contains("info")) {
                EXPECT_EQ(file["info"].value("Title", ""), title) << when << ": " << path;
            }
            EXPECT_EQ(file.value("pages", 0), pages_[i]) << when << ": " << path;
        }
        return changed;
    }

    // One whole run, then nothing of ours may be left anywhere and every file has `title`;
    // how long the run took.
    Clock::duration Settle(const std::string& title, const std::string& when) {
        const auto start = Clock::now();
        const Outcome o = Run({"-q", "-t", title, P("set")});
        const auto took = Clock::now() - start;
        EXPECT_EQ(o.status, 0) << when << ": " << o.out << o.err;
        for (const fs::path& left : Leftovers(when))
            ADD_FAILURE() << when << ": " << left << " (modified " << AgeSeconds(left)
                          << " s ago, held by nobody) outlived the next run: the sweep leaves "
                             "files of our naming alone until they are a minute old";
        EXPECT_EQ(CheckChanged(title, when).size(), files_.size())
            << when << ": the whole run left files unchanged";
        return took;
    }

    std::vector<fs::path> files_;
    std::vector<int> pages_;
    std::vector<std::string> bytes_;  // each file as it was after the last round
    std::set<fs::path> known_;
    std::set<fs::path> folders_;
};

TEST_F(KilledRuns, EveryFileIsOldOrNewAndTheNextRunLeavesNothingElse) {
    constexpr int Count = 200;
    constexpr int Rounds = 100;
    MakeFiles(Count, Folders);

    // The kills are spread over the time a whole run takes: the shorter of two, since a
    // machine busy with other work makes some runs much slower.
    const auto whole = std::min(Settle("Timing", "first run"), Settle("Round 0", "second run"));
    ASSERT_FALSE(HasFailure());

    std::mt19937 random(20261213);
    std::uniform_int_distribution<Clock::rep> delay(0, whole.count());
    int midRun = 0;
    int before = 0;
    int after = 0;
    std::set<fs::path> leftovers;
    for (int round = 1; round <= Rounds && !HasFailure(); ++round) {
        const std::string title = "Round " + std::to_string(round);
        const std::string when = "round " + std::to_string(round);
        const pid_t child = Start({"-q", "-t", title, P("set")});
        ASSERT_GT(child, 0);
        const auto deadline = Clock::now() + Clock::duration(delay(random));
        int status = 0;
        pid_t reaped = 0;
        // A run that ends before its kill is not waited out.
        while ((reaped = ::waitpid(child, &status, WNOHANG)) == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (reaped == 0) {
            ::kill(child, SIGKILL);
            reaped = ::waitpid(child, &status, 0);
        }
        ASSERT_EQ(reaped, child);

        const std::size_t changed = CheckChanged(title, when).size();
        (changed == 0 ? before : changed == files_.size() ? after : midRun)++;
        for (const fs::path& left : Leftovers(when))
            leftovers.insert(left);
        if (round % 10 == 0) Settle("Settled " + std::to_string(round), when + ", settling");
    }
    std::printf(
        "[ kills    ] %d files, %d rounds, whole run %.3f s: %d killed mid-run, %d before "
        "any file changed, %d after all had (or ended first); %zu temporary files left\n",
        Count, midRun + before + after, std::chrono::duration<double>(whole).count(), midRun,
        before, after, leftovers.size());
    if (!Have("qpdf")) return;
    for (const fs::path& file : files_)
        EXPECT_EQ(std::system(("qpdf --check '" + file.string() + "' >/dev/null 2>&1").c_str()), 0)
            << file;
}

// The run is stopped right after it gave a new version our temporary name and before that
// name replaced the file, which is where a kill leaves a whole new version behind. The next run
// straight after must remove it, whatever its age. With the source's times kept the new
// version carries an old modification time, without them a new one.
TEST_F(KilledRuns, NewVersionNamedButNotInPlaceIsGoneAfterTheNextRun) {
    // strace stops the program by the system call, so the kill lands there every time.
    if (!Have("strace") || std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is missing or may not trace here";
    for (const bool keepTimes : {true, false}) {
        const std::string form = keepTimes ? "with -P" : "without -P";
        const std::string folder = keepTimes ? "kept" : "fresh";
        fs::remove_all(root_ / "set");
        files_.clear();
        pages_.clear();
        bytes_.clear();
        known_.clear();
        folders_.clear();
        MakeFiles(4, {"set/" + folder});
        // Files last changed an hour ago, as most are.
        for (const fs::path& file : files_) {
            const timespec times[2] = {{0, UTIME_NOW}, {::time(nullptr) - 3600, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        }

        launcher_ = {"/usr/bin/env", "strace", "-f", "-qq", "-o", "/dev/null"};
        for (const char* kill : {"trace=/^rename", "inject=/^rename:signal=KILL:when=1"})
            launcher_.insert(launcher_.end(), {"-e", kill});
        std::vector<std::string> args = {"-q", "-j", "1", "-t", "Cut", P("set")};
        if (keepTimes) args.insert(args.begin(), "-P");
        const Outcome cut = Run(args);
        launcher_.clear();
        EXPECT_EQ(cut.status, 128 + SIGKILL) << form << ": " << cut.out << cut.err;
        EXPECT_TRUE(CheckChanged("Cut", form).empty()) << form;
        const std::vector<fs::path> left = Leftovers(form);
        ASSERT_EQ(left.size(), 1u) << form << ": the kill did not land between naming and rename";

        const Outcome next = Run({"-q", "-t", "Next", P("set")});
        EXPECT_EQ(next.status, 0) << form << ": " << next.out << next.err;
        for (const fs::path& survivor : Leftovers(form))
            ADD_FAILURE() << form << ": " << survivor << " (modified " << AgeSeconds(survivor)
                          << " s ago, held by nobody) outlived the next run: the sweep leaves "
                             "files of our naming alone until they are a minute old";
        EXPECT_EQ(CheckChanged("Next", form).size(), files_.size()) << form;
    }
}

}  // namespace
