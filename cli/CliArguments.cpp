/*
 * Turns the command line into TOptions with CLI11 and checks how the options combine.
 * ParseArguments registers one option per InfoEntries entry plus the fixed flags, turns a bare
 * --csv beside --show into an export, and parses. It then rejects bad combinations in a fixed
 * order, each through UsageError. It returns std::nullopt when the run should go on, or an exit
 * code for help, version or a usage error. --set values and --delete keys go into Given.Other, the
 * per-entry values are copied into Given through member pointers at the end, and a --password-file
 * is read only after every other check has passed.
 */
#include "CliArguments.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

#include "AppVersion.h"
#include "CliOutput.h"
#include "UPub_FileOperations.h"

namespace infobatch::cli {

namespace {

// The first line of --password-file, without its line end; empty text, or why it failed.
std::string ReadPasswordFile(TOptions& options) {
    std::string text;
    // "-" takes one line from standard input; any other value names a file.
    if (options.PasswordFile == "-") {
        std::getline(std::cin, text);
    } else {
        struct stat st {};
        // A folder is caught by stat and reported as EISDIR, since opening a folder as a stream
        // does not reliably fail.
        const bool folder = ::stat(options.PasswordFile.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        std::ifstream in(options.PasswordFile, std::ios::binary);
        // An empty file is not an error: getline fails without badbit, and the password becomes
        // empty.
        if (folder || !in || (!std::getline(in, text) && in.bad())) {
            return "the password file " + Shown(options.PasswordFile) +
                   " cannot be read: " + std::strerror(folder ? EISDIR : errno);
        }
    }
    // Drops a trailing carriage return, so a file saved with CRLF line ends yields the same
    // password.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    options.Password = std::move(text);
    return {};
}

// Where a reserved key is given instead.
std::string ReservedKeyHint(const std::string& key) {
    // A key that InfoEntries covers points to that entry's own long option.
    for (const TInfoEntry& entry : InfoEntries())
        if (entry.Key == key) return " (use --" + std::string(entry.LongOption) + ")";
    if (key == "ModDate") return " (every run sets it)";
    if (key == "CreationDate") return " (it is kept; --scrub removes it)";
    return " (it is not document information)";
}

}  // namespace

// Prints the message and a pointer to --help on stderr, then returns ExitUsage for the caller to
// exit with.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "infobatch-cli: %s\nRun 'infobatch-cli --help' for the usage.\n",
                 message.c_str());
    return ExitUsage;
}

