/*
 * Turns paths, texts and per-file results into terminal lines or JSON entries. Printable and Shown
 * keep control bytes off the terminal, and PathJson adds an exact base64 copy of names that are
 * not UTF-8. StatusJson, PrintStatus and ReportUnread build on these, so every mode reports a file
 * the same way.
 */
#include "CliOutput.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>

#include "UPub_Declare.h"
#include "UPub_RorevUZE.h"
#include "UPub_TextForms.h"

namespace infobatch::cli {

namespace {

std::string Base64(std::string_view bytes) {
    // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
    // writes; 5 bytes give 8 characters in a 9-byte buffer, which is then cut to the returned
    // length.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(std::max(length, 0)));
    return out;
}

}  // namespace

std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // C0 controls and DEL each become '?', so an escape byte before "[2J" prints as "?[2J".
        if (c < 0x20 || c == 0x7F) {
            out.push_back('?');
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // A C1 control (U+0080..U+009F) is the two bytes C2 80..C2 9F in UTF-8, and both bytes
            // become a single '?'.
            out.push_back('?');
            ++i;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

std::string Shown(std::string_view path) {
    return Printable(DisplayPath(path));
}

json PathJson(const std::string& path) {
    json entry = {{"path", DisplayPath(path)}};
    if (!IsValidUtf8(path)) entry["path_base64"] = Base64(path);
    return entry;
}

std::string Dump(const json& document) {
    // Indent of two, non-ASCII kept as is, and invalid UTF-8 replaced instead of throwing, since
    // names may hold any bytes.
    return document.dump(2, ' ', false, json::error_handler_t::replace);
}

json StatusJson(const std::string& path, int32_t code, int32_t language,
                const std::string& reason) {
    json entry = PathJson(path);
    entry["code"] = code;
    entry["result"] = std::string(ResultName(code));
    entry["status"] = std::string(StatusText(language, code));
    // The reason key is left out entirely when there is none.
    if (!reason.empty()) entry["reason"] = reason;
    return entry;
}

void PrintStatus(const std::string& path, int32_t code, int32_t language,
                 const std::string& reason) {
    const std::string status(StatusText(language, code));
    if (reason.empty())
        std::printf("%s: %s\n", Shown(path).c_str(), status.c_str());
    else
        std::printf("%s: %s (%s)\n", Shown(path).c_str(), status.c_str(),
                    Printable(reason).c_str());
}

void ReportUnread(const std::string& path, const std::string& reason, const TOptions& options,
                  int32_t language, bool tableOnOutput, json& files) {
    // JSON collects the entry. With a table on standard output the line goes to standard error, so
    // the table stays parseable.
    if (options.Json)
        files.push_back(StatusJson(path, jsOpenFailed, language, reason));
    else if (tableOnOutput)
        std::fprintf(stderr, "%s: %s\n", Shown(path).c_str(), reason.c_str());
    else
        PrintStatus(path, jsOpenFailed, language, reason);
}

}  // namespace infobatch::cli
