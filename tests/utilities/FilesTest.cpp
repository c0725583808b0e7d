// Wide-named files and the file stream, on a private temporary folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "RorevUZEFiles.h"
#include "RorevUZEUnicode.h"

namespace pdf {
namespace {

namespace fs = std::filesystem;

class WideFiles : public ::testing::Test {
protected:
    // mkdtemp makes a folder only this user can reach and fills in the XXXXXX; the ASSERT stops
    // the test before dir_ is used if that fails.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "infobatch-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    // Removes everything the test left, including the folder, FIFO and sparse file made below.
    void TearDown() override { fs::remove_all(dir_); }

    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
    // Names are built as UTF-8 and turned into the wide form the stream takes, so every test also
    // goes through Utf8ToWide.
    std::u16string Name(const std::string& name) const { return Utf8ToWide(PathOf(name)); }
    void Put(const std::string& name, const std::string& bytes) const {
        std::ofstream(PathOf(name), std::ios::binary) << bytes;
    }
    std::string Get(const std::string& name) const {
        std::ifstream in(PathOf(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
};

// Sizes the buffer from Size, rewinds, then shrinks it to what Read returned; the position is left
// after the bytes read.
std::string ReadAll(TByteStream& stream) {
    std::string bytes(static_cast<size_t>(stream.Size()), '\0');
    stream.Seek(0, TSeekOrigin::Beginning);
    bytes.resize(
        static_cast<size_t>(stream.Read(bytes.data(), static_cast<int64_t>(bytes.size()))));
    return bytes;
}

TEST_F(WideFiles, CreateWriteSeekRead) {
    ZUvuviZORWideFileStream stream(Name("new.pdf"), FileModeCreate);
    EXPECT_EQ(stream.Write("hello world", 11), 11);
    EXPECT_EQ(stream.Size(), 11);
    EXPECT_EQ(stream.Position(), 11);
    // A read past the end returns only what is left, and the next one returns 0.
    EXPECT_EQ(stream.Seek(6, TSeekOrigin::Beginning), 6);
    char buffer[16] = {};
    EXPECT_EQ(stream.Read(buffer, 16), 5);
    EXPECT_EQ(std::string(buffer, 5), "world");
    EXPECT_EQ(stream.Read(buffer, 16), 0);
    // From size 11, End -5 lands on 6 and Current -2 then lands on 4; a seek before the start is
    // refused with -1.
    EXPECT_EQ(stream.Seek(-5, TSeekOrigin::End), 6);
    EXPECT_EQ(stream.Seek(-2, TSeekOrigin::Current), 4);
    EXPECT_EQ(stream.Seek(-1, TSeekOrigin::Beginning), -1);
    // A null buffer, a negative count and an empty write all give 0 rather than failing.
    EXPECT_EQ(stream.Read(nullptr, 4), 0);
    EXPECT_EQ(stream.Read(buffer, -4), 0);
    EXPECT_EQ(stream.Write(buffer, 0), 0);
    // Flush must succeed and the bytes must be on disk while the stream is still open.
    EXPECT_TRUE(stream.Flush());
    EXPECT_EQ(Get("new.pdf"), "hello world");
}

TEST_F(WideFiles, OffsetsBeyondFourGiB) {
    ZUvuviZORWideFileStream stream(Name("sparse.bin"), FileModeCreate);
    // Five billion is past 2^32, so a 32-bit offset would wrap; the file takes one byte of data
    // and the rest stays a hole on file systems that support it.
    const int64_t far = 5'000'000'000;
    EXPECT_EQ(stream.Seek(far, TSeekOrigin::Beginning), far);
    EXPECT_EQ(stream.Write("x", 1), 1);
    EXPECT_EQ(stream.Size(), far + 1);
    EXPECT_EQ(stream.Seek(-1, TSeekOrigin::End), far);
    char c = 0;
    EXPECT_EQ(stream.Read(&c, 1), 1);
    EXPECT_EQ(c, 'x');
}

TEST_F(WideFiles, OpenModes) {
    Put("doc.pdf", "0123456789");
    {
        ZUvuviZORWideFileStream reader(Name("doc.pdf"), FileModeReadShared);
        EXPECT_EQ(ReadAll(reader), "0123456789");
        EXPECT_EQ(reader.Write("x", 1), 0);  // opened for reading only
    }
    {
        // Writing at offset 2 overwrites in place without truncating; ReadAll then rewinds to show
        // the whole file.
        ZUvuviZORWideFileStream both(Name("doc.pdf"), FileModeReadWriteShared);
        both.Seek(2, TSeekOrigin::Beginning);
        EXPECT_EQ(both.Write("ab", 2), 2);
        EXPECT_EQ(ReadAll(both), "01ab456789");
    }
    {
        // Mode 0x01 opens for writing only; it neither truncates nor moves off position 0, so "Z"
        // replaces the first byte, as the check after this block shows.
        ZUvuviZORWideFileStream writer(Name("doc.pdf"), 0x01);
        char c;
        EXPECT_EQ(writer.Read(&c, 1), 0);  // opened for writing only
        EXPECT_EQ(writer.Write("Z", 1), 1);
    }
    EXPECT_EQ(Get("doc.pdf"), "Z1ab456789");

    // Each mode is probed both with CanOpenWideFile and with WideFileOpen, and the two must agree;
    // the rows marked false must be refused outright.
    const struct {
        uint16_t mode;
        bool opens;
    } modes[] = {
        {0x00, true}, {0x01, true},  {0x02, true},  {0x03, false},   {0x20, true},
        {0x22, true}, {0x40, true},  {0x42, true},  {0x43, false},   {0x4F, false},
        {0x4C, true}, {0x50, false}, {0x52, false}, {0xFFFE, false},
    };
    for (const auto& m : modes) {
        EXPECT_EQ(CanOpenWideFile(Name("doc.pdf"), m.mode), m.opens) << std::hex << m.mode;
        const int handle = WideFileOpen(Name("doc.pdf"), m.mode);
        EXPECT_EQ(handle >= 0, m.opens) << std::hex << m.mode;
        // Also reached for refused modes, where the handle is negative.
        WideFileClose(handle);
    }
    // None of the probed modes may change the file's contents.
    EXPECT_EQ(Get("doc.pdf"), "Z1ab456789");
}

// Every case must throw EFCreateError, whose text is just "Error"; reaching ADD_FAILURE means the
// open succeeded.
TEST_F(WideFiles, FailuresRaiseEFCreateError) {
    // A folder and a FIFO with .pdf names must be refused just like a missing file.
    fs::create_directory(dir_ / "folder.pdf");
    ASSERT_EQ(mkfifo(PathOf("pipe.pdf").c_str(), 0600), 0);
    Put("doc.pdf", "x");
    const struct {
        std::u16string name;
        uint16_t mode;
    } cases[] = {
        {Name("missing.pdf"), FileModeReadShared},
        {Name("missing.pdf"), FileModeReadWriteShared},
        {Name("folder.pdf"), FileModeReadShared},
        {Name("folder.pdf"), FileModeCreate},
        {Name("pipe.pdf"), FileModeReadShared},  // must not block waiting for a writer
        {Name("pipe.pdf"), FileModeCreate},
        {Name("no-such-folder/a.pdf"), FileModeCreate},
        {Name("doc.pdf"), 0x03},
        {Name("doc.pdf"), 0x50},
        {Name("doc.pdf") + u'\0' + u"x", FileModeReadShared},  // a NUL would cut the path
        {u"", FileModeReadShared},
    };
    for (const auto& c : cases) {
        try {
            ZUvuviZORWideFileStream stream(c.name, c.mode);
            ADD_FAILURE() << WideToUtf8(c.name) << " mode " << std::hex << c.mode << " opened";
        } catch (const EFCreateError& error) {
            EXPECT_STREQ(error.what(), "Error");
        }
    }
    // The failed read-write open of a missing file must not leave the file created.
    EXPECT_FALSE(fs::exists(dir_ / "missing.pdf"));
}

// CanOpenWideFile with FileModeCreate really opens the file, so it truncates an existing one to
// zero bytes and creates a missing one; a read mode creates nothing.
TEST_F(WideFiles, CreateTruncatesAndCanOpenCreates) {
    Put("doc.pdf", "old contents");
    EXPECT_TRUE(CanOpenWideFile(Name("doc.pdf"), FileModeCreate));
    EXPECT_EQ(fs::file_size(dir_ / "doc.pdf"), 0u);

    EXPECT_TRUE(CanOpenWideFile(Name("made.pdf"), FileModeCreate));
    EXPECT_TRUE(fs::exists(dir_ / "made.pdf"));
    EXPECT_FALSE(CanOpenWideFile(Name("absent.pdf"), FileModeReadShared));
    EXPECT_FALSE(fs::exists(dir_ / "absent.pdf"));

    Put("doc.pdf", "old contents");
    // WideFileCreate also truncates, and gives a descriptor open for both reading and writing.
    const int handle = WideFileCreate(Name("doc.pdf"));
    ASSERT_GE(handle, 0);
    EXPECT_EQ(fs::file_size(dir_ / "doc.pdf"), 0u);
    EXPECT_EQ(::write(handle, "ab", 2), 2);
    EXPECT_EQ(::lseek(handle, 0, SEEK_SET), 0);  // readable too
    char buffer[2];
    EXPECT_EQ(::read(handle, buffer, 2), 2);
    WideFileClose(handle);
}

TEST_F(WideFiles, UnicodeNames) {
    // The name mixes CJK, a space and an accented letter; Get reads through the narrow UTF-8 path,
    // so the wide name must reach the disk as those same UTF-8 bytes.
    const std::u16string name = Utf8ToWide(PathOf("文档 é.pdf"));
    {
        ZUvuviZORWideFileStream stream(name, FileModeCreate);
        stream.Write("%PDF", 4);
    }
    EXPECT_EQ(Get("文档 é.pdf"), "%PDF");
    EXPECT_TRUE(WideFileExists(name));
    // WideDeleteFile returns true only when it removed the file.
    EXPECT_TRUE(WideDeleteFile(name));
    EXPECT_FALSE(WideFileExists(name));
}

TEST_F(WideFiles, StreamClosesItsHandle) {
    int handle;
    {
        ZUvuviZORWideFileStream stream(Name("a.pdf"), FileModeCreate);
        handle = stream.Handle();
        // FD_CLOEXEC keeps the descriptor out of child processes, such as the external tools the
        // tests run.
        ASSERT_NE(::fcntl(handle, F_GETFD), -1);
        EXPECT_NE(::fcntl(handle, F_GETFD) & FD_CLOEXEC, 0);
    }
    // errno is cleared so that EBADF can only come from the fcntl below.
    errno = 0;
    EXPECT_EQ(::fcntl(handle, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(WideFiles, AgeExistsDelete) {
    // DOS times are local: fix the zone so the expected value is exact.
    std::optional<std::string> savedZone;
    // TZ is saved and put back by hand here, in the same way ZoneGuard does in the dates test.
    if (const char* zone = std::getenv("TZ")) savedZone = zone;
    setenv("TZ", "CST-8", 1);
    tzset();

    Put("doc.pdf", "x");
    const auto setTime = [&](const char* file, time_t when) {
        const timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, PathOf(file).c_str(), times, 0), 0);
    };
    // 2024-01-31 15:59:59 UTC is 23:59:59 on the same day at +08:00.
    setTime("doc.pdf", 1706716799);
    // DOS date and time words: years since 1980 from bit 9 up (44 is 2024), month in bits 5 to 8,
    // day in bits 0 to 4; hour from bit 11 up, minutes in bits 5 to 10 and seconds halved in bits
    // 0 to 4, so 59 seconds is stored as 29.
    const uint32_t date = (44u << 9) | (1u << 5) | 31u;
    const uint32_t time = (23u << 11) | (59u << 5) | 29u;
    EXPECT_EQ(static_cast<uint32_t>(WideFileAge(Name("doc.pdf"))), (date << 16) | time);
    EXPECT_TRUE(WideFileExists(Name("doc.pdf")));

    // 2050 sets the sign bit of the result, which is still a valid age.
    setTime("doc.pdf", 2524608000);  // 2050-01-01 00:00:00 UTC
    // 70 years after 1980 on 1 January, at 08:00 local because midnight UTC is eight hours later
    // at +08:00; the date 70 << 9 is above 0x7FFF, so the shifted word sets bit 31.
    EXPECT_EQ(static_cast<uint32_t>(WideFileAge(Name("doc.pdf"))),
              (((70u << 9) | (1u << 5) | 1u) << 16) | (8u << 11));
    EXPECT_TRUE(WideFileExists(Name("doc.pdf")));

    const struct {
        time_t when;
        bool hasDosForm;
    } limits[] = {
        {0, false},           // 1970
        {315504000, true},    // 1980-01-01 00:00:00 local
        {315503999, false},   // 1979-12-31 23:59:59 local
        {4354790399, true},   // 2107-12-31 23:59:59 local
        {4354790400, false},  // 2108-01-01 00:00:00 local
    };
    // WideFileExists follows WideFileAge here: a file whose time has no DOS form counts as not
    // existing.
    for (const auto& l : limits) {
        setTime("doc.pdf", l.when);
        EXPECT_EQ(WideFileAge(Name("doc.pdf")) != -1, l.hasDosForm) << l.when;
        EXPECT_EQ(WideFileExists(Name("doc.pdf")), l.hasDosForm) << l.when;
    }

    fs::create_directory(dir_ / "folder.pdf");
    // A folder has no age and does not count as a file; WideDeleteFile refuses it and leaves it in
    // place.
    EXPECT_EQ(WideFileAge(Name("folder.pdf")), -1);
    EXPECT_FALSE(WideFileExists(Name("folder.pdf")));
    EXPECT_EQ(WideFileAge(Name("missing.pdf")), -1);
    EXPECT_FALSE(WideDeleteFile(Name("folder.pdf")));
    EXPECT_TRUE(fs::exists(dir_ / "folder.pdf"));

    EXPECT_TRUE(WideDeleteFile(Name("doc.pdf")));
    EXPECT_FALSE(fs::exists(dir_ / "doc.pdf"));
    // A second delete of the same name fails, as does a delete with an empty name.
    EXPECT_FALSE(WideDeleteFile(Name("doc.pdf")));
    EXPECT_FALSE(WideDeleteFile(u""));

    // Puts back the zone the test found, or clears TZ if there was none.
    if (savedZone) {
        setenv("TZ", savedZone->c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

}  // namespace
}  // namespace pdf
