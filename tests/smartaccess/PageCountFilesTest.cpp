// Page counts of files written by qpdf, which counts the same pages (qpdf --show-npages).

#include <gtest/gtest.h>

#include <string>

#include "SmartFixtures.h"

namespace {

using smarttest::Outcome;
using smarttest::ReadDataFile;

struct FileCase {
    const char* File;
    const char* Password;
    const char* Expected;  // a page count or a problem text
};

class PageCountFiles : public testing::TestWithParam<FileCase> {};

TEST_P(PageCountFiles, MatchesQpdf) {
    const FileCase& c = GetParam();
    std::string file = ReadDataFile(c.File);
    ASSERT_FALSE(file.empty()) << c.File;
    EXPECT_EQ(Outcome(file, c.Password), c.Expected) << c.File << " with \"" << c.Password << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Data, PageCountFiles,
    testing::Values(
        // Classic tables, cross-reference streams, linearized files.
        FileCase{"smart-plain.pdf", "", "5"}, FileCase{"smart-objstm.pdf", "", "5"},
        FileCase{"xref-plain.pdf", "", "2"}, FileCase{"xref-objstm.pdf", "", "2"},
        FileCase{"xref-qdf-objstm.pdf", "", "2"}, FileCase{"xref-linear.pdf", "", "2"},
        FileCase{"xref-linear-objstm.pdf", "", "2"}, FileCase{"document-classic.pdf", "", "2"},
        FileCase{"document-linearized.pdf", "", "2"}, FileCase{"document-objstm.pdf", "", "2"},
        // Layouts qpdf does not write: 19-byte rows, a stream with Index [0 4 10 3],
        // incremental updates by table and by stream (the newest Count wins), and a Count
        // given by reference.
        FileCase{"smart-19byte.pdf", "", "3"}, FileCase{"smart-index.pdf", "", "2"},
        FileCase{"smart-update.pdf", "", "3"}, FileCase{"smart-update-xrefstm.pdf", "", "4"},
        FileCase{"smart-count-ref.pdf", "", "2"},
        // A file without encryption opens whatever password is typed.
        FileCase{"smart-objstm.pdf", "anything", "5"},
        // Root and Pages in an AES-encrypted object stream.
        FileCase{"smart-aes.pdf", "user", "5"}, FileCase{"smart-aes.pdf", "owner", "5"},
        FileCase{"smart-aes.pdf", "wrong", "BadPassword"},
        FileCase{"smart-aes.pdf", "", "BadPassword"},
        // AES-256 (revision 6): the root node in an encrypted object stream.
        FileCase{"smart-aes-256.pdf", "user", "5"}, FileCase{"smart-aes-256.pdf", "owner", "5"},
        FileCase{"smart-aes-256.pdf", "User", "BadPassword"},
        FileCase{"smart-aes-256.pdf", "", "BadPassword"},
        // Metadata left in clear text changes the key.
        FileCase{"smart-aes-meta.pdf", "user", "5"}, FileCase{"smart-aes-meta.pdf", "owner", "5"},
        // RC4 128-bit (revision 3) with object streams.
        FileCase{"smart-rc4-128.pdf", "user", "5"}, FileCase{"smart-rc4-128.pdf", "owner", "5"},
        FileCase{"smart-rc4-128.pdf", "User", "BadPassword"},
        // RC4 40-bit (revision 2) with an empty user password.
        FileCase{"smart-rc4-40.pdf", "", "5"}, FileCase{"smart-rc4-40.pdf", "owner", "5"},
        // A wrong password does not lock out a file that the empty one opens.
        FileCase{"smart-rc4-40.pdf", "other", "5"},
        // "startxref 0": qpdf and the direct reader both rebuild the table by scanning.
        FileCase{"xref-source.pdf", "", "2"}));

}  // namespace
