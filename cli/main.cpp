// infobatch-cli: rewrites or shows the document information of PDF files from the command
// line, through the same file list and job as the window.

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "AppVersion.h"
#include "UPub_BatchRun.h"
#include "UPub_Declare.h"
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
    std::string Password, Language;
    bool AllFields = false;
    bool Show = false;
    bool Json = false;
    bool Quiet = false;
    std::vector<std::string> Paths;
};

// A file that did not make it into the list, or a folder that could not be searched.
struct TProblem {
    std::string Path;
    std::string Reason;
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
    if (result.Outcome == infobatch::TAddOutcome::Refused)
        problems.push_back({path, std::move(result.Reason)});
}

struct TDirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Files with an accepted extension under `root`, folder by folder in name order. Links to
// folders are not followed, so a link cycle cannot make the search endless.
void SearchFolder(TFileList& list, const std::string& root, const TOptions& options,
                  int32_t language, const std::vector<std::string>& extensions,
                  std::vector<TProblem>& problems) {
    std::vector<std::string> pending{root};
    while (!pending.empty()) {
        std::string folder = std::move(pending.back());
        pending.pop_back();
        if (folder.back() != '/') folder.push_back('/');
        std::unique_ptr<DIR, TDirCloser> dir(::opendir(folder.c_str()));
        if (!dir) {
            problems.push_back(
                {folder, std::string("the folder could not be searched: ") + std::strerror(errno)});
            continue;
        }
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        std::vector<std::string> subfolders;
        for (const std::string& name : names) {
            const std::string path = folder + name;
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                subfolders.push_back(path);
                continue;
            }
            if (!infobatch::IsAcceptedExtension(name, extensions)) continue;
            if (S_ISLNK(st.st_mode) && (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)))
                continue;
            AddOne(list, path, options, language, problems);
        }
        // Depth first, in name order.
        pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
    }
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "infobatch-cli: %s\nRun 'infobatch-cli --help' for the usage.\n",
                 message.c_str());
    return ExitUsage;
}

json ProblemJson(const TProblem& problem, int32_t language) {
    return {{"path", problem.Path},
            {"code", infobatch::jsOpenFailed},
            {"status", std::string(infobatch::StatusText(language, infobatch::jsOpenFailed))},
            {"reason", problem.Reason}};
}

void PrintProblem(const TProblem& problem, int32_t language) {
    std::printf("%s: %s (%s)\n", Printable(problem.Path).c_str(),
                std::string(infobatch::StatusText(language, infobatch::jsOpenFailed)).c_str(),
                Printable(problem.Reason).c_str());
}

// An empty XMP value does not count: readers then fall back on the Info entry.
bool Differs(const pdf::TXmpFieldRead& field, const std::string& info) {
    return !field.Value.empty() && field.Value != info;
}

