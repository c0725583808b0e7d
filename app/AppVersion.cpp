/*
 * Builds the product name and version line printed by --version.
 */
#include "AppVersion.h"

namespace infobatch {

std::string VersionLine() {
    return std::string(ProductTitleEnglish) + " " + ProductVersion;
}

}  // namespace infobatch
