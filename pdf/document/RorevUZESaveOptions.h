#pragma once

// What a save is asked to do. The options travel together from the facade to the writer, so a
// new one is declared here, set where a save is asked for and read where the writer acts on it.

#include <cstdint>

namespace pdf {

class TPDFSourceCopy;

// What a save does with object streams. Keep: a container whose members are all unchanged is
// copied as it is, one that holds a changed member is written again without it (the changed
// object is written on its own), and the table is a cross-reference stream. Dissolve: every
// member is written on its own under one classic table, which readers of any age read.
enum class TObjectStreams : uint8_t { Keep, Dissolve };

// How a save lays out the new file. Rewrite: one revision of the objects in use. Incremental:
// the source's bytes unchanged, followed by the changed and new objects, a cross-reference
// section of the kind the source's newest one is, and a trailer pointing back at it; what
// the source signed stays signed, and the earlier values stay readable inside the file. A
// document whose table was rebuilt from a damaged file is rewritten instead, since the old
// sections it would point back at are wrong.
enum class TSaveForm : uint8_t { Rewrite, Incremental };

struct TSaveOptions {
    TSaveForm Form = TSaveForm::Rewrite;
    TObjectStreams ObjectStreams = TObjectStreams::Keep;
    // A copy of the document's source started into the stream before the load, which the save
    // patches instead of copying the source again. Only a save into that stream uses it.
    TPDFSourceCopy* Copy = nullptr;
};

}  // namespace pdf