int ShowFiles(const TFileList& list, const std::vector<TProblem>& problems, const TOptions& options,
              int32_t language) {
    const std::vector<infobatch::TInfoEntry>& entries = infobatch::InfoEntries();
    bool allRead = problems.empty();
    json files = json::array();
    for (const TProblem& problem : problems) {
        if (options.Json)
            files.push_back(ProblemJson(problem, language));
        else
            PrintProblem(problem, language);
    }
    for (const infobatch::TFileRow& row : list.Rows()) {
        const std::string path = row.Data.Folder + row.Data.FileName;
        const infobatch::TFileInfo file = infobatch::ReadFileInfo(path, options.Password);
        if (!file.Error.empty()) {
            allRead = false;
            const TProblem problem{path, file.Error};
            if (options.Json)
                files.push_back(ProblemJson(problem, language));
            else
                PrintProblem(problem, language);
            continue;
        }
        const pdf::TXmpRead& xmp = file.Xmp;
        if (options.Json) {
            json info = json::object();
            for (const auto& [key, value] : file.Entries)
                info[key] = value;
            json xmpJson = nullptr;
            if (xmp.Present) {
                xmpJson = json::object();
                json differs = json::array();
                for (std::size_t i = 0; i < entries.size(); ++i) {
                    const std::string key(entries[i].Key);
                    xmpJson[std::string(entries[i].XmpJsonKey)] = xmp.Fields[i].Value;
                    if (Differs(xmp.Fields[i], file.Entry(key))) differs.push_back(key);
                    if (!entries[i].XmpItemsJsonKey.empty())
                        xmpJson[std::string(entries[i].XmpItemsJsonKey)] = xmp.Fields[i].Items;
                }
                xmpJson["differs"] = differs;
            }
            files.push_back(
                {{"path", path},
                 {"code", infobatch::jsReady},
                 {"status", std::string(infobatch::StatusText(language, infobatch::jsReady))},
                 {"pages", file.Pages},
                 {"info", info},
                 {"xmp", xmpJson}});
            continue;
        }
        std::printf("%s\n", Printable(path).c_str());
        for (const auto& [key, value] : file.Entries)
            std::printf("  %-13s %s\n", (key + ":").c_str(), Printable(value).c_str());
        std::printf("  %-13s %d\n", "Pages:", file.Pages);
        if (xmp.Present) {
            std::printf("  XMP:\n");
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const std::string key(entries[i].Key);
                std::printf("    %-15s %s%s\n", (std::string(entries[i].XmpLabel) + ":").c_str(),
                            Printable(xmp.Fields[i].Value).c_str(),
                            Differs(xmp.Fields[i], file.Entry(key))
                                ? ("   [differs from " + key + "]").c_str()
                                : "");
            }
        }
    }
    if (options.Json) std::printf("%s\n", Dump({{"mode", "show"}, {"files", files}}).c_str());
    return allRead ? ExitAllComplete : ExitSomeFailed;
}

