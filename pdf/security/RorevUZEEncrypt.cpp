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

namespace pdf {

namespace {

// RC4 has no keystream for an empty key; such a key can only come from a broken state, and
// leaving the bytes alone is then the harmless answer.
std::string Cipher(std::string_view key, std::string_view data) {
    if (key.empty()) return std::string(data);
    return RC4Crypt(key, data);
}

std::string XorEach(std::string_view key, int value) {
    std::string out(key);
    for (char& c : out)
        c = static_cast<char>(static_cast<uint8_t>(c) ^ static_cast<uint8_t>(value));
    return out;
}

// The cipher passes 1 to 19 of the revision-3 algorithms, each with the key XORed with its
// number.
std::string MorePasses(std::string_view key, std::string data) {
    for (int i = 1; i <= 19; ++i)
        data = Cipher(XorEach(key, i), data);
    return data;
}

// A digest cut to the key length; the revision-3 algorithms digest the first `passBytes`
// bytes of it 50 more times first.
std::string ChainKey(const TPasswordRules& rules, std::string_view data, size_t passBytes) {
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
    if (!rules.LongKeys) return Cipher(key, PasswordPadding);
    std::string seed(PasswordPadding);
    seed += firstId;
    std::string user = MorePasses(key, Cipher(key, DigestOfString(seed)));
    user.append(16, '\0');
    return user;
}

bool UserEntryMatches(const TPasswordRules& rules, std::string_view made, std::string_view entry) {
    if (rules.WholeUserEntry) return made == entry;
    return entry.size() >= 16 && made.size() >= 16 && made.substr(0, 16) == entry.substr(0, 16);
}

int32_t LowBits(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

int32_t NumberEntry(const TPDFDictionary& dictionary, std::string_view key) {
    auto* number = As<TPDFNumeric>(dictionary.GetValue(key, false));
    return number != nullptr ? LowBits(number->AsInteger()) : 0;
}

std::string NameEntry(const TPDFDictionary& dictionary, std::string_view key) {
    auto* name = As<TPDFName>(dictionary.GetValue(key, false));
    return name != nullptr ? name->Value : std::string();
}

// The IV-prefixed, filled form only; anything else (cut short, not whole blocks, a fill that
// is not k bytes of value k) is no AES data.
std::optional<std::string> DecryptAESData(std::string_view key, std::string_view data) {
    constexpr size_t block = VOrovaDORAVA128::BlockSize;
    if (data.size() < 2 * block || data.size() % block != 0) return std::nullopt;
    VOrovaDORAVA128 cipher;
    std::string plain = cipher.DecryptCBC(key, data.substr(0, block), data.substr(block));
    if (plain.size() != data.size() - block) return std::nullopt;
    const auto fill = static_cast<uint8_t>(plain.back());
    if (fill == 0 || fill > block) return std::nullopt;
    for (size_t i = plain.size() - fill; i < plain.size(); ++i) {
        if (static_cast<uint8_t>(plain[i]) != fill) return std::nullopt;
    }
    plain.resize(plain.size() - fill);
    return plain;
}

// Days since 30 December 1899 with the fraction of the day, local time.
std::string LocalDayCountText() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    double sinceEpoch =
        static_cast<double>(duration_cast<milliseconds>(now.time_since_epoch()).count()) / 1000.0;
    double days = (sinceEpoch + static_cast<double>(local.tm_gmtoff)) / 86400.0 + 25569.0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", days);
    return buffer;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Keys from passwords

std::string PadPassword(std::string_view password) {
    std::string padded(password.substr(0, PasswordPadding.size()));
    padded.append(PasswordPadding.substr(0, PasswordPadding.size() - padded.size()));
    return padded;
}

std::string UserPasswordKey(const TPasswordRules& rules, const TPasswordEntries& entries,
                            std::string_view password) {
    std::string input = PadPassword(password);
    input += entries.OwnerEntry;
    const auto permissions = static_cast<uint32_t>(entries.Permissions);
    for (int shift = 0; shift < 32; shift += 8)
        input.push_back(static_cast<char>((permissions >> shift) & 0xFF));
    input += entries.FirstId;
    if (rules.MetadataInClear) input.append(4, '\xFF');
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
    for (int i = rules.LongOwnerEntry ? 19 : 0; i >= 0; --i)
        user = Cipher(XorEach(ownerKey, i), user);
    std::string key = UserPasswordKey(rules, entries, user);
    if (userPassword != nullptr) *userPassword = std::move(user);
    return key;
}

std::string ObjectKeyOf(std::string_view fileKey, int32_t objectNumber, int32_t generation,
                        bool aes) {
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
    digest.resize(std::min<size_t>(fileKey.size() + 5, 16));
    return digest;
}

// ---------------------------------------------------------------------------------------
// State

int32_t TPDFStandardSecurity::EncryptionState() {
    const TPDFDictionary* trailer = Document.Trailer;
    const TPDFObject* entry = trailer != nullptr ? trailer->GetValue("Encrypt", false) : nullptr;
    if (!Encryption.Analysed || trailer != analysedTrailer_ || entry != analysedEntry_) {
        // A key verified against another Encrypt dictionary means nothing for this one.
        if (Encryption.Analysed) ForgetPassword();
        ReadEncryptDictionary();
    }
    if (!Encryption.Encrypted) return 0;
    return Encryption.Version != 0 ? 1 : 2;
}

void TPDFStandardSecurity::ForgetPassword() {
    verifiedPassword_.clear();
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
    if (Document.Trailer == nullptr) return;
    TPDFObject* entry = Document.Trailer->GetValue("Encrypt", false);
    analysedEntry_ = entry;
    Encryption.Encrypted = Document.Trailer->IndexOfKey("Encrypt") >= 0;
    if (!Encryption.Encrypted) return;

    TPDFObject* resolved = entry;
    if (auto* ref = As<TPDFIndRef>(entry)) resolved = ref->Resolve();
    auto* dictionary = As<TPDFDictionary>(resolved);
    if (dictionary == nullptr) return;

    const std::string filter = NameEntry(*dictionary, "Filter");
    const int32_t v = NumberEntry(*dictionary, "V");
    const int32_t r = NumberEntry(*dictionary, "R");
    const int32_t length = NumberEntry(*dictionary, "Length");
    const int32_t p = NumberEntry(*dictionary, "P");
    auto stringEntry = [&](std::string_view key) {
        auto* text = As<TPDFString>(dictionary->GetValue(key, false));
        return text != nullptr ? text->Value : std::string();
    };

    bool accepted = false;
    if (filter == "Standard") {
        if (v == 1 && (r == 2 || r == 3)) {
            accepted = true;
            Encryption.KeyBits = 40;
        } else if (v == 2 && (r == 2 || r == 3)) {
            accepted = true;
            Encryption.KeyBits = length;
        } else if (v == 4 && r == 4 && NameEntry(*dictionary, "StrF") == "StdCF" &&
                   NameEntry(*dictionary, "StmF") == "StdCF") {
            auto* filters = As<TPDFDictionary>(dictionary->GetValue("CF", false));
            auto* standard = filters != nullptr
                                 ? As<TPDFDictionary>(filters->GetValue("StdCF", false))
                                 : nullptr;
            if (standard != nullptr) {
                const std::string method = NameEntry(*standard, "CFM");
                // This "Length" counts bytes.
                auto* bytes = As<TPDFNumeric>(standard->GetValue("Length", false));
                const int64_t bits =
                    bytes != nullptr ? int64_t{8} * LowBits(bytes->AsInteger()) : 0;
                if (method == "AESV2") {
                    accepted = true;
                    Encryption.UsesAES = true;
                    Encryption.KeyBits = bytes != nullptr ? LowBits(bits) : 128;
                } else if (method == "V2") {
                    accepted = true;
                    Encryption.KeyBits = bytes != nullptr ? LowBits(bits) : 40;
                }
            }
        }
    }
    if (accepted) {
        Encryption.Revision = r;
        Encryption.Version = v;
        Encryption.OwnerEntry = stringEntry("O");
        Encryption.UserEntry = stringEntry("U");
        Encryption.Permissions = p;
    } else {
        Encryption.KeyBits = 0;
        Encryption.UsesAES = false;
    }
    PermissionValue = p;
}

// ---------------------------------------------------------------------------------------
// Passwords and keys

TPDFArray* TPDFStandardSecurity::EnsureDocumentId() {
    TPDFDictionary* trailer = Document.Trailer;
    if (trailer == nullptr) return nullptr;
    if (auto* id = As<TPDFArray>(trailer->GetValue("ID", false))) return id;
    if (EncryptionState() != 0) return nullptr;
    TPDFStructure& pool = Document.Structure;
    const std::string digest = DigestOfString(LocalDayCountText());
    TPDFArray* id = pool.NewArrayOf({pool.NewString(digest, TPDFString::Hexadecimal),
                                     pool.NewString(digest, TPDFString::Hexadecimal)});
    trailer->RemoveKey("ID");
    trailer->SetValue("ID", id);
    return id;
}

std::string TPDFStandardSecurity::FirstIdString() {
    TPDFArray* id = EnsureDocumentId();
    if (id == nullptr || id->Count() == 0) return {};
    auto* first = As<TPDFString>(id->ItemAt(0));
    return first != nullptr ? first->Value : std::string();
}

void TPDFStandardSecurity::SetCryptMode() {
    CryptMode = Encryption.KeyBits == 40 ? RC4Short : RC4Long;
    if (Encryption.UsesAES) CryptMode = AES128;
}

TPasswordRules TPDFStandardSecurity::Rules() const {
    TPasswordRules rules;
    rules.KeyLength = KeyLength();
    rules.LongKeys = CryptMode != RC4Short;
    rules.LongOwnerEntry = Encryption.Revision >= 3;
    rules.WholeUserEntry = Encryption.KeyBits == 40;
    return rules;
}

bool TPDFStandardSecurity::EntriesUsable() const {
    // The algorithms hash and decipher exactly 32 bytes of O; any other O was not made by
    // them. U needs at least the 16 bytes that are compared.
    return Encryption.OwnerEntry.size() == OwnerEntrySize && Encryption.UserEntry.size() >= 16;
}

bool TPDFStandardSecurity::CheckUserPassword(std::string_view password) {
    const int32_t state = EncryptionState();
    if (state == 0) return password.empty();
    // Nothing verifies in state 2; deriving there would only touch the trailer.
    if (state != 1 || !EntriesUsable()) return false;
    SetCryptMode();
    UserPassword.assign(password);
    const std::string id0 = FirstIdString();
    checkedKey_ = UserPasswordKey(
        Rules(), {Encryption.OwnerEntry, Encryption.UserEntry, PermissionValue, id0}, password);
    return !checkedKey_.empty();
}

bool TPDFStandardSecurity::CheckOwnerPassword(std::string_view password) {
    const int32_t state = EncryptionState();
    if (state == 0) return password.empty();
    if (state != 1 || !EntriesUsable()) return false;
    SetCryptMode();
    const std::string id0 = FirstIdString();
    checkedKey_ = OwnerPasswordKey(
        Rules(), {Encryption.OwnerEntry, Encryption.UserEntry, PermissionValue, id0}, password,
        &UserPassword);
    return !checkedKey_.empty();
}

bool TPDFStandardSecurity::VerifyPassword(std::string_view password) {
    const bool ok = CheckUserPassword(password) || CheckOwnerPassword(password);
    if (ok) {
        verifiedPassword_ = "!";
        verifiedPassword_ += password;
        FileKey = checkedKey_;
    } else {
        verifiedPassword_.clear();
    }
    return ok;
}

void TPDFStandardSecurity::ReverifyPassword() {
    if (verifiedPassword_.empty()) return;
    const std::string password = verifiedPassword_.substr(1);
    if (CheckUserPassword(password) || CheckOwnerPassword(password)) {
        FileKey = checkedKey_;
    } else {
        verifiedPassword_.clear();
    }
}

std::string TPDFStandardSecurity::ObjectKey(int32_t objectNumber, int32_t generation) const {
    return ObjectKeyOf(FileKey, objectNumber, generation, CryptMode == AES128);
}

// ---------------------------------------------------------------------------------------
// Values

std::string TPDFStandardSecurity::CryptBytes(std::string_view key, const TPDFObject* value,
                                             std::string_view bytes, bool decrypt) {
    if (decrypt) {
        if (!Encryption.UsesAES) return Cipher(key, bytes);
        if (auto plain = DecryptAESData(key, bytes)) return std::move(*plain);
        undecryptable_[value] = std::string(bytes);
        return std::string(bytes);
    }
    auto kept = undecryptable_.find(value);
    if (kept != undecryptable_.end()) {
        const bool unchanged = kept->second == bytes;
        undecryptable_.erase(kept);
        if (unchanged) return std::string(bytes);
    }
    if (CryptMode == AES128) return AESEncryptString(key, bytes);
    return Cipher(key, bytes);
}

template <bool Decrypt>
void TPDFStandardSecurity::Walk(std::string_view key, TPDFObject* value) {
    // Iterative, and every value once: a value reached twice must not be ciphered twice.
    std::vector<TPDFObject*> pending{value};
    std::unordered_set<const TPDFObject*> seen;
    while (!pending.empty()) {
        TPDFObject* current = pending.back();
        pending.pop_back();
        if (current == nullptr || !seen.insert(current).second) continue;
        if (auto* text = As<TPDFString>(current)) {
            text->Value = CryptBytes(key, text, text->Value, Decrypt);
        } else if (auto* stream = As<TPDFStream>(current)) {
            stream->SetRawData(CryptBytes(key, stream, stream->RawData, Decrypt));
            pending.push_back(stream->Dictionary);
        } else if (auto* dictionary = As<TPDFDictionary>(current)) {
            for (auto it = dictionary->Entries.rbegin(); it != dictionary->Entries.rend(); ++it)
                pending.push_back(it->Value);
        } else if (auto* array = As<TPDFArray>(current)) {
            pending.insert(pending.end(), array->Items.rbegin(), array->Items.rend());
        }
    }
}

void TPDFStandardSecurity::DecryptObject(std::string_view key, TPDFObject* value) {
    Walk<true>(key, value);
}

void TPDFStandardSecurity::EncryptObject(std::string_view key, TPDFObject* value) {
    Walk<false>(key, value);
}

bool TPDFStandardSecurity::Exempt(TPDFIndObj& entry) {
    if (auto* ref = As<TPDFIndRef>(analysedEntry_)) {
        if (ref->ObjectNumber == entry.ObjectNumber) return true;
    }
    auto* stream = As<TPDFStream>(entry.Value);
    return stream != nullptr && stream->Dictionary != nullptr &&
           stream->Dictionary->TypeName() == "XRef";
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
    if (!entry.Decrypted) return true;
    if (Exempt(entry)) {
        entry.Decrypted = false;
        return true;
    }
    const int32_t state = EncryptionState();
    if (state == 0) return true;
    if (state != 1 || FileKey.empty()) return false;
    if (entry.Value != nullptr)
        EncryptObject(ObjectKey(entry.ObjectNumber, entry.Generation), entry.Value);
    entry.Decrypted = false;
    return true;
}

// ---------------------------------------------------------------------------------------

TPDFStandardSecurity& AttachStandardSecurity(TPDFDocument& document) {
    auto handler = std::make_unique<TPDFStandardSecurity>(document);
    TPDFStandardSecurity& result = *handler;
    document.Security = std::move(handler);
    return result;
}

TPDFStandardSecurity* StandardSecurityOf(TPDFDocument& document) {
    return dynamic_cast<TPDFStandardSecurity*>(document.Security.get());
}

}  // namespace pdf
