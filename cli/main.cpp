// infobatch-cli: rewrites, previews or shows the document information of PDF files from the
// command line, through the same file list, run and job as the window.

#include <openssl/evp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AppVersion.h"
#include "RorevUZEExtra.h"
#include "UPub_BatchRun.h"
#include "UPub_CsvTable.h"
#include "UPub_Declare.h"
#include "UPub_FileOperations.h"
#include "UPub_FolderWalk.h"
#include "UPub_RorevUZE.h"
#include "UPub_VirtualStringTree.h"

namespace {

using infobatch::TFileList;
using nlohmann::json;

constexpr int ExitAllComplete = 0;
constexpr int ExitSomeFailed = 1;
constexpr int ExitUsage = 2;

std::atomic<bool> stopRequested{false};

extern "C" void RequestStop(int) {
    stopRequested.store(true);
}

struct TOptions {
    std::vector<std::string> Values = std::vector<std::string>(infobatch::InfoEntries().size());
    std::string Password, PasswordFile, Language, Csv;
    bool AllFields = false;
    bool Show = false;
    bool DryRun = false;
    bool Json = false;
    bool Quiet = false;
    bool KeepModifiedTime = false;
    bool Incremental = false;
    bool InPlace = false;
    unsigned Jobs = 0;
    std::vector<std::string> Paths;
};

// A file that did not make it into the list, or a folder that could not be searched.
struct TProblem {
    std::string Path;
    infobatch::TReasonId Why = infobatch::TReasonId::None;
    std::string Detail;

    std::string Reason(int32_t language) const {
        return infobatch::ReasonText(language, Why, Detail);
    }
};

// Control characters (C0, DEL, C1) of file names and document texts would drive the terminal.
std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            out.push_back('?');
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out.push_back('?');
            ++i;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// A name as the terminal shows it: bytes that are not UTF-8 spelled "\xE9".
std::string Shown(std::string_view path) {
    return Printable(infobatch::DisplayPath(path));
}

std::string Base64(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(std::max(length, 0)));
    return out;
}

// "path" is the name as text (bytes that are not UTF-8 written "\xE9"); a name that is not
// UTF-8 also comes exactly, as "path_base64".
json PathJson(const std::string& path) {
    json entry = {{"path", infobatch::DisplayPath(path)}};
    if (!infobatch::IsValidUtf8(path)) entry["path_base64"] = Base64(path);
    return entry;
}

std::string Dump(const json& document) {
    return document.dump(2, ' ', false, json::error_handler_t::replace);
}

std::string AbsolutePath(const std::string& path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return path;
    return absolute.lexically_normal().string();
}

void AddOne(TFileList& list, const std::string& path, const TOptions& options, int32_t language,
            std::vector<TProblem>& problems) {
    infobatch::TAddResult result = list.AddFileRow(path, options.Password, language);
    if (result.Outcome != infobatch::TAddOutcome::Refused) return;
    // A free text (Why None) is kept as the detail.
    problems.push_back({path, result.Why,
                        result.Why == infobatch::TReasonId::None ? result.Reason : result.Detail});
}

// Files with an accepted extension under `root`; an entry the walk could not read is a
// problem of the run like a file that could not be read.
void SearchFolder(TFileList& list, const std::string& root, const TOptions& options,
                  int32_t language, const std::vector<std::string>& extensions,
                  std::vector<TProblem>& problems) {
    infobatch::WalkFolder(root, extensions, [&](const infobatch::TWalkEntry& entry) {
        if (entry.Why == infobatch::TReasonId::None)
            AddOne(list, entry.Path, options, language, problems);
        else
            problems.push_back({entry.Path, entry.Why, entry.Detail});
    });
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "infobatch-cli: %s\nRun 'infobatch-cli --help' for the usage.\n",
                 message.c_str());
    return ExitUsage;
}

// One file's line in the output: its status and, where there is one, the reason.
json StatusJson(const std::string& path, int32_t code, int32_t language,
                const std::string& reason) {
    json entry = PathJson(path);
    entry["code"] = code;
    entry["result"] = std::string(infobatch::ResultName(code));
    entry["status"] = std::string(infobatch::StatusText(language, code));
    if (!reason.empty()) entry["reason"] = reason;
    return entry;
}