int WriteFiles(const TFileList& list, const std::vector<TProblem>& problems,
               const TOptions& options, const infobatch::TInfoValues& values, int32_t language) {
    json files = json::array();
    bool allComplete = problems.empty();
    for (const TProblem& problem : problems) {
        if (options.Json)
            files.push_back(ProblemJson(problem, language));
        else
            PrintProblem(problem, language);
    }

    const infobatch::TRunPlan plan = infobatch::PlanRun(list);
    const bool showProgress = !options.Quiet && plan.Items.size() > 1 && ::isatty(STDERR_FILENO);
    std::string current;
    std::vector<bool> done(plan.Items.size(), false);

    infobatch::TRunCallbacks callbacks;
    callbacks.Language = [&] { return language; };
    callbacks.Values = [&] { return values; };
    callbacks.CurrentFile = [&](const std::string& name) { current = name; };
    if (showProgress) {
        callbacks.Progress = [&](int percent) {
            std::fprintf(stderr, "\r\033[K[%3d%%] %s", percent, Printable(current).c_str());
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
        const bool complete = status.Code == infobatch::jsComplete;
        if (!complete) allComplete = false;
        if (options.Json) {
            json entry = {{"path", path}, {"code", status.Code}, {"status", status.StatusText}};
            // A complete file may still carry a note (its XMP packet could not be updated).
            if (!complete || !status.Reason.empty()) entry["reason"] = status.Reason;
            files.push_back(std::move(entry));
            return;
        }
        if (showProgress) std::fprintf(stderr, "\r\033[K");
        // A note is shown even with --quiet: the file changed, but not everywhere readers look.
        if (!status.Reason.empty())
            std::printf("%s: %s (%s)\n", Printable(path).c_str(), status.StatusText.c_str(),
                        Printable(status.Reason).c_str());
        else if (!complete || !options.Quiet)
            std::printf("%s: %s\n", Printable(path).c_str(), status.StatusText.c_str());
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
    const infobatch::TRunSummary summary = infobatch::RunBatch(plan, callbacks, {}, &stopRequested);
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGTERM, &oldTerm, nullptr);

    if (summary.Stopped) {
        allComplete = false;
        for (std::size_t i = 0; i < plan.Items.size(); ++i) {
            if (done[i]) continue;
            const std::string path = plan.Items[i].Folder + plan.Items[i].FileName;
            if (options.Json)
                files.push_back(
                    {{"path", path},
                     {"code", infobatch::jsReady},
                     {"status", std::string(infobatch::StatusText(language, infobatch::jsReady))},
                     {"reason", "not processed: the run was stopped"}});
            else
                std::printf(
                    "%s: %s (not processed: the run was stopped)\n", Printable(path).c_str(),
                    std::string(infobatch::StatusText(language, infobatch::jsReady)).c_str());
        }
    }
    if (options.Json) std::printf("%s\n", Dump({{"mode", "write"}, {"files", files}}).c_str());
    return allComplete ? ExitAllComplete : ExitSomeFailed;
}

int Run(int argc, char** argv) {
    TOptions options;
    CLI::App app{
        "Rewrites the document information (Author, Title, Subject, Keywords) of PDF "
        "files in place, or shows it.",
        "infobatch-cli"};
    app.set_version_flag("-V,--version", infobatch::VersionLine());
    const std::vector<infobatch::TInfoEntry>& entries = infobatch::InfoEntries();
    std::vector<CLI::Option*> entryOptions;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const infobatch::TInfoEntry& entry = entries[i];
        entryOptions.push_back(app.add_option(
            std::string("-") + entry.ShortOption + ",--" + std::string(entry.LongOption),
            options.Values[i], "new " + std::string(entry.Key)));
    }
    app.add_option("-p,--password", options.Password,
                   "open password, used only to count the pages of protected files");
    app.add_flag("--all-fields", options.AllFields,
                 "write all four entries; those not given become empty (as the window does)");
    app.add_flag("--show", options.Show, "only read: show each file's entries and page count");
    app.add_flag("--json", options.Json, "print the result as one JSON document");
    app.add_option("--lang", options.Language, "language of the status texts")
        ->check(CLI::IsMember({"zh", "en"}));
    app.add_flag("-q,--quiet", options.Quiet,
                 "no progress line and no line for files that are complete");
    app.add_option("paths", options.Paths,
                   "PDF files, and folders searched recursively for *.pdf files")
        ->required();
    app.footer(
        "Exit status: 0 when every file is complete (or, with --show, read), 1 when any is "
        "not, 2 for a usage error.");

    try {
        app.parse(argc, argv);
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
    if (options.Show && (anyEntry || options.AllFields))
        return UsageError("--show only reads; it takes no -a, -t, -s, -k or --all-fields.");
    if (!options.Show && !anyEntry && !options.AllFields)
        return UsageError(
            "nothing to write: give -a, -t, -s or -k (or --all-fields), or --show to read.");

    infobatch::TAppState state = infobatch::TAppState::ForCurrentUser();
    (void)infobatch::ReadSettings(state);
    infobatch::ChooseStartLanguage(state);
    if (!options.Language.empty())
        state.LanguageIndex =
            options.Language == "zh" ? infobatch::LanguageChinese : infobatch::LanguageEnglish;
    const int32_t language = state.LanguageIndex;

    TFileList list;
    std::vector<TProblem> problems;
    for (const std::string& argument : options.Paths) {
        const std::string path = AbsolutePath(argument);
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            problems.push_back({path, std::strerror(errno)});
            continue;
        }
        if (S_ISDIR(st.st_mode))
            SearchFolder(list, path, options, language, state.ProductRow.Extensions, problems);
        else
            AddOne(list, path, options, language, problems);
    }
    if (list.Empty() && problems.empty() && !options.Json && !options.Quiet)
        std::fprintf(stderr, "infobatch-cli: no PDF files found.\n");

    if (options.Show) return ShowFiles(list, problems, options, language);

    infobatch::TInfoValues values;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entryOptions[i]->count() > 0 || options.AllFields)
            values.*entries[i].Value = options.Values[i];
    return WriteFiles(list, problems, options, values, language);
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
