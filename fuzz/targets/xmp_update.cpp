// Rewrites the packet that follows two selector bytes with values they pick, scrubbing the
// rest of it for some of them. Nothing may crash on any packet; an updated packet must parse
// again, read back exactly what was written, and come out unchanged when updated a second
// time with the same values.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "RorevUZEXmp.h"
#include "UPub_InfoEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const char* const Samples[] = {
        "",           "Title", "季度报告：第一季度",      "a & b <c> \"q\" ]]> </x:xmpmeta>",
        "k1, k2; k3", " , ; ", "  spaced\tand\nbroken  ", "Zoë",
    };
    static const char* const Dates[] = {
        "", "D:20240102030405+08'00'", "D:2024", "D:20240102030405Z", "not a date",
    };
    const uint8_t pick = data[0];
    const uint8_t mask = data[1];
    infobatch::TInfoValues entries;
    if (mask & 1) entries.Title = Samples[pick & 7];
    if (mask & 2) entries.Author = Samples[(pick >> 3) & 7];
    if (mask & 4) entries.Subject = Samples[(pick >> 5) & 7];
    if (mask & 8) entries.Keywords = Samples[(pick + 3) & 7];
    pdf::TXmpValues values = infobatch::XmpValuesOf(entries);
    values.ModifyDate = Dates[(mask >> 4) % 5];
    // The high selector values scrub as well, with every date among them.
    values.Scrub = (mask >> 4) >= 10;

    std::string_view packet(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::vector<pdf::TXmpField>& fields = infobatch::XmpFieldsToRead();
    pdf::ReadXmpPacket(packet, fields);
    std::string out;
    if (pdf::UpdateXmpPacket(packet, values, out) != pdf::TXmpResult::Updated) return 0;

    // Every value written reads back from the first property that holds it.
    pdf::TXmpRead read = pdf::ReadXmpPacket(out, fields);
    if (!read.Present || read.Fields.size() != values.Fields.size()) std::abort();
    for (std::size_t i = 0; i < values.Fields.size(); ++i)
        if (values.Fields[i].Value && read.Fields[i].Value != *values.Fields[i].Value) std::abort();

    std::string again;
    if (pdf::UpdateXmpPacket(out, values, again) != pdf::TXmpResult::Updated) std::abort();
    if (again != out) std::abort();
    return 0;
}
