#pragma once

// The standard security handler: the "Standard" filter, revisions 2 to 6 (RC4 with a 40-bit to
// 128-bit key, AES-128 through the "AESV2" crypt filter and AES-256 through "AESV3").
//
// It reads the Encrypt dictionary, tests passwords, derives the file key and the per-object
// keys, and decrypts and re-encrypts indirect objects. It never encrypts a document that was
// not encrypted and never changes passwords, permissions, the key or the ID of one that was.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "RorevUZEDocument.h"
#include "RorevUZEStructure.h"

namespace pdf {

// ---------------------------------------------------------------------------------------
// Passwords and keys, for the full load and the direct reader alike.

// The 32 bytes that complete every password of revisions 2 to 4.
inline constexpr std::string_view PasswordPadding{
    "\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
    "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A",
    32};

// How the password algorithms of revisions 2 to 4 run for one Encrypt dictionary.
struct TPasswordRules {
    // Bytes of the file key.
    size_t KeyLength = 5;
    // The revision-3 algorithms: 50 more digest passes for every key, 19 more cipher passes
    // for U, and U made from a digest of the padding and the ID.
    bool LongKeys = false;
    // O hides the user password under 20 cipher passes rather than one.
    bool LongOwnerEntry = false;
    // U must match as a whole rather than by its first 16 bytes.
    bool WholeUserEntry = true;
    // Metadata left in clear in revision 4 adds four 0xFF bytes to the key.
    bool MetadataInClear = false;
};

// What the keys are made from besides the password.
struct TPasswordEntries {
    std::string_view OwnerEntry;
    std::string_view UserEntry;
    int32_t Permissions = 0;
    std::string_view FirstId;
};

// `password` cut or completed to 32 bytes.
std::string PadPassword(std::string_view password);
// The file key when `password` is the user password; empty when it is not.
std::string UserPasswordKey(const TPasswordRules& rules, const TPasswordEntries& entries,
                            std::string_view password);
// The file key when `password` is the owner password; empty when it is not. `userPassword`
// receives the padded user password that O gave, whether or not it verified.
std::string OwnerPasswordKey(const TPasswordRules& rules, const TPasswordEntries& entries,
                             std::string_view password, std::string* userPassword = nullptr);
// The key of one object: the file key, the object's numbers and, for AES, the salt.
std::string ObjectKeyOf(std::string_view fileKey, int32_t objectNumber, int32_t generation,
                        bool aes);

// Revisions 5 and 6 (AES-256): the 32-byte hash of a password (its first 127 bytes), a salt
// and, in owner tests, the 48 bytes of U. Revision 5 takes SHA-256 alone; revision 6 goes on
// through rounds of AES-128 and SHA-256, -384 and -512.
std::string Aes256PasswordHash(int32_t revision, std::string_view password, std::string_view salt,
                               std::string_view userEntry);

// ---------------------------------------------------------------------------------------
// The Encrypt dictionary

// A "Standard" Encrypt dictionary as read.
struct TEncryptParameters {
    // "V" and "R"; both stay 0 unless the dictionary is accepted.
    int32_t Version = 0;
    int32_t Revision = 0;
    // The key length the dictionary gives, in bits; 0 unless accepted.
    int32_t KeyBits = 0;
    // An RC4 crypt filter without any Length: KeyBits is 128, and 40 is tried too.
    bool KeyBitsAssumed = false;
    // "P", read whether or not the dictionary is accepted.
    int32_t Permissions = 0;
    bool UsesAES = false;
    // AESV3: AES-256 with the file key itself as every object's key.
    bool Aes256 = false;
    // False leaves metadata streams in clear (revision 4 and later).
    bool EncryptMetadata = true;
    std::string OwnerEntry;     // O
    std::string UserEntry;      // U
    std::string OwnerKeyEntry;  // OE
    std::string UserKeyEntry;   // UE
    std::string PermsEntry;     // Perms
};

// Reads the dictionary; `resolve` follows indirect references among its entries. Anything
// other than the "Standard" filter with revisions 2 to 6 and the methods RC4, AESV2 and AESV3
// (in one crypt filter used for strings and streams alike) is not accepted.
TEncryptParameters ReadEncryptParameters(const TPDFDictionary& dictionary, bool resolve);

// The rules of revisions 2 to 4 for these parameters.
TPasswordRules RulesFor(const TEncryptParameters& parameters);

// What a password opens.
struct TPasswordCheck {
    bool Verified = false;
    // The owner password: every right, whatever P says.
    bool Owner = false;
    std::string FileKey;
    // The permissions that apply: P, narrowed by Perms where that holds other ones.
    int32_t Permissions = 0;
};

// Tests `password` as the owner password, then as the user password. A password of revisions 2
// to 4 that is UTF-8 with characters outside ASCII is also tried in PDFDocEncoding, the way
// files made elsewhere store it.
TPasswordCheck CheckStandardPassword(const TEncryptParameters& parameters, std::string_view firstId,
                                     std::string_view password);
// The single tests: the file key, or empty. For an owner password of revisions 2 to 4,
// `userPassword` receives the padded user password O gave.
std::string UserKeyOf(const TEncryptParameters& parameters, std::string_view firstId,
                      std::string_view password);
std::string OwnerKeyOf(const TEncryptParameters& parameters, std::string_view firstId,
                       std::string_view password, std::string* userPassword = nullptr);

// The key an object's strings and streams are ciphered with.
std::string ObjectKeyFor(const TEncryptParameters& parameters, std::string_view fileKey,
                         int32_t objectNumber, int32_t generation);
// RC4, or the IV-prefixed, filled AES form; none for AES data that is not of that form (cut
// short, not whole blocks, a fill that is not k bytes of value k).
std::optional<std::string> DecryptData(const TEncryptParameters& parameters, std::string_view key,
                                       std::string_view data);
// AES with a fresh IV.
std::string EncryptData(const TEncryptParameters& parameters, std::string_view key,
                        std::string_view data);

// Replaces every string and every stream's data inside `value` by what `crypt` makes of it.
// Each value is visited once, in the order it was written, without recursion, so shared or
// deeply nested values are ciphered exactly once.
using TCryptBytes = std::function<std::string(const TPDFObject& item, std::string_view bytes)>;
void CryptStringsAndStreams(TPDFObject* value, const TCryptBytes& crypt);

// "P" bit 4: the document may be changed (other than by annotations, forms and assembly).
inline constexpr int32_t PermitModify = 1 << 3;

// ---------------------------------------------------------------------------------------

// The Encrypt dictionary as the full load reads it.
struct TPDFEncryption : TEncryptParameters {
    // The trailer has an "Encrypt" entry, whatever it holds.
    bool Encrypted = false;
    bool Analysed = false;
};

class TPDFStandardSecurity final : public TPDFSecurityHandler {
public:
    static constexpr std::string_view PadString = PasswordPadding;

