#pragma once

// Private folders with copies of the test PDFs, and ways to look at a rewritten file from
// outside the job: pdfinfo, qpdf and the engine's own loader.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "RorevUZEDocument.h"
#include "RorevUZEStructure.h"

namespace infobatch::testing {

namespace fs = std::filesystem;

// In one read: a character at a time takes a quarter of a second for a few megabytes in a
// debug build.
inline std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::string bytes(static_cast<size_t>(std::max<std::streamoff>(0, in.tellg())), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Standard output of a shell command (arguments are the caller's own, quoted paths).
inline std::string Capture(const std::string& command) {
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
    if (!pipe) return {};
    std::string out;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        out.append(buffer, n);
    return out;
}

inline std::string Quoted(const fs::path& path) {
    std::string out = "'";
    for (char c : path.string()) {
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    return out + "'";
}

// The value pdfinfo shows for `field` ("Author", ...), UTF-8.
inline std::optional<std::string> PdfInfoField(const fs::path& file, const std::string& field) {
    const std::string out = Capture("pdfinfo -enc UTF-8 " + Quoted(file) + " 2>/dev/null");
    size_t at = 0;
    while (at < out.size()) {
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end == std::string::npos ? end : end - at);
        if (line.rfind(field + ":", 0) == 0) {
            const size_t value = line.find_first_not_of(' ', field.size() + 1);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return std::nullopt;
}

// The raw bytes of an Info entry as stored in the file; none when the entry is absent.
inline std::optional<std::string> RawInfo(const fs::path& file, const std::string& key) {
    pdf::TPDFDocument document;
    if (!document.ReadDocumentBytes(ReadBytes(file))) return std::nullopt;
    pdf::TPDFDictionary* info = document.InfoDictionary();
    if (!info) return std::nullopt;
    auto* value = pdf::As<pdf::TPDFString>(info->GetValue(key, true));
    if (!value) return std::nullopt;
    return value->Value;
}

inline nlohmann::json QpdfJson(const fs::path& file) {
    const std::string out = Capture("qpdf --json=2 --json-key=qpdf " + Quoted(file));
    return nlohmann::json::parse(out, nullptr, false);
}

struct FontFacts {
    int Type0Fonts = 0;
    int CIDFonts = 0;  // descendant fonts, one per Type0 font
    int Page1Type0Entries = 0;
};

// Type0 and CID font objects of the file and entries of page 1's font resources that name a
// Type0 font.
inline FontFacts Fonts(const fs::path& file) {
    FontFacts facts;
    const nlohmann::json all = QpdfJson(file);
    if (!all.contains("qpdf")) return facts;
    const nlohmann::json& objects = all["qpdf"][1];
    std::vector<std::string> type0;
    for (const auto& [name, object] : objects.items()) {
        if (!object.contains("value") || !object["value"].is_object()) continue;
        const nlohmann::json& value = object["value"];
        const std::string subtype = value.value("/Subtype", "");
        if (subtype == "/Type0") type0.push_back(name.substr(4));  // "obj:"
        if (subtype == "/CIDFontType0" || subtype == "/CIDFontType2") ++facts.CIDFonts;
    }
    facts.Type0Fonts = static_cast<int>(type0.size());
    const std::string pages = Capture("qpdf --show-pages " + Quoted(file));
    const std::string first = pages.substr(pages.find("page 1: ") + 8);
    const std::string page = first.substr(0, first.find('\n'));
    const nlohmann::json& pageObject = objects["obj:" + page]["value"];
    if (pageObject.contains("/Resources") && pageObject["/Resources"].contains("/Font")) {
        for (const auto& [key, reference] : pageObject["/Resources"]["/Font"].items())
            for (const std::string& font : type0)
                if (reference == font) ++facts.Page1Type0Entries;
    }
    return facts;
}

inline bool QpdfChecks(const fs::path& file) {
    return std::system(("qpdf --check " + Quoted(file) + " >/dev/null 2>&1").c_str()) == 0;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A private folder per test, with copies of the test PDFs.
class JobFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "infobatch-job-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    // Copies tests/data/<name> into the folder (as `as` when given) and returns the copy.
    fs::path Copy(const std::string& name, const std::string& as = {}) {
        const fs::path target = root_ / (as.empty() ? name : as);
        fs::create_directories(target.parent_path());
        fs::copy_file(fs::path(INFOBATCH_TEST_DATA) / name, target,
                      fs::copy_options::overwrite_existing);
        return target;
    }
    std::string Folder() const { return root_.string() + "/"; }
    // Names in the folder, for spotting temporary files left behind.
    std::vector<std::string> Listing(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    const fs::path& Root() const { return root_; }

private:
    fs::path root_;
};

}  // namespace infobatch::testing
