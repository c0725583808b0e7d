#pragma once

// The bytes a document is read from: a read-only map of its file, or bytes handed over in
// memory. Either way the engine reads one view, and a map costs only the pages that are read.
//
// A file that another program truncates while it is mapped would end the process with SIGBUS
// at the first read of a page past its new end. Every map is registered with one process-wide
// handler that puts a page of zeros where the missing page was and marks the map damaged:
// whatever was read from it then means nothing, and saving from it fails. A SIGBUS outside the
// registered maps goes to the handler that was there before, or ends the process as usual.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace pdf {

class TPDFSource {
public:
    // Maps the regular file open at `handle`, which is duplicated and kept for copying out of
    // the file. Null with the errno of the failure in `error`. An empty file gives an empty
    // source; when no guard is left for another map, the file is read into memory instead.
    static std::shared_ptr<const TPDFSource> MapFile(int handle, int& error);
    // The same, read into memory instead of mapped: for small files in a process with several
    // threads, where giving a map back costs every other core an interruption.
    static std::shared_ptr<const TPDFSource> ReadFile(int handle, int& error);
    static std::shared_ptr<const TPDFSource> FromBytes(std::string bytes);
    // The rest of `stream`, as far as it reads; nothing if reading throws.
    static std::string ReadAll(std::istream& stream);

    // No bytes.
    TPDFSource() = default;
    ~TPDFSource();
    TPDFSource(const TPDFSource&) = delete;
    TPDFSource& operator=(const TPDFSource&) = delete;

    std::string_view Bytes() const { return view_; }
    // The mapped file, open for reading; -1 for bytes in memory.
    int FileHandle() const { return handle_; }
    // The file shrank while it was mapped: part of what was read are zeros in its place.
    bool Damaged() const;
    // Drops the pages of [offset, offset + count) that reading mapped in: they count as the
    // process's memory until then, and are read again should they be needed again.
    void Release(int64_t offset, int64_t count) const;

private:
    static std::shared_ptr<const TPDFSource> Open(int handle, bool mapped, int& error);

    std::string bytes_;
    void* map_ = nullptr;
    size_t mapLength_ = 0;
    int guard_ = -1;
    int handle_ = -1;
    std::string_view view_;
};

// A document's view of its source: all of it, or what follows garbage before the header.
class TPDFSourceText {
public:
    TPDFSourceText() = default;
    explicit TPDFSourceText(std::shared_ptr<const TPDFSource> source);
    // Bytes in memory become the source.
    TPDFSourceText& operator=(std::string bytes);

    operator std::string_view() const { return view_; }
    std::string_view View() const { return view_; }
    const char* data() const { return view_.data(); }
    size_t size() const { return view_.size(); }
    bool empty() const { return view_.empty(); }
    friend bool operator==(const TPDFSourceText& text, std::string_view bytes) {
        return text.view_ == bytes;
    }

    // The view starts `count` bytes later.
    void RemovePrefix(size_t count);
    // What the view leaves out before its start.
    std::string_view BeforeView() const;
    void Clear();

    // The file behind the view (-1 for bytes in memory) and where in it the view starts.
    int FileHandle() const { return source_ ? source_->FileHandle() : -1; }
    int64_t FileOffset() const { return start_; }
    bool Damaged() const { return source_ && source_->Damaged(); }
    // Pages of the view's [offset, offset + count) go back (TPDFSource::Release).
    void Release(int64_t offset, int64_t count) const;

private:
    std::shared_ptr<const TPDFSource> source_;
    std::string_view view_;
    int64_t start_ = 0;
};

}  // namespace pdf
