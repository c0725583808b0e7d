#pragma once

// Hostile PDF files written at test time, each with the outcome the job must reach and the
// memory and time it may spend getting there. Large inputs are written in pieces straight to
// disk, so the test program stays small and a child forked from it measures only its own work.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace hostile {

enum class TExpect {
    // The job must not complete: the file stays byte for byte as it was, with a reason.
    Fails,
    // A sound document with one hostile part the job passes over: it must complete without a
    // note, and the rewritten file must still open with qpdf.
    Completes,
    // As Completes, but the XMP packet is left alone with the note that says so.
    CompletesWithXmpNote,
    // Either outcome is honest (a reader may give up on the damage or work around it); the
    // checks of whichever outcome it reached apply.
    Either,
};

struct THostileCase {
    std::string Name;  // a test name: letters and digits
    std::function<void(const std::filesystem::path&)> Write;
    // Ceilings for a Debug build; sanitizer builds scale them.
    double PeakMiB = 0;
    double Seconds = 0;
    TExpect Expect = TExpect::Fails;
    // The rewritten file must not be more than 64 KiB smaller than the source: the hostile
    // stream is carried over as it was read, not dropped.
    bool KeepsSize = false;
    // The rewritten file still holds a stream that decodes to GiB: qpdf checks that every
    // object parses and the pages can be listed, since decoding that stream takes it minutes.
    bool HoldsBomb = false;
    // qpdf refuses the source itself (a page-tree loop, nesting past its own bound in the
    // catalog or trailer), and a job that completes carries that part over as it was: the
    // rewritten file may be refused by qpdf as long as the source is too.
    bool QpdfRefusesSource = false;
    // Free space the case needs in the temporary folder; skipped when there is less.
    uint64_t DiskBytes = 0;
    // Why the expected outcome is the right one.
    std::string Why;
};

std::vector<THostileCase> HostileCases();

// A zlib stream that decodes to `prefix`, `count` copies of `fill`, then `suffix`, made by
// repeating one independent compressed block, so bombs of many GiB cost a moment to build.
std::string ZlibBomb(const std::string& prefix, char fill, uint64_t count,
                     const std::string& suffix = {});

}  // namespace hostile
