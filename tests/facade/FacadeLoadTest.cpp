// Loading and saving through the facade: files and streams, loads that fail, encrypted
// documents.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sstream>
#include <string>

#include "FacadeFixtures.h"
#include "RorevUZE0725.h"
#include "RorevUZEUnicode.h"

using namespace pdf;
using facadetest::DataPath;
using facadetest::MemoryStream;
using facadetest::PdfText;
using facadetest::ReadDataFile;
using facadetest::TempFolder;

namespace {

// The engine's product text; a blank document answers key 6 with it, so tests use it to recognise
// that the blank document is current.
const std::string Product(EngineProductText);

// A one-page document whose trailer text /Info 4 0 R names object 4 as the Info dictionary; the
// tests read key 1 as its Author and key 8 as its ModDate.
const std::string OnePage = PdfText(
    {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
     "<< /Type /Page /Parent 2 0 R >>", "<< /Author (Someone) /ModDate (D:20010101000000Z) >>"},
    1, "/Info 4 0 R ");

TEST(FacadeLoad, FileLoadBecomesCurrent) {
    ZUvuviZOR0725 facade;
    TPDFDocument* blank = facade.CurrentDocument();
    ASSERT_EQ(facade.LoadDocumentFile(DataPath("document-classic.pdf")), 1);
    // A facade starts with one blank document; a load appends a second one, which is last and
    // current.
    EXPECT_EQ(facade.Documents().size(), 2u);
    EXPECT_NE(facade.CurrentDocument(), blank);
    EXPECT_EQ(facade.CurrentDocument(), facade.Documents().back().get());
    // Keys 2 and 6 read the loaded file's own Info values, not the blank document's.
    EXPECT_EQ(facade.GetInfoEntry(2), "Fixture document");
    EXPECT_EQ(facade.GetInfoEntry(6), "hand");
    EXPECT_NE(facade.CurrentPage(), nullptr);
    // The source is held once, as read.
    EXPECT_EQ(facade.CurrentDocument()->SourceText, ReadDataFile("document-classic.pdf"));

    // A second load appends another document; the first stays.
    ASSERT_EQ(facade.LoadDocumentFile(DataPath("document-objstm.pdf")), 1);
    EXPECT_EQ(facade.Documents().size(), 3u);
    // Reactivating the blank document shows its own key 6 again, so each document keeps its own
    // Info.
    EXPECT_EQ(facade.ActivateDocument(blank), 1);
    EXPECT_EQ(facade.GetInfoEntry(6), Product);
}

TEST(FacadeLoad, NamesArriveUnderTheStringConvention) {
    TempFolder folder;
    ASSERT_FALSE(folder.Path.empty());
    // The file name holds non-ASCII UTF-8 bytes; the first load passes it as plain UTF-8.
    const std::string name = folder.File("\xE4\xB8\xAD\xE6\x96\x87.pdf");
    facadetest::WriteFile(name, OnePage);

    ZUvuviZOR0725 facade;
    EXPECT_EQ(facade.LoadDocumentFile(name), 1);
    // The same name as UTF-16BE after FE FF.
    const std::string wide = ConvertUtf8ToUtf16(name, TTextForm::Utf16BE, TByteOrderMark::Write);
    ASSERT_EQ(wide.rfind("\xFE\xFF", 0), 0u);
    // LoadDocumentFile recognises the FE FF mark and decodes the rest of the name, so the same
    // file loads a second time.
    EXPECT_EQ(facade.LoadDocumentFile(wide), 1);
    EXPECT_EQ(facade.GetInfoEntry(1), "Someone");
}

TEST(FacadeLoad, StreamsLoadFromTheirStart) {
    ZUvuviZOR0725 facade;
    std::istringstream text(OnePage);
    // A standard string stream and the fixture MemoryStream both load, and each success adds a
    // document, hence 3 with the blank one.
    EXPECT_EQ(facade.LoadDocumentStream(text), 1);
    EXPECT_EQ(facade.GetInfoEntry(1), "Someone");

    MemoryStream bytes(OnePage);
    EXPECT_EQ(facade.LoadDocumentStream(bytes), 1);
    EXPECT_EQ(facade.Documents().size(), 3u);
    // SourceText keeps the bytes exactly as they were read from the stream.
    EXPECT_EQ(facade.CurrentDocument()->SourceText, OnePage);
}

// Whatever fails, the document that was current stays current with its page and font.
TEST(FacadeLoad, FailedLoadsLeaveTheCurrentDocument) {
    TempFolder folder;
    ASSERT_FALSE(folder.Path.empty());
    // These parse but lack a usable Pages dictionary, so they return 2 instead of 0, yet like the
    // 0 cases they add no document.
    const std::string noPages = PdfText({"<< /Type /Catalog >>"});
    const std::string pagesNotADictionary = PdfText({"<< /Type /Catalog /Pages 2 0 R >>", "7"});
    // No catalog anywhere: a scan of it finds nothing to load.
    const std::string damaged = "%PDF-1.4\n1 0 obj\n<< /Type /Pages /Count 3 >>\nendobj\n";
    struct FileCase {
        const char* Name;
        std::string Bytes;  // written to the file unless the name says otherwise
        int32_t Result;
    };
    const FileCase cases[] = {
        {"empty.pdf", "", 0},
        {"not-a-pdf.pdf", "hello, world\n", 0},
        {"header-only.pdf", "%PDF-1.4\n", 0},
        {"damaged.pdf", damaged, 0},
        {"no-pages.pdf", noPages, 2},
        {"pages-not-a-dictionary.pdf", pagesNotADictionary, 2},
    };
    // Runs the whole set twice, without and with a current font of size 7, so that the font is
    // checked to survive as well.
    for (bool withFont : {false, true}) {
        ZUvuviZOR0725 facade;
        TPDFFont* font = withFont ? facade.AddStandardFontById(8) : nullptr;
        if (withFont) facade.SetCurrentFontSize(7);
        TPDFDocument* before = facade.CurrentDocument();
        TPDFDictionary* page = facade.CurrentPage();
        // Everything a failed load must leave alone: document, page, font, the single blank
        // document and its key 6.
        auto unchanged = [&](const std::string& what) {
            EXPECT_EQ(facade.CurrentDocument(), before) << what;
            EXPECT_EQ(facade.CurrentPage(), page) << what;
            EXPECT_EQ(facade.CurrentFont(), font) << what;
            EXPECT_EQ(facade.Documents().size(), 1u) << what;
            EXPECT_EQ(facade.GetInfoEntry(6), Product) << what;
        };
        for (const FileCase& c : cases) {
            const std::string path = folder.File(c.Name);
            // Each case goes in once as a file and once as a stream with the same bytes, and both
            // must give the same result.
            facadetest::WriteFile(path, c.Bytes);
            EXPECT_EQ(facade.LoadDocumentFile(path), c.Result) << c.Name;
            unchanged(c.Name);
            std::istringstream stream(c.Bytes);
            EXPECT_EQ(facade.LoadDocumentStream(stream), c.Result) << c.Name;
            unchanged(c.Name);
        }
        // A missing path, a folder, an empty name and an endless device each return 0.
        EXPECT_EQ(facade.LoadDocumentFile(folder.File("missing.pdf")), 0);
        unchanged("missing");
        EXPECT_EQ(facade.LoadDocumentFile(folder.Path), 0);
        unchanged("a folder");
        EXPECT_EQ(facade.LoadDocumentFile(""), 0);
        unchanged("no name");
        EXPECT_EQ(facade.LoadDocumentFile("/dev/zero"), 0);
        unchanged("a device");
        // Opening a FIFO must not wait for a writer.
        const std::string fifo = folder.File(withFont ? "fifo-2.pdf" : "fifo-1.pdf");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        EXPECT_EQ(facade.LoadDocumentFile(fifo), 0);
        unchanged("a FIFO");
        // None of these failures sets LastError; it stays 0.
        EXPECT_EQ(facade.LastError(), 0);
    }
}

TEST(FacadeLoad, OldFileDatesDoNotHideFiles) {
    TempFolder folder;
    ASSERT_FALSE(folder.Path.empty());
    const std::string path = folder.File("old.pdf");
    facadetest::WriteFile(path, OnePage);
    // 1970: before any date a DOS time can hold.
    struct timespec times[2] = {{0, 0}, {0, 0}};
    // Sets both the access and the modification time to zero seconds; the load must not reject the
    // file for that.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ZUvuviZOR0725 facade;
    EXPECT_EQ(facade.LoadDocumentFile(path), 1);
}

TEST(FacadeSave, SaveSetsModDateAndWritesTheCurrentDocument) {
    TempFolder folder;
    ASSERT_FALSE(folder.Path.empty());
    ZUvuviZOR0725 facade;
    std::istringstream text(OnePage);
    ASSERT_EQ(facade.LoadDocumentStream(text), 1);
    ASSERT_EQ(facade.SetInfoEntry(2, "new title"), 1);
    const std::string path = folder.File("out.pdf");
    // Fills the target with 100000 x bytes, so old content would show if the save wrote over it
    // without truncating.
    facadetest::WriteFile(path, std::string(100000, 'x'));
    ASSERT_EQ(facade.SaveDocumentFile(path), 1);
    EXPECT_EQ(facade.LastError(), 0);
    // Saving replaces key 8 with a new D: date that differs from the one the source held.
    const std::string modified = facade.GetInfoEntry(8);
    EXPECT_NE(modified, "D:20010101000000Z");
    EXPECT_EQ(modified.rfind("D:", 0), 0u);

    // Truncated, not overwritten in place.
    const std::string saved = facadetest::ReadFile(path);
    // A run of 21 x could only be left over from the old content.
    EXPECT_EQ(saved.find('x' + std::string(20, 'x')), std::string::npos);
    ZUvuviZOR0725 reloaded;
    // A fresh facade reads back the new title, the kept author and the same key 8.
    ASSERT_EQ(reloaded.LoadDocumentFile(path), 1);
    EXPECT_EQ(reloaded.GetInfoEntry(2), "new title");
    EXPECT_EQ(reloaded.GetInfoEntry(1), "Someone");
    EXPECT_EQ(reloaded.GetInfoEntry(8), modified);
}

TEST(FacadeSave, SaveThatCannotCreateTheFileFails) {
    TempFolder folder;
    ASSERT_FALSE(folder.Path.empty());
    ZUvuviZOR0725 facade;
    // A folder, a path under a missing folder and an empty name each return 0 without setting
    // LastError.
    EXPECT_EQ(facade.SaveDocumentFile(folder.Path), 0);
    EXPECT_EQ(facade.SaveDocumentFile(folder.File("no-such-folder/out.pdf")), 0);
    EXPECT_EQ(facade.SaveDocumentFile(""), 0);
    EXPECT_EQ(facade.LastError(), 0);
}

// An encrypted document loads when the empty password or the open password verifies, and is
// refused with 404 otherwise. It takes entries when that password is the owner's or its
// permissions allow changes (203 otherwise, before the key is looked at); the save keeps it
// encrypted, and the same password opens it again.
TEST(FacadeEncrypted, OpenPasswordPermissionsAndTheSavedFile) {
    // Set is 0 for cases that never load, since they never reach a setter.
    struct Case {
        const char* File;
        const char* Password;
        int32_t Loaded;  // 1, or the load's LastError
        int32_t Set;     // 1, or SetInfoEntry's LastError
    };
    const Case cases[] = {
        {"security-rc4-40.pdf", "", 404, 0},
        {"security-rc4-40.pdf", "wrong", 404, 0},
        {"security-rc4-40.pdf", "user", 1, 1},
        {"security-rc4-40-empty.pdf", "wrong", 1, 1},
        {"security-rc4-128.pdf", "owner", 1, 1},
        {"security-aes-128-clearmeta.pdf", "user", 1, 1},
        {"security-rc4-128-objstm-empty.pdf", "", 1, 1},
        {"protected-aes-256-r5-open.pdf", "", 1, 1},
        {"protected-aes-256-r6-user.pdf", "", 404, 0},
        {"protected-aes-256-r6-user-locked.pdf", "user", 1, 203},
        {"protected-aes-256-r6-user-locked.pdf", "owner", 1, 1},
        {"protected-aes-128-open-locked.pdf", "", 1, 203},
        {"protected-aes-256-r6-no-owner.pdf", "", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " with '" + c.Password + "'");
        ZUvuviZOR0725 facade;
        TPDFDocument* blank = facade.CurrentDocument();
        // The open password must be set before the load that uses it.
        facade.SetOpenPassword(c.Password);
        // A refused load returns 0, reports its code and leaves the blank document current.
        if (c.Loaded != 1) {
            EXPECT_EQ(facade.LoadDocumentFile(DataPath(c.File)), 0);
            EXPECT_EQ(facade.LastError(), c.Loaded);
            EXPECT_EQ(facade.CurrentDocument(), blank);
            continue;
        }
        ASSERT_EQ(facade.LoadDocumentFile(DataPath(c.File)), 1);
        EXPECT_EQ(facade.CurrentDocument()->EncryptionState(), 1);
        const std::string title = facade.GetInfoEntry(2);
        EXPECT_FALSE(title.empty());
        const std::string version = facade.GetInfoEntry(0);
        // Locked cases: every setter fails with 203 for any numbered key, -1 included, and the
        // values read before stay as they were.
        if (c.Set != 1) {
            for (int key : {0, 2, 6, 9, -1}) {
                EXPECT_EQ(facade.SetInfoEntry(key, "changed"), 0) << "key " << key;
                EXPECT_EQ(facade.LastError(), c.Set) << "key " << key;
            }
            // By name as by number, removing too, whatever the key.
            for (const char* key : {"Title", "Any key", ""}) {
                EXPECT_EQ(facade.SetInfoEntryNamed(key, "changed"), 0) << key;
                EXPECT_EQ(facade.LastError(), c.Set) << key;
                EXPECT_EQ(facade.RemoveInfoEntry(key), 0) << key;
                EXPECT_EQ(facade.LastError(), c.Set) << key;
            }
            EXPECT_EQ(facade.GetInfoEntry(0), version);
            EXPECT_EQ(facade.GetInfoEntry(2), title);
            EXPECT_EQ(facade.GetInfoEntryNamed("Title"), title);
            continue;
        }
        // Set, add, remove, set again and remove, so the saved file has to reflect the final
        // state: Title set again, Subject gone.
        ASSERT_EQ(facade.SetInfoEntry(2, "changed"), 1);
        // A key of our own is encrypted like the others; a removed one stays gone.
        ASSERT_EQ(facade.SetInfoEntryNamed("Own key", "secret value"), 1);
        ASSERT_EQ(facade.RemoveInfoEntry("Title"), 1);
        ASSERT_EQ(facade.SetInfoEntry(2, "changed"), 1);
        ASSERT_EQ(facade.RemoveInfoEntry("Subject"), 1);
        MemoryStream out;
        ASSERT_EQ(facade.SaveDocumentStream(out), 1);
        const std::string modified = facade.GetInfoEntry(8);
        EXPECT_FALSE(modified.empty());
        // The output still carries an Encrypt entry, and neither new value appears as plain text.
        EXPECT_NE(out.Bytes.find("/Encrypt"), std::string::npos);
        EXPECT_EQ(out.Bytes.find("changed"), std::string::npos) << "written in clear";
        EXPECT_EQ(out.Bytes.find("secret value"), std::string::npos) << "written in clear";

        ZUvuviZOR0725 reloaded;
        // The same password opens the saved bytes through a MemoryStream.
        reloaded.SetOpenPassword(c.Password);
        MemoryStream in(out.Bytes);
        ASSERT_EQ(reloaded.LoadDocumentStream(in), 1);
        EXPECT_EQ(reloaded.GetInfoEntry(2), "changed");
        EXPECT_EQ(reloaded.GetInfoEntry(8), modified);
        EXPECT_EQ(reloaded.GetInfoEntryNamed("Own key"), "secret value");
        EXPECT_FALSE(reloaded.HasInfoEntry("Subject"));
    }
}

// A handler this engine does not know: the document loads, but takes no entries.
TEST(FacadeEncrypted, UnknownHandlerLoadsButTakesNoEntries) {
    std::string bytes = ReadDataFile("security-rc4-40-empty.pdf");
    // Overwrites the 17 characters in place with a same-length handler name, so the offsets later
    // in the file stay valid.
    const size_t filter = bytes.find("/Filter /Standard");
    ASSERT_NE(filter, std::string::npos);
    bytes.replace(filter, 17, "/Filter /Sandards");
    ZUvuviZOR0725 facade;
    ASSERT_EQ(facade.LoadDocumentBytes(bytes), 1);
    // State 2 is the unknown handler: each change, numbered, named or removal, is refused with
    // 201, and CheckChangesPermitted returns 0.
    EXPECT_EQ(facade.CurrentDocument()->EncryptionState(), 2);
    EXPECT_EQ(facade.SetInfoEntry(2, "changed"), 0);
    EXPECT_EQ(facade.LastError(), 201);
    EXPECT_EQ(facade.SetInfoEntryNamed("Title", "changed"), 0);
    EXPECT_EQ(facade.LastError(), 201);
    EXPECT_EQ(facade.RemoveInfoEntry("Title"), 0);
    EXPECT_EQ(facade.LastError(), 201);
    EXPECT_EQ(facade.CheckChangesPermitted(), 0);
    // Without a key, the content stream the load added would stand in clear: no save.
    MemoryStream out;
    EXPECT_EQ(facade.SaveDocumentStream(out), 0);
}

TEST(FacadeEncrypted, PageTreeInsideAnEncryptedObjectStreamDoesNotLoad) {
    ZUvuviZOR0725 facade;
    TPDFDocument* blank = facade.CurrentDocument();
    // Only a result of 1 is ruled out; whatever the load returns, the blank document stays current
    // with its product text.
    EXPECT_NE(facade.LoadDocumentFile(DataPath("security-aes-128-objstm.pdf")), 1);
    EXPECT_EQ(facade.CurrentDocument(), blank);
    EXPECT_EQ(facade.GetInfoEntry(6), Product);
}

}  // namespace
