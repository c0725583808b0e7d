// Encrypted files: the Encrypt dictionary, password tests and decryption of the object
// stream that holds the root node. The files are encrypted here by a plain transcription
// of the standard's algorithms, independent of the reader's code.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "RorevUZEAES.h"
#include "RorevUZEDigest.h"
#include "SmartFixtures.h"

namespace {

using smarttest::Outcome;
using smarttest::Pack;
using smarttest::PdfWriter;

// Pad fills short passwords from these 32 bytes, and the U computation below encrypts or digests
// them; the length argument keeps the embedded zero bytes in the string.
const std::string Padding(
    "\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
    "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A",
    32);

// At most the first 32 bytes are kept, then leading table bytes are appended up to 32: "user" gets
// 28 table bytes, an empty password gets all 32, and a 40-byte password is cut to 32 with nothing
// appended.
std::string Pad(std::string text) {
    text = text.substr(0, 32);
    return text + Padding.substr(0, 32 - text.size());
}

// Gives the key for rounds 1 to 19 of the revision-3 RC4 loops; every byte of the key is XORed
// with the same round number.
std::string Xor(std::string key, int value) {
    for (char& c : key)
        c = static_cast<char>(c ^ value);
    return key;
}

// Writes each byte as two uppercase hex digits, high nibble first, inside angle brackets; bytes
// 0x0A 0xFF give "<0AFF>". O, U and the ID are binary, so this form avoids escaping them.
std::string Hex(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out = "<";
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + ">";
}

// The defaults describe revision 3 RC4 with a 16-byte key. MakeKeys reads only these fields, while
// the reader reads only Entries, so each case has to keep the two consistent.
struct Security {
    int Revision = 3;
    size_t KeyBytes = 16;
    bool Aes = false;
    bool EncryptMetadata = true;
    std::string User = "user";
    std::string Owner = "owner";
    // MakeKeys appends the four bytes low first, so -44 becomes D4 FF FF FF in the key input.
    int32_t Permissions = -44;
    std::string Id = "0123456789abcdef";
    // Entries of the Encrypt dictionary other than O, U and P.
    std::string Entries;
};

// O and U are written into the Encrypt dictionary; File is the KeyBytes-long file key from which
// Encrypt derives each object's key.
struct Keys {
    std::string O;
    std::string U;
    std::string File;
};

// O must be computed first because the file key's input contains O; U is computed last because it
// is encrypted with the file key.
Keys MakeKeys(const Security& s) {
    const size_t n = s.KeyBytes;
    Keys keys;
    // An empty owner password falls back on the user password; from revision 3 the full digest is
    // rehashed 50 more times before KeyBytes bytes are taken.
    std::string hash = pdf::DigestOfString(Pad(s.Owner.empty() ? s.User : s.Owner));
    if (s.Revision >= 3) {
        for (int i = 0; i < 50; ++i)
            hash = pdf::DigestOfString(hash);
    }
    const std::string ownerKey = hash.substr(0, n);
    // From revision 3, O gets 19 more RC4 passes, and pass i uses the owner key XORed with i.
    keys.O = pdf::RC4Crypt(ownerKey, Pad(s.User));
    if (s.Revision >= 3) {
        for (int i = 1; i <= 19; ++i)
            keys.O = pdf::RC4Crypt(Xor(ownerKey, i), keys.O);
    }

    // The input is the padded user password, O, the four P bytes and the ID; only revision 4 and
    // up with EncryptMetadata false add four FF bytes, which is what gives AesClearMetadata its
    // different key.
    std::string input = Pad(s.User) + keys.O;
    for (int shift = 0; shift < 32; shift += 8)
        input += static_cast<char>((static_cast<uint32_t>(s.Permissions) >> shift) & 0xFF);
    input += s.Id;
    if (s.Revision >= 4 && !s.EncryptMetadata) input += "\xFF\xFF\xFF\xFF";
    hash = pdf::DigestOfString(input);
    if (s.Revision >= 3) {
        // Each of the 50 rounds hashes only the first KeyBytes bytes of the previous digest, so a
        // 5-byte key feeds 5 bytes per round.
        for (int i = 0; i < 50; ++i)
            hash = pdf::DigestOfString(hash.substr(0, n));
    }
    keys.File = hash.substr(0, n);

    // Revision 2 encrypts the 32 table bytes directly. Later revisions encrypt the digest of the
    // table plus the ID, apply 19 XOR passes, and pad the 16-byte result to 32.
    if (s.Revision == 2) {
        keys.U = pdf::RC4Crypt(keys.File, Padding);
    } else {
        keys.U = pdf::RC4Crypt(keys.File, pdf::DigestOfString(Padding + s.Id));
        for (int i = 1; i <= 19; ++i)
            keys.U = pdf::RC4Crypt(Xor(keys.File, i), keys.U);
        keys.U += "sixteen more....";  // arbitrary: only 16 bytes count
    }
    return keys;
}

// The per-object key input is the file key, the low three bytes of the object number (low first),
// two zero generation bytes, and the salt only for AES. The digest is cut to KeyBytes+5, capped at
// 16: a 5-byte file key gives 10 bytes, a 16-byte key gives 16.
std::string Encrypt(const Security& s, const Keys& keys, int number, std::string_view data) {
    std::string input = keys.File;
    input += static_cast<char>(number & 0xFF);
    input += static_cast<char>((number >> 8) & 0xFF);
    input += static_cast<char>((number >> 16) & 0xFF);
    input += std::string(2, '\0');
    if (s.Aes) input += "sAlT";
    const std::string key =
        pdf::DigestOfString(input).substr(0, std::min<size_t>(keys.File.size() + 5, 16));
    return s.Aes ? pdf::AESEncryptString(key, data) : pdf::RC4Crypt(key, data);
}

// Catalog 1, root node 2 (Count 31) in object stream 5, encrypted with `s`. The catalog stays
// in clear unless `catalogInside`.
std::string EncryptedFile(const Security& s, bool withId = true, bool catalogInside = false) {
    // In the header, each member is given as number and offset, and /First is the header length,
    // so offsets count from after it. The catalog is 33 bytes, so with catalogInside the header is
    // "1 0 2 34 " (9 bytes); otherwise it is "2 0 " (4 bytes).
    const Keys keys = MakeKeys(s);
    const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    const std::string pages = "<< /Type /Pages /Kids [] /Count 31 >>";
    const std::string header =
        catalogInside ? "1 0 2 " + std::to_string(catalog.size() + 1) + " " : "2 0 ";
    const std::string members = header + (catalogInside ? catalog + "\n" : "") + pages;
    PdfWriter w;
    if (!catalogInside) w.Object(1, catalog);
    // The members are deflated first and then encrypted with object 5's key, so the reader must
    // decrypt before it inflates. The Encrypt dictionary, object 6, is written in clear.
    w.Stream(5,
             "/Type /ObjStm /N " + std::string(catalogInside ? "2" : "1") + " /First " +
                 std::to_string(header.size()) + " /Filter /FlateDecode",
             Encrypt(s, keys, 5, pdf::DeflateData(members)))
        .Object(6, "<< /Filter /Standard " + s.Entries + " /O " + Hex(keys.O) + " /U " +
                       Hex(keys.U) + " /P " + std::to_string(s.Permissions) + " >>");
    // Index [0 3 5 3] lists objects 0 to 2 and 5 to 7, leaving 3 and 4 without entries. Row 2
    // points to member 0 of stream 5, or to member 1 when the catalog is member 0.
    std::string entries = Pack({{1, 0}, {2, 0}, {1, 0}});
    if (catalogInside) {
        entries += Pack({{1, 2}, {2, 5}, {1, 0}});
        entries += Pack({{1, 2}, {2, 5}, {1, 1}});
    } else {
        entries += Pack({{1, 1}, {2, static_cast<uint64_t>(w.At(1))}, {1, 0}});
        entries += Pack({{1, 2}, {2, 5}, {1, 0}});
    }
    entries += Pack({{1, 1}, {2, static_cast<uint64_t>(w.At(5))}, {1, 0}});
    entries += Pack({{1, 1}, {2, static_cast<uint64_t>(w.At(6))}, {1, 0}});
    // w.Size() at this point is the offset where XrefStream writes object 7.
    entries += Pack({{1, 1}, {2, static_cast<uint64_t>(w.Size())}, {1, 0}});
    std::string trailer = "/Size 8 /Index [0 3 5 3] /W [1 2 1] /Root 1 0 R /Encrypt 6 0 R";
    // Without the ID array the reader must build the key from an empty ID, which MakeKeys matches
    // only when s.Id is empty.
    if (withId) trailer += " /ID [" + Hex(s.Id) + Hex(s.Id) + "]";
    w.XrefStream(7, trailer, entries);
    return w.Text();
}

struct PasswordCase {
    const char* Name;
    Security Settings;
};

class Passwords : public testing::TestWithParam<PasswordCase> {};

TEST_P(Passwords, UserAndOwnerOpenOthersDoNot) {
    const Security& s = GetParam().Settings;
    const std::string file = EncryptedFile(s);
    EXPECT_EQ(Outcome(file, s.User), "31");
    EXPECT_EQ(Outcome(file, s.Owner), "31");
    // A wrong password falls back on the empty one, which opens a file without a user
    // password.
    EXPECT_EQ(Outcome(file, "guess"), s.User.empty() ? "31" : "BadPassword");
    if (!s.User.empty()) {
        EXPECT_EQ(Outcome(file, ""), "BadPassword");
    }
}

// Only revision, key length and dictionary entries change; all other fields keep the Security
// defaults.
Security With(int revision, size_t keyBytes, std::string entries) {
    Security s;
    s.Revision = revision;
    s.KeyBytes = keyBytes;
    s.Entries = std::move(entries);
    return s;
}

// Uses the AESV2 crypt filter for both strings and streams, and sets Aes so that Encrypt adds the
// salt and uses AES.
Security Aes(bool metadata) {
    Security s = With(4, 16,
                      "/V 4 /R 4 /StrF /StdCF /StmF /StdCF "
                      "/CF << /StdCF << /CFM /AESV2 /Length 16 >> >>");
    s.Aes = true;
    s.EncryptMetadata = metadata;
    // The flag must appear in the dictionary as well as in the struct, or the reader would compute
    // the key without the FF bytes.
    if (!metadata) s.Entries += " /EncryptMetadata false";
    return s;
}

// With an empty user password, "" and any wrong password both open the file, as the fixture's
// expectations require.
Security EmptyUser() {
    Security s = With(2, 5, "/V 1 /R 2");
    s.User = "";
    return s;
}

// Both passwords are longer than 32 bytes, so Pad truncates them and appends no table bytes.
Security LongPasswords() {
    Security s = With(3, 16, "/V 2 /R 3 /Length 128");
    s.User = std::string(40, 'u');  // only the first 32 bytes count
    s.Owner = std::string(33, 'o');
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Passwords,
    testing::Values(
        PasswordCase{"Rc4Revision2", With(2, 5, "/V 1 /R 2")},
        PasswordCase{"Rc4Revision3Bits128", With(3, 16, "/V 2 /R 3 /Length 128")},
        PasswordCase{"Rc4Revision3WithoutLength", With(3, 16, "/V 2 /R 3")},
        // Revision 3 with shorter keys follows the standard's revision-3 rules.
        PasswordCase{"Rc4Revision3Bits40", With(3, 5, "/V 1 /R 3")},
        PasswordCase{"Rc4Revision3Bits56", With(3, 7, "/V 2 /R 3 /Length 56")},
        PasswordCase{"Aes", Aes(true)}, PasswordCase{"AesClearMetadata", Aes(false)},
        // The crypt filter's length in bytes, or (some writers) in bits.
        PasswordCase{"CryptFilterBytes40", With(4, 5,
                                                "/V 4 /R 4 /StrF /StdCF /StmF /StdCF "
                                                "/CF << /StdCF << /CFM /V2 /Length 5 >> >>")},
        PasswordCase{"CryptFilterBits128", With(4, 16,
                                                "/V 4 /R 4 /StrF /StdCF /StmF /StdCF "
                                                "/CF << /StdCF << /CFM /V2 /Length 128 >> >>")},
        PasswordCase{"EmptyUserPassword", EmptyUser()},
        PasswordCase{"LongPasswords", LongPasswords()}),
    [](const auto& info) { return info.param.Name; });

TEST(Passwords, WithoutIdTheKeyUsesAnEmptyId) {
    Security s = With(3, 16, "/V 2 /R 3 /Length 128");
    // Clearing the ID removes its bytes from the key input of MakeKeys, to match the file written
    // without an ID array.
    s.Id.clear();
    const std::string file = EncryptedFile(s, false);
    EXPECT_EQ(Outcome(file, "user"), "31");
    EXPECT_EQ(Outcome(file, "owner"), "31");
}

// Root and Pages both in the encrypted container: the catalog itself is found only after the
// container is decrypted with the key of (5, 0).
TEST(Passwords, CatalogInsideTheEncryptedStream) {
    for (const Security& s : {Aes(true), With(3, 16, "/V 2 /R 3 /Length 128")}) {
        SCOPED_TRACE(s.Entries);
        const std::string file = EncryptedFile(s, true, true);
        EXPECT_EQ(Outcome(file, "user"), "31");
        EXPECT_EQ(Outcome(file, "owner"), "31");
        EXPECT_EQ(Outcome(file, "wrong"), "BadPassword");
    }
}

// 32 'u' bytes pad to the same block as the 40-byte user password, so the tail after them is
// ignored.
TEST(Passwords, OnlyTheFirst32BytesCount) {
    const Security s = LongPasswords();
    EXPECT_EQ(Outcome(EncryptedFile(s), std::string(32, 'u') + "different tail"), "31");
}

struct StateCase {
    const char* Name;
    std::string Entries;
    int State;
    const char* Expected;
};

class EncryptionStates : public testing::TestWithParam<StateCase> {};

// Dictionaries that cannot be accepted: no password opens them.
TEST_P(EncryptionStates, Decide) {
    const StateCase& c = GetParam();
    // Keys are made by revision-3 rules with a 16-byte key whatever Entries says; the reader
    // decides only from the dictionary text.
    Security s = With(3, 16, c.Entries);
    const std::string file = EncryptedFile(s);
    pdf::TDerivAREReader reader(file);
    ASSERT_EQ(reader.ReaderError(), 0);
    EXPECT_TRUE(reader.HasEncrypt());
    pdf::TDerivAREInfo info(reader, "user");
    // The state is compared as an int, with 0, 1 and 2 as used in the case table and in the
    // unreadable-entry test.
    EXPECT_EQ(static_cast<int>(info.EncryptDictionaryState()), c.State);
    EXPECT_EQ(Outcome(file, "user"), c.Expected);
    EXPECT_EQ(Outcome(file, "owner"), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncryptionStates,
    testing::Values(
        StateCase{"Accepted", "/V 2 /R 3 /Length 128", 1, "31"},
        StateCase{"Version5", "/V 5 /R 6 /Length 256", 1, "BadPassword"},
        StateCase{"Revision5", "/V 2 /R 5 /Length 128", 1, "BadPassword"},
        StateCase{"IdentityStrings",
                  "/V 4 /R 4 /StrF /Identity /StmF /StdCF /CF << /StdCF << /CFM /V2 >> >>", 1,
                  "BadPassword"},
        StateCase{"UnknownMethod",
                  "/V 4 /R 4 /StrF /StdCF /StmF /StdCF /CF << /StdCF << /CFM /None >> >>", 1,
                  "BadPassword"},
        // "V" 0 or missing names no algorithm: reported as a password the file cannot take
        // rather than as no problem at all.
        StateCase{"VersionMissing", "/R 3 /Length 128", 2, "BadPassword"},
        StateCase{"VersionZero", "/V 0 /R 3 /Length 128", 2, "BadPassword"}),
    [](const auto& info) { return info.param.Name; });

TEST(EncryptionStates, OtherFilterIsNotAccepted) {
    std::string file = EncryptedFile(With(3, 16, "/V 2 /R 3 /Length 128"));
    // The replacement name has the same 17-byte length, so every offset in the cross-reference
    // stream stays valid.
    file.replace(file.find("/Filter /Standard"), 17, "/Filter /Sandard0");
    EXPECT_EQ(Outcome(file, "user"), "BadPassword");
}

// An "Encrypt" entry that leads to no dictionary leaves the file readable as it is.
TEST(EncryptionStates, UnreadableEncryptEntryCountsPlainObjects) {
    PdfWriter w = smarttest::SimpleDocument("8");
    // Object 40 has no row in the table, so the Encrypt entry leads to no dictionary, the state is
    // 0 and any password counts the pages.
    w.Table(w.Rows(), "<< /Size 4 /Root 1 0 R /Encrypt 40 0 R >>");
    pdf::TDerivAREReader reader(w.Text());
    EXPECT_TRUE(reader.HasEncrypt());
    pdf::TDerivAREInfo info(reader, "");
    EXPECT_EQ(static_cast<int>(info.EncryptDictionaryState()), 0);
    EXPECT_EQ(Outcome(w.Text(), "whatever"), "8");
}

}  // namespace