std::optional<int> ParseArguments(int argc, char** argv, TOptions& options) {
    const std::vector<TInfoEntry>& entries = InfoEntries();
    // One string per entry, at the same index as entries and entryOptions; entries not given stay
    // empty.
    std::vector<std::string> values(entries.size());
    bool allFields = false;
    std::vector<std::string> sets, deletes;
    std::string undoRun;
    CLI::App app{
        "Rewrites the document information (Author, Title, Subject, Keywords, Creator, "
        "Producer and any other Info entry) of PDF files in place, previews the change, shows "
        "it, or undoes an earlier run.",
        "infobatch-cli"};
    app.set_version_flag("-V,--version", VersionLine());
    std::vector<CLI::Option*> entryOptions;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TInfoEntry& entry = entries[i];
        // ShortOption 'x' with LongOption "xyz" gives "-x,--xyz"; '\0' gives only "--xyz".
        const std::string names =
            (entry.ShortOption != '\0' ? std::string("-") + entry.ShortOption + "," : "") + "--" +
            std::string(entry.LongOption);
        entryOptions.push_back(app.add_option(
            names, values[i],
            "new " + std::string(entry.Key) + " for every file (may hold fields, see below)"));
    }
    // expected(1) with TakeAll gathers one KEY=VALUE per occurrence. Disallowing extra args keeps
    // the following words as paths.
    app.add_option("--set", sets,
                   "KEY=VALUE: set any other Info entry (a custom property) in every file; may "
                   "be given more than once. The XMP packet is left alone for such keys")
        ->type_name("KEY=VALUE")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
    app.add_option("--delete", deletes,
                   "remove the Info entry KEY from every file; may be given more than once")
        ->type_name("KEY")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
    app.add_flag("--scrub", options.Given.Scrub,
                 "privacy scrub: write the entries given and remove every other Info entry "
                 "(custom keys, Creator, Producer, CreationDate unless given) and every XMP "
                 "property except those written and the PDF/A and PDF/UA identification. The "
                 "file is rewritten in full, so no earlier value stays inside it; signed files "
                 "are refused. Only document-level metadata is scrubbed: pages, images and "
                 "attachments keep theirs");
    auto* passwordOption = app.add_option(
        "-p,--password", options.Password,
        "open password of protected files (the user or the owner password): files it opens are "
        "counted, shown and changed, and stay protected as they were; files that open without a "
        "password still do. Other users can see it in the process list: --password-file keeps "
        "it out");
    // Giving both --password and --password-file is a CLI11 parse error, reported below as a usage
    // error.
    app.add_option("--password-file", options.PasswordFile,
                   "read the open password from the first line of FILE (- for standard input)")
        ->excludes(passwordOption);
    app.add_flag("--all-fields", allFields,
                 "write Author, Title, Subject and Keywords; those not given become empty (as the "
                 "window does)");
    app.add_option("--csv", options.Csv,
                   "per-file values from a CSV table (- for standard input) with the columns "
                   "SourceFile, Author, Title, Subject, Keywords in any order, as exiftool -csv "
                   "writes them; relative names are taken from the table's folder. --show --csv "
                   "(no FILE) writes the files' entries in that shape");
    app.add_flag("--dry-run", options.DryRun,
                 "only show, per file, each entry that would change (old -> new); write nothing");
    app.add_flag("--show", options.Show, "only read: show each file's entries and page count");
    app.add_flag("-P,--keep-mtime", options.KeepModifiedTime,
                 "keep each file's modification and access times");
    app.add_flag("--incremental", options.Incremental,
                 "append the change to each file as an incremental update instead of rewriting "
                 "it: faster on large files, but the earlier values stay readable inside the "
                 "file. Signed files are always updated so, which keeps their signatures valid");
    app.add_flag("--in-place", options.InPlace,
                 "copy each new version over the file's own bytes once it is complete and "
                 "flushed beside it, instead of putting it in the file's place: the file keeps "
                 "its inode, owner, hard links, ACL and extended attributes. A run cut off "
                 "during the copy leaves the new version beside the file, and the next run in "
                 "that folder finishes it. Without it, another user's file is left as it was");
    app.add_option("-j,--jobs", options.Jobs,
                   "files rewritten at once (default: the number of processors; 1 keeps to one "
                   "file at a time)")
        ->check(CLI::Range(1u, 256u));
    app.add_flag("--json", options.Json, "print the result as one JSON document");
    app.add_option("--lang", options.Language, "language of the status texts")
        ->check(CLI::IsMember({"zh", "en"}));
    app.add_flag("-q,--quiet", options.Quiet,
                 "no progress line, no summary and no line for files that are complete");
    auto* runsOption =
        app.add_flag("--runs", options.Runs,
                     "list the runs that changed files, newest first, with what --undo takes back");
    // expected(0,1) lets --undo stand alone, which leaves undoRun empty.
    auto* undoOption =
        app.add_option("--undo", undoRun,
                       "put back the values a run replaced (default: the last run), in every "
                       "file that still holds what that run wrote; files changed since are "
                       "reported and left alone. A file the run updated incrementally gets its "
                       "exact earlier bytes back")
            ->expected(0, 1)
            ->type_name("[RUN]");
    app.add_option("paths", options.Paths,
                   "PDF files, and folders searched recursively for *.pdf files");
    app.footer(
        "Values given with -a, -t, -s, -k, --creator or --producer apply to every file and win "
        "over the table's.\n"
        "\n"
        "Fields: a value (also a --csv cell) may take each file's own text: {name} (file name "
        "without .pdf), {folder} (its folder's name), {n} or {n:03} (position in the list), "
        "{pages}, {date} (today, YYYY-MM-DD), and {Title}, {Author}, {Subject}, {Keywords}, "
        "{Creator}, {Producer} (the file's current value); {{ and }} are braces. A value "
        "without fields is written as it is. Example: infobatch-cli -t '{name}' ~/Reports\n"
        "\n"
        "Undo: every run that changes files records what it replaced under "
        "$XDG_STATE_HOME/infobatch (the last 20 runs). --runs lists them, --undo takes the "
        "last one back, --undo RUN an earlier one.\n"
        "\n"
        "Status codes (\"code\" in JSON) and their stable names (\"result\"): 0 open_failed "
        "(the file was not read; it is unchanged), 1 ready (read, or not processed), 3 "
        "complete (rewritten), 4 failed (read but not rewritten; it is unchanged). \"status\" "
        "is the same in the --lang language, \"reason\" says why. \"path\" is the name with "
        "bytes that are not UTF-8 written \\xNN; such names also come exactly as "
        "\"path_base64\". With --show, \"info\" holds the raw entries and \"dates\" the dates "
        "in local ISO 8601; a run ends with a \"summary\" object.\n"
        "\n"
        "Exit status: 0 when every file is complete (or, with --show and --dry-run, read), 1 "
        "when any is not, 2 for a usage error.");

    // As with exiftool, --csv alone exports (with --show) and --csv FILE imports.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    bool exportTable = false;
    // Only the exact token "--csv" is removed: "--show --csv a.pdf" becomes "--show a.pdf" with
    // exportTable set, while "--csv=x" is left alone.
    if (std::find(arguments.begin(), arguments.end(), "--show") != arguments.end()) {
        const auto csv = std::find(arguments.begin(), arguments.end(), "--csv");
        if (csv != arguments.end()) {
            arguments.erase(csv);
            exportTable = true;
        }
    }
    // The vector overload of CLI11's parse takes the arguments in reverse order.
    std::reverse(arguments.begin(), arguments.end());
    try {
        app.parse(arguments);
    } catch (const CLI::CallForHelp& e) {
        // Help and version requests print their text through app.exit, which returns the exit
        // code.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Every other CLI11 parse error, including the option checks above, becomes a usage error.
        return UsageError(e.what());
    }

    // True for any request to write: a per-entry option, --set, --delete or --scrub.
    const bool anyEntry =
        std::any_of(entryOptions.begin(), entryOptions.end(),
                    [](const CLI::Option* option) { return option->count() > 0; }) ||
        !sets.empty() || !deletes.empty() || options.Given.Scrub;
    if (runsOption->count() > 0 || undoOption->count() > 0) {
        if (runsOption->count() > 0 && undoOption->count() > 0)
            return UsageError("--runs and --undo go alone: give one of them.");
        if (anyEntry || allFields || options.Show || !options.Csv.empty() || exportTable ||
            !options.Paths.empty())
            return UsageError(std::string(runsOption->count() > 0 ? "--runs" : "--undo") +
                              " takes no files, values, --show or --csv.");
        // --undo with --dry-run passes this check; only --runs rejects it.
        if (options.Runs && options.DryRun) return UsageError("--runs takes no --dry-run.");
        // Undo is assigned only when --undo appears.
        if (undoOption->count() > 0) options.Undo = undoRun;
    }
    for (const std::string& set : sets) {
        // Split at the first '=', so "K=a=b" sets K to "a=b".
        const std::size_t equals = set.find('=');
        if (equals == std::string::npos) return UsageError("--set " + set + ": give KEY=VALUE.");
        const std::string key = set.substr(0, equals);
        if (const std::string problem = InfoKeyProblem(key); !problem.empty())
            return UsageError("--set " + key + ": " + problem + ".");
        if (IsReservedInfoKey(key))
            return UsageError("--set " + key + ": " + key + " is not set with --set" +
                              ReservedKeyHint(key) + ".");
        if (!IsValidUtf8(set.substr(equals + 1)))
            return UsageError("the value of --set " + key + " is not valid UTF-8.");
        // --set and --delete share Given.Other, so a key given twice, or given to both, is
        // refused.
        if (options.Given.Other.count(key) > 0)
            return UsageError("--set/--delete " + key + " is given twice.");
        options.Given.Other[key] = set.substr(equals + 1);
    }
    for (const std::string& key : deletes) {
        if (const std::string problem = InfoKeyProblem(key); !problem.empty())
            return UsageError("--delete " + key + ": " + problem + ".");
        if (IsReservedInfoKey(key))
            return UsageError("--delete " + key + ": " + key + " is not removed with --delete" +
                              ReservedKeyHint(key) + ".");
        if (options.Given.Other.count(key) > 0)
            return UsageError("--set/--delete " + key + " is given twice.");
        // nullopt marks removal, as opposed to a set value of empty text.
        options.Given.Other[key] = std::nullopt;
    }
    // --runs and --undo return here, skipping the path, UTF-8 value and password checks; they need
    // only Jobs.
    if (options.Runs || options.Undo) {
        // hardware_concurrency can return 0, hence the floor of 1.
        if (options.Jobs == 0) options.Jobs = std::max(1u, std::thread::hardware_concurrency());
        return std::nullopt;
    }
    // An export reads its table setting as "-", so "--show --csv --password-file -" is refused
    // further down as well.
    if (exportTable) options.Csv = "-";
    const bool table = !options.Csv.empty();
    // Paths may be left out only when importing a table, whose SourceFile column names the files.
    if (options.Paths.empty() && !(table && !options.Show))
        return UsageError("no paths: give PDF files or folders" +
                          std::string(table ? "." : ", or a table with --csv."));
    if (options.Show && (anyEntry || allFields || options.DryRun))
        return UsageError(
            "--show only reads; it takes no values, --set, --delete, --scrub, --all-fields or "
            "--dry-run.");
    if (!options.Show && !anyEntry && !allFields && !table)
        return UsageError(
            "nothing to write: give -a, -t, -s, -k, --creator, --producer, --set, --delete or "
            "--scrub (or --all-fields, or --csv), or --show to read; --undo takes a run back.");
    if (options.Given.Scrub && options.Incremental)
        return UsageError(
            "--scrub rewrites each file in full; it cannot be an --incremental update, which "
            "keeps the earlier values inside the file.");
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entryOptions[i]->count() > 0 && !IsValidUtf8(values[i]))
            return UsageError("the value of --" + std::string(entries[i].LongOption) +
                              " is not valid UTF-8.");
    if (options.Jobs == 0) options.Jobs = std::max(1u, std::thread::hardware_concurrency());
    // The password is read after every other check, so a usage error never consumes standard
    // input.
    if (!options.PasswordFile.empty()) {
        if (options.PasswordFile == "-" && options.Csv == "-")
            return UsageError("--password-file - and --csv - cannot both read standard input.");
        if (const std::string error = ReadPasswordFile(options); !error.empty())
            return UsageError(error);
    }
    // With --all-fields, an entry flagged ClearedWhenEmpty that was not given receives its empty
    // string, so it is written as empty.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entryOptions[i]->count() > 0 || (allFields && entries[i].ClearedWhenEmpty))
            options.Given.*entries[i].Value = values[i];
    return std::nullopt;
}

}  // namespace infobatch::cli
