/*
 * Reads and writes CSV tables of per-file information values. ReadCsvTable drops a UTF-8 BOM and
 * takes the first non-blank record as the header. It maps the SourceFile column and each
 * information entry's key to a column index, ignoring case and allowing a "PDF:" prefix. It then
 * turns each later non-blank record into a TCsvRow and stops at the first error, naming the line.
 * TCsvReader hands out one record at a time and counts physical lines, so quoted line breaks keep
 * messages accurate. CsvField and CsvHeader write the same shape back.
 */
#include "UPub_CsvTable.h"

#include <optional>
#include <utility>

#include "UPub_FileOperations.h"

namespace infobatch {

namespace {

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view SourceFileColumn = "SourceFile";

// Folds only ASCII A to Z, so "sourcefile" matches "SourceFile"; any other byte, including UTF-8
// sequences, must match exactly.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Reads records one by one; fields keep every byte between the separators.
class TCsvReader {
public:
    explicit TCsvReader(std::string_view text) : text_(text) {}

    bool AtEnd() const { return at_ >= text_.size(); }
    std::size_t Line() const { return line_; }

    // The next record; false with `error` set when it is malformed.
    bool Next(std::vector<std::string>& fields, std::string& error) {
        // Starts with one empty field, so an empty line comes back as a single empty field that
        // Blank skips; "a," gives "a" and "".
        fields.assign(1, std::string());
        bool quoted = false;
        bool afterQuote = false;
        const std::size_t startLine = line_;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (quoted) {
                if (c == '"') {
                    // A doubled quote inside a quoted field is one literal quote: "a""b" reads as
                    // a"b.
                    if (at_ < text_.size() && text_[at_] == '"') {
                        fields.back().push_back('"');
                        ++at_;
                    } else {
                        quoted = false;
                        afterQuote = true;
                    }
                } else {
                    // A line break inside quotes stays in the field but still advances line_, so
                    // later messages name physical lines.
                    if (c == '\n') ++line_;
                    fields.back().push_back(c);
                }
                continue;
            }
            if (c == ',') {
                fields.emplace_back();
                afterQuote = false;
            } else if (c == '\r' || c == '\n') {
                // CRLF counts as one break; a lone CR or LF also ends the record.
                if (c == '\r' && at_ < text_.size() && text_[at_] == '\n') ++at_;
                ++line_;
                return true;
            } else if (afterQuote) {
                error = "line " + std::to_string(line_) + ": text after a closing quote";
                return false;
            } else if (c == '"' && fields.back().empty()) {
                quoted = true;
            } else {
                fields.back().push_back(c);
            }
        }
        // Text that ends inside quotes is reported at the line where the record began; otherwise a
        // last record without a line break is accepted.
        if (quoted) {
            error = "line " + std::to_string(startLine) + ": a quoted field is not closed";
            return false;
        }
        return true;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
};

bool Blank(const std::vector<std::string>& fields) {
    return fields.size() == 1 && fields.front().empty();
}

}  // namespace

TCsvTable ReadCsvTable(std::string_view text, const std::string& folder) {
    TCsvTable table;
    if (text.substr(0, Utf8Bom.size()) == Utf8Bom) text.remove_prefix(Utf8Bom.size());
    TCsvReader reader(text);
    std::vector<std::string> fields;

    // The header: which column holds the file and which holds each entry.
    std::optional<std::size_t> sourceColumn;
    const std::vector<TInfoEntry>& entries = InfoEntries();
    std::vector<std::optional<std::size_t>> entryColumn(entries.size());
    std::size_t columns = 0;
    // Leading blank records are skipped; if every record is blank, columns stays 0 and the missing
    // SourceFile error follows.
    while (!reader.AtEnd() && columns == 0) {
        if (!reader.Next(fields, table.Error)) return table;
        if (Blank(fields)) continue;
        columns = fields.size();
        for (std::size_t c = 0; c < fields.size(); ++c) {
            std::string_view name = fields[c];
            // exiftool names a column by its group when asked to ("PDF:Title").
            if (SameName(name.substr(0, 4), "PDF:")) name.remove_prefix(4);
            std::optional<std::size_t>* slot = nullptr;
            if (SameName(name, SourceFileColumn)) slot = &sourceColumn;
            for (std::size_t e = 0; e < entries.size(); ++e)
                if (SameName(name, entries[e].Key)) slot = &entryColumn[e];
            if (slot == nullptr) continue;
            // Two columns that land in one slot, such as "Title" and "PDF:Title", are rejected.
            if (*slot) {
                table.Error = "line 1: the column \"" + fields[c] + "\" is named twice";
                return table;
            }
            *slot = c;
        }
    }
    if (!sourceColumn) {
        table.Error = "the table has no SourceFile column";
        return table;
    }

    while (!reader.AtEnd()) {
        // Taken before Next, which moves past the record and any quoted line breaks in it.
        const std::size_t line = reader.Line();
        if (!reader.Next(fields, table.Error)) return table;
        if (Blank(fields)) continue;
        const std::string where = "line " + std::to_string(line);
        if (fields.size() > columns) {
            table.Error = where + ": more fields than the header names";
            return table;
        }
        TCsvRow row;
        row.Line = line;
        if (*sourceColumn >= fields.size() || fields[*sourceColumn].empty()) {
            table.Error = where + ": no SourceFile";
            return table;
        }
        row.SourceFile = fields[*sourceColumn];
        // `folder` ends with "/", so "a.pdf" with "/home/x/" becomes "/home/x/a.pdf".
        if (row.SourceFile.front() != '/') row.SourceFile = folder + row.SourceFile;
        for (std::size_t e = 0; e < entries.size(); ++e) {
            // A short row leaves its missing columns out, like an absent column.
            if (!entryColumn[e] || *entryColumn[e] >= fields.size()) continue;
            std::string& value = fields[*entryColumn[e]];
            if (!IsValidUtf8(value)) {
                table.Error =
                    where + ": the " + std::string(entries[e].Key) + " value is not valid UTF-8";
                return table;
            }
            // Stores through the entry's member pointer; an empty cell stores an empty string,
            // which clears that value.
            row.Values.*entries[e].Value = std::move(value);
        }
        table.Rows.push_back(std::move(row));
    }
    return table;
}

std::string CsvField(std::string_view text) {
    // For example, " a" becomes "\" a\"" and a"b becomes "a""b".
    const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string CsvHeader() {
    // Columns follow InfoEntries' order after SourceFile, a shape ReadCsvTable reads back.
    std::string header(SourceFileColumn);
    for (const TInfoEntry& entry : InfoEntries()) {
        header.push_back(',');
        header += entry.Key;
    }
    return header;
}

}  // namespace infobatch
