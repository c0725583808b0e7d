// Saving a document: a full rewrite with one classic cross-reference table.

#include <algorithm>
#include <cstring>
#include <exception>
#include <unordered_set>

#include "RorevUZEDocument.h"
#include "RorevUZEEncrypt.h"
#include "RorevUZEExtra.h"
#include "RorevUZEFlate.h"
#include "RorevUZELimits.h"

namespace pdf {

namespace {

// Source text that is exactly one object: its own header first and "endobj" last. Only such
// text is copied; a reader probing for a table near the next bytes must not meet a stray
// "obj" or the start of another object.
bool IsWholeObject(const TPDFIndObj& entry) {
    std::string_view view = entry.SourceView();
    while (!view.empty() && (view.back() == ' ' || view.back() == '\r' || view.back() == '\n' ||
                             view.back() == '\t' || view.back() == '\f' || view.back() == '\0'))
        view.remove_suffix(1);
    if (!view.ends_with("endobj")) return false;
    while (!view.empty() && (view.front() == ' ' || view.front() == '\r' || view.front() == '\n' ||
                             view.front() == '\t'))
        view.remove_prefix(1);
    const std::string header =
        std::to_string(entry.ObjectNumber) + " " + std::to_string(entry.Generation) + " obj";
    return view.starts_with(header) && entry.HasObjectHeader();
}

// Collects output in large blocks so that writing many small objects costs one system call
// per block, and counts positions itself instead of asking the stream.
class BufferedWriter {
public:
    static constexpr size_t BlockSize = size_t{1} << 20;

    BufferedWriter(TByteStream& stream, int64_t start) : stream_(stream), position_(start) {
        buffer_.reserve(BlockSize);
    }

    int64_t Position() const { return position_; }

    void Write(std::string_view bytes) {
        position_ += static_cast<int64_t>(bytes.size());
        if (buffer_.size() + bytes.size() <= BlockSize) {
            buffer_.append(bytes);
            return;
        }
        Flush();
        if (bytes.size() >= BlockSize) {
            WriteThrough(bytes);
        } else {
            buffer_.append(bytes);
        }
    }

    void Flush() {
        WriteThrough(buffer_);
        buffer_.clear();
    }

private:
    void WriteThrough(std::string_view bytes) {
        while (!bytes.empty()) {
            int64_t written = stream_.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
            if (written <= 0) throw std::runtime_error("write failed");
            bytes.remove_prefix(static_cast<size_t>(written));
        }
    }

