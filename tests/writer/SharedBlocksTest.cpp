// A full rewrite on a file system that shares blocks between files (XFS made with reflink):
// runs of unchanged objects are placed as they lie in the source's blocks, so the kernel
// shares those blocks instead of copying them. Elsewhere the output must stay as it was.
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "GeneratedPdf.h"
#include "MappedSource.h"
#include "RorevUZEDocument.h"
#include "RorevUZEEncoding.h"
#include "RorevUZEFiles.h"
#include "ToolRun.h"

using namespace pdf;
namespace fs = std::filesystem;

namespace {

using namespace testtools;

constexpr int Objects = 2000;
constexpr int Pages = 10;
constexpr size_t Filler = 4000;
// Every this many filler objects one is written again in an update: the old versions left
// behind are too much blank space for the source's copy to be patched, so the file is written
// anew, and they cut the unchanged objects into runs.
constexpr int ReplacedEvery = 25;

// `prefix` bytes of junk before the header shift every object in the file against the
// offsets the document counts.
std::string RewrittenSource(size_t prefix) {
    std::string text = GeneratedPdf(Objects, Pages, Filler);
    const size_t mark = text.rfind("startxref\n");
    const long previous = std::atol(text.c_str() + mark + 10);
    std::vector<std::pair<int, size_t>> rows;
    for (int n = 3 + 2 * Pages; n <= Objects; n += ReplacedEvery) {
        rows.emplace_back(n, text.size());
        text += std::to_string(n) + " 0 obj\n<< /Kind /Filler /N " + std::to_string(n) +
                " /Replaced true >>\nendobj\n";
    }
    const size_t xref = text.size();
    text += "xref\n";
    char row[32];
    for (const auto& [n, offset] : rows) {
        std::snprintf(row, sizeof row, "%010zu 00000 n \n", offset);
        text += std::to_string(n) + " 1\n" + row;
    }
    text += "trailer\n<< /Size " + std::to_string(Objects + 1) + " /Root 1 0 R /Prev " +
            std::to_string(previous) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return prefix == 0 ? text : std::string(prefix - 1, 'J') + "\n" + text;
}

size_t RunsAtMost() {
    return static_cast<size_t>((Objects - 3 - 2 * Pages) / ReplacedEvery + 3);
}

// The stream a writer had before blocks were shared: it never asks to share them.
class TPlainFileStream final : public TByteStream {
public:
    explicit TPlainFileStream(const fs::path& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {}
    ~TPlainFileStream() override {
        if (fd_ >= 0) ::close(fd_);
    }
    TPlainFileStream(const TPlainFileStream&) = delete;
    TPlainFileStream& operator=(const TPlainFileStream&) = delete;

    bool Open() const { return fd_ >= 0; }
    int64_t Read(void* buffer, int64_t count) override {
        const ssize_t got = ::read(fd_, buffer, static_cast<size_t>(count));
        return got < 0 ? 0 : got;
    }
    int64_t Write(const void* buffer, int64_t count) override {
        const ssize_t put = ::write(fd_, buffer, static_cast<size_t>(count));
        return put < 0 ? 0 : put;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        return ::lseek(fd_, offset,
                       origin == TSeekOrigin::Beginning ? SEEK_SET
                       : origin == TSeekOrigin::Current ? SEEK_CUR
                                                        : SEEK_END);
    }
    int64_t CopyFrom(int source, int64_t offset, int64_t count) override {
        int error = 0;
        return CopyFileRange(source, offset, fd_, count, error);
    }
    bool Truncate(int64_t size) override { return ::ftruncate(fd_, size) == 0; }

private:
    int fd_;
};

// Loads `source` mapped, changes the title and saves into `output`: as a save to a file
// does, or through a stream that never shares blocks.
bool Rewrite(const fs::path& source, const fs::path& output, bool plain) {
    TPDFDocument document;
    if (!ReadMapped(document, source)) return false;
    document.SetInfoText("Title", u"Shared");
    if (!plain) return document.SaveDocumentTo(Wide(output));
    TPlainFileStream stream(output);
    return stream.Open() && document.WriteDocument(stream);
}

struct TExtents {
    int64_t Shared = 0;
    bool Read = false;
};

// Bytes of `path` in extents another file shares, as the file system reports them.
TExtents SharedExtents(const fs::path& path) {
    TExtents result;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return result;
    constexpr size_t Batch = 256;
    std::vector<char> space(sizeof(fiemap) + Batch * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(space.data());
    uint64_t start = 0;
    for (;;) {
        std::fill(space.begin(), space.end(), 0);
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_flags = FIEMAP_FLAG_SYNC;
        map->fm_extent_count = Batch;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) break;
        if (map->fm_mapped_extents == 0) {
            result.Read = true;
            break;
        }
        bool last = false;
        for (uint32_t i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& extent = map->fm_extents[i];
            if (extent.fe_flags & FIEMAP_EXTENT_SHARED)
                result.Shared += static_cast<int64_t>(extent.fe_length);
            start = extent.fe_logical + extent.fe_length;
            last = last || (extent.fe_flags & FIEMAP_EXTENT_LAST) != 0;
        }
        if (last) {
            result.Read = true;
            break;
        }
    }
    ::close(fd);
    return result;
}

void ExpectReadersAccept(const fs::path& file) {
    int status = 0;
    const std::string check = RunCommand("qpdf --check " + Quoted(file), status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
    EXPECT_EQ(PdfinfoTitle(file), "Shared");
    if (HaveTool("mutool")) {
        const ToolResult mutool = RunTool("mutool info " + Quoted(file));
        EXPECT_EQ(mutool.status, 0) << mutool.err;
        EXPECT_EQ(mutool.err, "");
    }
    TPDFDocument again;
    ASSERT_TRUE(ReadMapped(again, file));
    EXPECT_EQ(again.GetInfoText("Title"), u"Shared");
}

// A loop-mounted XFS made with reflink, in a temporary folder; skipped where it cannot be made.
class SharedBlocksTest : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
        if (!HaveTool("mkfs.xfs")) GTEST_SKIP() << "mkfs.xfs is not installed (xfsprogs)";
        int status = 0;
        const fs::path image = dir_ / "xfs.img";
        const std::string made = RunCommand(
            "truncate -s 1G " + Quoted(image) + " && mkfs.xfs -q -m reflink=1 " + Quoted(image),
            status);
        if (status != 0) GTEST_SKIP() << "no XFS image: " << made;
        fs::create_directories(mount_);
        const std::string mounted =
            RunCommand("mount -o loop " + Quoted(image) + " " + Quoted(mount_), status);
        if (status != 0) GTEST_SKIP() << "the XFS image does not mount: " << mounted;
        mounted_ = true;
    }

