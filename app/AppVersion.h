#pragma once

#include <string>

namespace infobatch {

inline constexpr const char* ProductTitleEnglish = "PDF Info Batch Editor";
inline constexpr const char* ProductVersion = "2.0.1";

// "PDF Info Batch Editor 2.0.1", as printed by --version.
std::string VersionLine();

}  // namespace infobatch
