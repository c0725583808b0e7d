/*
 * Shows each gathered file's entries, page count and XMP values without changing anything.
 * ShowFiles reads every listed file again with the password, then writes one result per file as
 * text, as a JSON entry or as a CSV row. Files that could not be gathered or read go through
 * ReportUnread, which uses standard error when standard output carries the CSV table. The exit
 * status is 1 when any file was unread.
 */
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "CliModes.h"
#include "CliOutput.h"
#include "CliTexts.h"
#include "UPub_CsvTable.h"
#include "UPub_InfoView.h"
#include "UPub_RorevUZE.h"

namespace infobatch::cli {

namespace {

std::string FileError(const TFileInfo& file, int32_t language) {
    // With no reason id the file's own error text is the detail; otherwise its Detail is.
    return ReasonText(language, file.Why, file.Why == TReasonId::None ? file.Error : file.Detail);
}

json ShowJson(const std::string& path, const TFileInfo& file, int32_t language) {
    const std::vector<TInfoEntry>& entries = InfoEntries();
    json entry = StatusJson(path, jsReady, language, {});
    json info = json::object();
    json dates = json::object();
    for (const auto& [key, value] : file.Entries) {
        info[key] = value;
        // Date entries also get a readable local form under "dates", while "info" keeps the raw
        // text.
        if (IsDateEntry(key)) dates[key] = LocalDateText(value);
    }
    json xmp = nullptr;
    if (const std::optional<std::vector<TShownXmp>> shown = ShownXmp(file)) {
        xmp = json::object();
        json differs = json::array();
        // The i-th shown XMP value pairs with the i-th entry of InfoEntries(), so the shown list
        // must not be longer than that table.
        for (std::size_t i = 0; i < shown->size(); ++i) {
            xmp[std::string(entries[i].XmpJsonKey)] = (*shown)[i].Value;
            if (!entries[i].XmpItemsJsonKey.empty())
                xmp[std::string(entries[i].XmpItemsJsonKey)] = (*shown)[i].Items;
            if ((*shown)[i].Differs) differs.push_back(std::string(entries[i].Key));
        }
        xmp["differs"] = differs;
    }
    entry["pages"] = file.Pages;
    entry["info"] = info;
    entry["dates"] = dates;
    // "xmp" stays null when ShownXmp has nothing for the file.
    entry["xmp"] = xmp;
    return entry;
}

void PrintShown(const std::string& path, const TFileInfo& file, int32_t language) {
    const std::vector<TInfoEntry>& entries = InfoEntries();
    std::printf("%s\n", Shown(path).c_str());
    for (const auto& [key, value] : file.Entries) {
        // Dates as people read them; the raw text stays in the JSON output.
        const std::string local = IsDateEntry(key) ? LocalDateText(value) : std::string();
        std::printf("  %s %s\n", PaddedTo(EntryLabel(language, key), 13).c_str(),
                    Printable(local.empty() ? value : local).c_str());
    }
    // Padding counts terminal columns: the Chinese page label is three wide characters, six
    // columns, so it gets seven spaces to reach 13.
    std::printf("  %s %d\n", PaddedTo(CliText(language, TCliText::PagesLabel), 13).c_str(),
                file.Pages);
    const std::optional<std::vector<TShownXmp>> shown = ShownXmp(file);
    if (!shown) return;
    std::printf("  %s\n", CliText(language, TCliText::XmpLabel));
    for (std::size_t i = 0; i < shown->size(); ++i) {
        const std::string differs = (*shown)[i].Differs
                                        ? "   " + CliText(language, TCliText::DiffersFrom,
                                                          EntryName(language, entries[i].Key))
                                        : "";
        std::printf("    %-15s %s%s\n", (std::string(entries[i].XmpLabel) + ":").c_str(),
                    Printable((*shown)[i].Value).c_str(), differs.c_str());
    }
}

std::string CsvRow(const std::string& path, const TFileInfo& file) {
    // The path comes first, then one field per entry in the order of InfoEntries().
    std::string row = CsvField(path);
    for (const TInfoEntry& entry : InfoEntries())
        row += "," + CsvField(file.Entry(entry.Key));
    return row;
}

}  // namespace

int ShowFiles(const TWork& work, const TOptions& options, int32_t language) {
    bool allRead = work.Unread.empty();
    json files = json::array();
    const bool csv = !options.Csv.empty();
    // The header comes before any row, and while it is on standard output, unread files are
    // reported on standard error.
    if (csv) std::printf("%s\n", CsvHeader().c_str());
    for (const TUnreadFile& unread : work.Unread)
        ReportUnread(unread.Path, unread.Reason(language), options, language, csv, files);
    for (const TFileRow& row : work.List.Rows()) {
        const std::string path = row.Data.Folder + row.Data.FileName;
        const TFileInfo file = ReadFileInfo(path, options.Password);
        if (!file.Error.empty()) {
            // A file that was listed but can no longer be read counts as a failure, like one that
            // never made the list.
            allRead = false;
            ReportUnread(path, FileError(file, language), options, language, csv, files);
            continue;
        }
        if (options.Json)
            files.push_back(ShowJson(path, file, language));
        else if (csv)
            std::printf("%s\n", CsvRow(path, file).c_str());
        else
            PrintShown(path, file, language);
    }
    if (options.Json) std::printf("%s\n", Dump({{"mode", "show"}, {"files", files}}).c_str());
    return allRead ? ExitAllComplete : ExitSomeFailed;
}

}  // namespace infobatch::cli
