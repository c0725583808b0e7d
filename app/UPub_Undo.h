#pragma once

// Taking a recorded run back: each file the run wrote gets the values it replaced, through the
// same safe job as any run, but only while it still holds what the run wrote. A file the run
// updated by appending gets its earlier bytes back exactly, by cutting the update off.

#include <cstdint>
#include <string>
#include <vector>

#include "UPub_RorevUZE.h"
#include "UPub_RunJournal.h"

namespace infobatch {

// The values that put a file back as the run found it: entries it changed get their old
// values, entries it added or that it removed are removed or made again, and the XMP packet
// it replaced is put back as it stood.
TInfoValues UndoValues(const TJournalFile& file);

// Puts one file back. `options` as for a run (its Journal records the undo as a run of its
// own); Expected is set from the record. Never throws.
TJobResult UndoFile(const TJournalFile& file, TJobOptions options);

// The run an undo takes back, and how it was started.
std::string UndoCommand(const TJournalRun& run);

}  // namespace infobatch