    enum : uint8_t { RC4Short = 0, RC4Long = 1, AES128 = 2, AES256 = 3 };

    explicit TPDFStandardSecurity(TPDFDocument& document) : Document(document) {}

    // 0 not encrypted, 1 encrypted and handled, 2 encrypted and not handled. The dictionary is
    // read again whenever the trailer or its "Encrypt" entry is no longer the one analysed.
    int32_t EncryptionState() override;
    // Owner password first, then user password. Success stores "!" + password, the key and
    // the rights; failure forgets the password but keeps the last key.
    bool VerifyPassword(std::string_view password) override;
    std::string VerifiedPassword() const override { return verifiedPassword_; }
    void ReverifyPassword() override;
    bool OwnerVerified() const override { return ownerVerified_; }
    bool ChangesPermitted() override;
    // Does nothing unless the document is handled, a password has verified and the object is
    // not yet decrypted. The Encrypt dictionary, cross-reference streams and metadata kept in
    // clear are never touched: they are not encrypted in the file.
    void DecryptIndirectObject(TPDFIndObj& entry) override;
    void Reset() override;

    // Puts a decrypted object back into its encrypted form (AES with fresh vectors). False
    // when it stays plain because no key is known; true otherwise, also when there was
    // nothing to do.
    bool EncryptIndirectObject(TPDFIndObj& entry);

    void ReadEncryptDictionary();
    // The trailer's "ID" array. When there is none, a new one is made, except in an encrypted
    // document: its key depends on the ID the file was made with, so none is invented (none
    // is returned and the first ID string counts as empty).
    TPDFArray* EnsureDocumentId();
    // Each keeps the key of a password that verifies for VerifyPassword.
    bool CheckUserPassword(std::string_view password);
    // Leaves the padded user password that O gave in UserPassword (revisions 2 to 4).
    bool CheckOwnerPassword(std::string_view password);
    std::string ObjectKey(int32_t objectNumber, int32_t generation) const;
    // Walk strings and stream data, leaving every "Length" equal to its stream's data.
    void DecryptObject(std::string_view key, TPDFObject* value);
    void EncryptObject(std::string_view key, TPDFObject* value);

    bool HasFileKey() const { return !FileKey.empty(); }
    // The permissions the verified password was given (P, narrowed by Perms).
    int32_t Permissions() const { return permissions_; }

    TPDFDocument& Document;
    TPDFEncryption Encryption;
    // Only object keys are made from it.
    std::string FileKey;
    // P as read.
    int32_t PermissionValue = 0;
    uint8_t CryptMode = RC4Short;
    std::string UserPassword;

private:
    void SetCryptMode();
    std::string FirstIdString();
    bool Exempt(TPDFIndObj& entry);
    void ForgetPassword();
    template <bool Decrypt>
    void Walk(std::string_view key, TPDFObject* value);
    std::string CryptBytes(std::string_view key, const TPDFObject* value, std::string_view bytes,
                           bool decrypt);

    std::string verifiedPassword_;
    bool ownerVerified_ = false;
    int32_t permissions_ = 0;
    // The key of the last password a check accepted.
    std::string checkedKey_;
    const TPDFDictionary* analysedTrailer_ = nullptr;
    const TPDFObject* analysedEntry_ = nullptr;
    // AES data that did not decrypt (too short, cut, bad fill) is left as it was and written
    // back unchanged while it still holds those bytes: re-encrypting its misread plain text
    // would lose it.
    std::unordered_map<const TPDFObject*, std::string> undecryptable_;
};

// Installs the handler in `document.Security`, replacing any other.
TPDFStandardSecurity& AttachStandardSecurity(TPDFDocument& document);

// The document's standard handler, or none when it has another or no handler.
TPDFStandardSecurity* StandardSecurityOf(TPDFDocument& document);

}  // namespace pdf
