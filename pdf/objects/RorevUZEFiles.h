#pragma once

// Byte streams and file operations that take wide (UTF-16) file names.
//
// Names become UTF-8 paths. File modes are the engine's 16-bit values: 0xFFFF creates (or
// truncates) the file for reading and writing; otherwise the low two bits give the access
// (0 read, 1 write, 2 read and write) and the value div 16 a sharing level 0..4, which has
// no meaning here and is only checked for range. Any other value fails.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pdf {

inline constexpr uint16_t FileModeCreate = 0xFFFF;
inline constexpr uint16_t FileModeReadShared = 0x20;
inline constexpr uint16_t FileModeReadWriteShared = 0x22;

enum class TSeekOrigin : uint8_t { Beginning, Current, End };

// What the engine needs of a byte stream: read, write, seek and the size.
class TByteStream {
public:
    virtual ~TByteStream() = default;
    // Bytes actually transferred; 0 on failure.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // The new position, or -1 when the stream cannot be positioned there.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    static constexpr int64_t CopyUnsupported = -1;
    static constexpr int64_t CopyFailed = -2;
    // Copies `count` bytes of the file open as `source`, from `offset`, to the stream's
    // position, inside the kernel. The bytes copied (fewer only when the file ends first);
    // CopyUnsupported when this stream takes no such copy (nothing was written), CopyFailed
    // when writing failed.
    virtual int64_t CopyFrom(int source, int64_t offset, int64_t count);
    // Cuts the stream to `size` bytes (the position stays); false when it cannot be cut.
    virtual bool Truncate(int64_t size);
    // The block size at which CopyFrom can share the blocks of the file open as `source`
    // instead of copying them (only whole blocks that lie at the same place in a block in
    // both files); 0 when it cannot.
    virtual int64_t SharingBlockSize(int source);

    int64_t Position() { return Seek(0, TSeekOrigin::Current); }
    // Found by seeking to the end; the position is kept.
    int64_t Size();
};

class EFCreateError : public std::runtime_error {
public:
    EFCreateError() : std::runtime_error("Error") {}
};

// A file opened through WideFileOpen / WideFileCreate; closes it when destroyed.
class ZUvuviZORWideFileStream final : public TByteStream {
public:
    // Throws EFCreateError when the file cannot be opened or created.
    ZUvuviZORWideFileStream(std::u16string_view fileName, uint16_t mode);
    ~ZUvuviZORWideFileStream() override;
    ZUvuviZORWideFileStream(const ZUvuviZORWideFileStream&) = delete;
    ZUvuviZORWideFileStream& operator=(const ZUvuviZORWideFileStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t CopyFrom(int source, int64_t offset, int64_t count) override;
    bool Truncate(int64_t size) override;
    int64_t SharingBlockSize(int source) override;
    // Pushes written data to the disk; false when the system reports a failure.
    bool Flush();
    int Handle() const { return handle_; }

private:
    int handle_ = -1;
};

// copy_file_range from `source` at `offset` to `target` at its position, in pieces; the result
// as TByteStream::CopyFrom gives it, with the errno of a failure in `error`. A copy is made to
// be flushed: the disk is handed each large piece as soon as it is copied.
int64_t CopyFileRange(int source, int64_t offset, int target, int64_t count, int& error);
// TByteStream::SharingBlockSize for the file open as `target`, found by sharing one block of
// `source` past the target's end and cutting it off again: the target must be open for writing
// and not in use elsewhere meanwhile.
int64_t SharingBlockSize(int source, int target);

// Only regular files open: folders, pipes and devices fail like missing files. The caller
// closes the handle (WideFileClose).
int WideFileOpen(std::u16string_view fileName, uint16_t mode);
// Creates the file or truncates an existing one, for reading and writing.
int WideFileCreate(std::u16string_view fileName);
void WideFileClose(int handle);
// Opens (mode 0xFFFF: creates or truncates) and closes again.
bool CanOpenWideFile(std::u16string_view fileName, uint16_t mode);
// The last-write time in local time as a DOS date-time (date in the high half); -1 for
// folders, missing files and times outside 1980..2107.
int32_t WideFileAge(std::u16string_view fileName);
bool WideFileExists(std::u16string_view fileName);
bool WideDeleteFile(std::u16string_view fileName);

}  // namespace pdf
