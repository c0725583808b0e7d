// Reads arbitrary bytes as a run journal. A run that reads must write back to text that reads
// as the same run: nothing the reader takes in is lost or changed on the way out.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "UPub_RunJournal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<infobatch::TJournalRun> run = infobatch::ParseRunText(input, error);
    if (!run) return 0;
    std::string text = infobatch::HeaderLine(*run) + "\n";
    for (const infobatch::TJournalFile& file : run->Files)
        text += infobatch::FileLine(file) + "\n";
    std::string again;
    const std::optional<infobatch::TJournalRun> back = infobatch::ParseRunText(text, again);
    if (!back || back->Id != run->Id || back->Command != run->Command ||
        back->UndoOf != run->UndoOf || back->Started != run->Started || back->Files != run->Files)
        std::abort();
    return 0;
}
