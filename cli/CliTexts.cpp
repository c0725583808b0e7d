/*
 * Holds the command line's own texts in English and Chinese and the helpers that lay them out.
 * CliText finds a text by id in the table and picks the language, and its overload fills the one
 * %s. PaddedTo pads by terminal columns rather than bytes, so labels align in both scripts.
 */
#include "CliTexts.h"

#include <array>

#include "UPub_Declare.h"
#include "UPub_InfoEntries.h"

namespace infobatch::cli {

namespace {

struct TText {
    TCliText Id;
    const char* English;
    const char* Chinese;
};

// Looked up linearly by id; an id missing from the table yields an empty text.
constexpr std::array Texts = {
    TText{TCliText::NoPdfFound, "no PDF files found.", "未找到PDF文件。"},
    TText{TCliText::NotRecorded, "this run cannot be recorded for --undo: %s",
          "本次运行无法记录，--undo 将无法撤销它：%s"},
    TText{TCliText::UndoNotRecorded, "this undo cannot be recorded: %s", "本次撤销无法记录：%s"},
    TText{TCliText::NoRunsIn, "no runs recorded in %s", "%s 中没有运行记录"},
    TText{TCliText::Undoes, "(undoes %s)", "（撤销 %s）"},
    TText{TCliText::PagesLabel, "Pages:", "页数："},
    TText{TCliText::XmpLabel, "XMP:", "XMP："},
    TText{TCliText::DiffersFrom, "[differs from %s]", "［与%s不同］"},
    TText{TCliText::NoChange, "(no change)", "（无变化）"},
    TText{TCliText::Removed, "(removed)", "（删除）"},
    TText{TCliText::NoRunToUndo, "no run to undo.", "没有可撤销的运行。"},
};

std::string Filled(std::string text, std::string_view argument) {
    // Only the first %s is filled; a text without one comes back unchanged.
    if (const std::size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, argument);
    return text;
}

// Terminal columns of UTF-8 text: the wide scripts (CJK, Hangul, full-width forms) take two.
std::size_t Columns(const std::string& text) {
    std::size_t columns = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Two-byte characters decode to nothing above the lead byte, so they always count one
        // column, and every four-byte character counts two.
        const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t code = c;
        // The bound check keeps a sequence cut off at the end of the text from being read past it.
        if (length == 3 && i + 2 < text.size())
            code = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                   (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
        // For example the bytes E9 A1 B5 decode to U+9875, which falls inside 0x2E80..0xA4CF and
        // takes two columns.
        const bool wide = length == 4 || (code >= 0x1100 && code <= 0x115F) ||
                          (code >= 0x2E80 && code <= 0xA4CF) ||
                          (code >= 0xAC00 && code <= 0xD7A3) ||
                          (code >= 0xF900 && code <= 0xFAFF) ||
                          (code >= 0xFF00 && code <= 0xFF60) || (code >= 0xFFE0 && code <= 0xFFE6);
        columns += wide ? 2 : 1;
        i += length;
    }
    return columns;
}

}  // namespace

const char* CliText(int32_t language, TCliText id) {
    for (const TText& text : Texts)
        if (text.Id == id) return language == LanguageChinese ? text.Chinese : text.English;
    return "";
}

std::string CliText(int32_t language, TCliText id, std::string_view argument) {
    return Filled(CliText(language, id), argument);
}

std::string FileCountText(int32_t language, std::size_t count, int width) {
    std::string number = std::to_string(count);
    // Width is a minimum: count 7 with width 3 becomes "  7", and a longer number is never cut.
    if (number.size() < static_cast<std::size_t>(width))
        number.insert(0, static_cast<std::size_t>(width) - number.size(), ' ');
    if (language == LanguageChinese) return number + " 个文件";
    // The singular keeps the column: "1 file ".
    return number + (count == 1 ? (width > 0 ? " file " : " file") : " files");
}

std::string UndoingText(int32_t language, const std::string& run, const std::string& started,
                        std::size_t files, const std::string& command) {
    const std::string count = FileCountText(language, files);
    if (language == LanguageChinese)
        return "正在撤销运行 " + run + "（" + started + "，" + count + "）：" + command;
    return "Undoing run " + run + " (" + started + ", " + count + "): " + command;
}

std::string EntryName(int32_t language, std::string_view key) {
    if (language == LanguageChinese) {
        constexpr std::string_view Colon = "：";
        for (const TInfoEntry& entry : InfoEntries()) {
            // Chinese built-in labels end in a full-width colon, which is dropped here so
            // EntryLabel can add it back once.
            std::string_view label = entry.BuiltInLabel;
            if (label.ends_with(Colon)) label.remove_suffix(Colon.size());
            if (entry.Key == key) return std::string(label);
        }
        // Keys outside the entry table get fixed Chinese names; any other key, and every key in
        // English, is shown as the key itself.
        if (key == "CreationDate") return "创建日期";
        if (key == "ModDate") return "修改日期";
        if (key == "Trapped") return "陷印";
    }
    return std::string(key);
}

std::string EntryLabel(int32_t language, std::string_view key) {
    return EntryName(language, key) + (language == LanguageChinese ? "：" : ":");
}

std::string PaddedTo(const std::string& text, std::size_t columns) {
    const std::size_t used = Columns(text);
    // Text already at or past the width is returned as is, never cut.
    return used >= columns ? text : text + std::string(columns - used, ' ');
}

}  // namespace infobatch::cli
