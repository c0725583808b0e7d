// Reads arbitrary bytes as a value with fields, as a user or a table cell gives it. A value
// that parses fills in without fault; one without braces is never touched.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "UPub_ValueFields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view value(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto parsed = infobatch::TValueTemplate::Parse(value, error);
    if (!parsed) {
        if (error.empty()) std::abort();
        return 0;
    }
    infobatch::TFieldContext context;
    context.Path = "/folder\xE9/name {x}.PDF";
    context.Position = 12345;
    context.Pages = 7;
    context.Today = "2026-12-13";
    context.Current = [](std::string_view key) { return std::string(key) + "{n}"; };
    const std::string filled = parsed->Expand(context);
    if (!infobatch::HasFieldSyntax(value) && filled != value) std::abort();
    return 0;
}
