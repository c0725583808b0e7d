/*
 * Runs the built INFOBATCH_CLI program as a child process inside a private temporary root per
 * test. Run copies this process's environment, replaces XDG_CONFIG_HOME and XDG_STATE_HOME with
 * folders under the root unless the caller gives its own, feeds standard input from a file and
 * collects the exit status plus standard output and error through files. Show parses the --show
 * --json report into a map keyed by path. RunAsNobody sets launcher_, a prefix that every later
 * Run puts before the program until a test clears it.
 */
#pragma once

// The command-line tests' harness: the built infobatch-cli run as a user runs it, in a private
// folder with its own settings and run journal.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "DeepTree.h"

// The parent's environment, which Run copies for the child minus the variables it replaces.
extern char** environ;

namespace clitest {

namespace fs = std::filesystem;
using nlohmann::json;

namespace fs = std::filesystem;
using nlohmann::json;

// The whole file as bytes; a missing or unreadable file gives an empty string.
inline std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Standard output of a shell command.
inline std::string Capture(const std::string& command) {
    // pclose as the deleter closes the pipe and waits for the shell when pipe goes out of scope;
    // if popen fails the result is empty.
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
    if (!pipe) return {};
    std::string out;
    char buffer[4096];
    std::size_t n = 0;
    // Reads 4096 bytes at a time until fread returns 0 at the end of the output.
    while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        out.append(buffer, n);
    return out;
}

// status stays -1 when posix_spawn fails, so a test comparing it with 0, 1 or 2 fails too.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "infobatch-cli-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // Only config is made here; state is made by RunAsNobody, otherwise the program is given a
        // folder that does not exist yet.
        fs::create_directories(root_ / "config");
    }
    // However deep the test made it, and whatever permissions it took away.
    void TearDown() override { testfs::RemoveTree(root_.string()); }

    fs::path Copy(const std::string& name, const std::string& as) {
        const fs::path target = root_ / as;
        fs::create_directories(target.parent_path());
        // copy_file without options throws when the target already exists, so each target name can
        // be copied to once per test.
        fs::copy_file(fs::path(INFOBATCH_TEST_DATA) / name, target);
        return target;
    }

    // Runs the program with `args`; a private settings folder, and `extraEnv` on top; `input`
    // becomes its standard input.
    Outcome Run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
                const std::string& input = {}) {
        std::vector<std::string> env;
        // Keys keep their '=' so a prefix match removes only that variable: XDG_CONFIG_HOME= does
        // not match XDG_CONFIG_HOME_X.
        std::vector<std::string> replaced = {"XDG_CONFIG_HOME=", "XDG_STATE_HOME="};
        for (const std::string& extra : extraEnv)
            replaced.push_back(extra.substr(0, extra.find('=') + 1));
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (std::none_of(replaced.begin(), replaced.end(),
                             [&](const std::string& key) { return entry.rfind(key, 0) == 0; }))
                env.push_back(entry);
        }
        // `extraEnv` may name its own folders: the first of two equal names would win.
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        // The private folders are added only for names extraEnv does not set, so a test's own
        // XDG_STATE_HOME replaces the private one.
        for (const std::string& own : {"XDG_CONFIG_HOME=" + (root_ / "config").string(),
                                       "XDG_STATE_HOME=" + (root_ / "state").string()})
            if (std::none_of(extraEnv.begin(), extraEnv.end(), [&](const std::string& extra) {
                    return extra.rfind(own.substr(0, own.find('=') + 1), 0) == 0;
                }))
                env.push_back(own);
        // Standard input is always a file, empty by default, so the program never reads from the
        // test runner's terminal.
        const std::string in = (root_ / "stdin").string();
        std::ofstream(in, std::ios::binary) << input;
        std::vector<char*> envp;
        // envp and argp point into the strings of env and argv, which must stay alive until
        // posix_spawn returns.
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        // With a launcher set, argp[0] is setpriv and the program path becomes one of its
        // arguments.
        std::vector<std::string> argv = launcher_;
        argv.push_back(INFOBATCH_CLI);
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argp;
        for (std::string& a : argv)
            argp.push_back(a.data());
        argp.push_back(nullptr);

        const std::string out = (root_ / "stdout").string();
        const std::string err = (root_ / "stderr").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = 0;
        Outcome outcome;
        // posix_spawn does not search PATH, so argp[0] has to be a full path.
        if (posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            // A child killed by a signal reports 128 plus its number, as shells do: signal 9 gives
            // 137.
            outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        outcome.out = ReadBytes(out);
        outcome.err = ReadBytes(err);
        // The output files are removed after reading; the stdin file is rewritten on every call.
        fs::remove(out);
        fs::remove(err);
        return outcome;
    }

    // --show --json of `paths`, parsed; entries by path.
    std::map<std::string, json> Show(const std::vector<std::string>& paths) {
        // --lang en fixes the status texts, so tests can compare English strings whatever the
        // locale.
        std::vector<std::string> args = {"--show", "--json", "--lang", "en"};
        args.insert(args.end(), paths.begin(), paths.end());
        const Outcome o = Run(args);
        // With no callback and exceptions off, bad input gives a discarded value instead of
        // throwing, and the check below turns it into a test failure showing the raw output.
        const json document = json::parse(o.out, nullptr, false);
        std::map<std::string, json> files;
        if (document.is_discarded() || !document.contains("files")) {
            ADD_FAILURE() << "not JSON: " << o.out << o.err;
            return files;
        }
        EXPECT_EQ(document["mode"], "show");
        for (const json& file : document["files"])
            files[file["path"].get<std::string>()] = file;
        return files;
    }

    // Later runs go through setpriv as the unprivileged user 65534; false when that is not
    // possible here.
    bool RunAsNobody() {
        // Changing user needs root and an executable setpriv.
        if (::geteuid() != 0 || ::access(Setpriv, X_OK) != 0) return false;
        launcher_ = {Setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
        // The run journal is the user's own.
        fs::create_directories(root_ / "state");
        // The unprivileged user must own the journal folder to write its run records there.
        if (::chown((root_ / "state").c_str(), 65534, 65534) != 0) return false;
        // --version is the probe: launcher_ stays only if the program starts as that user and the
        // root is opened to 0755; otherwise it is cleared and later runs go as before.
        if (Run({"--version"}).status == 0 && ::chmod(root_.c_str(), 0755) == 0) return true;
        launcher_.clear();
        return false;
    }

    std::string P(const std::string& relative) const { return (root_ / relative).string(); }
    static constexpr const char* Setpriv = "/usr/bin/setpriv";
    fs::path root_;
    std::vector<std::string> launcher_;
};

// The search restarts one byte after each match, so overlapping matches count: "aa" occurs twice
// in "aaa".
inline size_t Occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

}  // namespace clitest
