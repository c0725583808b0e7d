#pragma once

// How the command line writes: names and texts made safe for a terminal, the JSON document's
// entries, and a file's status line.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "CliArguments.h"
#include "UPub_RunPlan.h"

namespace infobatch::cli {

using nlohmann::json;

// Control characters (C0, DEL, C1) of file names and document texts would drive the terminal.
std::string Printable(std::string_view text);
// A name as the terminal shows it: bytes that are not UTF-8 spelled "\xE9".
std::string Shown(std::string_view path);

// "path" is the name as text (bytes that are not UTF-8 written "\xE9"); a name that is not
// UTF-8 also comes exactly, as "path_base64".
json PathJson(const std::string& path);
std::string Dump(const json& document);

// One file's line in the output: its status and, where there is one, the reason.
json StatusJson(const std::string& path, int32_t code, int32_t language, const std::string& reason);
void PrintStatus(const std::string& path, int32_t code, int32_t language,
                 const std::string& reason);

// A file that could not be read: a line of its own, or, when standard output carries a table,
// a line on standard error.
void ReportUnread(const std::string& path, const std::string& reason, const TOptions& options,
                  int32_t language, bool tableOnOutput, json& files);

}  // namespace infobatch::cli