    TByteStream& stream_;
    std::string buffer_;
    int64_t position_;
};

struct Row {
    int64_t Offset = 0;
    int32_t Generation = 0;
    bool InUse = false;
};

// Ten digits of offset and five of generation keep every row 20 bytes long; an offset past
// ten digits (a file over 9 GB) is written in full.
void WriteRow(BufferedWriter& out, const Row& row) {
    std::string line = std::to_string(std::max<int64_t>(row.Offset, 0));
    if (line.size() < 10) line.insert(0, 10 - line.size(), '0');
    line += ' ';
    line += ZeroPadded(std::clamp(row.Generation, 0, MaxGeneration), 5);
    line += row.InUse ? " n \n" : " f \n";
    out.Write(line);
}

}  // namespace

bool TPDFDocument::SaveDocumentTo(std::u16string_view fileName) {
    // The refusal comes before the file is touched.
    if (!ReadyToWrite()) return false;
    try {
        ZUvuviZORWideFileStream stream(fileName, FileModeCreate);
        return WriteDocument(stream);
    } catch (const std::exception&) {
        return false;
    }
}

bool TPDFDocument::ReadyToWrite() {
    // Every object is copied now, so an offset of the table that does not hold its object
    // cannot go unseen: the table is rebuilt from the file once, and the save goes on.
    if (!savePlacesChecked_) {
        savePlacesChecked_ = true;
        if (std::any_of(ObjectList.begin(), ObjectList.end(),
                        [this](const auto& entry) { return Misplaced(*entry); })) {
            RepairBeforeSave();
        }
    }
    SaveRefusal.clear();
    // Members of object streams a repair could not decrypt yet would be lost.
    if (repairScan_) {
        SaveRefusal = "objects in object streams that cannot be decrypted yet would be lost";
        return false;
    }
    // Compressed members that were never parsed are parsed now; one whose text could not be
    // taken out of its object stream would otherwise be written as null over its content.
    for (const auto& entry : ObjectList) {
        if (entry->Compressed && !entry->Parsed) entry->ParseIndirectObject();
        if (entry->Compressed && entry->ContainerUnreadable) {
            SaveRefusal = "object " + std::to_string(entry->ObjectNumber) +
                          " could not be read out of object stream " +
                          std::to_string(entry->ContainerNumber) +
                          ": the stream is damaged or decodes to more than " +
                          std::to_string(MaxDecodedSize >> 20) + " MiB";
            return false;
        }
    }
    return true;
}

bool TPDFDocument::WriteDocument(TByteStream& stream) {
    EntryTable.clear();
    if (!ReadyToWrite()) return false;
    try {
        int64_t start = stream.Position();
        BufferedWriter out(stream, start < 0 ? 0 : start);
        out.Write("%PDF-");
        out.Write(HeaderVersion);
        out.Write("\n");
        out.Write("\x25\xE2\xE3\xCF\xD3\x0A");

        std::unordered_set<int32_t> containers;
        // Cross-reference streams the load read: the old table, which nothing refers to. A
        // copy would also be read as an ordinary object, whose strings a reader decrypts
        // although the stream's never were.
        const std::unordered_set<int64_t> sections(SectionOffsets.begin(), SectionOffsets.end());
        int32_t largest = 0;
        for (const auto& entry : ObjectList) {
            if (entry->ContainerNumber > 0) containers.insert(entry->ContainerNumber);
            largest = std::max(largest, entry->ObjectNumber);
        }
        const int64_t rowCount = static_cast<int64_t>(largest) + 1;
        const bool dense = rowCount <= static_cast<int64_t>(ObjectList.size()) * DenseTableFactor +
                                           DenseTableSlack;
        std::vector<Row> denseRows;
        std::vector<std::pair<int32_t, Row>> sparseRows;
        if (dense) denseRows.resize(static_cast<size_t>(rowCount));
        auto setRow = [&](int32_t number, const Row& row) {
            if (number < 0) return;
            if (dense) {
                denseRows[static_cast<size_t>(number)] = row;
            } else {
                sparseRows.emplace_back(number, row);
            }
        };

        const int32_t state = EncryptionState();
        TPDFStandardSecurity* security = state == 1 ? StandardSecurityOf(*this) : nullptr;
        const bool canEncrypt = security != nullptr && security->HasFileKey();

        std::string text;
        for (const auto& entryPointer : ObjectList) {
            TPDFIndObj& entry = *entryPointer;
            text.clear();
            std::string_view body;
            if (containers.count(entry.ObjectNumber) != 0) {
                // Object streams are dissolved: their members are written on their own.
            } else if (!entry.Compressed && !entry.CreatedInMemory && entry.SourceLength > 0 &&
                       sections.count(entry.SourceOffset) != 0) {
                // Left out: a cross-reference stream.
            } else if (entry.Parsed || entry.Compressed || !IsWholeObject(entry)) {
                // A damaged object is written as it was read, not copied with whatever
                // surrounds it in the source.
                if (!entry.Parsed) entry.ParseIndirectObject();
                // Without the key, a new or decrypted object would stand in clear in an
                // encrypted file.
                if (state != 0 && !canEncrypt && (entry.CreatedInMemory || entry.Decrypted))
                    return false;
                if (canEncrypt && entry.CreatedInMemory) {
                    // Plain values made in memory are encrypted like the rest of the file.
                    entry.Decrypted = true;
                    entry.CreatedInMemory = false;
                }
                if (canEncrypt && entry.Decrypted) security->EncryptIndirectObject(entry);
                text = std::to_string(entry.ObjectNumber) + " " + std::to_string(entry.Generation) +
                       " obj\n";
                if (entry.Value != nullptr) {
                    entry.Value->WriteText(text);
                } else {
                    text += "null";
                }
                if (text.back() != '\n') text += '\n';
                text += "endobj\n";
                body = text;
            } else {
                body = entry.SourceView();
            }

            if (body.empty()) {
                setRow(entry.ObjectNumber, Row{});
                continue;
            }
            setRow(entry.ObjectNumber, Row{out.Position(), std::max(entry.Generation, 0), true});
            out.Write(body);
            if (body.back() != '\n' && body.back() != '\r') out.Write("\n");
        }

        const int64_t xrefPosition = out.Position();
        out.Write("xref\n");
        if (dense) {
            denseRows[0] = Row{0, MaxGeneration, false};
            out.Write("0 " + std::to_string(rowCount) + "\n");
            for (const Row& row : denseRows)
                WriteRow(out, row);
        } else {
            std::sort(sparseRows.begin(), sparseRows.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            sparseRows.erase(
                std::unique(sparseRows.begin(), sparseRows.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                sparseRows.end());
            std::erase_if(sparseRows, [](const auto& r) { return r.first == 0; });
            sparseRows.insert(sparseRows.begin(), {0, Row{0, MaxGeneration, false}});
            for (size_t i = 0; i < sparseRows.size();) {
                size_t j = i + 1;
                while (j < sparseRows.size() &&
                       sparseRows[j].first == sparseRows[j - 1].first + 1) {
                    ++j;
                }
                out.Write(std::to_string(sparseRows[i].first) + " " + std::to_string(j - i) + "\n");
                for (size_t k = i; k < j; ++k)
                    WriteRow(out, sparseRows[k].second);
                i = j;
            }
        }

        // A trailer taken from a cross-reference stream still carries that stream's own
        // keys; under a classic table they would describe a stream that is not there.
        for (std::string_view key :
             {"XRefStm", "Prev", "DecodeParms", "DL", "F", "FFilter", "FDecodeParms"}) {
            Trailer->RemoveKey(key);
        }
        // Size must cover every number the table can name.
        Trailer->SetValue("Size", Structure.NewNumber(static_cast<double>(rowCount)));
        out.Write("trailer\n");
        out.Write(Trailer->WriteText());
        out.Write("startxref\n");
        out.Write(std::to_string(xrefPosition));
        out.Write("\n%%EOF\n");
        out.Flush();

        EntryTable.clear();
        for (size_t n = 0; n < denseRows.size(); ++n) {
            const Row& row = denseRows[n];
            EntryTable.push_back(TEntryRecord{static_cast<int32_t>(n), row.Generation, row.Offset,
                                              row.InUse, 0, 0, false});
        }
        for (const auto& [number, row] : sparseRows) {
            EntryTable.push_back(
                TEntryRecord{number, row.Generation, row.Offset, row.InUse, 0, 0, false});
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace pdf
