// Saving a document: the new file in one of three forms, each in the steps of any PDF writer
// (the header, the objects, the object streams written again, the cross-reference section and
// the trailer). Which objects go where is planned first (RorevUZEWriterPlan.cpp); this file
// writes the plan.
//
// A full rewrite is one new revision. What the document did not change goes from the source
// to the new file as it stands, whole objects in runs that the kernel copies file to file
// where it can; only changed and new objects are written from their values. Nothing but the
// objects in use is written: older revisions, the old tables and whatever lies between objects
// stay behind, and so do an Info dictionary or a catalog's metadata stream that only an older
// revision named, and an object stream that holds no member in use: old values must not
// survive a rewrite anywhere in the file.
//
// A patched copy is a full rewrite made faster: a mapped source saved into an empty file is
// first copied whole, by the kernel, while the writer decides what each object becomes; the
// copy is then patched: what is not an unchanged object in use is blanked out or cut off, and
// the changed objects and the new table follow at the end. Every unchanged object keeps its
// offset. Where that would leave much blank space (older revisions of large objects) the file
// is rewritten object by object instead.
//
// An incremental update keeps every byte of the source (the copy's, when one was made) and
// appends the changed and new objects, with a cross-reference section that links back to the
// source's newest one.

#include <algorithm>
#include <charconv>
#include <exception>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "RorevUZEExtra.h"
#include "RorevUZESyntax.h"
#include "RorevUZEWriterParts.h"

