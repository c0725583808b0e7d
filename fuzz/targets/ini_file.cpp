// Reads arbitrary bytes as a profile file and writes three values into its "set" section.
// Each written value must read back unchanged and a second identical write must change
// nothing. Input: three length bytes, the three values, then the file text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The fuzz targets link only the engine, so the reader is compiled in here.
#include "../../app/UPub_IniFile.cpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.size() < 3) return 0;
    std::vector<std::pair<std::string, std::string>> values = {{"Y", ""}, {"P", ""}, {"C", ""}};
    std::size_t lengths[3];
    for (std::size_t i = 0; i < 3; ++i)
        lengths[i] = static_cast<uint8_t>(input[i]) % 24;
    input.remove_prefix(3);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t n = std::min(lengths[i], input.size());
        values[i].second.assign(input.substr(0, n));
        input.remove_prefix(n);
        // Line breaks cannot be stored; callers refuse such values before writing.
        for (char& c : values[i].second) {
            if (!infobatch::IsStorableIniValue(std::string_view(&c, 1))) c = '_';
        }
    }

    const infobatch::TIniFile before = infobatch::TIniFile::Parse(input);
    (void)before.ReadInteger("set", "Y", -1);
    (void)before.ReadString("Lge", "FrmMetadata.Caption", "");

    const std::string written = infobatch::WriteIniValues(input, "set", values);
    const infobatch::TIniFile after = infobatch::TIniFile::Parse(written);
    for (const auto& [key, value] : values) {
        if (after.Find("set", key) != value) std::abort();
    }
    if (infobatch::WriteIniValues(written, "set", values) != written) std::abort();
    return 0;
}
