// The standard security handler against files encrypted by qpdf (keys and plain bytes
// cross-checked with qpdf) and against hand-made, hostile Encrypt dictionaries.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "RorevUZEAES.h"
#include "RorevUZEDigest.h"
#include "RorevUZEDocument.h"
#include "RorevUZEEncrypt.h"
#include "RorevUZESmartAccess.h"
#include "RorevUZEStructure.h"

namespace {

using pdf::As;
using pdf::TPDFArray;
using pdf::TPDFDictionary;
using pdf::TPDFDocument;
using pdf::TPDFIndObj;
using pdf::TPDFIndRef;
using pdf::TPDFStandardSecurity;
using pdf::TPDFStream;
using pdf::TPDFString;
using pdf::TPDFStructure;

// Reads a fixture from the INFOBATCH_TEST_DATA folder whole, in binary so no bytes are translated.
// If the file cannot be opened, the stream is in a failed state and the result is an empty string.
std::string ReadData(const std::string& name) {
    std::ifstream in(std::string(INFOBATCH_TEST_DATA) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes each byte as two lowercase hex digits, high nibble first. For example, the bytes 0x0e
// 0x7b give "0e7b", which is the form the QpdfKey columns use. Iterating as unsigned char keeps
// bytes of 0x80 and above from indexing the digit table with a negative value.
std::string Hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Turns pairs of hex digits back into bytes. For example, "040302" gives the three bytes 0x04 0x03
// 0x02. The loop needs i + 1 < size, so a trailing odd digit is dropped, and an empty input gives
// an empty string.
std::string Unhex(std::string_view hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// The content stream text of security-plain.pdf. Every encrypted fixture's content stream must
// decode to exactly this once it is decrypted.
constexpr std::string_view PlainContent = "BT /F1 24 Tf 72 700 Td (Secret page) Tj ET\n";

// A loaded document with the handler attached before the load, as the loader will have it.
struct Loaded {
    // Security points at the handler that AttachStandardSecurity binds to this Document. It is
    // used only while Document is alive.
    std::unique_ptr<TPDFDocument> Document = std::make_unique<TPDFDocument>();
    TPDFStandardSecurity* Security = nullptr;
    bool Ok = false;

    // Attaching comes first so that ReadDocumentBytes already sees the handler. That is how a load
    // ends with the empty password tried. Ok keeps the load result, and each test asserts it
    // before touching Document.
    explicit Loaded(const std::string& file) {
        Security = &pdf::AttachStandardSecurity(*Document);
        Ok = Document->ReadDocumentBytes(ReadData(file));
    }

    // Follows the indirect reference stored under key. It gives null when from is null, when the
    // value is missing or is not a reference, or when FindObject has no such object.
    TPDFIndObj* Referenced(TPDFDictionary* from, std::string_view key) const {
        auto* ref = from != nullptr ? As<TPDFIndRef>(from->GetValue(key, false)) : nullptr;
        return ref != nullptr ? Document->FindObject(ref->ObjectNumber) : nullptr;
    }
    TPDFIndObj* Info() const { return Referenced(Document->Trailer, "Info"); }
    // Takes the first entry of the root Pages node's Kids, which is enough for the one-page
    // fixtures. In a deeper tree this would return an intermediate node rather than a page.
    TPDFIndObj* Page() const {
        auto* pages = Document->PagesDictionary();
        auto* kids = pages != nullptr ? As<TPDFArray>(pages->GetValue("Kids", true)) : nullptr;
        auto* ref = kids != nullptr ? As<TPDFIndRef>(kids->ItemAt(0)) : nullptr;
        return ref != nullptr ? Document->FindObject(ref->ObjectNumber) : nullptr;
    }
    // The file's own content stream: the first element once loading has made Contents an
    // array ending with the marked content stream.
    TPDFIndObj* Content() const {
        TPDFIndObj* page = Page();
        auto* dictionary = page != nullptr ? As<TPDFDictionary>(page->ObjectValue()) : nullptr;
        if (dictionary == nullptr) return nullptr;
        // Contents can be an array (after loading adds the marked stream) or a single reference.
        // Element 0 of an array is the file's own stream.
        if (auto* array = As<TPDFArray>(dictionary->GetValue("Contents", true))) {
            auto* ref = As<TPDFIndRef>(array->ItemAt(0));
            return ref != nullptr ? Document->FindObject(ref->ObjectNumber) : nullptr;
        }
        return Referenced(dictionary, "Contents");
    }
};

// Returns "<missing>" when the object, the dictionary or the string is absent. This way a missing
// key never compares equal to an expected value, not even the empty Subject.
std::string StringAt(TPDFIndObj* entry, std::string_view key) {
    auto* dictionary = entry != nullptr ? As<TPDFDictionary>(entry->ObjectValue()) : nullptr;
    auto* text = dictionary != nullptr ? As<TPDFString>(dictionary->GetValue(key, false)) : nullptr;
    return text != nullptr ? text->Value : std::string("<missing>");
}

// Gives -1 when /Length is absent or not numeric. The tests compare it with RawData's size after
// each cipher pass.
int64_t LengthOf(const TPDFStream& stream) {
    auto* number = As<pdf::TPDFNumeric>(stream.Dictionary->GetValue("Length", false));
    return number != nullptr ? number->AsInteger() : -1;
}

// ---------------------------------------------------------------------------------------
// Files made by qpdf

struct FileCase {
    const char* File;
    // Revision and Version are the R and V the handler must read from the Encrypt dictionary.
    // KeyBits is the key length it must report.
    int32_t Revision;
    int32_t Version;
    int32_t KeyBits;
    // The cipher the handler must pick once a password verifies: RC4Short, RC4Long, AES128 or
    // AES256.
    uint8_t CryptMode;
    const char* QpdfKey;  // qpdf --show-encryption-key
};

// Each file takes "user" as its user password and "owner" as its owner password. The rc4-128 and
// aes-128 rows expect the same qpdf key.
const FileCase FileCases[] = {
    {"security-rc4-40.pdf", 2, 1, 40, TPDFStandardSecurity::RC4Short, "ee4fd3a223"},
    {"security-rc4-128.pdf", 3, 2, 128, TPDFStandardSecurity::RC4Long,
     "55831911f0f2b9a08ac3cbcc766166db"},
    {"security-aes-128.pdf", 4, 4, 128, TPDFStandardSecurity::AES128,
     "55831911f0f2b9a08ac3cbcc766166db"},
    {"security-aes-256-r5.pdf", 5, 5, 256, TPDFStandardSecurity::AES256,
     "94ef97439346b5917032bc2a826d25d4143e9510a32b86a739899832aac1e383"},
    {"security-aes-256-r6.pdf", 6, 5, 256, TPDFStandardSecurity::AES256,
     "2cfb29773821cc1004fde367d690600eb46efb6e7592cf38a1cca4b6366cfc3a"},
};

class EncryptedFile : public testing::TestWithParam<FileCase> {};

TEST_P(EncryptedFile, UserAndOwnerPasswordsVerifyAndAWrongOneIsRefused) {
    const FileCase& c = GetParam();
    Loaded doc(c.File);
    ASSERT_TRUE(doc.Ok);
    TPDFStandardSecurity& s = *doc.Security;
    // Across these tests, state 0 means the file is not encrypted, 1 means the Encrypt dictionary
    // is one the handler takes, and 2 means it is refused.
    EXPECT_EQ(s.EncryptionState(), 1);
    EXPECT_EQ(s.Encryption.Revision, c.Revision);
    EXPECT_EQ(s.Encryption.Version, c.Version);
    EXPECT_EQ(s.Encryption.KeyBits, c.KeyBits);
    EXPECT_EQ(s.PermissionValue, -4);
    // The load tried the empty password, which is not this file's.
    EXPECT_EQ(s.VerifiedPassword(), "");
    EXPECT_FALSE(s.HasFileKey());

    // A verified password is reported as "!" followed by the password. A failed attempt reports
    // "", as the "wrong" attempt below shows.
    EXPECT_TRUE(s.VerifyPassword("user"));
    EXPECT_EQ(s.VerifiedPassword(), "!user");
    EXPECT_EQ(s.CryptMode, c.CryptMode);
    EXPECT_EQ(Hex(s.FileKey), c.QpdfKey);
    EXPECT_FALSE(s.OwnerVerified());
    // AES-256 ciphers every object with the file key itself.
    EXPECT_EQ(s.ObjectKey(1, 0).size(), c.KeyBits == 40 ? 10u : c.KeyBits == 256 ? 32u : 16u);

    EXPECT_FALSE(s.VerifyPassword("wrong"));
    EXPECT_EQ(s.VerifiedPassword(), "");
    EXPECT_EQ(Hex(s.FileKey), c.QpdfKey) << "a failed test keeps the last key";

    EXPECT_TRUE(s.VerifyPassword("owner"));
    EXPECT_EQ(s.VerifiedPassword(), "!owner");
    EXPECT_EQ(Hex(s.FileKey), c.QpdfKey);
    EXPECT_TRUE(s.OwnerVerified());
    // The owner test of revisions 2 to 4 recovered the padded user password from O.
    if (c.Revision <= 4) {
        // The user password is 4 bytes, and the first 28 bytes of PadString bring it to the full
        // 32-byte padded form.
        EXPECT_EQ(s.UserPassword,
                  "user" + std::string(TPDFStandardSecurity::PadString.substr(0, 28)));
    }

    // Each check tests one role only. The owner password does not pass as the user password or the
    // other way round, even though VerifyPassword accepts both.
    EXPECT_FALSE(s.CheckUserPassword("owner"));
    EXPECT_FALSE(s.CheckOwnerPassword("user"));
    // The empty password is not either of this file's passwords, so it is refused after other
    // passwords have verified.
    EXPECT_FALSE(s.VerifyPassword(""));
}

TEST_P(EncryptedFile, DecryptsToQpdfsPlainBytesAndEncryptsBack) {
    const FileCase& c = GetParam();
    // The unencrypted twin supplies the raw content bytes the decrypted stream must match byte for
    // byte.
    Loaded plain("security-plain.pdf");
    ASSERT_TRUE(plain.Ok);
    auto* plainContent = As<TPDFStream>(plain.Content()->ObjectValue());
    ASSERT_NE(plainContent, nullptr);

    Loaded doc(c.File);
    ASSERT_TRUE(doc.Ok);
    TPDFStandardSecurity& s = *doc.Security;
    TPDFIndObj* info = doc.Info();
    TPDFIndObj* content = doc.Content();
    ASSERT_NE(info, nullptr);
    ASSERT_NE(content, nullptr);
    auto* stream = As<TPDFStream>(content->ObjectValue());
    ASSERT_NE(stream, nullptr);
    // The ciphered Title and stream bytes are kept so that re-encryption can be compared with what
    // was read from the file.
    const std::string cipherTitle = StringAt(info, "Title");
    const std::string cipherData = stream->RawData;

    // Nothing is decrypted before a password verifies.
    s.DecryptIndirectObject(*info);
    EXPECT_FALSE(info->Decrypted);
    EXPECT_EQ(StringAt(info, "Title"), cipherTitle);

    ASSERT_TRUE(s.VerifyPassword("user"));
    // The page holds a Note array and a Nested dictionary. Decrypting it checks that strings
    // inside arrays and nested dictionaries are reached too.
    for (TPDFIndObj* entry : {info, content, doc.Page()})
        s.DecryptIndirectObject(*entry);
    EXPECT_TRUE(info->Decrypted);
    EXPECT_EQ(StringAt(info, "Title"), "Encrypted fixture");
    EXPECT_EQ(StringAt(info, "Author"), "Security tests");
    EXPECT_EQ(StringAt(info, "Subject"), "");
    auto* page = As<TPDFDictionary>(doc.Page()->ObjectValue());
    auto* note = As<TPDFArray>(page->GetValue("Note", false));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(As<TPDFString>(note->ItemAt(0))->Value, "first note");
    EXPECT_EQ(As<TPDFString>(note->ItemAt(1))->Value, "second");
    auto* nested = As<TPDFDictionary>(page->GetValue("Nested", false));
    EXPECT_EQ(As<TPDFString>(nested->GetValue("Deep", false))->Value, "deep (paren) text");
    // Decryption replaces RawData with the plain but still filter-encoded bytes, so DecodedData
    // below must yield PlainContent.
    EXPECT_EQ(stream->RawData, plainContent->RawData);
    // Length must follow the new RawData size, because AES data shrinks once the vector and fill
    // are removed.
    EXPECT_EQ(LengthOf(*stream), static_cast<int64_t>(stream->RawData.size()));
    EXPECT_EQ(stream->DecodedData(), PlainContent);

    // A second decryption must not run over plain bytes.
    s.DecryptIndirectObject(*info);
    EXPECT_EQ(StringAt(info, "Title"), "Encrypted fixture");

    // EncryptIndirectObject reports true and clears Decrypted, so a later DecryptIndirectObject
    // will cipher the object again.
    EXPECT_TRUE(s.EncryptIndirectObject(*info));
    EXPECT_TRUE(s.EncryptIndirectObject(*content));
    EXPECT_FALSE(info->Decrypted);
    EXPECT_FALSE(content->Decrypted);
    EXPECT_EQ(LengthOf(*stream), static_cast<int64_t>(stream->RawData.size()));
    // AES draws a new vector for each write, so the ciphertext differs from the file's and from
    // the previous write. Decrypting it still restores the same plain bytes.
    if (c.CryptMode >= TPDFStandardSecurity::AES128) {
        // Fresh vectors: other bytes, same plain text.
        EXPECT_NE(StringAt(info, "Title"), cipherTitle);
        EXPECT_NE(stream->RawData, cipherData);
        const std::string again = stream->RawData;
        s.DecryptIndirectObject(*content);
        EXPECT_EQ(stream->RawData, plainContent->RawData);
        s.EncryptIndirectObject(*content);
        EXPECT_NE(stream->RawData, again) << "each write gets new vectors";
        s.DecryptIndirectObject(*info);
        EXPECT_EQ(StringAt(info, "Title"), "Encrypted fixture");
    } else {
        // RC4 with the same object key is deterministic, so re-encryption reproduces exactly the
        // bytes read from the file.
        EXPECT_EQ(StringAt(info, "Title"), cipherTitle);
        EXPECT_EQ(stream->RawData, cipherData);
    }
}

INSTANTIATE_TEST_SUITE_P(Qpdf, EncryptedFile, testing::ValuesIn(FileCases),
                         [](const testing::TestParamInfo<FileCase>& info) {
                             std::string name = info.param.File;
                             // Strips the 9-character "security-" prefix and the 4-character
                             // ".pdf" suffix. For example, the 23-character
                             // "security-aes-256-r5.pdf" becomes substr(9, 10), which is
                             // "aes-256-r5" and then "aes_256_r5", because googletest allows only
                             // letters, digits and underscores in names.
                             name = name.substr(9, name.size() - 13);  // "security-" ".pdf"
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

// For these files the empty string is the user password, so the load itself verifies it and
// reports "!". The qpdf key is then available without any call.
TEST(EmptyUserPassword, VerifiesAtLoadAndObjectStreamMembersReadPlain) {
    const struct {
        const char* File;
        const char* QpdfKey;
    } cases[] = {
        {"security-rc4-40-empty.pdf", "0e7b66938a"},
        {"security-aes-128-empty.pdf", "abe32231c5baae9679dc306bb3a7427d"},
        {"security-rc4-128-objstm-empty.pdf", "abe32231c5baae9679dc306bb3a7427d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        Loaded doc(c.File);
        ASSERT_TRUE(doc.Ok);
        EXPECT_EQ(doc.Security->EncryptionState(), 1);
        EXPECT_EQ(doc.Security->VerifiedPassword(), "!");
        EXPECT_EQ(Hex(doc.Security->FileKey), c.QpdfKey);
        TPDFIndObj* info = doc.Info();
        ASSERT_NE(info, nullptr);
        // DecryptObjectGraph starts from the Info object. In the objstm file, objects taken from
        // the compressed object stream must also read plain.
        doc.Document->DecryptObjectGraph(info->ObjectNumber);
        EXPECT_EQ(StringAt(info, "Title"), "Encrypted fixture");
        TPDFIndObj* content = doc.Content();
        ASSERT_NE(content, nullptr);
        doc.Security->DecryptIndirectObject(*content);
        EXPECT_EQ(As<TPDFStream>(content->ObjectValue())->DecodedData(), PlainContent);
        // An owner password still verifies after the empty user password has been accepted at
        // load.
        EXPECT_TRUE(doc.Security->VerifyPassword("owner"));
    }
}

TEST(ObjectStreams, MembersReadOnceTheUserPasswordVerifies) {
    // The page tree lies in the encrypted object stream, so a full load without the password
    // fails; the table alone is read here.
    TPDFDocument document;
    TPDFStandardSecurity& s = pdf::AttachStandardSecurity(document);
    // SourceText is set directly, and only the header and cross-reference steps run. This gets
    // past the load that would fail on the page tree.
    document.SourceText = ReadData("security-aes-128-objstm.pdf");
    ASSERT_TRUE(document.ReadHeader());
    ASSERT_TRUE(document.ReadCrossReference());
    EXPECT_EQ(s.EncryptionState(), 1);
    EXPECT_FALSE(s.VerifyPassword(""));
    auto* ref = As<TPDFIndRef>(document.Trailer->GetValue("Info", false));
    ASSERT_NE(ref, nullptr);
    TPDFIndObj* info = document.FindObject(ref->ObjectNumber);
    ASSERT_NE(info, nullptr);
    // Info is a member of the object stream, and before a password verifies its value cannot be
    // parsed, so ObjectValue yields no dictionary.
    EXPECT_TRUE(info->Compressed);
    EXPECT_EQ(As<TPDFDictionary>(info->ObjectValue()), nullptr);

    ASSERT_TRUE(s.VerifyPassword("user"));
    // Once "user" verifies, asking for the value parses the member from the now readable object
    // stream and marks it Decrypted.
    EXPECT_EQ(StringAt(info, "Title"), "Encrypted fixture");
    EXPECT_TRUE(info->Decrypted);
    // A member is written as an ordinary object encrypted with its own key.
    ASSERT_TRUE(s.EncryptIndirectObject(*info));
    EXPECT_NE(StringAt(info, "Title"), "Encrypted fixture");
    s.DecryptIndirectObject(*info);
    EXPECT_EQ(StringAt(info, "Title"), "Encrypted fixture");
}

// With EncryptMetadata false the key covers four more bytes, and the metadata stream is
// neither decrypted nor encrypted.
TEST(ClearMetadata, PasswordsVerifyAndThePacketStaysInClear) {
    for (const char* file : {"protected-rc4-128-clearmeta.pdf", "protected-aes-128-clearmeta.pdf",
                             "protected-aes-256-r6-clearmeta.pdf"}) {
        SCOPED_TRACE(file);
        Loaded doc(file);
        ASSERT_TRUE(doc.Ok);
        EXPECT_EQ(doc.Security->EncryptionState(), 1);
        // EncryptMetadata false is read from the dictionary. The fixtures' owner and user
        // passwords still verify with the key built over the extra four bytes.
        EXPECT_FALSE(doc.Security->Encryption.EncryptMetadata);
        EXPECT_TRUE(doc.Security->VerifyPassword("owner"));
        ASSERT_TRUE(doc.Security->VerifyPassword("user"));
        TPDFIndObj* metadata = doc.Referenced(doc.Document->CatalogDictionary(), "Metadata");
        ASSERT_NE(metadata, nullptr);
        auto* stream = As<TPDFStream>(metadata->ObjectValue());
        ASSERT_NE(stream, nullptr);
        // The packet's raw bytes must already hold the xpacket marker in clear, before any
        // decryption.
        const std::string packet = stream->RawData;
        EXPECT_NE(packet.find("<?xpacket"), std::string::npos);
        // Decryption skips the metadata stream and leaves it unmarked.
        doc.Security->DecryptIndirectObject(*metadata);
        EXPECT_FALSE(metadata->Decrypted);
        // Marking it decrypted by hand checks the write side as well: encryption reports success
        // but leaves the packet bytes as they were.
        metadata->Decrypted = true;
        EXPECT_TRUE(doc.Security->EncryptIndirectObject(*metadata));
        EXPECT_EQ(stream->RawData, packet);
        // Everything else is encrypted as usual.
        doc.Document->DecryptObjectGraph(doc.Info()->ObjectNumber);
        // Info strings in the same files are still ciphered and read as "Untitled" only after
        // decryption.
        EXPECT_EQ(StringAt(doc.Info(), "Title"), "Untitled");
    }
}

// Passwords arrive as UTF-8. Revisions 2 to 4 store them in PDFDocEncoding, so a password with
// other characters is also tried in that form; AES-256 takes UTF-8 as it is.
TEST(Passwords, TypedTextReachesBothEncodings) {
    // Each case names a fixture, a password as bytes, and whether it must verify. "caf\xC3" is a
    // cut-off UTF-8 sequence that matches neither stored form.
    const struct {
        const char* File;
        const char* Password;
        bool Verifies;
    } cases[] = {
        {"security-rc4-128-latin.pdf", "caf\xC3\xA9", true},
        {"security-rc4-128-latin.pdf", "caf\xE9", true},
        {"security-rc4-128-latin.pdf", "cafe", false},
        {"security-rc4-128-latin.pdf", "caf\xC3", false},
        {"security-aes-256-unicode.pdf", "caf\xC3\xA9", true},
        {"security-aes-256-unicode.pdf", "caf\xE9", false},
    };
    for (const auto& c : cases) {
        // Passwords hold non-ASCII bytes, so the trace shows them in hex.
        SCOPED_TRACE(std::string(c.File) + " " + Hex(c.Password));
        Loaded doc(c.File);
        ASSERT_TRUE(doc.Ok);
        EXPECT_EQ(doc.Security->VerifyPassword(c.Password), c.Verifies);
        if (c.Verifies) {
            // The reported password is the bytes as typed, even when the PDFDocEncoding form is
            // what verified.
            EXPECT_EQ(doc.Security->VerifiedPassword(), "!" + std::string(c.Password));
            doc.Document->DecryptObjectGraph(doc.Info()->ObjectNumber);
            EXPECT_EQ(StringAt(doc.Info(), "Title"), "Encrypted fixture");
        }
        // Built from the same bytes and password, its Okay must agree with the handler's verdict
        // for every case.
        pdf::DOvuzuRIVEzid link(ReadData(c.File), c.Password);
        EXPECT_EQ(link.Okay(), c.Verifies);
    }
}

TEST(Unencrypted, OnlyTheEmptyPasswordVerifiesAndNothingIsTouched) {
    Loaded doc("security-plain.pdf");
    ASSERT_TRUE(doc.Ok);
    TPDFStandardSecurity& s = *doc.Security;
    // For a file with no Encrypt entry, the load reports the empty password as verified.
    EXPECT_EQ(s.EncryptionState(), 0);
    EXPECT_EQ(s.VerifiedPassword(), "!");
    // Any other password fails and clears the verified state. The empty one then verifies again.
    EXPECT_FALSE(s.VerifyPassword("user"));
    EXPECT_EQ(s.VerifiedPassword(), "");
    EXPECT_TRUE(s.VerifyPassword(""));
    TPDFIndObj* info = doc.Info();
    // Decryption leaves an unencrypted file's objects alone and does not mark them.
    s.DecryptIndirectObject(*info);
    EXPECT_FALSE(info->Decrypted);
    EXPECT_EQ(StringAt(info, "Title"), "Encrypted fixture");
}

// ---------------------------------------------------------------------------------------
// Hand-made trailers

// O and U of security-rc4-40.pdf / security-rc4-128.pdf (and security-aes-128.pdf), made with
// the ID below.
constexpr std::string_view Id = "<31415926535897932384626433832795>";
constexpr std::string_view O40 =
    "<94e8094419662a774442fb072e3d9f19e9d130ec09a4d0061e78fe920f7ab62f>";
constexpr std::string_view U40 =
    "<2aa12f26bcf1a217c0f1ee491745f646671475ae85bddf3e3c1a45a8457391cb>";
constexpr std::string_view O128 =
    "<0ba3835f88f90388e74e54584125ce142be0de24c6b0d37746e075b891756671>";
constexpr std::string_view U128 =
    "<763f954d16622015ee88b60b3eb8f7590122456a91bae5134273a6db134c87c4>";

// Appends O, U and P -4 with a leading space, because callers paste it straight after "/R n" or a
// filter.
std::string Entries(std::string_view o, std::string_view u) {
    return " /O " + std::string(o) + " /U " + std::string(u) + " /P -4";
}

// Builds V 4 / R 4 with StdCF as the string and stream filter. Length carries its own leading
// space or is empty. For example, AesFilter("AESV2", " /Length 16") ends "/CFM /AESV2 /Length 16
// >> >>", and "" leaves the crypt filter with no Length.
std::string AesFilter(std::string_view method, std::string_view length) {
    return "/V 4 /R 4 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /" + std::string(method) +
           std::string(length) + " >> >>";
}

// A document with only a trailer parsed from `text`.
struct Bare {
    // The handler is attached before Trailer is set. Test 743 shows that the handler reads the
    // Encrypt entry again when it changes, so the state checks see the parsed trailer.
    TPDFDocument Document;
    TPDFStandardSecurity* Security = nullptr;

    explicit Bare(const std::string& trailer) {
        Security = &pdf::AttachStandardSecurity(Document);
        // As gives null when the text does not parse to a dictionary, and each test asserts a
        // non-null Trailer.
        Document.Trailer = As<TPDFDictionary>(Document.Structure.ParseObject(trailer));
    }
};

// An empty id leaves /ID out. For example, Trailer("null") gives "<< /Encrypt null /ID [<…> <…>]
// >>", with the same string twice.
std::string Trailer(const std::string& encrypt, std::string_view id = Id) {
    std::string text = "<< /Encrypt " + encrypt;
    if (!id.empty()) text += " /ID [" + std::string(id) + " " + std::string(id) + "]";
    return text + " >>";
}

// KeyBits is what the handler records, not necessarily the key it uses. "V 2 without Length"
// records 0 yet verifies with 16 bytes, and "negative Length" records -128.
struct DictionaryCase {
    const char* Name;
    std::string TrailerText;
    int32_t State;
    int32_t KeyBits;
    bool UsesAES;
    // When null, no password may verify for the case.
    const char* Verifies;  // a password that verifies, or none
};

TEST(EncryptDictionary, StatesKeyLengthsAndWhatVerifies) {
    // A crypt filter Length counts bytes, so 16 records 128 bits. 4294967297 is 2^32 + 1, kept to
    // its low 32 bits as 1 byte, which is 8 bits. Shorter O or U entries, or a missing or
    // malformed ID, still give state 1, but nothing verifies.
    const DictionaryCase cases[] = {
        {"rc4 40 rebuilt", Trailer("<< /Filter /Standard /V 1 /R 2" + Entries(O40, U40) + " >>"), 1,
         40, false, "user"},
        {"V 1 ignores Length",
         Trailer("<< /Filter /Standard /V 1 /R 2 /Length 128" + Entries(O40, U40) + " >>"), 1, 40,
         false, "owner"},
        {"rc4 128 rebuilt",
         Trailer("<< /Filter /Standard /V 2 /R 3 /Length 128" + Entries(O128, U128) + " >>"), 1,
         128, false, "user"},
        {"V 2 without Length uses 16 bytes",
         Trailer("<< /Filter /Standard /V 2 /R 3" + Entries(O128, U128) + " >>"), 1, 0, false,
         "user"},
        {"R 3 with Length 40 takes a 5-byte key",
         Trailer("<< /Filter /Standard /V 2 /R 3 /Length 40" + Entries(O128, U128) + " >>"), 1, 40,
         false, nullptr},
        {"aes rebuilt",
         Trailer("<< /Filter /Standard " + AesFilter("AESV2", " /Length 16") + Entries(O128, U128) +
                 " >>"),
         1, 128, true, "owner"},
        {"aes without a filter Length",
         Trailer("<< /Filter /Standard " + AesFilter("AESV2", "") + Entries(O128, U128) + " >>"), 1,
         128, true, "user"},
        {"crypt filter V2 counts bytes",
         Trailer("<< /Filter /Standard " + AesFilter("V2", " /Length 16") + Entries(O128, U128) +
                 " >>"),
         1, 128, false, "user"},
        // Neither the crypt filter nor the dictionary gives a length: 128 bits, as qpdf takes it
        // (and 40, as poppler takes it, is tried too).
        {"crypt filter V2 without any Length",
         Trailer("<< /Filter /Standard " + AesFilter("V2", "") + Entries(O128, U128) + " >>"), 1,
         128, false, "user"},
        {"crypt filter V2 takes the dictionary's Length",
         Trailer("<< /Filter /Standard /Length 128 " + AesFilter("V2", "") + Entries(O128, U128) +
                 " >>"),
         1, 128, false, "owner"},
        {"crypt filter V2 takes a short dictionary Length",
         Trailer("<< /Filter /Standard /Length 40 " + AesFilter("V2", "") + Entries(O128, U128) +
                 " >>"),
         1, 40, false, nullptr},
        // Kept to its low 32 bits (1), then counted in bytes.
        {"huge filter Length",
         Trailer("<< /Filter /Standard " + AesFilter("AESV2", " /Length 4294967297") +
                 Entries(O128, U128) + " >>"),
         1, 8, true, "user"},
        {"negative Length",
         Trailer("<< /Filter /Standard /V 2 /R 3 /Length -128" + Entries(O128, U128) + " >>"), 1,
         -128, false, "user"},
        {"V 5 without a crypt filter",
         Trailer("<< /Filter /Standard /V 5 /R 5 /Length 256" + Entries(O128, U128) + " >>"), 2, 0,
         false, nullptr},
        // O and U of 32 bytes cannot be revision-6 entries.
        {"V 5 with entries too short",
         Trailer("<< /Filter /Standard /V 5 /R 6 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM "
                 "/AESV3 >> >>" +
                 Entries(O128, U128) + " >>"),
         1, 256, true, nullptr},
        {"V 5 with revision 4",
         Trailer("<< /Filter /Standard /V 5 /R 4 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM "
                 "/AESV3 >> >>" +
                 Entries(O128, U128) + " >>"),
         2, 0, false, nullptr},
        {"V 4 with AESV3",
         Trailer("<< /Filter /Standard " + AesFilter("AESV3", "") + Entries(O128, U128) + " >>"), 2,
         0, false, nullptr},
        {"R out of range", Trailer("<< /Filter /Standard /V 1 /R 7" + Entries(O40, U40) + " >>"), 2,
         0, false, nullptr},
        {"other filter", Trailer("<< /Filter /Adobe.PubSec /V 1 /R 2" + Entries(O40, U40) + " >>"),
         2, 0, false, nullptr},
        {"filter name differs in case",
         Trailer("<< /Filter /standard /V 1 /R 2" + Entries(O40, U40) + " >>"), 2, 0, false,
         nullptr},
        {"StrF Identity",
         Trailer("<< /Filter /Standard /V 4 /R 4 /StrF /Identity /StmF /StdCF /CF << /StdCF << "
                 "/CFM /AESV2 >> >>" +
                 Entries(O128, U128) + " >>"),
         2, 0, false, nullptr},
        {"CFM None",
         Trailer("<< /Filter /Standard " + AesFilter("None", "") + Entries(O128, U128) + " >>"), 2,
         0, false, nullptr},
        {"CF not a dictionary",
         Trailer("<< /Filter /Standard /V 4 /R 4 /StrF /StdCF /StmF /StdCF /CF 5" +
                 Entries(O128, U128) + " >>"),
         2, 0, false, nullptr},
        {"Encrypt not a dictionary", Trailer("(text)"), 2, 0, false, nullptr},
        {"Encrypt a reference to nothing", Trailer("12 0 R"), 2, 0, false, nullptr},
        {"Encrypt null", Trailer("null"), 2, 0, false, nullptr},
        {"O too short", Trailer("<< /Filter /Standard /V 1 /R 2" + Entries("<94e8>", U40) + " >>"),
         1, 40, false, nullptr},
        {"O too long",
         Trailer("<< /Filter /Standard /V 1 /R 2" +
                 Entries(std::string(O40.substr(0, O40.size() - 1)) + "00>", U40) + " >>"),
         1, 40, false, nullptr},
        {"U too short",
         Trailer("<< /Filter /Standard /V 2 /R 3" + Entries(O128, "<763f954d>") + " >>"), 1, 0,
         false, nullptr},
        {"O and U missing", Trailer("<< /Filter /Standard /V 2 /R 3 /P -4 >>"), 1, 0, false,
         nullptr},
        {"O and U not strings", Trailer("<< /Filter /Standard /V 1 /R 2 /O 1 /U [] /P -4 >>"), 1,
         40, false, nullptr},
        {"ID missing", Trailer("<< /Filter /Standard /V 1 /R 2" + Entries(O40, U40) + " >>", ""), 1,
         40, false, nullptr},
        {"ID not an array",
         "<< /Encrypt << /Filter /Standard /V 1 /R 2" + Entries(O40, U40) + " >> /ID " +
             std::string(Id) + " >>",
         1, 40, false, nullptr},
        {"ID of a number",
         Trailer("<< /Filter /Standard /V 1 /R 2" + Entries(O40, U40) + " >>", "7"), 1, 40, false,
         nullptr},
        {"ID empty array",
         "<< /Encrypt << /Filter /Standard /V 1 /R 2" + Entries(O40, U40) + " >> /ID [] >>", 1, 40,
         false, nullptr},
    };
    for (const DictionaryCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Bare doc(c.TrailerText);
        ASSERT_NE(doc.Document.Trailer, nullptr);
        const std::string before = doc.Document.Trailer->WriteText();
        TPDFStandardSecurity& s = *doc.Security;
        EXPECT_EQ(s.EncryptionState(), c.State);
        EXPECT_TRUE(s.Encryption.Analysed);
        EXPECT_TRUE(s.Encryption.Encrypted);
        EXPECT_EQ(s.Encryption.KeyBits, c.KeyBits);
        EXPECT_EQ(s.Encryption.UsesAES, c.UsesAES);
        // A refused dictionary leaves Version and Revision at 0 rather than the values it gave.
        if (c.State == 2) {
            EXPECT_EQ(s.Encryption.Version, 0);
            EXPECT_EQ(s.Encryption.Revision, 0);
        }
        // Only "user" and "owner" may verify, and only in cases with a Verifies entry. The empty
        // and wrong passwords are refused everywhere.
        for (const char* password : {"", "user", "owner", "wrong"}) {
            const bool expected = c.Verifies != nullptr && (std::string_view(password) == "user" ||
                                                            std::string_view(password) == "owner");
            EXPECT_EQ(s.VerifyPassword(password), expected) << password;
        }
        // The loop ended on "wrong", which clears the verified state. Verifying c.Verifies again
        // checks that it is the one reported.
        if (c.Verifies != nullptr) {
            EXPECT_TRUE(s.VerifyPassword(c.Verifies));
            EXPECT_EQ(s.VerifiedPassword(), "!" + std::string(c.Verifies));
        } else {
            // With nothing verifiable, the last failed attempt leaves "".
            EXPECT_EQ(s.VerifiedPassword(), "");
        }
        // An encrypted document keeps its trailer: its key depends on the ID it has.
        EXPECT_EQ(doc.Document.Trailer->WriteText(), before);
    }
}

TEST(EncryptDictionary, ReadThroughAReferenceWhoseObjectIsNeverDecrypted) {
    Loaded doc("security-rc4-128.pdf");
    ASSERT_TRUE(doc.Ok);
    // Here the Encrypt entry is a reference, so its object sits among the others that decryption
    // visits.
    TPDFIndObj* encrypt = doc.Referenced(doc.Document->Trailer, "Encrypt");
    ASSERT_NE(encrypt, nullptr);
    ASSERT_TRUE(doc.Security->VerifyPassword("user"));
    const std::string before = encrypt->ObjectValue()->WriteText();
    // The Encrypt dictionary's O and U are read as they are. Decryption skips the object and does
    // not mark it.
    doc.Security->DecryptIndirectObject(*encrypt);
    EXPECT_FALSE(encrypt->Decrypted);
    EXPECT_EQ(encrypt->ObjectValue()->WriteText(), before);
    // Even when something marks it decrypted, its O and U are not encrypted on write.
    encrypt->Decrypted = true;
    EXPECT_TRUE(doc.Security->EncryptIndirectObject(*encrypt));
    EXPECT_EQ(encrypt->ObjectValue()->WriteText(), before);
}

TEST(EncryptDictionary, AChangedEntryIsReadAgainAndForgetsTheKey) {
    Bare doc(Trailer("<< /Filter /Standard /V 1 /R 2" + Entries(O40, U40) + " >>"));
    TPDFStandardSecurity& s = *doc.Security;
    ASSERT_TRUE(s.VerifyPassword("user"));
    ASSERT_TRUE(s.HasFileKey());
    // Replacing Encrypt with a revision-6 dictionary lacking its entries makes the handler read it
    // again. It becomes state 2 and drops the verified password and the file key.
    doc.Document.Trailer->SetValue(
        "Encrypt", doc.Document.Structure.ParseObject("<< /Filter /Standard /V 5 /R 6 >>"));
    EXPECT_EQ(s.EncryptionState(), 2);
    EXPECT_EQ(s.VerifiedPassword(), "");
    EXPECT_FALSE(s.HasFileKey());
    // Without any Encrypt entry the state falls to 0.
    doc.Document.Trailer->RemoveKey("Encrypt");
    EXPECT_EQ(s.EncryptionState(), 0);
}

TEST(DocumentId, MadeOnlyForAnUnencryptedDocument) {
    Bare plain("<< /Size 1 >>");
    // For an unencrypted trailer, a two-element ID is made: one random 16-byte hex string used
    // twice. It is stored in the trailer, and a later call returns the same array.
    TPDFArray* id = plain.Security->EnsureDocumentId();
    ASSERT_NE(id, nullptr);
    ASSERT_EQ(id->Count(), 2);
    auto* first = As<TPDFString>(id->ItemAt(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Value.size(), 16u);
    EXPECT_EQ(first->Mode, TPDFString::Hexadecimal);
    EXPECT_EQ(As<TPDFString>(id->ItemAt(1))->Value, first->Value);
    EXPECT_EQ(plain.Document.Trailer->GetValue("ID", false), id);
    EXPECT_EQ(plain.Security->EnsureDocumentId(), id) << "an existing array is kept";

    Bare encrypted("<< /Encrypt << /Filter /Standard /V 1 /R 2" + Entries(O40, U40) +
                   " >> /ID (x) >>");
    // An encrypted document gets no new ID, and its existing /ID is kept even though it is a plain
    // string, because the key was derived from it.
    EXPECT_EQ(encrypted.Security->EnsureDocumentId(), nullptr);
    EXPECT_NE(As<TPDFString>(encrypted.Document.Trailer->GetValue("ID", false)), nullptr);
}

// ---------------------------------------------------------------------------------------
// Keys and values

TEST(ObjectKey, MadeFromTheFileKeyNumbersAndSalt) {
    Bare doc("<< >>");
    TPDFStandardSecurity& s = *doc.Security;
    // A 5-byte key in RC4Short mode gives a 10-byte object key.
    s.FileKey = Unhex("0102030405");
    s.CryptMode = TPDFStandardSecurity::RC4Short;
    // MD5(key | 3 number bytes | 2 generation bytes), low byte first; high bytes cut off.
    const std::string rc4 = s.ObjectKey(0x01020304, 0x00050006);
    // Object number 0x01020304 gives its low three bytes 04 03 02, and the 0x01 is cut off.
    // Generation 0x00050006 gives 06 00.
    EXPECT_EQ(rc4, pdf::DigestOfString(Unhex("0102030405"
                                             "040302"
                                             "0600"))
                       .substr(0, 10));
    s.FileKey = std::string(16, 'k');
    s.CryptMode = TPDFStandardSecurity::AES128;
    // AES128 appends the four bytes "sAlT" after the numbers before hashing. The full 16-byte
    // digest is the key.
    EXPECT_EQ(s.ObjectKey(7, 1), pdf::DigestOfString(std::string(16, 'k') +
                                                     Unhex("070000"
                                                           "0100") +
                                                     "sAlT"));
    s.CryptMode = TPDFStandardSecurity::RC4Long;
    // RC4Long hashes the same bytes without the salt. 16 + 5 bytes is capped at the digest's 16.
    EXPECT_EQ(s.ObjectKey(7, 1), pdf::DigestOfString(std::string(16, 'k') + Unhex("070000"
                                                                                  "0100")));
}

// An AES document with one new object holding `body`, its key verified.
struct AesObject {
    // Doc is built in its member initialiser before the body runs, so the handler and trailer are
    // ready when "user" is verified.
    Bare Doc{Trailer("<< /Filter /Standard " + AesFilter("AESV2", " /Length 16") +
                     Entries(O128, U128) + " >>")};
    TPDFIndObj* Entry = nullptr;

    explicit AesObject(std::string_view body) {
        EXPECT_TRUE(Doc.Security->VerifyPassword("user"));
        // The object is added after the key is known, and its number is what ObjectKey uses in the
        // tests.
        Entry = Doc.Document.AddObject(Doc.Document.Structure.ParseObject(body));
        Entry->CreatedInMemory = false;  // stands for an object read from the file
    }
};

TEST(Values, MalformedAesDataIsWrittenBackUnchanged) {
    // Strings shorter than vector plus one block, not whole blocks, or empty.
    AesObject obj("<< /Short (abcde) /Cut <" + std::string(40, 'a') + "> /Empty () >>");
    TPDFStandardSecurity& s = *obj.Doc.Security;
    auto* dictionary = As<TPDFDictionary>(obj.Entry->Value);
    auto text = [&](const char* key) { return As<TPDFString>(dictionary->GetValue(key))->Value; };
    const std::string cut = text("Cut");
    s.DecryptIndirectObject(*obj.Entry);
    // The object counts as decrypted even though these values could not be deciphered.
    ASSERT_TRUE(obj.Entry->Decrypted);
    EXPECT_EQ(text("Short"), "abcde");
    ASSERT_TRUE(s.EncryptIndirectObject(*obj.Entry));
    // Values that could not be deciphered are written back exactly as they were read, not
    // encrypted afresh.
    EXPECT_EQ(text("Short"), "abcde");
    EXPECT_EQ(text("Cut"), cut);
    EXPECT_EQ(text("Empty"), "");
}

TEST(Values, WellFormedAesDataWithABadFillIsKept) {
    AesObject obj("<< >>");
    TPDFStandardSecurity& s = *obj.Doc.Security;
    const std::string key = s.ObjectKey(obj.Entry->ObjectNumber, 0);
    // A vector and one block whose last plain byte is 0: no valid fill.
    pdf::VOrovaDORAVA128 cipher;
    // The block encrypts 16 zero bytes, so the last plain byte is 0. No fill ends with 0, so the
    // decrypted value is rejected and the original bytes are kept.
    const std::string iv(16, '\x11');
    const std::string data = iv + cipher.EncryptCBC(key, iv, std::string(16, '\0'));
    auto* dictionary = As<TPDFDictionary>(obj.Entry->Value);
    dictionary->SetValue("Bad", obj.Doc.Document.Structure.NewString(data));
    dictionary->SetValue("Good",
                         obj.Doc.Document.Structure.NewString(pdf::AESEncryptString(key, "plain")));
    s.DecryptIndirectObject(*obj.Entry);
    EXPECT_EQ(As<TPDFString>(dictionary->GetValue("Bad"))->Value, data);
    EXPECT_EQ(As<TPDFString>(dictionary->GetValue("Good"))->Value, "plain");
    // A value changed in memory is encrypted like any other.
    As<TPDFString>(dictionary->GetValue("Bad"))->Value = "replaced";
    s.EncryptIndirectObject(*obj.Entry);
    s.DecryptIndirectObject(*obj.Entry);
    EXPECT_EQ(As<TPDFString>(dictionary->GetValue("Bad"))->Value, "replaced");
}

TEST(Values, AesStreamLengthFollowsTheData) {
    AesObject obj("<< /Length 99 /Filter /FlateDecode /Name (n) >>");
    TPDFStandardSecurity& s = *obj.Doc.Security;
    const std::string key = s.ObjectKey(obj.Entry->ObjectNumber, 0);
    TPDFStructure& pool = obj.Doc.Document.Structure;
    // The stream's data is 20 bytes of 'x' ciphered with the object's key, while its dictionary
    // claims Length 99.
    auto* stream = pool.NewStreamWith(As<TPDFDictionary>(obj.Entry->Value),
                                      pdf::AESEncryptString(key, std::string(20, 'x')));
    // Stream entries' strings are encrypted too.
    As<TPDFString>(stream->Dictionary->GetValue("Name"))->Value = pdf::AESEncryptString(key, "n");
    obj.Entry->Value = stream;
    s.DecryptIndirectObject(*obj.Entry);
    EXPECT_EQ(stream->RawData, std::string(20, 'x'));
    // Decryption sets Length to the 20 plain bytes.
    EXPECT_EQ(LengthOf(*stream), 20);
    EXPECT_EQ(As<TPDFString>(stream->Dictionary->GetValue("Name"))->Value, "n");
    s.EncryptIndirectObject(*obj.Entry);
    // On write, 20 bytes are filled to two 16-byte blocks, and with the 16-byte vector this gives
    // 16 + 32 = 48.
    EXPECT_EQ(LengthOf(*stream), 48);
}

TEST(Values, SharedValuesAreCipheredOnce) {
    Bare doc(Trailer("<< /Filter /Standard /V 1 /R 2" + Entries(O40, U40) + " >>"));
    ASSERT_TRUE(doc.Security->VerifyPassword("user"));
    TPDFStructure& pool = doc.Document.Structure;
    TPDFString* shared = pool.NewString("shared");
    // The same string object appears twice in the array. Since RC4 applied twice restores the
    // plain text, a double visit would show as "shared" unchanged.
    TPDFArray* array = pool.NewArrayOf({shared, shared});
    const std::string key = "0123456789";
    // The key is passed in directly, so this checks the value walk only, not object key
    // derivation.
    doc.Security->EncryptObject(key, array);
    EXPECT_EQ(shared->Value, pdf::RC4Crypt(key, "shared"));
    doc.Security->DecryptObject(key, array);
    EXPECT_EQ(shared->Value, "shared");
}

TEST(Values, NothingIsCipheredWithoutAKeyOrForCrossReferenceStreams) {
    Bare doc(Trailer("<< /Filter /Standard /V 1 /R 2" + Entries(O40, U40) + " >>"));
    TPDFStandardSecurity& s = *doc.Security;
    TPDFStructure& pool = doc.Document.Structure;
    TPDFIndObj* entry = doc.Document.AddObject(pool.ParseObject("(text)"));
    // No password has verified, so there is no key: decryption leaves the object unmarked and
    // untouched.
    s.DecryptIndirectObject(*entry);
    EXPECT_FALSE(entry->Decrypted);
    EXPECT_EQ(As<TPDFString>(entry->Value)->Value, "text");
    entry->Decrypted = true;
    // Encryption reports false and leaves the value plain when no key exists.
    EXPECT_FALSE(s.EncryptIndirectObject(*entry)) << "no key: the object stays plain";
    EXPECT_EQ(As<TPDFString>(entry->Value)->Value, "text");

    // After the owner password verifies, the same object is ciphered.
    ASSERT_TRUE(s.VerifyPassword("owner"));
    EXPECT_TRUE(s.EncryptIndirectObject(*entry));
    EXPECT_NE(As<TPDFString>(entry->Value)->Value, "text");

    auto* dictionary = As<TPDFDictionary>(pool.ParseObject("<< /Type /XRef /ID [(x)] >>"));
    // A stream whose dictionary has Type XRef is skipped, so its data and the strings in its ID
    // stay as read.
    TPDFIndObj* xref = doc.Document.AddObject(pool.NewStreamWith(dictionary, "data"));
    s.DecryptIndirectObject(*xref);
    EXPECT_FALSE(xref->Decrypted);
    EXPECT_EQ(As<TPDFStream>(xref->Value)->RawData, "data");
}

TEST(Lifecycle, ResetForgetsEverything) {
    Loaded doc("security-rc4-40-empty.pdf");
    ASSERT_EQ(doc.Security->VerifiedPassword(), "!");
    // Reset clears the analysis, the verified password and the file key, even after an empty
    // password verified at load.
    doc.Security->Reset();
    EXPECT_FALSE(doc.Security->Encryption.Analysed);
    EXPECT_EQ(doc.Security->VerifiedPassword(), "");
    EXPECT_FALSE(doc.Security->HasFileKey());
    // Loading another file starts from nothing.
    ASSERT_TRUE(doc.Document->ReadDocumentBytes(ReadData("security-plain.pdf")));
    EXPECT_EQ(doc.Security->EncryptionState(), 0);
    EXPECT_EQ(pdf::StandardSecurityOf(*doc.Document), doc.Security);
}

}  // namespace
