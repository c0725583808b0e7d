#include <cstdio>
#include <cstring>

#include "AppVersion.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
            std::printf("%s\n", infobatch::VersionLine().c_str());
            return 0;
        }
    }
    std::fprintf(stderr, "usage: infobatch-cli --version\n");
    return 2;
}