    void TearDown() override {
        if (!mounted_) return;
        int status = 0;
        RunCommand("umount " + Quoted(mount_), status);
        if (status != 0) RunCommand("umount -l " + Quoted(mount_), status);
    }

    TempDir dir_;
    fs::path mount_ = dir_ / "xfs";
    bool mounted_ = false;
};

TEST_P(SharedBlocksTest, RewriteSharesTheSourceBlocks) {
    const fs::path source = mount_ / "source.pdf";
    WriteFile(source, RewrittenSource(GetParam()));
    const fs::path shared = mount_ / "shared.pdf";
    const fs::path plain = mount_ / "plain.pdf";
    ASSERT_TRUE(Rewrite(source, shared, false));
    ASSERT_TRUE(Rewrite(source, plain, true));
    ExpectReadersAccept(shared);

    const auto sourceSize = static_cast<int64_t>(fs::file_size(source));
    const auto sharedSize = static_cast<int64_t>(fs::file_size(shared));
    const auto plainSize = static_cast<int64_t>(fs::file_size(plain));
    // Written anew: the old versions stayed behind.
    EXPECT_LT(plainSize, sourceSize - 200 * 1024);
    struct stat info {};
    ASSERT_EQ(::stat(shared.c_str(), &info), 0);
    const int64_t block = info.st_blksize;
    EXPECT_GE(sharedSize, plainSize);
    EXPECT_LE(sharedSize - plainSize, static_cast<int64_t>(RunsAtMost()) * block);

    const TExtents sharedExtents = SharedExtents(shared);
    const TExtents plainExtents = SharedExtents(plain);
    ASSERT_TRUE(sharedExtents.Read && plainExtents.Read) << "FIEMAP failed";
    EXPECT_GE(sharedExtents.Shared, sharedSize * 8 / 10)
        << sharedExtents.Shared << " of " << sharedSize << " bytes shared";
    // Runs at offsets of their own share (next to) nothing.
    EXPECT_LT(plainExtents.Shared, plainSize / 10);
}

INSTANTIATE_TEST_SUITE_P(Prefix, SharedBlocksTest, ::testing::Values(size_t{0}, size_t{1000}),
                         [](const auto& info) { return "Junk" + std::to_string(info.param); });

// Where blocks are not shared (the test folder's file system, not XFS with reflink), a save
// writes what the writer always wrote.
TEST(SharedBlocksElsewhereTest, RewriteIsByteForByteThePlainOne) {
    TempDir dir;
    const fs::path source = dir / "source.pdf";
    WriteFile(source, RewrittenSource(0));
    {
        const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        const int to = ::open((dir / "trial").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        const int64_t block = SharingBlockSize(from, to);
        ::close(from);
        ::close(to);
        if (block > 0) GTEST_SKIP() << "the test folder's file system shares blocks";
    }
    ASSERT_TRUE(Rewrite(source, dir / "saved.pdf", false));
    ASSERT_TRUE(Rewrite(source, dir / "plain.pdf", true));
    const std::string saved = ReadFile(dir / "saved.pdf");
    EXPECT_LT(saved.size(), fs::file_size(source) - 200 * 1024);
    EXPECT_TRUE(saved == ReadFile(dir / "plain.pdf"));
}

}  // namespace
