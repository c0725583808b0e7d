#pragma once

// The engine's bounds, in one place. Every file is hostile until read: each bound stops one way
// an input could make the engine recurse without end, loop, or take time and memory out of
// proportion to its size. All lie far beyond what real files need.

#include <cstddef>
#include <cstdint>

namespace pdf {

inline constexpr int64_t KiB = int64_t{1} << 10;
inline constexpr int64_t MiB = int64_t{1} << 20;

// ---------------------------------------------------------------------------------------
// Nesting

// Arrays and dictionaries inside each other that the parser follows: the parser recurses once
// per level. A value nested deeper makes its whole object unreadable (a null), as qpdf does
// past the same depth, so nothing is parsed past it and nothing we write nests deeper than
// other readers read. Real files nest a few dozen levels at most.
inline constexpr int MaxNesting = 500;
// Object parses inside one another (a stream's Length by reference, a member's container)
// before a reference reads as unresolved: each holds a stack frame and a parse in progress.
inline constexpr int MaxParseDepth = 48;
// Pages nodes followed below the root before a page search gives up: a tree deeper than this
// is a chain made to be walked.
inline constexpr int MaxPageTreeDepth = 256;
// Pages nodes followed down the first kids when a load checks the way to the first page.
inline constexpr int MaxFirstPageDepth = 64;
// Objects the direct reader fetches inside one another, and reference hops it follows.
inline constexpr size_t MaxFetchDepth = 32;
inline constexpr int MaxReferenceHops = 32;

// ---------------------------------------------------------------------------------------
// Parsing: what values cost

// The pool's bytes the parser counts for each value it makes: the value (48 bytes from the
// allocator for a number or a reference), its slot in the pool and its slot in its container;
// strings and names add their bytes. A dictionary counts as much again per entry, for the
// entry and the index of its keys. The estimate stays close to what the allocator hands out
// (a parse refused at the bound below peaks some 70 MiB above where it began), so the bounds
// stand for memory.
inline constexpr int64_t ParsedValueCost = 64;
inline constexpr int64_t ParsedEntryCost = 64;
// What parsing one object may spend before the object reads as unreadable (a null): a million
// values. Real files' largest arrays (the Kids of a flat page tree, the Nums of a structure
// tree, a CJK font's widths) hold hundreds of thousands of values, and streams, which hold the
// bulk of a file, are not parsed into values. A refused parse stops at the bound and gives
// back what it made, so hostile syntax of any size costs at most this much at once.
inline constexpr int64_t MaxObjectParseCost = 64 * MiB;
// What parsing may spend for one document in all, refused parses and parses again of the
// same object included: a floor, and so much per byte of the file. Text in its densest form
// (a value every two bytes) costs 32 to 48 per byte to parse once; real files, mostly stream
// data, cost far less, even with object streams that decode to a few times their size. It
// stops a file that keeps each object under the bound above but has many of them.
inline constexpr int64_t DocumentParseFloor = 256 * MiB;
inline constexpr int64_t DocumentParsePerByte = 16;

// ---------------------------------------------------------------------------------------
// Decoding and keeping

// Bytes one stream may decode to: a few kilobytes of Flate can claim gigabytes.
inline constexpr size_t MaxDecodedSize = size_t{512} << 20;
// An XMP packet larger than this is not parsed or rewritten.
inline constexpr size_t MaxXmpPacketSize = size_t{16} << 20;
// Decoded object-stream bytes a document keeps at once; older ones are decoded again when
// needed.
inline constexpr int64_t ObjectStreamBudget = 256 * MiB;
// Times one object stream is decoded before its members read as unreadable: members that
// keep pushing their container out of the budget would otherwise decode it without end.
inline constexpr int MaxObjectStreamBuilds = 4;
// A last content stream holding more than this is not reused as a page's marked end: it
// would be decoded on every selection.
inline constexpr size_t MaxMarkedStreamBytes = 500000;
// Parsed objects the direct reader keeps.
inline constexpr size_t DirectObjectCacheSize = 100;
// File maps guarded against truncation at once (the guard's table is fixed, for its signal
// handler); a file opened beyond them is read into memory instead.
inline constexpr size_t MaxGuardedMaps = 256;

// ---------------------------------------------------------------------------------------
// Windows: bytes read at one place to find or read one thing

// A PDF's header stands within its first kilobyte; a "%PDF-" further on may be a document
// embedded in this one.
inline constexpr int64_t HeaderSearchWindow = 1024;
// The end of a file checked for a cut end-of-file marker.
inline constexpr int64_t TailCheckWindow = 10;
// Backward searches for "%%EOF" and "startxref" read this much at a time.
inline constexpr int64_t BackwardSearchWindow = 1024;
// Bytes before and from a section offset that tell a table from a stream.
inline constexpr int64_t SectionProbeLead = 10;
inline constexpr int64_t SectionProbeWindow = 40;
// The direct reader's window on a section offset (from the lead before it).
inline constexpr int64_t DirectSectionWindow = 30;
// A subsection header ("first count") of a classic table.
inline constexpr int64_t SubsectionHeaderWindow = 20;
// A trailer dictionary after its keyword.
inline constexpr int64_t TrailerWindow = 2048;
// A cross-reference stream's dictionary: the short window first, the long one when the
// dictionary does not end in it (long "Index" arrays).
inline constexpr int64_t StreamDictionaryWindow = 1024;
inline constexpr int64_t LongStreamDictionaryWindow = 20480;
// Bytes read at an offset to see whether an object's header stands there.
inline constexpr int64_t ObjectHeaderProbe = 64;
// A dictionary the repair scan parses: more than any stream, trailer or catalog dictionary
// needs, and a bound on the values one parse can make.
inline constexpr size_t MaxDictionaryText = size_t{256} << 10;
// Blanks between the fields of an object header that the repair scan takes for one.
inline constexpr size_t MaxHeaderBlanks = 32;
// Blanks tolerated between stream data of the declared Length and "endstream".
inline constexpr size_t EndstreamSlack = 16;

// ---------------------------------------------------------------------------------------
// Numbers and counts

// Digits of an object number (up to INT32_MAX) and of a generation, as headers and rows write
// them; rows have room for five digits of generation.
inline constexpr size_t MaxNumberDigits = 10;
inline constexpr size_t MaxGenerationDigits = 5;
inline constexpr int32_t MaxGeneration = 65535;
// Cross-reference entries recorded for one file: far more than a file of its size can define
// is hostile. At least the floor, else one per two bytes of the file.
inline constexpr int64_t MinRecordedEntries = int64_t{1} << 18;
inline constexpr int64_t BytesPerRecordedEntry = 2;
// Entry events (every row of every section read, repeated ones too) for one load: at least the
// floor, else so many per byte of the file.
inline constexpr int64_t MinEntryEvents = int64_t{1} << 22;
inline constexpr int64_t EntryEventsPerByte = 32;
// Bytes the cross-reference reader may scan, parse and decode for one read: the allowance and
// so many per byte of the file. It stops sections that keep re-reading the same bytes.
inline constexpr int64_t XRefWorkAllowance = 16 * MiB;
inline constexpr int64_t XRefWorkPerFileByte = 16;
// The direct reader's allowances: bytes scanned, parsed into values, and held decoded, each
// growing with the file from a floor.
inline constexpr int64_t DirectScanFloor = 64 * MiB;
inline constexpr int64_t DirectScanPerByte = 4;
inline constexpr int64_t DirectParseFloor = MiB;
inline constexpr int64_t DirectParseCeiling = 32 * MiB;
inline constexpr int64_t DirectHoldFloor = 64 * MiB;
inline constexpr int64_t DirectHoldBytesPerByte = 2;  // one byte held per two of the file
// Table rows the direct reader keeps: an object takes more than this many bytes of any file,
// so higher numbers cannot be real; a small file still gets the floor.
inline constexpr int64_t DirectTableFloor = MiB;
inline constexpr int64_t BytesPerObject = 8;
// Object streams the repair scan indexes for one file (a floor, else one per so many bytes),
// and the decoded bytes they may add up to (a floor, else so many per byte of the file).
inline constexpr int64_t MinRepairStreams = 1024;
inline constexpr int64_t BytesPerRepairStream = 1024;
inline constexpr int64_t MinRepairDecodeBudget = 64 * MiB;
inline constexpr int64_t RepairDecodedPerByte = 8;
// Values the repair scan's pool holds before it is emptied between objects.
inline constexpr size_t RepairPoolValuesKept = 65536;
// A written table of one row per number up to the largest stays within this factor of the
// objects present (plus the slack); beyond it (a hostile, sparse numbering) only the numbers
// in use are listed, so the table cannot grow to gigabytes.
inline constexpr int64_t DenseTableFactor = 4;
inline constexpr int64_t DenseTableSlack = 4096;

}  // namespace pdf
