#pragma once

// The command line's options, as parsed and checked.

#include <optional>
#include <string>
#include <vector>

#include "UPub_InfoEntries.h"

namespace infobatch::cli {

constexpr int ExitAllComplete = 0;
constexpr int ExitSomeFailed = 1;
constexpr int ExitUsage = 2;

struct TOptions {
    // The values given with -a, -t, -s, -k, --creator, --producer, --set, --delete and
    // --scrub; with --all-fields every entry of the table has one.
    TInfoValues Given;
    std::string Password, PasswordFile, Language, Csv;
    bool Show = false;
    bool DryRun = false;
    bool Json = false;
    bool Quiet = false;
    bool KeepModifiedTime = false;
    bool Incremental = false;
    bool InPlace = false;
    unsigned Jobs = 0;
    // --runs lists the journal's runs; --undo takes back one (empty: the last).
    bool Runs = false;
    std::optional<std::string> Undo;
    std::vector<std::string> Paths;
};

// Reads the command line into `options`, with the password of --password-file; the exit
// status when the program ends here (help, the version, a usage error).
std::optional<int> ParseArguments(int argc, char** argv, TOptions& options);

// Tells a usage error on standard error; the exit status for it.
int UsageError(const std::string& message);

}  // namespace infobatch::cli
