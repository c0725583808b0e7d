/*
 * Helpers shared by the facade tests: paths under the test data folder, whole-file reads,
 * truncating writes, and a temporary folder that is deleted with its contents when it goes out of
 * scope. DataPath joins a name to INFOBATCH_TEST_DATA, so ReadDataFile takes only names that are
 * relative to that folder.
 */
#pragma once

// Files and streams for the facade tests.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RorevUZEFiles.h"
#include "SmallPdf.h"

namespace facadetest {

inline std::string DataPath(const std::string& name) {
    return std::string(INFOBATCH_TEST_DATA) + "/" + name;
}

inline std::string ReadFile(const std::string& path) {
    // Reads in binary mode so the bytes arrive unchanged; a file that cannot be opened yields an
    // empty string, which callers assert against.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string ReadDataFile(const std::string& name) {
    return ReadFile(DataPath(name));
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    // trunc drops longer earlier content, so no tail of old bytes is left behind.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

using testpdf::MemoryStream;
using testpdf::PdfText;

// A private folder, removed with its contents.
class TempFolder {
public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "facade-test-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place; on failure Path stays empty, and tests check for
        // that before using the folder.
        if (::mkdtemp(pattern.data()) != nullptr) Path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        // Errors are ignored so the destructor never throws; an empty Path removes nothing.
        if (!Path.empty()) std::filesystem::remove_all(Path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string File(const std::string& name) const { return Path + "/" + name; }

    std::string Path;
};

}  // namespace facadetest