namespace pdf {

namespace {

// Ten digits of offset and five of generation keep every row 20 bytes long; an offset past
// ten digits (a file over 9 GB) is written in full.
std::string TableRow(const TRow& row) {
    std::string line = std::to_string(std::max<int64_t>(row.Field2, 0));
    if (line.size() < 10) line.insert(0, 10 - line.size(), '0');
    line += ' ';
    line += ZeroPadded(static_cast<int32_t>(std::clamp<int64_t>(row.Field3, 0, MaxGeneration)), 5);
    line += row.Type == 'n' ? " n \n" : " f \n";
    return line;
}

// Bytes a field needs to hold `value`.
int FieldWidth(int64_t value) {
    int width = 1;
    while (width < 8 && (static_cast<uint64_t>(value) >> (8 * width)) != 0)
        ++width;
    return width;
}

void PutField(std::string& out, int64_t value, int width) {
    for (int i = width - 1; i >= 0; --i)
        out += static_cast<char>((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF);
}

// True when `version` reads as a number below `least`.
bool VersionBelow(std::string_view version, double least) {
    double value = 0;
    auto [end, error] = std::from_chars(version.data(), version.data() + version.size(), value);
    return error != std::errc() || end != version.data() + version.size() || value < least;
}

// A copy is patched when what it would keep blank is at most one part in this many of the
// file (and the floor), in at most so many places; else the file is written anew.
constexpr int64_t MostBlankShare = 50;
constexpr int64_t MostBlankFloor = 16 * KiB;
constexpr size_t MostBlankGaps = 4096;

// The old table's own keys; under the new table they would describe data that is not there.
constexpr std::string_view OldTableKeys[] = {"XRefStm", "Prev",    "DecodeParms", "DL",
                                             "F",       "FFilter", "FDecodeParms"};

}  // namespace

// ---------------------------------------------------------------------------------------
// Writing

void TDocumentWriter::StartCopy(TByteStream& stream) {
    TPDFSourceCopy* given = options_.Copy;
    if (given != nullptr && given->Covers(document_.SourceText, stream)) {
        copy_ = given;
        return;
    }
    if (given != nullptr && given->Started() && given->Wait() != TByteStream::CopyUnsupported) {
        // Bytes of something else: away with them.
        if (!stream.Truncate(0) || stream.Seek(0, TSeekOrigin::Beginning) != 0) return;
    }
    ownCopy_ = std::make_unique<TPDFSourceCopy>(document_.SourceText, stream);
    if (ownCopy_->Started()) copy_ = ownCopy_.get();
}

void TDocumentWriter::Abandon(TByteStream& stream) {
    if (copy_ == nullptr || copy_->Wait() == TByteStream::CopyUnsupported) return;
    stream.Truncate(0);
    stream.Seek(0, TSeekOrigin::Beginning);
}

bool TDocumentWriter::Write(TByteStream& stream) {
    StartWriting();
    if (Incremental()) {
        if (!AppendUpdate(stream)) return false;
    } else {
        const TCopyState copy = AwaitCopy();
        if (copy == TCopyState::Short) return Refuse("the file lost its end while it was copied");
        bool patched = false;
        if (copy == TCopyState::Whole && !(patched = PatchCopy(stream))) {
            // The copy does not serve: the file is written anew in its place.
            if (!stream.Truncate(0) || stream.Seek(0, TSeekOrigin::Beginning) != 0) return false;
        }
        if (!patched) RewriteAnew(stream);
    }
    // Zeros read in place of a page the file lost while it was mapped.
    if (document_.SourceText.Damaged()) return Refuse("the file changed while it was read");
    RecordEntryTable();
    return true;
}

void TDocumentWriter::StartWriting() {
    TPDFDocument& d = document_;
    const int32_t state = d.EncryptionState();
    security_ = state == 1 ? StandardSecurityOf(d) : nullptr;
    canEncrypt_ = security_ != nullptr && security_->HasFileKey();
    // Rows for every number up to the largest, unless that is far more than the objects
    // present (a hostile, sparse numbering): then only the numbers in use, in runs.
    rowCount_ = static_cast<int64_t>(largest_) + (streamTable_ ? 2 : 1);
    // An update names only the objects it holds.
    dense_ =
        !Incremental() &&
        rowCount_ <= static_cast<int64_t>(d.ObjectList.size()) * DenseTableFactor + DenseTableSlack;
    denseRows_.clear();
    sparseRows_.clear();
    if (dense_) denseRows_.resize(static_cast<size_t>(rowCount_));
}

TDocumentWriter::TCopyState TDocumentWriter::AwaitCopy() {
    if (copy_ == nullptr) return TCopyState::None;
    const int64_t copied = copy_->Wait();
    if (copied == TByteStream::CopyUnsupported) return TCopyState::None;
    return copied == static_cast<int64_t>(document_.SourceText.size()) ? TCopyState::Whole
                                                                       : TCopyState::Short;
}

void TDocumentWriter::RecordEntryTable() {
    TPDFDocument& d = document_;
    d.EntryTable.clear();
    for (const auto& [number, row] : SortedRows()) {
        TPDFDocument::TEntryRecord record{number, 0, 0, row.Type != 'f', 0, 0, row.Type == 'c'};
        if (row.Type == 'c') {
            record.ContainerNumber = static_cast<int32_t>(row.Field2);
            record.IndexInContainer = row.Field3;
        } else {
            record.Offset = row.Field2;
            record.Generation = static_cast<int32_t>(row.Field3);
        }
        d.EntryTable.push_back(record);
    }
}

// ---------------------------------------------------------------------------------------
// The three forms

void TDocumentWriter::RewriteAnew(TByteStream& stream) {
    const int64_t start = stream.Position();
    TOutput out(stream, start < 0 ? 0 : start, document_.SourceText);
    // Runs of unchanged objects are copied to new offsets: placed as they lie in the source's
    // blocks, they share them where the file system can, instead of being copied byte by byte.
    out.ShareBlocks();
    WriteHeader(out);
    WriteObjects(out, false);
    WriteEnd(out);
}

bool TDocumentWriter::AppendUpdate(TByteStream& stream) {
    const std::string_view source = document_.SourceText;
    const auto size = static_cast<int64_t>(source.size());
    // Bytes before the header (a wrapper some mail or download tools leave) stay as well: an
    // update keeps every byte of the file, and signatures count them. Offsets count from the
    // header, as the old sections' do.
    const std::string_view before = document_.SourceText.BeforeView();
    const TCopyState copy = AwaitCopy();
    if (copy == TCopyState::Short) return Refuse("the file lost its end while it was copied");
    bool copied = copy == TCopyState::Whole;
    // That copy starts at the header: written again, whole.
    if (copied && !before.empty()) {
        if (!stream.Truncate(0) || stream.Seek(0, TSeekOrigin::Beginning) != 0)
            return Refuse("the update cannot follow the source in this stream");
        copied = false;
    }
    if (copied ? stream.Seek(size, TSeekOrigin::Beginning) != size : stream.Position() > 0)
        return Refuse("the update cannot follow the source in this stream");
    TOutput out(stream, copied ? size : -static_cast<int64_t>(before.size()), document_.SourceText);
    if (!copied) {
        out.Write(before);
        out.Copy(0, size);
    }
    if (source.back() != '\n' && source.back() != '\r') out.Write("\n");
    WriteObjects(out, false);
    WriteEnd(out);
    return true;
}

bool TDocumentWriter::PatchCopy(TByteStream& stream) {
    const std::string_view source = document_.SourceText;
    // The header line, with the comment lines that follow it, stays; its version may change
    // where the new one is as long.
    if (!source.starts_with("%PDF-")) return false;
    const std::string& version = document_.HeaderVersion;
    const std::string_view wanted =
        streamTable_ && VersionBelow(version, 1.5) ? std::string_view("1.5") : version;
    size_t header = 5;
    while (header < source.size() && (IsPdfDigit(source[header]) || source[header] == '.'))
        ++header;
    const std::string_view had = source.substr(5, header - 5);
    if (had.size() != wanted.size()) return false;

    // The unchanged objects kept where they are, in file order.
    std::vector<std::pair<int64_t, int64_t>> kept;
    for (const TItem& item : items_) {
        if (item.Action == TAction::Copy) kept.emplace_back(item.Start, item.End);
        if (item.Action == TAction::Container) {
            const TContainer& container = containers_.at(item.Entry->ObjectNumber);
            if (container.Fate == TFate::Copy) kept.emplace_back(container.Start, container.End);
        }
    }
    std::sort(kept.begin(), kept.end());
    int64_t headerEnd = static_cast<int64_t>(header);
    for (;;) {
        const size_t line = source.find_first_of("\r\n", static_cast<size_t>(headerEnd));
        if (line == std::string_view::npos) return false;
        size_t next = source.find_first_not_of("\r\n", line);
        if (next == std::string_view::npos) next = source.size();
        headerEnd = static_cast<int64_t>(next);
        if (source[next < source.size() ? next : 0] != '%' || next >= source.size()) break;
        if (!kept.empty() && headerEnd >= kept.front().first) break;
    }
    if (!kept.empty() && kept.front().first < headerEnd) return false;

    // What lies between them is blanked out, unless there is much of it.
    std::vector<std::pair<int64_t, int64_t>> gaps;
    int64_t blank = 0;
    int64_t at = headerEnd;
    for (const auto& [start, end] : kept) {
        if (start < at) return false;  // objects that overlap are not copied as they stand
        if (start > at) {
            gaps.emplace_back(at, start);
            blank += start - at;
        }
        at = end;
    }
    const int64_t keptEnd = at;
    if (blank > static_cast<int64_t>(source.size()) / MostBlankShare + MostBlankFloor ||
        gaps.size() > MostBlankGaps)
        return false;

    if (had != wanted) {
        if (stream.Seek(5, TSeekOrigin::Beginning) != 5) return false;
        TOutput patch(stream, 5, document_.SourceText);
        patch.Write(wanted);
        patch.Flush();
    }
    const std::string spaces(static_cast<size_t>(std::min<int64_t>(blank, 64 * KiB)), ' ');
    for (const auto& [start, end] : gaps) {
        if (stream.Seek(start, TSeekOrigin::Beginning) != start) return false;
        TOutput patch(stream, start, document_.SourceText);
        for (int64_t left = end - start; left > 0;) {
            const int64_t piece = std::min<int64_t>(left, static_cast<int64_t>(spaces.size()));
            patch.Write(std::string_view(spaces).substr(0, static_cast<size_t>(piece)));
            left -= piece;
        }
        patch.Flush();
    }
    if (!stream.Truncate(keptEnd) || stream.Seek(keptEnd, TSeekOrigin::Beginning) != keptEnd)
        throw std::runtime_error("the copy could not be cut");

    TOutput out(stream, keptEnd, document_.SourceText);
    const char last = source[static_cast<size_t>(keptEnd - 1)];
    if (last != '\n' && last != '\r') out.Write("\n");
    WriteObjects(out, true);
    WriteEnd(out);
    return true;
}

// ---------------------------------------------------------------------------------------
// The pieces of every form

void TDocumentWriter::WriteEnd(TOutput& out) {
    TPDFDocument& d = document_;
    for (std::string_view key : OldTableKeys)
        d.Trailer->RemoveKey(key);
    if (Incremental())
        d.Trailer->SetValue("Prev", d.Structure.NewNumber(static_cast<double>(previousSection_)));
    // Size covers every number the table can name.
    d.Trailer->SetValue("Size", d.Structure.NewNumber(static_cast<double>(rowCount_)));
    const int64_t section =
        streamTable_ ? WriteCrossReferenceStream(out) : WriteCrossReferenceTable(out);
    WriteTrailer(out, section, !streamTable_);
    out.Flush();
}

void TDocumentWriter::WriteHeader(TOutput& out) {
    // Object streams and their table came with PDF 1.5.
    const std::string& version = document_.HeaderVersion;
    out.Write("%PDF-");
    out.Write(streamTable_ && VersionBelow(version, 1.5) ? std::string_view("1.5") : version);
    out.Write("\n");
    out.Write("\x25\xE2\xE3\xCF\xD3\x0A");
}

void TDocumentWriter::WriteObjects(TOutput& out, bool inPlace) {
    for (size_t i = 0; i < items_.size(); ++i) {
        TItem& item = items_[i];
        TPDFIndObj& entry = *item.Entry;
        switch (item.Action) {
            case TAction::Copy: {
                if (inPlace) {
                    SetRow(entry.ObjectNumber, {'n', item.Start, std::max(entry.Generation, 0)});
                    break;
                }
                // Objects that follow each other in the source go in one piece.
                size_t last = i;
                while (last + 1 < items_.size() && items_[last + 1].Action == TAction::Copy &&
                       items_[last + 1].Start == items_[last].End) {
                    ++last;
                }
                const int64_t runStart = CopyRun(out, item.Start, items_[last].End);
                for (size_t k = i; k <= last; ++k) {
                    SetRow(items_[k].Entry->ObjectNumber,
                           {'n', runStart + items_[k].Start - item.Start,
                            std::max(items_[k].Entry->Generation, 0)});
                }
                i = last;
                break;
            }
            case TAction::Write:
                WriteObject(out, entry);
                break;
            case TAction::Member: {
                const auto& [container, index] = members_.at(&entry);
                SetRow(entry.ObjectNumber, {'c', container, index});
                break;
            }
            case TAction::Container: {
                TContainer& container = containers_.at(entry.ObjectNumber);
                if (container.Fate == TFate::Copy && inPlace) {
                    SetRow(entry.ObjectNumber,
                           {'n', container.Start, std::max(entry.Generation, 0)});
                } else if (container.Fate == TFate::Copy) {
                    const int64_t at = CopyRun(out, container.Start, container.End);
                    SetRow(entry.ObjectNumber, {'n', at, std::max(entry.Generation, 0)});
                } else if (container.Fate == TFate::Rebuild) {
                    WriteObjectStream(out, container);
                } else {
                    SetRow(entry.ObjectNumber, {});
                }
                break;
            }
            case TAction::Leave:
                SetRow(entry.ObjectNumber, {});
                break;
        }
    }
}

int64_t TDocumentWriter::CopyRun(TOutput& out, int64_t start, int64_t end) {
    out.AlignRun(start, end - start);
    const int64_t at = out.Position();
    out.Copy(start, end - start);
    // The next object starts on a line of its own.
    const char last = std::string_view(document_.SourceText)[static_cast<size_t>(end - 1)];
    if (last != '\n' && last != '\r') out.Write("\n");
    return at;
}

void TDocumentWriter::WriteObject(TOutput& out, TPDFIndObj& entry) {
    if (!entry.Parsed) entry.ParseIndirectObject();
    // Without the key, a new or decrypted object would stand in clear in an encrypted file.
    if (document_.EncryptionState() != 0 && !canEncrypt_ &&
        (entry.CreatedInMemory || entry.Decrypted))
        throw std::runtime_error("object " + std::to_string(entry.ObjectNumber) +
                                 " would stand in clear in an encrypted file");
    // An object of the source written from its value: the saved file must give back the data
    // written, which the check after the save compares.
    const bool audited =
        As<TPDFStream>(entry.Value) != nullptr && !entry.CreatedInMemory && !entry.Changed();
    if (canEncrypt_ && entry.CreatedInMemory) {
        // Plain values made in memory are encrypted like the rest of the file.
        entry.Decrypted = true;
        entry.CreatedInMemory = false;
    }
    if (canEncrypt_ && entry.Decrypted) security_->EncryptIndirectObject(entry);
    if (auto* stream = As<TPDFStream>(entry.Value); audited && stream != nullptr) {
        document_.WrittenStreams.push_back({entry.ObjectNumber,
                                            std::hash<std::string_view>()(stream->RawData),
                                            stream->RawData.size()});
    }
    std::string text =
        std::to_string(entry.ObjectNumber) + " " + std::to_string(entry.Generation) + " obj\n";
    if (entry.Value != nullptr) {
        entry.Value->WriteText(text);
    } else {
        text += "null";
    }
    if (text.back() != '\n') text += '\n';
    text += "endobj\n";
    SetRow(entry.ObjectNumber, {'n', out.Position(), std::max(entry.Generation, 0)});
    out.Write(text);
}

void TDocumentWriter::WriteObjectStream(TOutput& out, TContainer& container) {
    std::string header;
    std::string bodies;
    for (const auto& [member, body] : container.Kept) {
        header += std::to_string(member->ObjectNumber) + " " + std::to_string(bodies.size()) + " ";
        bodies += body;
        if (bodies.empty() || !IsPdfWhite(bodies.back())) bodies += '\n';
    }
    header.back() = '\n';
    TPDFStructure& pool = document_.Structure;
    TPDFStream* stream = pool.NewStream(header + bodies, true);
    stream->Dictionary->SetValue("Type", pool.NewName("ObjStm"));
    stream->Dictionary->SetValue("N", pool.NewNumber(static_cast<double>(container.Kept.size())));
    stream->Dictionary->SetValue("First", pool.NewNumber(static_cast<double>(header.size())));
    const TPDFIndObj& entry = *container.Entry;
    if (document_.EncryptionState() != 0) {
        // Decrypted to be read, so encrypted again to be written; Prepare refused the save
        // when no key was known.
        if (!canEncrypt_) throw std::runtime_error("an object stream cannot be encrypted");
        security_->EncryptObject(security_->ObjectKey(entry.ObjectNumber, entry.Generation),
                                 stream);
    }
    std::string text =
        std::to_string(entry.ObjectNumber) + " " + std::to_string(entry.Generation) + " obj\n";
    stream->WriteText(text);
    text += "\nendobj\n";
    SetRow(entry.ObjectNumber, {'n', out.Position(), std::max(entry.Generation, 0)});
    out.Write(text);
    std::string().swap(stream->RawData);
}

int64_t TDocumentWriter::WriteCrossReferenceTable(TOutput& out) {
    const int64_t position = out.Position();
    out.Write("xref\n");
    if (dense_) {
        denseRows_[0] = {'f', 0, MaxGeneration};
        out.Write("0 " + std::to_string(denseRows_.size()) + "\n");
        for (const TRow& row : denseRows_)
            out.Write(TableRow(row));
        return position;
    }
    const auto rows = SortedRows();
    for (size_t i = 0; i < rows.size();) {
        size_t j = i + 1;
        while (j < rows.size() && rows[j].first == rows[j - 1].first + 1)
            ++j;
        out.Write(std::to_string(rows[i].first) + " " + std::to_string(j - i) + "\n");
        for (size_t k = i; k < j; ++k)
            out.Write(TableRow(rows[k].second));
        i = j;
    }
    return position;
}

int64_t TDocumentWriter::WriteCrossReferenceStream(TOutput& out) {
    const int32_t number = largest_ + 1;
    const int64_t position = out.Position();
    SetRow(number, {'n', position, 0});
    const auto rows = SortedRows();
    int64_t widest2 = 0;
    int64_t widest3 = 0;
    for (const auto& [n, row] : rows) {
        widest2 = std::max(widest2, row.Field2);
        widest3 = std::max(widest3, row.Field3);
    }
    const int w2 = FieldWidth(widest2);
    const int w3 = FieldWidth(widest3);
    const size_t columns = static_cast<size_t>(1 + w2 + w3);

    // Rows with the PNG "up" predictor: each row as its difference from the one before, which
    // is mostly zeros and compresses well.
    std::string data;
    data.reserve(rows.size() * (columns + 1));
    std::string previous(columns, '\0');
    std::string current;
    std::vector<std::pair<int64_t, int64_t>> subsections;
    for (const auto& [n, row] : rows) {
        if (subsections.empty() || subsections.back().first + subsections.back().second != n) {
            subsections.emplace_back(n, 0);
        }
        ++subsections.back().second;
        current.clear();
        current += static_cast<char>(row.Type == 'n' ? 1 : row.Type == 'c' ? 2 : 0);
        PutField(current, row.Field2, w2);
        PutField(current, row.Field3, w3);
        data += '\x02';
        for (size_t i = 0; i < columns; ++i)
            data += static_cast<char>(static_cast<uint8_t>(current[i]) -
                                      static_cast<uint8_t>(previous[i]));
        previous.swap(current);
    }

    TPDFStructure& pool = document_.Structure;
    // The trailer's entries, shared with it.
    TPDFDictionary* dictionary = pool.NewDictionary();
    dictionary->Assign(*document_.Trailer);
    dictionary->SetValue("Type", pool.NewName("XRef"));
    dictionary->SetValue("W", pool.NewNumberArray({1, w2, w3}));
    if (!dense_) {
        TPDFArray* index = pool.NewArray();
        for (const auto& [first, count] : subsections) {
            index->Add(pool.NewNumber(static_cast<double>(first)));
            index->Add(pool.NewNumber(static_cast<double>(count)));
        }
        dictionary->SetValue("Index", index);
    }
    TPDFDictionary* parms = pool.NewDictionary();
    parms->SetValue("Columns", pool.NewNumber(static_cast<double>(columns)));
    parms->SetValue("Predictor", pool.NewNumber(12));
    dictionary->SetValue("DecodeParms", parms);
    TPDFStream* stream = pool.NewStreamWith(dictionary, {});
    stream->SetData(data, true);

    std::string text = std::to_string(number) + " 0 obj\n";
    stream->WriteText(text);
    text += "\nendobj\n";
    out.Write(text);
    // The stream stays in the pool, which frees it with the rest; its data need not.
    std::string().swap(stream->RawData);
    return position;
}

void TDocumentWriter::WriteTrailer(TOutput& out, int64_t sectionPosition, bool withDictionary) {
    if (withDictionary) {
        out.Write("trailer\n");
        out.Write(document_.Trailer->WriteText());
    }
    out.Write("startxref\n");
    out.Write(std::to_string(sectionPosition));
    out.Write("\n%%EOF\n");
}

void TDocumentWriter::SetRow(int32_t number, const TRow& row) {
    if (number < 0) return;
    if (dense_) {
        if (static_cast<size_t>(number) < denseRows_.size())
            denseRows_[static_cast<size_t>(number)] = row;
    } else {
        sparseRows_.emplace_back(number, row);
    }
}

std::vector<std::pair<int32_t, TRow>> TDocumentWriter::SortedRows() const {
    std::vector<std::pair<int32_t, TRow>> rows;
    if (dense_) {
        rows.reserve(denseRows_.size());
        for (size_t n = 0; n < denseRows_.size(); ++n)
            rows.emplace_back(static_cast<int32_t>(n), denseRows_[n]);
    } else {
        rows = sparseRows_;
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // The last row written for a number counts.
        std::vector<std::pair<int32_t, TRow>> unique;
        for (const auto& row : rows) {
            if (!unique.empty() && unique.back().first == row.first) {
                unique.back() = row;
            } else {
                unique.push_back(row);
            }
        }
        rows.swap(unique);
        std::erase_if(rows, [](const auto& r) { return r.first == 0; });
        rows.insert(rows.begin(), {0, TRow{}});
    }
    if (!rows.empty()) rows[0].second = {'f', 0, MaxGeneration};
    return rows;
}

// ---------------------------------------------------------------------------------------

bool TPDFDocument::SaveDocumentTo(std::u16string_view fileName, const TSaveOptions& options) {
    try {
        // A copy started before the load went into another stream: the new file makes its own.
        TSaveOptions own = options;
        own.Copy = nullptr;
        TDocumentWriter writer(*this, own);
        // The refusal comes before the file is touched.
        if (!writer.Prepare()) return false;
        ZUvuviZORWideFileStream stream(fileName, FileModeCreate);
        writer.StartCopy(stream);
        return writer.Write(stream);
    } catch (const std::exception& e) {
        if (SaveRefusal.empty()) SaveRefusal = e.what();
        return false;
    }
}

bool TPDFDocument::WriteDocument(TByteStream& stream, const TSaveOptions& options) {
    EntryTable.clear();
    try {
        TDocumentWriter writer(*this, options);
        writer.StartCopy(stream);
        if (!writer.Prepare()) {
            // A refused save leaves the stream as it found it.
            writer.Abandon(stream);
            return false;
        }
        return writer.Write(stream);
    } catch (const std::exception& e) {
        if (SaveRefusal.empty()) SaveRefusal = e.what();
        return false;
    }
}

}  // namespace pdf
