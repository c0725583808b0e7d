#pragma once

// Files, temporary folders and external programs (qpdf, poppler, mutool) for the tests that
// check written files with other readers.

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <system_error>

namespace testtools {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string DataFile(const std::string& name) {
    return ReadFile(fs::path(INFOBATCH_TEST_DATA) / name);
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs a shell command line as given; returns its standard output and sets `status` to its
// exit code (-1 when it did not exit normally).
inline std::string ReadCommand(const std::string& command, int& status) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return output;
    }
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), n);
    const int wait = pclose(pipe);
    status = wait != -1 && WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    return output;
}

// Standard output and standard error together.
inline std::string RunCommand(const std::string& command, int& status) {
    return ReadCommand(command + " 2>&1", status);
}

struct ToolResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Like RunCommand, with standard error kept apart (readers print their complaints there).
inline ToolResult RunTool(const std::string& command) {
    std::string name = (fs::temp_directory_path() / "infobatch-stderr-XXXXXX").string();
    const int fd = mkstemp(name.data());
    ToolResult result;
    if (fd < 0) return result;
    close(fd);
    result.out = ReadCommand(command + " 2>'" + name + "'", result.status);
    result.err = ReadFile(name);
    unlink(name.c_str());
    return result;
}

inline bool HaveTool(const char* tool) {
    int status = 0;
    RunCommand(std::string("command -v ") + tool, status);
    return status == 0;
}

inline std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";  // test paths hold no quotes
}

// The title pdfinfo reads from `file`, with what it said on standard error when it read none.
inline std::string PdfinfoTitle(const fs::path& file) {
    const ToolResult poppler = RunTool("pdfinfo " + Quoted(file));
    std::smatch match;
    if (!std::regex_search(poppler.out, match, std::regex(R"(Title:\s*([^\n]*))")))
        return "(no title: " + poppler.err + ")";
    return match[1].str();
}

class TempDir {
public:
    TempDir() {
        path_ = fs::temp_directory_path() /
                ("infobatch-writer-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

inline std::u16string Wide(const fs::path& path) {
    std::string s = path.string();
    return std::u16string(s.begin(), s.end());  // temp paths are ASCII
}

}  // namespace testtools
