// What the writer reads the source through and writes the new file through: the reader that
// fetches the heads and ends of objects with reads of the file, the output that writes in
// large blocks and copies runs of source bytes file to file, and the copy of the whole source
// that the kernel makes in the background while the document loads.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <stdexcept>
#include <system_error>

#include "RorevUZEWriterParts.h"

namespace pdf {

// ---------------------------------------------------------------------------------------
// The source reader

std::string_view TSourceReader::Bytes(int64_t offset, int64_t count) {
    const std::string_view view = source_;
    const auto size = static_cast<int64_t>(view.size());
    if (offset < 0 || offset >= size || count <= 0) return {};
    count = std::min(count, size - offset);
    // Read where it is mapped: the writer looks at the head and the end of each object and
    // steps over stream data, whose pages are then never touched. Pages once touched go back
    // when the reads have moved well past them, so a large file is never mapped in whole.
    if (source_.FileHandle() >= 0 && offset - KeptBehind > released_ + ReleaseStep) {
        source_.Release(released_, offset - KeptBehind - released_);
        released_ = offset - KeptBehind;
    }
    return view.substr(static_cast<size_t>(offset), static_cast<size_t>(count));
}

// ---------------------------------------------------------------------------------------
// The output

void TOutput::Write(std::string_view bytes) {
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

void TOutput::Copy(int64_t offset, int64_t count) {
    const std::string_view source = source_;
    if (count <= 0 || offset < 0 || offset > static_cast<int64_t>(source.size()) - count)
        throw std::runtime_error("copy outside the source");
    const int handle = source_.FileHandle();
    int64_t done = 0;
    if (handle >= 0 && kernelCopy_) {
        Flush();
        // Only whole blocks are shared: the bytes before the first and after the last go by
        // themselves, or the kernel would copy the whole piece.
        int64_t parts[3] = {count, 0, 0};
        if (const int64_t block = SharedBlock(offset, count); block > 0) {
            const int64_t from = source_.FileOffset() + offset;
            parts[0] = (block - from % block) % block;
            parts[1] = (count - parts[0]) / block * block;
            parts[2] = count - parts[0] - parts[1];
        }
        int64_t partEnd = 0;
        for (const int64_t part : parts) {
            partEnd += part;
            while (kernelCopy_ && done < partEnd) {
                const int64_t copied =
                    stream_.CopyFrom(handle, source_.FileOffset() + offset + done, partEnd - done);
                // Nothing was written: the rest goes as bytes.
                if (copied == TByteStream::CopyUnsupported) {
                    kernelCopy_ = false;
                    break;
                }
                // Nothing copied: the file ended before its bytes did.
                if (copied <= 0) throw std::runtime_error("copying from the source failed");
                done += copied;
            }
        }
        position_ += done;
        if (done == count) return;
    }
    while (done < count) {
        const int64_t piece = std::min(CopyPiece, count - done);
        Write(source.substr(static_cast<size_t>(offset + done), static_cast<size_t>(piece)));
        if (handle >= 0) {
            Flush();
            source_.Release(offset + done, piece);
        }
        done += piece;
    }
}

void TOutput::AlignRun(int64_t offset, int64_t count) {
    const int handle = source_.FileHandle();
    // No file system shares blocks smaller than these.
    constexpr int64_t SmallestBlock = 4 * KiB;
    if (!shareBlocks_ || handle < 0 || !kernelCopy_ || count < 2 * SmallestBlock) return;
    if (!sharedBlock_) {
        Flush();
        const int64_t at = stream_.Position();
        sharedBlock_ = at < 0 ? 0 : stream_.SharingBlockSize(handle);
        streamShift_ = at - position_;
    }
    const int64_t block = *sharedBlock_;
    // A shorter run may hold no whole block to share.
    if (block <= 0 || count < 2 * block) return;
    const int64_t from = source_.FileOffset() + offset;
    const int64_t to = position_ + streamShift_;
    const int64_t pad = ((from - to) % block + block) % block;
    if (pad == 0) return;
    // Spaces, and a line end before the run's first object, as between any two objects.
    std::string white(static_cast<size_t>(pad), ' ');
    white.back() = '\n';
    Write(white);
}

int64_t TOutput::SharedBlock(int64_t offset, int64_t count) const {
    if (!sharedBlock_ || *sharedBlock_ <= 0 || count < 2 * *sharedBlock_) return 0;
    const int64_t block = *sharedBlock_;
    const int64_t from = source_.FileOffset() + offset;
    return (from - (position_ + streamShift_)) % block == 0 ? block : 0;
}

void TOutput::Flush() {
    WriteThrough(buffer_);
    buffer_.clear();
}

void TOutput::WriteThrough(std::string_view bytes) {
    while (!bytes.empty()) {
        int64_t written = stream_.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
        if (written <= 0) throw std::runtime_error("write failed");
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

// ---------------------------------------------------------------------------------------
// The copy of the source

namespace {

constexpr size_t BackgroundCopyLeast = 4 * MiB;

}  // namespace

TPDFSourceCopy::TPDFSourceCopy(const TPDFSourceText& source, TByteStream& stream)
    : source_(source), stream_(stream) {
    if (source.FileHandle() < 0 || source.empty()) return;
    if (stream.Position() != 0 || stream.Size() != 0 || !stream.Truncate(0)) return;
    try {
        // A small copy takes less time than starting a thread for it: it is made when the
        // save waits for it.
        const auto policy =
            source.size() < BackgroundCopyLeast ? std::launch::deferred : std::launch::async;
        copy_ = std::async(policy, [this] { return Run(); });
        started_ = true;
    } catch (const std::system_error&) {
        // No thread to copy with: the save writes the file object by object.
    }
}

TPDFSourceCopy::~TPDFSourceCopy() {
    stop_ = true;
    if (copy_.valid()) copy_.wait();
}

int64_t TPDFSourceCopy::Run() {
    // In pieces, so that a job that ends early does not wait for a whole large copy.
    constexpr int64_t Piece = 32 * MiB;
    const auto size = static_cast<int64_t>(source_.size());
    int64_t done = 0;
    while (done < size && !stop_) {
        const int64_t copied = stream_.CopyFrom(source_.FileHandle(), source_.FileOffset() + done,
                                                std::min(Piece, size - done));
        if (copied == TByteStream::CopyUnsupported && done == 0) return copied;
        if (copied <= 0) return TByteStream::CopyFailed;
        done += copied;
    }
    return done;
}

int64_t TPDFSourceCopy::Wait() {
    if (!result_) result_ = copy_.valid() ? copy_.get() : TByteStream::CopyUnsupported;
    return *result_;
}

bool TPDFSourceCopy::Covers(const TPDFSourceText& source, const TByteStream& stream) const {
    return started_ && &stream == &stream_ && source.FileHandle() == source_.FileHandle() &&
           source.FileOffset() == source_.FileOffset() && source.size() == source_.size();
}

}  // namespace pdf
