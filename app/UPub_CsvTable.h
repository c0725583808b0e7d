#pragma once

// Per-file values as a CSV table in the shape exiftool's -csv option reads and writes: a header
// row naming the columns ("SourceFile" and the information entries' keys, in any order, other
// columns ignored), then one row per file. RFC 4180 quoting; UTF-8 with or without a BOM.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "UPub_InfoEntries.h"

namespace infobatch {

struct TCsvRow {
    std::string SourceFile;  // bytes as written; relative paths are made absolute by the reader
    TInfoValues Values;      // an absent column keeps, an empty cell clears
    std::size_t Line = 0;    // where the row starts, for messages
};

struct TCsvTable {
    std::vector<TCsvRow> Rows;
    std::string Error;  // empty when the table was read
};

// Reads `text`. Relative SourceFile paths are taken relative to `folder` (ending with "/").
// A table without a SourceFile column, a row with more fields than its header names, an
// unterminated quote or text that is not UTF-8 is an error naming the line.
TCsvTable ReadCsvTable(std::string_view text, const std::string& folder);

// One field as RFC 4180 writes it: quoted when it holds a comma, a quote, a line break, or
// blanks at either end.
std::string CsvField(std::string_view text);

// The header row of the table --show --csv writes.
std::string CsvHeader();

}  // namespace infobatch
