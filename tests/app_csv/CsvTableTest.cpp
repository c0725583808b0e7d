// The per-file value table: what each row sets, keeps and clears, and what is refused.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "UPub_CsvTable.h"

namespace infobatch {
namespace {

using Opt = std::optional<std::string>;

// One expected row, listed in the order file, author, title, subject, keywords, creator, producer,
// whatever order the header uses. An empty optional means the column was absent, so the value is
// kept. An empty string means the cell was present but empty, so the value is cleared. Creator and
// producer default to empty optionals, so cases that give only five values expect neither to be
// set.
struct Expected {
    std::string file;
    Opt author, title, subject, keywords;
    Opt creator = {}, producer = {};
};

// Every case is read with the folder "/tables/", so the relative-path case expects "sub/a.pdf" to
// become "/tables/sub/a.pdf" while "/abs.pdf" stays as written.
TEST(CsvTable, ReadsRowsAsExiftoolWritesThem) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<Expected> rows;
    };
    // A trailing comma still makes a field: in the Creator/Producer case the empty last cell
    // clears Producer. A row with fewer fields than the header leaves the missing columns unset
    // instead.
    const Case cases[] = {
        {"exiftool's order",
         "SourceFile,Title,Author,Subject,Keywords\n/a.pdf,T,A,S,K\n",
         {{"/a.pdf", "A", "T", "S", "K"}}},
        {"any order, extra columns ignored",
         "Keywords,Company,SourceFile,Author\nk,ignored,/a.pdf,a\n",
         {{"/a.pdf", "a", {}, {}, "k"}}},
        {"Creator and Producer as exiftool names them",
         "SourceFile,Creator,PDF:Producer\n/a.pdf,Word,\n",
         {{"/a.pdf", {}, {}, {}, {}, "Word", ""}}},
        {"absent columns keep, empty cells clear",
         "SourceFile,Title,Subject\n/a.pdf,,x\n",
         {{"/a.pdf", {}, "", "x", {}}}},
        {"short rows leave the rest out",
         "SourceFile,Title,Subject\n/a.pdf,t\n",
         {{"/a.pdf", {}, "t", {}, {}}}},
        {"quoting",
         "SourceFile,Title,Keywords\n\"/a b,c.pdf\",\"say \"\"hi\"\"\",\"x, y\"\n",
         {{"/a b,c.pdf", {}, "say \"hi\"", {}, "x, y"}}},
        {"line break inside quotes, CRLF records",
         "SourceFile,Subject\r\n/a.pdf,\"two\r\nlines\"\r\n/b.pdf,one\r\n",
         {{"/a.pdf", {}, {}, "two\r\nlines", {}}, {"/b.pdf", {}, {}, "one", {}}}},
        {"byte-order mark and blank lines",
         "\xEF\xBB\xBFSourceFile,Title\n\n/a.pdf,\xE6\xA0\x87\xE9\xA2\x98\n\n",
         {{"/a.pdf", {}, "\xE6\xA0\x87\xE9\xA2\x98", {}, {}}}},
        {"group prefixes and any case",
         "sourcefile,PDF:Title,pdf:author\n/a.pdf,t,a\n",
         {{"/a.pdf", "a", "t", {}, {}}}},
        {"relative paths from the table's folder",
         "SourceFile,Title\nsub/a.pdf,t\n/abs.pdf,u\n",
         {{"/tables/sub/a.pdf", {}, "t", {}, {}}, {"/abs.pdf", {}, "u", {}, {}}}},
        {"names that are not UTF-8 are bytes",
         "SourceFile,Title\n/caf\xE9.pdf,t\n",
         {{"/caf\xE9.pdf", {}, "t", {}, {}}}},
        {"no final line break", "SourceFile,Title\n/a.pdf,t", {{"/a.pdf", {}, "t", {}, {}}}},
    };
    for (const Case& c : cases) {
        const TCsvTable table = ReadCsvTable(c.text, "/tables/");
        EXPECT_EQ(table.Error, "") << c.what;
        // Asserting the count first stops the case before Rows[i] could be indexed past its end.
        ASSERT_EQ(table.Rows.size(), c.rows.size()) << c.what;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            const TCsvRow& row = table.Rows[i];
            const Expected& e = c.rows[i];
            EXPECT_EQ(row.SourceFile, e.file) << c.what;
            EXPECT_EQ(row.Values.Author, e.author) << c.what;
            EXPECT_EQ(row.Values.Title, e.title) << c.what;
            EXPECT_EQ(row.Values.Subject, e.subject) << c.what;
            EXPECT_EQ(row.Values.Keywords, e.keywords) << c.what;
            EXPECT_EQ(row.Values.Creator, e.creator) << c.what;
            EXPECT_EQ(row.Values.Producer, e.producer) << c.what;
        }
    }
}

TEST(CsvTable, RefusesWhatItCannotReadWithTheLine) {
    struct Case {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"Title,Author\nt,a\n", "the table has no SourceFile column"},
        {"", "the table has no SourceFile column"},
        {"SourceFile,Title\n/a.pdf,t,extra\n", "line 2: more fields than the header names"},
        {"SourceFile,Title\n/a.pdf,\"open\n", "line 2: a quoted field is not closed"},
        {"SourceFile,Title\n/a.pdf,\"t\"x\n", "line 2: text after a closing quote"},
        {"SourceFile,Title\n/a.pdf,caf\xE9\n", "line 2: the Title value is not valid UTF-8"},
        {"SourceFile,Title,title\n", "line 1: the column \"title\" is named twice"},
        {"SourceFile,Title\n,t\n", "line 2: no SourceFile"},
        {"SourceFile,Title\n/a.pdf,\"x\ny\"\n/b.pdf,\"t\"!\n",
         "line 4: text after a closing quote"},
    };
    for (const Case& c : cases) {
        const TCsvTable table = ReadCsvTable(c.text, "/");
        EXPECT_EQ(table.Error, c.error) << c.text;
    }
}

// Writing with CsvField and reading back must give each value unchanged. That covers commas,
// quotes, padding and line breaks. The empty value reads back as a present empty string, not as an
// absent one.
TEST(CsvTable, WrittenFieldsReadBack) {
    const std::vector<std::string> values = {"plain",    "a, b",       "say \"hi\"",
                                             " padded ", "two\nlines", ""};
    std::string text = "SourceFile,Title\n";
    for (std::size_t i = 0; i < values.size(); ++i)
        text += CsvField("/f" + std::to_string(i) + ".pdf") + "," + CsvField(values[i]) + "\n";
    const TCsvTable table = ReadCsvTable(text, "/");
    ASSERT_EQ(table.Error, "");
    ASSERT_EQ(table.Rows.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(table.Rows[i].Values.Title, values[i]);
    // The written header puts Author before Title, which differs from the first read case's column
    // order.
    EXPECT_EQ(CsvHeader(), "SourceFile,Author,Title,Subject,Keywords,Creator,Producer");
}

}  // namespace
}  // namespace infobatch