void PrintStatus(const std::string& path, int32_t code, int32_t language,
                 const std::string& reason) {
    const std::string status(infobatch::StatusText(language, code));
    if (reason.empty())
        std::printf("%s: %s\n", Shown(path).c_str(), status.c_str());
    else
        std::printf("%s: %s (%s)\n", Shown(path).c_str(), status.c_str(),
                    Printable(reason).c_str());
}

std::string FileError(const infobatch::TFileInfo& file, int32_t language) {
    return infobatch::ReasonText(language, file.Why,
                                 file.Why == infobatch::TReasonId::None ? file.Error : file.Detail);
}

// A file that could not be read: a line of its own, or, when standard output carries a table,
// a line on standard error.
void ReportUnread(const std::string& path, const std::string& reason, const TOptions& options,
                  int32_t language, bool tableOnOutput, json& files) {
    if (options.Json)
        files.push_back(StatusJson(path, infobatch::jsOpenFailed, language, reason));
    else if (tableOnOutput)
        std::fprintf(stderr, "%s: %s\n", Shown(path).c_str(), reason.c_str());
    else
        PrintStatus(path, infobatch::jsOpenFailed, language, reason);
}

// The files of one command and what each is to get.
struct TWork {
    // Each file is read again when it is shown or changed; the list only refuses what cannot
    // be read at all, without counting pages.
    TFileList List{infobatch::ProbeReadable};
    std::vector<TProblem> Problems;
    // Values of the table for a file, by its path; the command line's values win over them.
    std::map<std::string, infobatch::TInfoValues> TableValues;
};

// An empty XMP value does not count: readers then fall back on the Info entry.
bool Differs(const pdf::TXmpFieldRead& field, const std::string& info) {
    return !field.Value.empty() && field.Value != info;
}

bool IsDateKey(std::string_view key) {
    return key == "CreationDate" || key == "ModDate";
}

json ShowJson(const std::string& path, const infobatch::TFileInfo& file, int32_t language) {
    const std::vector<infobatch::TInfoEntry>& entries = infobatch::InfoEntries();
    json entry = StatusJson(path, infobatch::jsReady, language, {});
    json info = json::object();
    json dates = json::object();
    for (const auto& [key, value] : file.Entries) {
        info[key] = value;
        if (IsDateKey(key)) dates[key] = pdf::PDFDateToLocalIso(value);
    }
    json xmp = nullptr;
    if (file.Xmp.Present) {
        xmp = json::object();
        json differs = json::array();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::string key(entries[i].Key);
            xmp[std::string(entries[i].XmpJsonKey)] = file.Xmp.Fields[i].Value;
            if (!entries[i].XmpItemsJsonKey.empty())
                xmp[std::string(entries[i].XmpItemsJsonKey)] = file.Xmp.Fields[i].Items;
            if (Differs(file.Xmp.Fields[i], file.Entry(key))) differs.push_back(key);
        }
        xmp["differs"] = differs;
    }
    entry["pages"] = file.Pages;
    entry["info"] = info;
    entry["dates"] = dates;
    entry["xmp"] = xmp;
    return entry;
}

void PrintShown(const std::string& path, const infobatch::TFileInfo& file) {
    const std::vector<infobatch::TInfoEntry>& entries = infobatch::InfoEntries();
    std::printf("%s\n", Shown(path).c_str());
    for (const auto& [key, value] : file.Entries) {
        // Dates as people read them; the raw text stays in the JSON output.
        const std::string local = IsDateKey(key) ? pdf::PDFDateToLocalIso(value) : std::string();
        std::printf("  %-13s %s\n", (key + ":").c_str(),
                    Printable(local.empty() ? value : local).c_str());
    }
    std::printf("  %-13s %d\n", "Pages:", file.Pages);
    if (!file.Xmp.Present) return;
    std::printf("  XMP:\n");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string key(entries[i].Key);
        std::printf("    %-15s %s%s\n", (std::string(entries[i].XmpLabel) + ":").c_str(),
                    Printable(file.Xmp.Fields[i].Value).c_str(),
                    Differs(file.Xmp.Fields[i], file.Entry(key))
                        ? ("   [differs from " + key + "]").c_str()
                        : "");
    }
}

