/*
 * Exercises XMP metadata rewriting on whole PDF documents: each test loads bytes into a
 * TPDFDocument, finds the catalog's Metadata stream, runs the update through the xmptest helpers
 * or the facade, then saves into a temporary folder and reloads the saved bytes to check what
 * reached the file. The helpers chain together: Catalog resolves the trailer's Root, Metadata
 * resolves the catalog's Metadata entry to its stream, and MetadataNumber reads the same entry
 * unresolved to get the object number. Every TXmpResult outcome is covered, and where a packet
 * must be left alone its raw bytes are compared before and after.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "RorevUZE0725.h"
#include "RorevUZEDocument.h"
#include "RorevUZEEncrypt.h"
#include "RorevUZEUnicode.h"
#include "RorevUZEXmp.h"
#include "SmallPdf.h"
#include "XmpTestSupport.h"

using namespace pdf;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes, so binary streams and UTF-8 text in the output compare byte
// for byte.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string DataFile(const std::string& name) {
    return ReadFile(fs::path(INFOBATCH_TEST_DATA) / name);
}

// Attaching the standard security handler before reading is what lets encrypted fixtures be
// opened. A failed read is recorded as a test failure, but the document is still returned, so the
// caller carries on.
std::unique_ptr<TPDFDocument> Load(const std::string& bytes, bool security = false) {
    auto document = std::make_unique<TPDFDocument>();
    if (security) AttachStandardSecurity(*document);
    EXPECT_TRUE(document->ReadDocumentBytes(bytes));
    return document;
}

// Passing true resolves the indirect reference to the catalog object itself; callers treat a null
// result as having no catalog.
TPDFDictionary* Catalog(TPDFDocument& document) {
    return As<TPDFDictionary>(document.Trailer->GetValue("Root", true));
}

// Reads Metadata with false so that the reference comes back rather than the stream. A result of 0
// means there is no catalog or no indirect Metadata entry; tests compare the number to show that a
// save kept the same object.
int32_t MetadataNumber(TPDFDocument& document) {
    TPDFDictionary* catalog = Catalog(document);
    auto* ref = catalog != nullptr ? As<TPDFIndRef>(catalog->GetValue("Metadata", false)) : nullptr;
    return ref != nullptr ? ref->ObjectNumber : 0;
}

TPDFStream* Metadata(TPDFDocument& document) {
    TPDFDictionary* catalog = Catalog(document);
    return catalog != nullptr ? As<TPDFStream>(catalog->GetValue("Metadata", true)) : nullptr;
}

// Owns a fresh directory under the system temp path and removes it, with everything inside, on
// destruction. mkdtemp fills in the XXXXXX in place, which is why the pattern's own buffer is
// passed; on failure Path stays empty and nothing is removed.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "xmp-test-XXXXXX").string();
        Path = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!Path.empty()) fs::remove_all(Path, ignored);
    }
    fs::path Path;
};

// Saves the document to `path` and returns the saved bytes.
std::string Save(TPDFDocument& document, const fs::path& path) {
    // SaveDocumentTo takes a wide path, so the UTF-8 path is converted; the bytes read back are
    // what the reload checks use.
    EXPECT_TRUE(document.SaveDocumentTo(Utf8ToWide(path.string())));
    return ReadFile(path);
}

// Looks qpdf up on PATH, so the structural check only runs where the tool is installed.
bool HaveQpdf() {
    return std::system("command -v qpdf >/dev/null 2>&1") == 0;
}

// Every field is set in Chinese and the date carries a +08'00' offset, so the round trip checks
// both UTF-8 text and the conversion to an ISO date.
xmptest::TNamedValues ChineseValues() {
    xmptest::TNamedValues values;
    values.Title = "季度报告";
    values.Author = "王五";
    values.Subject = "年度总结";
    values.Keywords = "财务, 预算";
    values.ModifyDate = "D:20240305060708+08'00'";
    return values;
}

// Runs on a plain file and on one with object streams. The update must drop Filter and DecodeParms
// so that the packet is stored unfiltered, keep the Metadata type and the object number, and leave
// properties it does not own, such as CreateDate and Producer, as they were.
TEST(XmpDocument, UpdatedPacketIsSavedAndReadBack) {
    for (const char* file : {"xmp-gs.pdf", "xmp-gs-objstm.pdf"}) {
        SCOPED_TRACE(file);
        auto document = Load(DataFile(file));
        const int32_t number = MetadataNumber(*document);
        ASSERT_NE(number, 0);
        ASSERT_NE(Metadata(*document), nullptr);
        // qpdf leaves metadata uncompressed when it writes object streams.
        if (std::string(file) == "xmp-gs.pdf") {
            ASSERT_NE(Metadata(*document)->Dictionary->GetValue("Filter", false), nullptr);
        }
        EXPECT_EQ(xmptest::ReadNamed(*document).Title, "Untitled");

        const xmptest::TNamedValues values = ChineseValues();
        ASSERT_EQ(xmptest::UpdateDocument(*document, values), TXmpResult::Updated);
        TPDFStream* stream = Metadata(*document);
        // Because the rewritten stream has no filter, the saved bytes below can be searched for
        // the title as plain text.
        EXPECT_EQ(stream->Dictionary->GetValue("Filter", false), nullptr);
        EXPECT_EQ(stream->Dictionary->GetValue("DecodeParms", false), nullptr);
        EXPECT_EQ(stream->Dictionary->TypeName(), "Metadata");

        TempFolder folder;
        const fs::path output = folder.Path / "out.pdf";
        const std::string saved = Save(*document, output);
        // Unfiltered: the packet can be found in the file as it is.
        EXPECT_NE(saved.find("<rdf:li xml:lang=\"x-default\">季度报告</rdf:li>"),
                  std::string::npos);
        if (HaveQpdf()) {
            EXPECT_EQ(std::system(("qpdf --check '" + output.string() + "' >/dev/null").c_str()),
                      0);
        }

        auto reloaded = Load(saved);
        // The same object number after reload shows that the packet replaced the old stream's
        // content under its existing number.
        EXPECT_EQ(MetadataNumber(*reloaded), number);
        xmptest::TNamedRead read = xmptest::ReadNamed(*reloaded);
        EXPECT_TRUE(read.Present);
        EXPECT_EQ(read.Title, *values.Title);
        EXPECT_EQ(read.Creator, *values.Author);
        EXPECT_EQ(read.Description, *values.Subject);
        EXPECT_EQ(read.Keywords, *values.Keywords);
        TPDFStream* savedStream = Metadata(*reloaded);
        ASSERT_NE(savedStream, nullptr);
        xmptest::TXPath xml(savedStream->DecodedData());
        // The +08'00' offset of the PDF date must come back in ISO form as +08:00.
        EXPECT_EQ(xml.Strings("//xmp:ModifyDate"),
                  std::vector<std::string>{"2024-03-05T06:07:08+08:00"});
        EXPECT_EQ(xml.Strings("//xmp:CreateDate"),
                  std::vector<std::string>{"2023-05-06T07:08:09+02:00"});
        EXPECT_EQ(xml.Strings("//@pdf:Producer"),
                  std::vector<std::string>{"GPL Ghostscript 10.00.0"});
    }
}

// The facade writes the packet only when it was given values, and then dates it with the
// ModDate of each save.
TEST(XmpDocument, FacadeSavesTouchThePacketOnlyWhenAsked) {
    TempFolder folder;
    const fs::path output = folder.Path / "out.pdf";
    ZUvuviZOR0725 facade;
    ASSERT_EQ(facade.LoadDocumentFile((fs::path(INFOBATCH_TEST_DATA) / "xmp-gs.pdf").string()), 1);
    // The raw, still filtered bytes are kept, so the first save, made without values, can be shown
    // not to touch the stream.
    const std::string original = Metadata(*facade.CurrentDocument())->RawData;
    ASSERT_EQ(facade.SaveDocumentFile(output.string()), 1);
    // The file does have a packet; NoMetadata here is what the facade reports when no values were
    // set.
    EXPECT_EQ(facade.LastXmpResult(), TXmpResult::NoMetadata);
    EXPECT_EQ(Metadata(*Load(ReadFile(output)))->RawData, original);

    xmptest::TNamedValues values;
    values.Title = "New";
    values.ModifyDate = "D:19990101000000Z";  // replaced by the save's own date
    facade.SetXmpValues(xmptest::ToXmp(values));
    ASSERT_EQ(facade.SaveDocumentFile(output.string()), 1);
    EXPECT_EQ(facade.LastXmpResult(), TXmpResult::Updated);
    auto saved = Load(ReadFile(output));
    xmptest::TXPath xml(Metadata(*saved)->DecodedData());
    EXPECT_EQ(xml.Strings("//dc:title/rdf:Alt/rdf:li"), std::vector<std::string>{"New"});
    // Both XMP dates are compared with the ModDate that the save itself wrote into Info, converted
    // with the same function the update uses.
    const std::string modDate = WideToUtf8(saved->GetInfoText("ModDate"));
    EXPECT_EQ(xml.Strings("//xmp:ModifyDate"), std::vector<std::string>{PDFDateToXmpDate(modDate)});
    EXPECT_EQ(xml.Strings("//xmp:MetadataDate"),
              std::vector<std::string>{PDFDateToXmpDate(modDate)});
}

// An unparsable packet gives Unparsable, reads as absent, and must be saved exactly as it was
// read.
TEST(XmpDocument, UnparsablePacketStaysByteIdentical) {
    auto document = Load(DataFile("xmp-broken.pdf"));
    ASSERT_NE(Metadata(*document), nullptr);
    const std::string original = Metadata(*document)->RawData;
    EXPECT_FALSE(xmptest::ReadNamed(*document).Present);
    EXPECT_EQ(xmptest::UpdateDocument(*document, ChineseValues()), TXmpResult::Unparsable);

    TempFolder folder;
    auto reloaded = Load(Save(*document, folder.Path / "out.pdf"));
    ASSERT_NE(Metadata(*reloaded), nullptr);
    EXPECT_EQ(Metadata(*reloaded)->RawData, original);
}

// A document without a Metadata entry does not get one: the catalog stays without the key, and the
// saved file contains no /Metadata anywhere.
TEST(XmpDocument, WithoutMetadataNoneIsAdded) {
    auto document = Load(DataFile("document-base.pdf"));
    EXPECT_EQ(xmptest::UpdateDocument(*document, ChineseValues()), TXmpResult::NoMetadata);
    EXPECT_FALSE(xmptest::ReadNamed(*document).Present);
    EXPECT_EQ(Catalog(*document)->GetValue("Metadata", false), nullptr);

    TempFolder folder;
    const std::string saved = Save(*document, folder.Path / "out.pdf");
    EXPECT_EQ(saved.find("/Metadata"), std::string::npos);
}

// Each case swaps in its own stream dictionary and raw data on a real fixture, then requires the
// expected result while the stream's written text stays identical. An unsupported filter, a Filter
// that is not a name, undecodable Flate data and an external file reference each give Unparsable;
// an empty stream counts as NoMetadata.
TEST(XmpDocument, StreamsWeCannotRewriteAreLeftAlone) {
    struct Case {
        const char* Name;
        const char* Dictionary;
        std::string Data;
        TXmpResult Result;
    };
    const std::string packet = xmptest::Packet("");
    const Case cases[] = {
        {"unknown filter", "<< /Type /Metadata /Filter /ASCIIHexDecode >>", "3C3F78",
         TXmpResult::Unparsable},
        {"filter not a name", "<< /Filter [/FlateDecode 5] >>", packet, TXmpResult::Unparsable},
        {"corrupt Flate data", "<< /Filter /FlateDecode >>", "not zlib", TXmpResult::Unparsable},
        {"external file", "<< /F (packet.xml) >>", packet, TXmpResult::Unparsable},
        {"empty", "<< /Type /Metadata /Subtype /XML >>", "", TXmpResult::NoMetadata},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto document = Load(DataFile("xmp-gs.pdf"));
        TPDFStream* stream = Metadata(*document);
        ASSERT_NE(stream, nullptr);
        // ParseObject turns the case's dictionary text into an object, and SetDictionary and
        // SetRawData replace what the fixture had, so only the case's stream is tested.
        stream->SetDictionary(As<TPDFDictionary>(document->Structure.ParseObject(c.Dictionary)));
        stream->SetRawData(c.Data);
        // WriteText covers dictionary and data together, so one comparison shows that neither
        // changed.
        const std::string before = stream->WriteText();
        EXPECT_EQ(xmptest::UpdateDocument(*document, ChineseValues()), c.Result);
        EXPECT_EQ(stream->WriteText(), before);
    }
}

// A metadata object whose text the parser refuses is a packet that could not be read: the
// job's note says so, where a document without one has nothing to say.
TEST(XmpDocument, MetadataObjectTheParserRefusesIsUnparsable) {
    // 501 opening and 501 closing brackets nest a dictionary value that the parser is expected to
    // refuse. The catalog still names that object as its Metadata, so the result must be
    // Unparsable, not NoMetadata.
    const std::string deep = std::string(501, '[') + std::string(501, ']');
    auto document = Load(testpdf::PdfText({"<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R >>",
                                           "<< /Type /Pages /Kids [] /Count 0 >>",
                                           "<< /Type /Metadata /Subtype /XML /Length 3 /Deep " +
                                               deep + " >>\nstream\nabc\nendstream"}));
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(xmptest::UpdateDocument(*document, ChineseValues()), TXmpResult::Unparsable);
}

// The packet of an encrypted document is rewritten where its password permits changes: in
// plain text until the save encrypts it, or left in clear when the document keeps metadata so.
// Elsewhere it is left alone, and read when the password is known or the packet is in clear.
TEST(XmpDocument, EncryptedDocumentsAreRewrittenWherePermitted) {
    struct Case {
        const char* File;
        const char* Password;  // null: none given
        TXmpResult Result;
        // Whether ReadNamed should still find the packet when the update is refused.
        bool Readable;
    };
    const Case cases[] = {
        {"xmp-gs-aes.pdf", nullptr, TXmpResult::Updated, true},  // empty user password
        {"xmp-gs-aes-clearmeta.pdf", nullptr, TXmpResult::Updated, true},
        {"xmp-gs-aes-user.pdf", nullptr, TXmpResult::Encrypted, false},
        {"xmp-gs-aes-user.pdf", "user", TXmpResult::Updated, true},
        {"protected-aes-256-r6-user-locked.pdf", "user", TXmpResult::Encrypted, true},
        {"protected-aes-256-r6-clearmeta.pdf", "user", TXmpResult::Updated, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " " + (c.Password ? c.Password : "(none)"));
        // Security is attached before reading so that fixtures with an empty user password open at
        // once; a case with a password must verify it before the update runs.
        auto document = Load(DataFile(c.File), true);
        if (c.Password != nullptr) {
            ASSERT_TRUE(document->VerifyPassword(c.Password));
        }
        ASSERT_NE(Metadata(*document), nullptr);
        // Raw bytes that already contain the xpacket header mean the packet is stored in clear.
        // This decides both the expected Decrypted flag and whether the saved file shows the title
        // as plain text.
        const bool clear = Metadata(*document)->RawData.find("<?xpacket") != std::string::npos;
        const std::string before = Metadata(*document)->RawData;
        ASSERT_EQ(xmptest::UpdateDocument(*document, ChineseValues()), c.Result);
        // When the update is refused, the raw bytes must be unchanged and the packet readable only
        // as the case says, still with its old title.
        if (c.Result != TXmpResult::Updated) {
            EXPECT_EQ(Metadata(*document)->RawData, before);
            xmptest::TNamedRead read = xmptest::ReadNamed(*document);
            EXPECT_EQ(read.Present, c.Readable);
            EXPECT_EQ(read.Title, c.Readable ? "Untitled" : "");
            continue;
        }
        // The save encrypts what was decrypted, and only that.
        EXPECT_EQ(document->FindObject(MetadataNumber(*document))->Decrypted, !clear);
        TempFolder folder;
        const std::string saved = Save(*document, folder.Path / "out.pdf");
        EXPECT_EQ(saved.find("季度报告") != std::string::npos, clear);

        // The reload is given the same password, because a packet encrypted on save can only be
        // checked by decrypting it again.
        auto reloaded = std::make_unique<TPDFDocument>();
        AttachStandardSecurity(*reloaded);
        reloaded->LoadPassword = c.Password != nullptr ? c.Password : "";
        ASSERT_TRUE(reloaded->ReadDocumentBytes(saved));
        EXPECT_EQ(xmptest::ReadNamed(*reloaded).Title, "季度报告");
    }
}

}  // namespace
