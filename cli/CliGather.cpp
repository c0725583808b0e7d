/*
 * Builds the work of one command from the command line's paths and the --csv table. Each path is
 * made absolute and normalized, then either searched as a folder or handed to the file list.
 * Whatever the list refuses, and any path that cannot be examined or walked, lands in Unread with
 * a reason id and a detail. ReadTable also stores each row's values in Table under the same
 * absolute path the list receives, so values and files can be matched later.
 */
#include "CliGather.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "CliOutput.h"
#include "UPub_CsvTable.h"
#include "UPub_FileOperations.h"
#include "UPub_FolderWalk.h"

namespace infobatch::cli {

namespace {

// On failure the path comes back as given; otherwise dot and dot-dot parts are folded, so
// "/a/./b/../c.pdf" becomes "/a/c.pdf".
std::string AbsolutePath(const std::string& path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return path;
    return absolute.lexically_normal().string();
}

// Only a refused file is recorded; any other outcome leaves nothing in Unread.
void AddOne(TWork& work, const std::string& path, const TOptions& options, int32_t language) {
    TAddResult result = work.List.AddFileRow(path, options.Password, language);
    if (result.Outcome != TAddOutcome::Refused) return;
    // A free text (Why None) is kept as the detail.
    work.Unread.push_back(
        {path, result.Why, result.Why == TReasonId::None ? result.Reason : result.Detail});
}

// Files with an accepted extension under `root`; an entry the walk could not read is a
// problem of the run like a file that could not be read.
void SearchFolder(TWork& work, const std::string& root, const TOptions& options, int32_t language,
                  const std::vector<std::string>& extensions) {
    WalkFolder(root, extensions, [&](const TWalkEntry& entry) {
        if (entry.Why == TReasonId::None)
            AddOne(work, entry.Path, options, language);
        else
            work.Unread.push_back({entry.Path, entry.Why, entry.Detail});
    });
}

}  // namespace

std::string ReadTable(const TOptions& options, int32_t language, TWork& work) {
    std::string text;
    std::string folder;
    // With the table on standard input, its relative file names resolve against the current
    // folder; otherwise they resolve against the table's own folder.
    if (options.Csv == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), {});
        folder = AbsolutePath(".") + "/";
    } else {
        const std::string path = AbsolutePath(options.Csv);
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return "the table " + Shown(options.Csv) + " cannot be read: " + std::strerror(errno);
        text.assign(std::istreambuf_iterator<char>(in), {});
        folder = FolderOf(path);
    }
    TCsvTable table = ReadCsvTable(text, folder);
    if (!table.Error.empty()) return "the table " + Shown(options.Csv) + ": " + table.Error;
    for (TCsvRow& row : table.Rows) {
        // A later row for the same file replaces the values of an earlier one.
        const std::string path = AbsolutePath(row.SourceFile);
        work.Table[path] = std::move(row.Values);
        AddOne(work, path, options, language);
    }
    return {};
}

void GatherPaths(const TOptions& options, int32_t language,
                 const std::vector<std::string>& extensions, TWork& work) {
    for (const std::string& argument : options.Paths) {
        const std::string path = AbsolutePath(argument);
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            // errno is saved before later calls can change it; only a plain read error carries its
            // system text, and other reasons speak through their id.
            const int err = errno;
            const TReasonId why = ReasonForReadError(err);
            work.Unread.push_back(
                {path, why, why == TReasonId::ReadError ? std::strerror(err) : ""});
            continue;
        }
        // stat follows symbolic links, so a link to a folder is searched like the folder itself.
        if (S_ISDIR(st.st_mode))
            SearchFolder(work, path, options, language, extensions);
        else
            AddOne(work, path, options, language);
    }
}

}  // namespace infobatch::cli