std::string CsvRow(const std::string& path, const infobatch::TFileInfo& file) {
    std::string row = infobatch::CsvField(path);
    for (const infobatch::TInfoEntry& entry : infobatch::InfoEntries())
        row += "," + infobatch::CsvField(file.Entry(entry.Key));
    return row;
}

int ShowFiles(const TWork& work, const TOptions& options, int32_t language) {
    bool allRead = work.Problems.empty();
    json files = json::array();
    const bool csv = !options.Csv.empty();
    if (csv) std::printf("%s\n", infobatch::CsvHeader().c_str());
    for (const TProblem& problem : work.Problems)
        ReportUnread(problem.Path, problem.Reason(language), options, language, csv, files);
    for (const infobatch::TFileRow& row : work.List.Rows()) {
        const std::string path = row.Data.Folder + row.Data.FileName;
        const infobatch::TFileInfo file = infobatch::ReadFileInfo(path, options.Password);
        if (!file.Error.empty()) {
            allRead = false;
            ReportUnread(path, FileError(file, language), options, language, csv, files);
            continue;
        }
        if (options.Json)
            files.push_back(ShowJson(path, file, language));
        else if (csv)
            std::printf("%s\n", CsvRow(path, file).c_str());
        else
            PrintShown(path, file);
    }
    if (options.Json) std::printf("%s\n", Dump({{"mode", "show"}, {"files", files}}).c_str());
    return allRead ? ExitAllComplete : ExitSomeFailed;
}

// The values a file gets: its table row's, with the command line's on top.
infobatch::TInfoValues ValuesFor(const TWork& work, const std::string& path,
                                 const infobatch::TInfoValues& given) {
    infobatch::TInfoValues values;
    if (const auto row = work.TableValues.find(path); row != work.TableValues.end())
        values = row->second;
    for (const infobatch::TInfoEntry& entry : infobatch::InfoEntries())
        if (given.*entry.Value) values.*entry.Value = given.*entry.Value;
    return values;
}

void PrintSummary(const TOptions& options, int32_t language, std::size_t complete,
                  std::size_t failed, std::size_t openFailed, std::size_t notProcessed,
                  json& document) {
    document["summary"] = {{"complete", complete},
                           {"failed", failed},
                           {"open_failed", openFailed},
                           {"not_processed", notProcessed}};
    if (options.Json || options.Quiet) return;
    std::fprintf(
        stderr, "%s\n",
        infobatch::RunSummaryText(language, complete, failed, openFailed, notProcessed).c_str());
}

int PreviewFiles(const TWork& work, const TOptions& options, const infobatch::TInfoValues& given,
                 int32_t language) {
    json files = json::array();
    std::size_t openFailed = work.Problems.size();
    std::size_t read = 0;
    std::size_t changing = 0;
    for (const TProblem& problem : work.Problems)
        ReportUnread(problem.Path, problem.Reason(language), options, language, false, files);
    for (const infobatch::TFileRow& row : work.List.Rows()) {
        const std::string path = row.Data.Folder + row.Data.FileName;
        const infobatch::TFileInfo file = infobatch::ReadFileInfo(path, options.Password);
        if (!file.Error.empty()) {
            ++openFailed;
            ReportUnread(path, FileError(file, language), options, language, false, files);
            continue;
        }
        // A file a run would leave as it is changes nothing here either.
        const std::vector<infobatch::TEntryChange> changes =
            file.Refusal == infobatch::TReasonId::None
                ? infobatch::PlannedChanges(file, ValuesFor(work, path, given))
                : std::vector<infobatch::TEntryChange>();
        const std::string refusal =
            file.Refusal == infobatch::TReasonId::None
                ? std::string()
                : infobatch::ReasonText(language, file.Refusal, file.RefusalDetail);
        ++read;
        if (!changes.empty()) ++changing;
        if (options.Json) {
            json entry = StatusJson(path, infobatch::jsReady, language, refusal);
            json list = json::array();
            for (const infobatch::TEntryChange& change : changes)
                list.push_back({{"entry", change.Key}, {"old", change.Old}, {"new", change.New}});
            entry["changes"] = list;
            files.push_back(entry);
            continue;
        }
        std::printf("%s\n", Shown(path).c_str());
        if (!refusal.empty())
            std::printf("  (%s)\n", Printable(refusal).c_str());
        else if (changes.empty())
            std::printf("  %s\n",
                        language == infobatch::LanguageChinese ? "（无变化）" : "(no change)");
        for (const infobatch::TEntryChange& change : changes)
            std::printf("  %-9s \"%s\" \xE2\x86\x92 \"%s\"\n", (change.Key + ":").c_str(),
                        Printable(change.Old).c_str(), Printable(change.New).c_str());
    }
    const std::size_t unchanged = read - changing;
    json document = {{"mode", "dry-run"}, {"files", files}};
    document["summary"] = {
        {"would_change", changing}, {"unchanged", unchanged}, {"open_failed", openFailed}};
    if (options.Json)
        std::printf("%s\n", Dump(document).c_str());
    else if (!options.Quiet)
        std::fprintf(
            stderr, "%s\n",
            infobatch::PreviewSummaryText(language, changing, unchanged, openFailed).c_str());
    return openFailed == 0 ? ExitAllComplete : ExitSomeFailed;
}

