// Arbitrary bytes through the object table repair: the scanner on its own, the direct page
// count, then a full load (through the repair when the file's own table does not serve), one
// information entry set, a save to memory, and a reload of what a repaired document saved,
// which must load with the same pages and the entry set. (It may be repaired again: a page
// reference the damage left without its object is still one.)
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "RorevUZE0725.h"
#include "RorevUZEPageTree.h"
#include "RorevUZERepair.h"
#include "StringSink.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

int32_t PageCount(pdf::ZUvuviZOR& facade) {
    pdf::TPDFPageTree* tree = pdf::PageTreeOf(*facade.CurrentDocument());
    return tree != nullptr ? tree->PageCount() : -1;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Every entry starts at a header of its own number inside the input, once per number.
void CheckScan(std::string_view input) {
    pdf::TRepairScan scan = pdf::ScanForObjects(input);
    Check(scan.Entries.size() == scan.EntryIndex.size());
    for (size_t i = 0; i < scan.Entries.size(); ++i) {
        const pdf::TRepairEntry& entry = scan.Entries[i];
        Check(!entry.Compressed && entry.ObjectNumber >= 1);
        Check(entry.Offset >= 0 && entry.Offset < entry.End);
        Check(entry.End <= static_cast<int64_t>(input.size()));
        Check(scan.EntryIndex.at(entry.ObjectNumber) == i);
        std::string_view header = input.substr(static_cast<size_t>(entry.Offset));
        size_t digits = 0;
        while (digits < header.size() && IsDigit(header[digits]))
            ++digits;
        Check(digits > 0 &&
              std::stoll(std::string(header.substr(0, digits))) == entry.ObjectNumber);
    }
    // Members as an object stream reader might list them: the number and text of each object
    // found, in the order found.
    pdf::IndexObjectStreams(scan, [&](const pdf::TRepairEntry& container) {
        pdf::TRepairMembers members;
        for (const pdf::TRepairEntry& entry : scan.Entries) {
            if (entry.ObjectNumber == container.ObjectNumber || entry.Compressed) continue;
            members.Members.emplace_back(
                entry.ObjectNumber, input.substr(static_cast<size_t>(entry.Offset),
                                                 static_cast<size_t>(entry.End - entry.Offset)));
            if (members.Members.size() >= 64) break;
        }
        members.DecodedBytes = static_cast<int64_t>(input.size());
        return members;
    });
    Check(scan.Entries.size() == scan.EntryIndex.size());
    Check(static_cast<int64_t>(scan.Entries.size()) <= scan.EntryLimit);
    const std::string trailer = pdf::RepairTrailerText(scan);
    Check(trailer.size() >= 4 && trailer.compare(0, 2, "<<") == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    CheckScan(input);

    {
        pdf::DOvuzuRIVEzid link(input, "");
        if (link.Okay()) Check(link.PageCount() >= 0);
    }

    pdf::ZUvuviZOR0725 facade;
    if (facade.LoadDocumentBytes(std::string(input)) != 1) return 0;
    const bool encrypted = facade.CurrentDocument()->EncryptionState() != 0;
    const std::string title = "Repaired " + std::to_string(size);
    const bool set = !encrypted && facade.SetInfoEntry(2, title) == 1;

    StringSink out;
    if (facade.SaveDocumentStream(out) != 1) return 0;
    if (!facade.DocumentRepaired()) return 0;
    pdf::ZUvuviZOR0725 reloaded;
    Check(reloaded.LoadDocumentBytes(out.Bytes) == 1);
    Check(PageCount(reloaded) == PageCount(facade));
    if (set) Check(reloaded.GetInfoEntry(2) == title);
    return 0;
}
