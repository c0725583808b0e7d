// Opens arbitrary bytes as a direct-access link and asks the page count. The first byte
// also picks the password, so encrypted inputs are tried with right and wrong ones.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "RorevUZESmartAccess.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    static constexpr std::string_view Passwords[] = {"", "user", "owner", "wrong"};
    std::string_view password = size > 0 ? Passwords[data[0] % 4] : "";

    pdf::DOvuzuRIVEzid link(input, password);
    const int32_t count = link.PageCount();
    if (count < 0) std::abort();
    if (link.Okay() != link.Problem().empty()) std::abort();
    if (!link.Okay()) {
        if (count != 0 || link.Reader() != nullptr) std::abort();
        return 0;
    }
    // Every object the table names must fetch without harm, and again from the cache.
    pdf::TDerivAREReader& reader = *link.Reader();
    const auto last = static_cast<int32_t>(std::min<size_t>(reader.XrefTableSize(), 300));
    for (int32_t n = 0; n < last; ++n)
        reader.FetchObject(n);
    for (int32_t n = 0; n < last; ++n)
        reader.FetchObject(n);
    if (link.PageCount() != count) std::abort();
    return 0;
}