int WriteFiles(const TWork& work, const TOptions& options, const infobatch::TInfoValues& given,
               int32_t language) {
    json files = json::array();
    std::size_t openFailed = work.Problems.size();
    std::size_t failed = 0;
    for (const TProblem& problem : work.Problems)
        ReportUnread(problem.Path, problem.Reason(language), options, language, false, files);

    const infobatch::TRunPlan plan = infobatch::PlanRun(work.List);
    const bool showProgress =
        !options.Quiet && !options.Json && plan.Items.size() > 1 && ::isatty(STDERR_FILENO);
    std::string current;
    std::vector<bool> done(plan.Items.size(), false);

    infobatch::TJobOptions jobOptions;
    jobOptions.KeepModifiedTime = options.KeepModifiedTime;
    jobOptions.Password = options.Password;
    jobOptions.Incremental = options.Incremental;
    jobOptions.InPlace = options.InPlace;
    jobOptions.Sweeps = std::make_shared<infobatch::TFolderSweeps>();
    const infobatch::TJobFunction job = [&](const std::string& folder, const std::string& fileName,
                                            const infobatch::TInfoValues& values) {
        return infobatch::RewriteFileInfo(folder, fileName,
                                          ValuesFor(work, folder + fileName, values), jobOptions);
    };

    infobatch::TRunCallbacks callbacks;
    callbacks.Language = [&] { return language; };
    callbacks.Values = [&] { return given; };
    callbacks.CurrentFile = [&](const std::string& name) { current = name; };
    if (showProgress) {
        callbacks.Progress = [&](int percent) {
            std::fprintf(stderr, "\r\033[K[%3d%%] %s", percent, Shown(current).c_str());
            std::fflush(stderr);
        };
        callbacks.Finished = [] {
            std::fprintf(stderr, "\r\033[K");
            std::fflush(stderr);
        };
    }
    callbacks.RowStatus = [&](const infobatch::TRowStatus& status) {
        done[status.Position] = true;
        const infobatch::TRunItem& item = plan.Items[status.Position];
        const std::string path = item.Folder + item.FileName;
        if (status.Code == infobatch::jsOpenFailed) ++openFailed;
        if (status.Code == infobatch::jsFailed) ++failed;
        if (options.Json) {
            files.push_back(StatusJson(path, status.Code, language, status.Reason));
            return;
        }
        if (showProgress) std::fprintf(stderr, "\r\033[K");
        // A note is shown even with --quiet: the file changed, but not everywhere readers look.
        if (status.Code != infobatch::jsComplete || !status.Reason.empty() || !options.Quiet)
            PrintStatus(path, status.Code, language, status.Reason);
        std::fflush(stdout);
    };

    struct sigaction action {};
    action.sa_handler = RequestStop;
    action.sa_flags = SA_RESETHAND;  // a second interrupt ends the program at once
    sigemptyset(&action.sa_mask);
    struct sigaction oldInt {};
    struct sigaction oldTerm {};
    ::sigaction(SIGINT, &action, &oldInt);
    ::sigaction(SIGTERM, &action, &oldTerm);
    const infobatch::TRunSummary summary =
        infobatch::RunBatch(plan, callbacks, job, &stopRequested, options.Jobs);
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGTERM, &oldTerm, nullptr);

    std::size_t notProcessed = 0;
    for (std::size_t i = 0; i < plan.Items.size(); ++i) {
        if (done[i] || plan.Items[i].Check != infobatch::TCheckState::Checked) continue;
        ++notProcessed;
        const std::string path = plan.Items[i].Folder + plan.Items[i].FileName;
        const std::string reason =
            infobatch::ReasonText(language, infobatch::TReasonId::NotProcessed);
        if (options.Json)
            files.push_back(StatusJson(path, infobatch::jsReady, language, reason));
        else
            PrintStatus(path, infobatch::jsReady, language, reason);
    }
    json document = {{"mode", "write"}, {"files", files}};
    PrintSummary(options, language, summary.Complete, failed, openFailed, notProcessed, document);
    if (options.Json) std::printf("%s\n", Dump(document).c_str());
    const bool allComplete = summary.Complete == plan.Items.size() && work.Problems.empty();
    return allComplete ? ExitAllComplete : ExitSomeFailed;
}

