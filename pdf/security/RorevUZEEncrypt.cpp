/*
 * Derives and checks the file keys of the standard security handler and ciphers object data with
 * them. For revisions 2 to 4 the key comes from MD5 chains and RC4 passes checked against O and U;
 * for revisions 5 and 6 it comes from a SHA-based hash that unwraps OE or UE with AES.
 * TPDFStandardSecurity caches its reading of the trailer's Encrypt entry, keyed by the trailer and
 * entry pointers, and reads it again (forgetting any password) when either changes. VerifyPassword
 * must store FileKey before DecryptIndirectObject acts; each object's key comes from FileKey and
 * its numbers, and EncryptIndirectObject reverses the work.
 */
#include "RorevUZEEncrypt.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "RorevUZEAES.h"
#include "RorevUZEDigest.h"
#include "RorevUZEEncoding.h"
#include "RorevUZEExtra.h"
#include "RorevUZEUnicode.h"

namespace pdf {

namespace {

// RC4 has no keystream for an empty key; such a key can only come from a broken state, and
// leaving the bytes alone is then the harmless answer.
std::string Cipher(std::string_view key, std::string_view data) {
    if (key.empty()) return std::string(data);
    return RC4Crypt(key, data);
}

// Copies the key and XORs every byte with the low byte of `value`; for example, key byte 0x10 with
// value 3 gives 0x13.
std::string XorEach(std::string_view key, int value) {
    std::string out(key);
    for (char& c : out)
        c = static_cast<char>(static_cast<uint8_t>(c) ^ static_cast<uint8_t>(value));
    return out;
}

// The cipher passes 1 to 19 of the revision-3 algorithms, each with the key XORed with its
// number.
std::string MorePasses(std::string_view key, std::string data) {
    // Pass i uses the key XORed with i, in rising order. The owner test undoes these passes in
    // falling order, because each RC4 pass is its own inverse under the same key.
    for (int i = 1; i <= 19; ++i)
        data = Cipher(XorEach(key, i), data);
    return data;
}

// A digest cut to the key length; the revision-3 algorithms digest the first `passBytes`
// bytes of it 50 more times first.
std::string ChainKey(const TPasswordRules& rules, std::string_view data, size_t passBytes) {
    // Without LongKeys this is a single MD5. substr clamps `passBytes` to the 16 digest bytes: the
    // user key passes KeyLength (5 for a 40-bit revision-3 key, so each pass digests 5 bytes), and
    // the owner key passes 16. KeyLength is at most 16, so the resize only ever shortens.
    std::string digest = DigestOfString(data);
    if (rules.LongKeys) {
        for (int pass = 0; pass < 50; ++pass)
            digest = DigestOfString(std::string_view(digest).substr(0, passBytes));
    }
    digest.resize(std::min(digest.size(), rules.KeyLength));
    return digest;
}

// The U entry a file key gives.
std::string UserEntryOf(const TPasswordRules& rules, std::string_view key,
                        std::string_view firstId) {
    // Revision 2: U is the 32-byte padding under the key, compared whole.
    if (!rules.LongKeys) return Cipher(key, PasswordPadding);
    std::string seed(PasswordPadding);
    seed += firstId;
    // Revision 3: 16 bytes of MD5, one RC4 pass and 19 more. The 16 zero bytes only bring it to 32
    // bytes, since just the first 16 are compared.
    std::string user = MorePasses(key, Cipher(key, DigestOfString(seed)));
    user.append(16, '\0');
    return user;
}

bool UserEntryMatches(const TPasswordRules& rules, std::string_view made, std::string_view entry) {
    if (rules.WholeUserEntry) return made == entry;
    // A partial compare needs at least 16 bytes on each side; anything shorter never matches.
    return entry.size() >= 16 && made.size() >= 16 && made.substr(0, 16) == entry.substr(0, 16);
}

int32_t LowBits(int64_t value) {
    // Keeps the low 32 bits as a signed value, so a P written as 4294967292 reads the same as -4.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// `password` in PDFDocEncoding, when it is UTF-8 with characters outside ASCII that all have a
// byte there.
std::optional<std::string> PDFDocPassword(std::string_view password) {
    if (std::all_of(password.begin(), password.end(),
                    [](char c) { return static_cast<uint8_t>(c) < 0x80; })) {
        // Pure ASCII reads the same in PDFDocEncoding, so no second candidate is worth trying.
        return std::nullopt;
    }
    const std::u16string wide = Utf8ToWide(password);
    // Malformed UTF-8 does not come back as it was.
    if (WideToUtf8(wide) != password) return std::nullopt;
    std::string bytes;
    for (char16_t unit : wide) {
        // A single character with no PDFDocEncoding byte (a negative index) drops the whole
        // candidate.
        const int32_t index = PDFDocIndexOf(unit);
        if (index < 0) return std::nullopt;
        bytes.push_back(static_cast<char>(index));
    }
    return bytes;
}

std::string_view Part(std::string_view bytes, size_t offset, size_t count) {
    // An empty view stands for "absent or too short"; callers test it with empty().
    return bytes.size() >= offset + count ? bytes.substr(offset, count) : std::string_view();
}

// The file key from the key hash and OE or UE (no IV, no fill).
std::string UnwrapFileKey(std::string_view hash, std::string_view wrapped) {
    // The hash is 32 bytes, so the key is AES-256. A 32-byte UE or OE gives a 32-byte file key.
    return AESCipherCBC(hash, std::string(16, '\0'), wrapped, false);
}

// The permissions Perms holds under `fileKey`, when it is of the right form.
std::optional<int32_t> PermsPermissions(std::string_view fileKey, std::string_view perms) {
    // Only the first 16 bytes of Perms are used; a shorter Perms gives no permissions.
    const std::string_view block = Part(perms, 0, 16);
    if (block.empty()) return std::nullopt;
    const std::string plain = AESCipherCBC(fileKey, std::string(16, '\0'), block, false);
    // The "adb" marker at bytes 9 to 11 shows that the key deciphered the block. P is bytes 0 to
    // 3, least significant first: FC FF FF FF gives 0xFFFFFFFC, which is -4.
    if (plain.substr(9, 3) != "adb") return std::nullopt;
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(plain[static_cast<size_t>(i)]);
    return static_cast<int32_t>(value);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Keys from passwords

std::string PadPassword(std::string_view password) {
    // The password is cut to 32 bytes, and the rest comes from the start of the padding. A 5-byte
    // password keeps its 5 bytes and takes the padding's first 27; the empty password becomes the
    // padding itself.
    std::string padded(password.substr(0, PasswordPadding.size()));
    padded.append(PasswordPadding.substr(0, PasswordPadding.size() - padded.size()));
    return padded;
}

std::string UserPasswordKey(const TPasswordRules& rules, const TPasswordEntries& entries,
                            std::string_view password) {
    // The key input is the padded password, then O, then P as four bytes with the least
    // significant first (-4 gives FC FF FF FF), then the first ID.
    std::string input = PadPassword(password);
    input += entries.OwnerEntry;
    const auto permissions = static_cast<uint32_t>(entries.Permissions);
    for (int shift = 0; shift < 32; shift += 8)
        input.push_back(static_cast<char>((permissions >> shift) & 0xFF));
    input += entries.FirstId;
    if (rules.MetadataInClear) input.append(4, '\xFF');
    // An empty key is the failure signal: the key is kept only if the U it produces matches the
    // file's U.
    std::string key = ChainKey(rules, input, rules.KeyLength);
    if (!UserEntryMatches(rules, UserEntryOf(rules, key, entries.FirstId), entries.UserEntry))
        key.clear();
    return key;
}

std::string OwnerPasswordKey(const TPasswordRules& rules, const TPasswordEntries& entries,
                             std::string_view password, std::string* userPassword) {
    // O is the padded user password encrypted with a key made from the owner password.
    const std::string ownerKey = ChainKey(rules, PadPassword(password), 16);
    std::string user(entries.OwnerEntry);
    // The 20 passes use the key XORed with 19 down to 0 (XOR 0 is the key itself), undoing the
    // writer's passes; revision 2 runs one pass. EntriesUsable keeps O at 32 bytes, so the result
    // is a padded password.
    for (int i = rules.LongOwnerEntry ? 19 : 0; i >= 0; --i)
        user = Cipher(XorEach(ownerKey, i), user);
    // PadPassword leaves these 32 bytes as they are. They are tested as the user password, and
    // `userPassword` receives them whether or not the test succeeds.
    std::string key = UserPasswordKey(rules, entries, user);
    if (userPassword != nullptr) *userPassword = std::move(user);
    return key;
}

std::string ObjectKeyOf(std::string_view fileKey, int32_t objectNumber, int32_t generation,
                        bool aes) {
    // The input is the file key, then the low three bytes of the object number and the low two of
    // the generation, least significant first.
    std::string input(fileKey);
    const auto number = static_cast<uint32_t>(objectNumber);
    const auto gen = static_cast<uint32_t>(generation);
    input.push_back(static_cast<char>(number & 0xFF));
    input.push_back(static_cast<char>((number >> 8) & 0xFF));
    input.push_back(static_cast<char>((number >> 16) & 0xFF));
    input.push_back(static_cast<char>(gen & 0xFF));
    input.push_back(static_cast<char>((gen >> 8) & 0xFF));
    if (aes) input += "sAlT";
    std::string digest = DigestOfString(input);
    // The key length plus 5, capped at 16: a 5-byte file key gives 10 bytes, and a 16-byte key
    // gives 16.
    digest.resize(std::min<size_t>(fileKey.size() + 5, 16));
    return digest;
}

std::string Aes256PasswordHash(int32_t revision, std::string_view password, std::string_view salt,
                               std::string_view userEntry) {
    password = password.substr(0, 127);
    // Revision 5 ends with this single SHA-256; revision 6 starts its rounds from it. The owner
    // test adds U to the hashed bytes, while the user test passes an empty U.
    std::string hash =
        ShaDigest(256, std::string(password) + std::string(salt) + std::string(userEntry));
    if (revision < 6) return hash;
    // At least 64 rounds, then until the last byte of a round's cipher text is no more than
    // the number of rounds less 32: at most 288 rounds in all.
    for (int round = 1;; ++round) {
        std::string piece(password);
        piece += hash;
        piece += userEntry;
        std::string repeated;
        repeated.reserve(64 * piece.size());
        // Sixty-four copies make the length a multiple of 64, and so of the AES block, so no fill
        // is needed.
        for (int i = 0; i < 64; ++i)
            repeated += piece;
        // The key is the hash's first 16 bytes and the IV its next 16. Every SHA-2 output used
        // here is at least 32 bytes long.
        const std::string cipher =
            AESCipherCBC(std::string_view(hash).substr(0, 16),
                         std::string_view(hash).substr(16, 16), repeated, true);
        int sum = 0;
        for (size_t i = 0; i < 16; ++i)
            sum += static_cast<uint8_t>(cipher[i]);
        static constexpr int Bits[] = {256, 384, 512};
        // The sum of the first 16 cipher bytes, taken mod 3, picks the next digest. For example, a
        // sum of 1000 gives 1000 % 3 = 1, so SHA-384.
        hash = ShaDigest(Bits[sum % 3], cipher);
        if (round >= 64 && static_cast<uint8_t>(cipher.back()) <= round - 32) break;
    }
    // SHA-384 and SHA-512 give 48 or 64 bytes; the hash is always 32 bytes.
    hash.resize(32);
    return hash;
}

// ---------------------------------------------------------------------------------------
// The Encrypt dictionary

TEncryptParameters ReadEncryptParameters(const TPDFDictionary& dictionary, bool resolve) {
    auto number = [resolve](const TPDFDictionary& from, std::string_view key) {
        auto* value = As<TPDFNumeric>(from.GetValue(key, resolve));
        // A missing or non-numeric entry reads as 0.
        return value != nullptr ? LowBits(value->AsInteger()) : 0;
    };
    auto name = [resolve](const TPDFDictionary* from, std::string_view key) {
        // Accepts a null dictionary, so an absent StdCF simply yields no method name.
        auto* value = from != nullptr ? As<TPDFName>(from->GetValue(key, resolve)) : nullptr;
        return value != nullptr ? value->Value : std::string();
    };
    auto bytes = [&](std::string_view key) {
        auto* value = As<TPDFString>(dictionary.GetValue(key, resolve));
        return value != nullptr ? value->Value : std::string();
    };

    TEncryptParameters parameters;
    // P is read before the filter is checked, so it survives any rejection.
    parameters.Permissions = number(dictionary, "P");
    if (name(&dictionary, "Filter") != "Standard") return parameters;
    const int32_t v = number(dictionary, "V");
    const int32_t r = number(dictionary, "R");

    bool accepted = false;
    if (v == 1 && (r == 2 || r == 3)) {
        accepted = true;
        // V1 is fixed at 40 bits. V2 takes Length as bits, and a missing Length gives 0, which
        // RulesFor turns into 16 bytes.
        parameters.KeyBits = 40;
    } else if (v == 2 && (r == 2 || r == 3)) {
        accepted = true;
        parameters.KeyBits = number(dictionary, "Length");
    } else if (((v == 4 && r == 4) || (v == 5 && (r == 5 || r == 6))) &&
               name(&dictionary, "StrF") == "StdCF" && name(&dictionary, "StmF") == "StdCF") {
        auto* filters = As<TPDFDictionary>(dictionary.GetValue("CF", resolve));
        auto* standard =
            filters != nullptr ? As<TPDFDictionary>(filters->GetValue("StdCF", resolve)) : nullptr;
        const std::string method = name(standard, "CFM");
        if (v == 5 && method == "AESV3") {
            accepted = true;
            parameters.UsesAES = true;
            parameters.Aes256 = true;
            parameters.KeyBits = 256;
        } else if (v == 4 && standard != nullptr && (method == "AESV2" || method == "V2")) {
            accepted = true;
            parameters.UsesAES = method == "AESV2";
            // The crypt filter's length counts bytes, though some writers give bits. Without
            // one the dictionary's own Length holds; without either, readers differ (128 or 40
            // bits), and the password test tries both.
            auto* length = As<TPDFNumeric>(standard->GetValue("Length", resolve));
            if (length == nullptr) length = As<TPDFNumeric>(dictionary.GetValue("Length", resolve));
            const int32_t value = length != nullptr ? LowBits(length->AsInteger()) : 128;
            // Values from 1 to 39 are taken as bytes (16 gives 128 bits, 5 gives 40); 40 or more
            // count as bits. A key length is assumed only when no Length was found and the method
            // is RC4.
            parameters.KeyBits = value > 0 && value < 40 ? value * 8 : value;
            parameters.KeyBitsAssumed = length == nullptr && !parameters.UsesAES;
        }
        if (auto* flag = As<TPDFBoolean>(dictionary.GetValue("EncryptMetadata", resolve)))
            parameters.EncryptMetadata = flag->Value;
    }
    // A rejected dictionary keeps Version and Revision at 0, which EncryptionState reports as
    // state 2.
    if (!accepted) {
        parameters.KeyBits = 0;
        parameters.UsesAES = false;
        parameters.Aes256 = false;
        parameters.EncryptMetadata = true;
        return parameters;
    }
    parameters.Version = v;
    parameters.Revision = r;
    parameters.OwnerEntry = bytes("O");
    parameters.UserEntry = bytes("U");
    // OE, UE and Perms matter only for AES-256; other revisions leave them empty.
    if (parameters.Aes256) {
        parameters.OwnerKeyEntry = bytes("OE");
        parameters.UserKeyEntry = bytes("UE");
        parameters.PermsEntry = bytes("Perms");
    }
    return parameters;
}

TPasswordRules RulesFor(const TEncryptParameters& parameters) {
    TPasswordRules rules;
    // The key length follows "Length" in whole bytes from 40 to 128 bits, and is 16 bytes for
    // anything else; revision 3 and later use the longer algorithms whatever the length.
    const int32_t bits = parameters.KeyBits;
    // For example, 40 bits gives 5 bytes and 128 gives 16, while 0 or 44 gives 16. AES always uses
    // 16.
    rules.KeyLength =
        bits >= 40 && bits <= 128 && bits % 8 == 0 ? static_cast<size_t>(bits / 8) : 16;
    if (parameters.UsesAES) rules.KeyLength = 16;
    // Revision 2 with a key longer than 5 bytes also switches on the longer algorithms.
    rules.LongKeys = parameters.Revision >= 3 || rules.KeyLength > 5;
    rules.LongOwnerEntry = rules.LongKeys;
    rules.WholeUserEntry = !rules.LongKeys;
    rules.MetadataInClear = parameters.Revision >= 4 && !parameters.EncryptMetadata;
    return rules;
}

namespace {

// O and U the algorithms of revisions 2 to 4 work with: they hash and decipher exactly 32
// bytes of O, and compare at least 16 bytes of U.
bool EntriesUsable(const TEncryptParameters& parameters) {
    return parameters.OwnerEntry.size() == 32 && parameters.UserEntry.size() >= 16;
}

TPasswordEntries EntriesOf(const TEncryptParameters& parameters, std::string_view firstId) {
    // The entries are views into `parameters` and `firstId`, so they are valid only while both
    // live.
    return {parameters.OwnerEntry, parameters.UserEntry, parameters.Permissions, firstId};
}

}  // namespace

std::string UserKeyOf(const TEncryptParameters& parameters, std::string_view firstId,
                      std::string_view password) {
    // Version 0 marks a dictionary that was not accepted, so no password can open it.
    if (parameters.Version == 0) return {};
    if (!parameters.Aes256) {
        if (!EntriesUsable(parameters)) return {};
        return UserPasswordKey(RulesFor(parameters), EntriesOf(parameters, firstId), password);
    }
    // U is laid out as a 32-byte hash, then an 8-byte validation salt (bytes 32 to 39), then an
    // 8-byte key salt (bytes 40 to 47). The first salt checks the password; the second makes the
    // hash that unwraps UE.
    const std::string_view user = parameters.UserEntry;
    const std::string_view wrapped = Part(parameters.UserKeyEntry, 0, 32);
    if (user.size() < 48 || wrapped.empty()) return {};
    const int32_t revision = parameters.Revision;
    if (Aes256PasswordHash(revision, password, user.substr(32, 8), {}) != user.substr(0, 32))
        return {};
    return UnwrapFileKey(Aes256PasswordHash(revision, password, user.substr(40, 8), {}), wrapped);
}

std::string OwnerKeyOf(const TEncryptParameters& parameters, std::string_view firstId,
                       std::string_view password, std::string* userPassword) {
    if (parameters.Version == 0) return {};
    if (!parameters.Aes256) {
        if (!EntriesUsable(parameters)) return {};
        return OwnerPasswordKey(RulesFor(parameters), EntriesOf(parameters, firstId), password,
                                userPassword);
    }
    const std::string_view owner = parameters.OwnerEntry;
    // The owner hash takes exactly the first 48 bytes of U.
    const std::string_view user = Part(parameters.UserEntry, 0, 48);
    const std::string_view wrapped = Part(parameters.OwnerKeyEntry, 0, 32);
    if (owner.size() < 48 || user.empty() || wrapped.empty()) return {};
    const int32_t revision = parameters.Revision;
    if (Aes256PasswordHash(revision, password, owner.substr(32, 8), user) != owner.substr(0, 32))
        return {};
    return UnwrapFileKey(Aes256PasswordHash(revision, password, owner.substr(40, 8), user),
                         wrapped);
}

TPasswordCheck CheckStandardPassword(const TEncryptParameters& parameters, std::string_view firstId,
                                     std::string_view password) {
    TPasswordCheck check;
    // Each candidate is tried as the owner password first and as the user password only when that
    // fails. The first candidate that gives a key wins.
    std::vector<std::string> candidates{std::string(password)};
    if (!parameters.Aes256) {
        if (auto encoded = PDFDocPassword(password)) candidates.push_back(std::move(*encoded));
    }
    for (const std::string& candidate : candidates) {
        check.FileKey = OwnerKeyOf(parameters, firstId, candidate);
        check.Owner = !check.FileKey.empty();
        if (!check.Owner) check.FileKey = UserKeyOf(parameters, firstId, candidate);
        if (!check.FileKey.empty()) break;
    }
    check.Verified = !check.FileKey.empty();
    if (!check.Verified && parameters.KeyBitsAssumed) {
        TEncryptParameters shorter = parameters;
        shorter.KeyBits = 40;
        shorter.KeyBitsAssumed = false;
        // The retry is made with 40 bits and KeyBitsAssumed false, so it recurses at most once and
        // tries every candidate again.
        return CheckStandardPassword(shorter, firstId, password);
    }
    // Bits missing from either P or Perms are cleared. Perms is ignored when it does not decipher
    // to the "adb" marker.
    check.Permissions = parameters.Permissions;
    if (check.Verified && parameters.Aes256) {
        // Perms holds P under the file key; where the two differ, only what both allow is.
        if (auto perms = PermsPermissions(check.FileKey, parameters.PermsEntry))
            check.Permissions &= *perms;
    }
    return check;
}

std::string ObjectKeyFor(const TEncryptParameters& parameters, std::string_view fileKey,
                         int32_t objectNumber, int32_t generation) {
    // AES-256 has no per-object key.
    if (parameters.Aes256) return std::string(fileKey);
    return ObjectKeyOf(fileKey, objectNumber, generation, parameters.UsesAES);
}

std::optional<std::string> DecryptData(const TEncryptParameters& parameters, std::string_view key,
                                       std::string_view data) {
    // RC4 never fails here, so only AES data can come back as nullopt.
    if (!parameters.UsesAES) return Cipher(key, data);
    constexpr size_t block = VOrovaDORAVA128::BlockSize;
    // The first block is the IV and at least one whole block of cipher text must follow. For
    // example, 32 bytes means an IV and one block.
    if (data.size() < 2 * block || data.size() % block != 0) return std::nullopt;
    std::string plain = AESCipherBlocks(key, data.substr(0, block), data.substr(block), false);
    if (plain.size() != data.size() - block) return std::nullopt;
    // The fill's last byte k must lie in 1 to 16, and the last k bytes must all equal k. For
    // example, a plain text ending 03 03 03 loses those three bytes.
    const auto fill = static_cast<uint8_t>(plain.back());
    if (fill == 0 || fill > block) return std::nullopt;
    for (size_t i = plain.size() - fill; i < plain.size(); ++i) {
        if (static_cast<uint8_t>(plain[i]) != fill) return std::nullopt;
    }
    plain.resize(plain.size() - fill);
    return plain;
}

std::string EncryptData(const TEncryptParameters& parameters, std::string_view key,
                        std::string_view data) {
    if (parameters.UsesAES) return AESEncryptString(key, data);
    return Cipher(key, data);
}

// ---------------------------------------------------------------------------------------
// State

int32_t TPDFStandardSecurity::EncryptionState() {
    // The Encrypt entry is compared unresolved, so a new reference object counts as a change even
    // when it names the same number.
    const TPDFDictionary* trailer = Document.Trailer;
    const TPDFObject* entry = trailer != nullptr ? trailer->GetValue("Encrypt", false) : nullptr;
    if (!Encryption.Analysed || trailer != analysedTrailer_ || entry != analysedEntry_) {
        // A key verified against another Encrypt dictionary means nothing for this one.
        if (Encryption.Analysed) ForgetPassword();
        ReadEncryptDictionary();
    }
    // State 2 covers an Encrypt entry that is not a dictionary, or a dictionary that was rejected.
    if (!Encryption.Encrypted) return 0;
    return Encryption.Version != 0 ? 1 : 2;
}

void TPDFStandardSecurity::ForgetPassword() {
    // UserPassword and CryptMode stay as they are; only Reset clears those.
    verifiedPassword_.clear();
    ownerVerified_ = false;
    permissions_ = 0;
    FileKey.clear();
    checkedKey_.clear();
    undecryptable_.clear();
}

void TPDFStandardSecurity::Reset() {
    Encryption = {};
    ForgetPassword();
    PermissionValue = 0;
    CryptMode = RC4Short;
    UserPassword.clear();
    // Null cache pointers guarantee that the next EncryptionState reads the dictionary again.
    analysedTrailer_ = nullptr;
    analysedEntry_ = nullptr;
}

void TPDFStandardSecurity::ReadEncryptDictionary() {
    Encryption = {};
    Encryption.Analysed = true;
    // Remembered before anything is resolved: resolving may parse objects that ask for the
    // state again, and they must see this analysis rather than start another.
    analysedTrailer_ = Document.Trailer;
    analysedEntry_ = nullptr;
    PermissionValue = 0;
    if (Document.Trailer == nullptr) return;
    TPDFObject* entry = Document.Trailer->GetValue("Encrypt", false);
    analysedEntry_ = entry;
    // Presence of the key alone decides this, so an entry that does not resolve to a dictionary
    // still reports state 2.
    Encryption.Encrypted = Document.Trailer->IndexOfKey("Encrypt") >= 0;
    if (!Encryption.Encrypted) return;

    TPDFObject* resolved = entry;
    // The entries inside the dictionary are read without resolving (the false argument to
    // ReadEncryptParameters).
    if (auto* ref = As<TPDFIndRef>(entry)) resolved = ref->Resolve();
    auto* dictionary = As<TPDFDictionary>(resolved);
    if (dictionary == nullptr) return;
    static_cast<TEncryptParameters&>(Encryption) = ReadEncryptParameters(*dictionary, false);
    // The metadata flag changes the key, and some writers keep it in an object of its own. Only
    // a plain object is read for it: a member of an object stream needs the key first.
    auto* flagRef = As<TPDFIndRef>(dictionary->GetValue("EncryptMetadata", false));
    // Only revision 4 and later read this flag, so only they look up the separate object.
    TPDFIndObj* flagEntry = flagRef != nullptr && Encryption.Version >= 4
                                ? Document.FindObject(flagRef->ObjectNumber)
                                : nullptr;
    if (flagEntry != nullptr && !flagEntry->Compressed) {
        if (auto* flag = As<TPDFBoolean>(flagEntry->ObjectValue()))
            Encryption.EncryptMetadata = flag->Value;
    }
    PermissionValue = Encryption.Permissions;
}

// ---------------------------------------------------------------------------------------
// Passwords and keys

TPDFArray* TPDFStandardSecurity::EnsureDocumentId() {
    TPDFDictionary* trailer = Document.Trailer;
    if (trailer == nullptr) return nullptr;
    if (auto* id = As<TPDFArray>(trailer->GetValue("ID", false))) return id;
    // This check runs only when no ID array exists, so an encrypted file that has one still gets
    // it back.
    if (EncryptionState() != 0) return nullptr;
    TPDFStructure& pool = Document.Structure;
    // Both elements hold the same 16 digest bytes, written as hexadecimal strings. RemoveKey
    // clears any non-array ID before the new one is set.
    const std::string digest = DigestOfString(LocalDayCountText());
    TPDFArray* id = pool.NewArrayOf({pool.NewString(digest, TPDFString::Hexadecimal),
                                     pool.NewString(digest, TPDFString::Hexadecimal)});
    trailer->RemoveKey("ID");
    trailer->SetValue("ID", id);
    return id;
}

std::string TPDFStandardSecurity::FirstIdString() {
    TPDFArray* id = EnsureDocumentId();
    // Without an array, with an empty one, or when the first item is not a string, the first ID is
    // empty.
    if (id == nullptr || id->Count() == 0) return {};
    auto* first = As<TPDFString>(id->ItemAt(0));
    return first != nullptr ? first->Value : std::string();
}

// ObjectKey reads CryptMode, not Encryption, so this must run before object keys are made; every
// password path calls it first.
void TPDFStandardSecurity::SetCryptMode() {
    if (Encryption.Aes256) {
        CryptMode = AES256;
    } else if (Encryption.UsesAES) {
        CryptMode = AES128;
    } else {
        CryptMode = RulesFor(Encryption).LongKeys ? RC4Long : RC4Short;
    }
}

bool TPDFStandardSecurity::CheckUserPassword(std::string_view password) {
    const int32_t state = EncryptionState();
    // With no encryption, only the empty password counts.
    if (state == 0) return password.empty();
    // Nothing verifies in state 2; deriving there would only touch the trailer.
    if (state != 1) return false;
    SetCryptMode();
    // UserPassword is set before the test and stays set even when the test fails.
    UserPassword.assign(password);
    checkedKey_ = UserKeyOf(Encryption, FirstIdString(), password);
    return !checkedKey_.empty();
}

bool TPDFStandardSecurity::CheckOwnerPassword(std::string_view password) {
    const int32_t state = EncryptionState();
    if (state == 0) return password.empty();
    if (state != 1) return false;
    SetCryptMode();
    // For AES-256, OwnerKeyOf leaves UserPassword alone; for the other revisions it overwrites it
    // even on failure.
    checkedKey_ = OwnerKeyOf(Encryption, FirstIdString(), password, &UserPassword);
    return !checkedKey_.empty();
}

bool TPDFStandardSecurity::VerifyPassword(std::string_view password) {
    const int32_t state = EncryptionState();
    TPasswordCheck check;
    if (state == 0) {
        // Nothing protects the document: the empty password is the owner's.
        check.Verified = check.Owner = password.empty();
        // -1 sets every permission bit.
        check.Permissions = -1;
    } else if (state == 1) {
        SetCryptMode();
        const std::string id0 = FirstIdString();
        check = CheckStandardPassword(Encryption, id0, password);
        // The key length tried second was the file's.
        if (check.Verified && Encryption.KeyBitsAssumed &&
            check.FileKey.size() != RulesFor(Encryption).KeyLength) {
            // A 5-byte key from the 40-bit retry makes KeyBits 40, so later rule lookups match the
            // key actually found.
            Encryption.KeyBits = static_cast<int32_t>(check.FileKey.size() * 8);
            Encryption.KeyBitsAssumed = false;
        }
        // The padded user password, as the owner test recovers it from O.
        if (check.Owner && !Encryption.Aes256) {
            // Runs the owner derivation again only to fill UserPassword.
            OwnerKeyOf(Encryption, id0, password, &UserPassword);
        } else if (check.Verified) {
            UserPassword.assign(password);
        }
    }
    if (!check.Verified) {
        verifiedPassword_.clear();
        ownerVerified_ = false;
        permissions_ = 0;
        return false;
    }
    // The "!" keeps the marker non-empty even for the empty password, because an empty marker
    // means "not verified". ReverifyPassword strips it again.
    verifiedPassword_ = "!";
    verifiedPassword_ += password;
    ownerVerified_ = check.Owner;
    permissions_ = check.Permissions;
    // In state 0 a verified password leaves FileKey empty.
    if (state == 1) FileKey = check.FileKey;
    return true;
}

void TPDFStandardSecurity::ReverifyPassword() {
    // A changed trailer or Encrypt entry forgets the password; otherwise the key is current.
    EncryptionState();
    // Verifies again only when a password is remembered while no file key is held under an
    // accepted dictionary.
    if (verifiedPassword_.empty() || !FileKey.empty() || Encryption.Version == 0) return;
    const std::string password = verifiedPassword_.substr(1);
    if (!VerifyPassword(password)) verifiedPassword_.clear();
}

bool TPDFStandardSecurity::ChangesPermitted() {
    const int32_t state = EncryptionState();
    if (state == 0) return true;
    if (state != 1 || verifiedPassword_.empty() || FileKey.empty()) return false;
    // Outside the owner password, only P bit 4 allows changes.
    return ownerVerified_ || (permissions_ & PermitModify) != 0;
}

std::string TPDFStandardSecurity::ObjectKey(int32_t objectNumber, int32_t generation) const {
    if (CryptMode == AES256) return FileKey;
    // AES-128 keys add the "sAlT" bytes; RC4 keys do not.
    return ObjectKeyOf(FileKey, objectNumber, generation, CryptMode == AES128);
}

// ---------------------------------------------------------------------------------------
// Values

std::string TPDFStandardSecurity::CryptBytes(std::string_view key, const TPDFObject* value,
                                             std::string_view bytes, bool decrypt) {
    if (decrypt) {
        // A failed decryption keeps the original bytes under the item's address and returns them
        // unchanged.
        if (auto plain = DecryptData(Encryption, key, bytes)) return std::move(*plain);
        undecryptable_[value] = std::string(bytes);
        return std::string(bytes);
    }
    auto kept = undecryptable_.find(value);
    // The record is erased either way: bytes still equal to it are written back as they were,
    // while changed bytes are encrypted normally.
    if (kept != undecryptable_.end()) {
        const bool unchanged = kept->second == bytes;
        undecryptable_.erase(kept);
        if (unchanged) return std::string(bytes);
    }
    return EncryptData(Encryption, key, bytes);
}

template <bool Decrypt>
void TPDFStandardSecurity::Walk(std::string_view key, TPDFObject* value) {
    CryptStringsAndStreams(value, [&](const TPDFObject& item, std::string_view bytes) {
        // The item's address is the key into undecryptable_.
        return CryptBytes(key, &item, bytes, Decrypt);
    });
}

void TPDFStandardSecurity::DecryptObject(std::string_view key, TPDFObject* value) {
    Walk<true>(key, value);
}

void TPDFStandardSecurity::EncryptObject(std::string_view key, TPDFObject* value) {
    Walk<false>(key, value);
}

bool TPDFStandardSecurity::Exempt(TPDFIndObj& entry) {
    // The Encrypt dictionary's own object is recognised only when the entry is a reference, and
    // only by object number.
    if (auto* ref = As<TPDFIndRef>(analysedEntry_)) {
        if (ref->ObjectNumber == entry.ObjectNumber) return true;
    }
    auto* stream = As<TPDFStream>(entry.Value);
    if (stream == nullptr || stream->Dictionary == nullptr) return false;
    const std::string type = stream->Dictionary->TypeName();
    return type == "XRef" || (type == "Metadata" && !Encryption.EncryptMetadata);
}

void TPDFStandardSecurity::DecryptIndirectObject(TPDFIndObj& entry) {
    // Objects made in memory are plain already; the writer encrypts them.
    if (entry.Decrypted || entry.CreatedInMemory) return;
    // Without a verified key the bytes would be garbled (and AES data lost) for good.
    if (EncryptionState() != 1 || verifiedPassword_.empty() || FileKey.empty()) return;
    TPDFObject* value = entry.ObjectValue();
    // Parsing a member of an object stream marks it decrypted with its container.
    if (value == nullptr || entry.Decrypted || Exempt(entry)) return;
    entry.Decrypted = true;
    DecryptObject(ObjectKey(entry.ObjectNumber, entry.Generation), value);
}

bool TPDFStandardSecurity::EncryptIndirectObject(TPDFIndObj& entry) {
    // An entry never decrypted still holds its cipher text. Exempt entries were never ciphered, so
    // they only lose the flag.
    if (!entry.Decrypted) return true;
    if (Exempt(entry)) {
        entry.Decrypted = false;
        return true;
    }
    const int32_t state = EncryptionState();
    // In state 0 the flag stays set, and the call still reports success.
    if (state == 0) return true;
    if (state != 1 || FileKey.empty()) return false;
    // entry.Value is used directly, so nothing is parsed here; a null value only clears the flag.
    if (entry.Value != nullptr)
        EncryptObject(ObjectKey(entry.ObjectNumber, entry.Generation), entry.Value);
    entry.Decrypted = false;
    return true;
}

// ---------------------------------------------------------------------------------------

void CryptStringsAndStreams(TPDFObject* value, const TCryptBytes& crypt) {
    // A value reached twice must not be ciphered twice.
    std::vector<TPDFObject*> pending{value};
    // Identity is tracked by pointer, and null items are skipped.
    std::unordered_set<const TPDFObject*> seen;
    while (!pending.empty()) {
        TPDFObject* current = pending.back();
        pending.pop_back();
        if (current == nullptr || !seen.insert(current).second) continue;
        if (auto* text = As<TPDFString>(current)) {
            text->Value = crypt(*text, text->Value);
        } else if (auto* stream = As<TPDFStream>(current)) {
            // A stream's own dictionary is visited after its data, so the strings in the
            // dictionary are ciphered too.
            stream->SetRawData(crypt(*stream, stream->RawData));
            pending.push_back(stream->Dictionary);
        } else if (auto* dictionary = As<TPDFDictionary>(current)) {
            // Items are pushed in reverse, so the stack pops them in written order.
            for (auto it = dictionary->Entries.rbegin(); it != dictionary->Entries.rend(); ++it)
                pending.push_back(it->Value);
        } else if (auto* array = As<TPDFArray>(current)) {
            pending.insert(pending.end(), array->Items.rbegin(), array->Items.rend());
        }
    }
}

TPDFStandardSecurity& AttachStandardSecurity(TPDFDocument& document) {
    auto handler = std::make_unique<TPDFStandardSecurity>(document);
    // The reference is taken before ownership moves to the document, which then keeps the handler
    // alive.
    TPDFStandardSecurity& result = *handler;
    document.Security = std::move(handler);
    return result;
}

TPDFStandardSecurity* StandardSecurityOf(TPDFDocument& document) {
    // Returns null when the document has no handler or a handler of another type.
    return dynamic_cast<TPDFStandardSecurity*>(document.Security.get());
}

}  // namespace pdf
