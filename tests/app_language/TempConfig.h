/*
 * Gives each test its own temporary root, made with mkdtemp and removed whole in TearDown, and
 * points state_.ExeFolder at a config/ subfolder of it that is not created here. Config,
 * LanguageDir and SettingsFile are all derived from ExeFolder, so a test that changes ExeFolder
 * moves them too. PutFile creates the parent folders first; GetFile returns an empty string for a
 * file it cannot open.
 */
#pragma once

// A private configuration folder per test, and small file helpers.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "UPub_Declare.h"

namespace infobatch::testing {

namespace fs = std::filesystem;

inline void PutFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string GetFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class TempConfig : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "infobatch-lang-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so pattern then names the folder it
        // created.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        state_.ExeFolder = root_.string() + "/config/";
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path Root() const { return root_; }
    fs::path Config() const { return state_.ExeFolder; }
    fs::path LanguageDir() const { return Config() / "Language4"; }
    fs::path SettingsFile() const { return Config() / "metadata.ini"; }
    // An ExeFolder below a regular file: nothing can ever be created there, even by root.
    std::string BlockedFolder() const {
        PutFile(root_ / "plain-file", "x");
        return (root_ / "plain-file" / "config").string() + "/";
    }

    TAppState state_;

private:
    fs::path root_;
};

}  // namespace infobatch::testing