// The first line of --password-file, without its line end; empty text, or why it failed.
std::string ReadPasswordFile(TOptions& options) {
    std::string text;
    if (options.PasswordFile == "-") {
        std::getline(std::cin, text);
    } else {
        struct stat st {};
        const bool folder = ::stat(options.PasswordFile.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        std::ifstream in(options.PasswordFile, std::ios::binary);
        if (folder || !in || (!std::getline(in, text) && in.bad())) {
            return "the password file " + Shown(options.PasswordFile) +
                   " cannot be read: " + std::strerror(folder ? EISDIR : errno);
        }
    }
    if (!text.empty() && text.back() == '\r') text.pop_back();
    options.Password = std::move(text);
    return {};
}

// Reads the --csv table and puts its files into the work; empty text, or why it failed.
std::string ReadTable(const TOptions& options, int32_t language, TWork& work) {
    std::string text;
    std::string folder;
    if (options.Csv == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), {});
        folder = AbsolutePath(".") + "/";
    } else {
        const std::string path = AbsolutePath(options.Csv);
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return "the table " + Shown(options.Csv) + " cannot be read: " + std::strerror(errno);
        text.assign(std::istreambuf_iterator<char>(in), {});
        folder = infobatch::FolderOf(path);
    }
    infobatch::TCsvTable table = infobatch::ReadCsvTable(text, folder);
    if (!table.Error.empty()) return "the table " + Shown(options.Csv) + ": " + table.Error;
    for (infobatch::TCsvRow& row : table.Rows) {
        const std::string path = AbsolutePath(row.SourceFile);
        work.TableValues[path] = std::move(row.Values);
        AddOne(work.List, path, options, language, work.Problems);
    }
    return {};
}

int Run(int argc, char** argv) {
    TOptions options;
    CLI::App app{
        "Rewrites the document information (Author, Title, Subject, Keywords) of PDF "
        "files in place, previews the change, or shows it.",
        "infobatch-cli"};
    app.set_version_flag("-V,--version", infobatch::VersionLine());
    const std::vector<infobatch::TInfoEntry>& entries = infobatch::InfoEntries();
    std::vector<CLI::Option*> entryOptions;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const infobatch::TInfoEntry& entry = entries[i];
        entryOptions.push_back(app.add_option(
            std::string("-") + entry.ShortOption + ",--" + std::string(entry.LongOption),
            options.Values[i], "new " + std::string(entry.Key) + " for every file"));
    }
    auto* passwordOption = app.add_option(
        "-p,--password", options.Password,
        "open password of protected files (the user or the owner password): files it opens are "
        "counted, shown and changed, and stay protected as they were; files that open without a "
        "password still do. Other users can see it in the process list: --password-file keeps "
        "it out");
    app.add_option("--password-file", options.PasswordFile,
                   "read the open password from the first line of FILE (- for standard input)")
        ->excludes(passwordOption);
    app.add_flag("--all-fields", options.AllFields,
                 "write all four entries; those not given become empty (as the window does)");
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
    app.add_option("paths", options.Paths,
                   "PDF files, and folders searched recursively for *.pdf files");
    app.footer(
        "Values given with -a, -t, -s or -k apply to every file and win over the table's.\n"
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
    if (std::find(arguments.begin(), arguments.end(), "--show") != arguments.end()) {
        const auto csv = std::find(arguments.begin(), arguments.end(), "--csv");
        if (csv != arguments.end()) {
            arguments.erase(csv);
            exportTable = true;
        }
    }
    std::reverse(arguments.begin(), arguments.end());
    try {
        app.parse(arguments);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return UsageError(e.what());
    }

    const bool anyEntry =
        std::any_of(entryOptions.begin(), entryOptions.end(),
                    [](const CLI::Option* option) { return option->count() > 0; });
    if (exportTable) options.Csv = "-";
    const bool table = !options.Csv.empty();
    if (options.Paths.empty() && !(table && !options.Show))
        return UsageError("no paths: give PDF files or folders" +
                          std::string(table ? "." : ", or a table with --csv."));
    if (options.Show && (anyEntry || options.AllFields || options.DryRun))
        return UsageError(
            "--show only reads; it takes no -a, -t, -s, -k, --all-fields or --dry-run.");
    if (!options.Show && !anyEntry && !options.AllFields && !table)
        return UsageError(
            "nothing to write: give -a, -t, -s or -k (or --all-fields, or --csv), or --show to "
            "read.");
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entryOptions[i]->count() > 0 && !infobatch::IsValidUtf8(options.Values[i]))
            return UsageError("the value of --" + std::string(entries[i].LongOption) +
                              " is not valid UTF-8.");
    if (options.Jobs == 0) options.Jobs = std::max(1u, std::thread::hardware_concurrency());
    if (!options.PasswordFile.empty()) {
        if (options.PasswordFile == "-" && options.Csv == "-")
            return UsageError("--password-file - and --csv - cannot both read standard input.");
        if (const std::string error = ReadPasswordFile(options); !error.empty())
            return UsageError(error);
    }

    infobatch::TAppState state = infobatch::TAppState::ForCurrentUser();
    (void)infobatch::ReadSettings(state);
    infobatch::ChooseStartLanguage(state);
    if (!options.Language.empty())
        state.LanguageIndex =
            options.Language == "zh" ? infobatch::LanguageChinese : infobatch::LanguageEnglish;
    const int32_t language = state.LanguageIndex;

    TWork work;
    if (table && !options.Show) {
        if (const std::string error = ReadTable(options, language, work); !error.empty())
            return UsageError(error);
    }
    for (const std::string& argument : options.Paths) {
        const std::string path = AbsolutePath(argument);
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            const int err = errno;
            const infobatch::TReasonId why = infobatch::ReasonForReadError(err);
            work.Problems.push_back(
                {path, why, why == infobatch::TReasonId::ReadError ? std::strerror(err) : ""});
            continue;
        }
        if (S_ISDIR(st.st_mode))
            SearchFolder(work.List, path, options, language, state.ProductRow.Extensions,
                         work.Problems);
        else
            AddOne(work.List, path, options, language, work.Problems);
    }
    if (work.List.Empty() && work.Problems.empty() && !options.Json && !options.Quiet)
        std::fprintf(stderr, "infobatch-cli: no PDF files found.\n");

    if (options.Show) return ShowFiles(work, options, language);

    infobatch::TInfoValues given;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entryOptions[i]->count() > 0 || options.AllFields)
            given.*entries[i].Value = options.Values[i];
    if (options.DryRun) return PreviewFiles(work, options, given, language);
    return WriteFiles(work, options, given, language);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "infobatch-cli: %s\n", e.what());
        return ExitSomeFailed;
    }
}
