/*
 * MD5, the three SHA-2 sizes and the two AES key sizes are each fetched once into a function-local
 * static on first use, and freed at program exit. ShaDigest and AESCipherCBC throw on any platform
 * failure. TMD5Hash instead records failure in Healthy, so Update and Finish become no-ops or
 * return empty. RandomBytes loops on getrandom until every requested byte is filled.
 */
#include "RorevUZECryptoAPI.h"

#include <openssl/evp.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pdf {

namespace {

// Fetched once: an implicit fetch on every digest is measurably slow in OpenSSL 3, and key
// derivation asks for dozens of digests per password.
const EVP_MD* MD5Algorithm() {
    // The static is built on the first call, with initialization made thread-safe by the language,
    // and it is never refetched. If the fetch fails, Value stays null for the rest of the run.
    struct TFetched {
        EVP_MD* Value = EVP_MD_fetch(nullptr, "MD5", nullptr);
        ~TFetched() { EVP_MD_free(Value); }
    };
    static const TFetched fetched;
    return fetched.Value;
}

const EVP_MD* ShaAlgorithm(int bits) {
    struct TFetched {
        EVP_MD* Value;
        explicit TFetched(const char* name) : Value(EVP_MD_fetch(nullptr, name, nullptr)) {}
        ~TFetched() { EVP_MD_free(Value); }
    };
    static const TFetched sha256("SHA2-256");
    static const TFetched sha384("SHA2-384");
    static const TFetched sha512("SHA2-512");
    // Any size other than these three gives null, which ShaDigest reports as an EDigestError.
    switch (bits) {
        case 256:
            return sha256.Value;
        case 384:
            return sha384.Value;
        case 512:
            return sha512.Value;
        default:
            return nullptr;
    }
}

const EVP_CIPHER* AESAlgorithm(std::size_t keySize) {
    struct TFetched {
        EVP_CIPHER* Value;
        explicit TFetched(const char* name) : Value(EVP_CIPHER_fetch(nullptr, name, nullptr)) {}
        ~TFetched() { EVP_CIPHER_free(Value); }
    };
    static const TFetched aes128("AES-128-CBC");
    static const TFetched aes256("AES-256-CBC");
    // Only these exact sizes are accepted; a 24-byte key, for example, gives null and AESCipherCBC
    // throws.
    if (keySize == 16) return aes128.Value;
    if (keySize == 32) return aes256.Value;
    return nullptr;
}

}  // namespace

std::string ShaDigest(int bits, std::string_view data) {
    const EVP_MD* algorithm = ShaAlgorithm(bits);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (algorithm == nullptr ||
        EVP_Digest(data.data(), data.size(), digest, &length, algorithm, nullptr) != 1 ||
        length != static_cast<unsigned int>(bits / 8)) {
        throw EDigestError("SHA-2 digest could not be computed by the platform");
    }
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string AESCipherCBC(std::string_view key, std::string_view iv, std::string_view data,
                         bool encrypt) {
    const EVP_CIPHER* algorithm = AESAlgorithm(key.size());
    if (algorithm == nullptr || iv.size() != 16)
        throw ECipherError("AES key or IV of a wrong size");
    struct TContextFree {
        void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
    };
    std::unique_ptr<EVP_CIPHER_CTX, TContextFree> context(EVP_CIPHER_CTX_new());
    auto bytes = [](std::string_view text) {
        return reinterpret_cast<const unsigned char*>(text.data());
    };
    if (!context ||
        EVP_CipherInit_ex(context.get(), algorithm, nullptr, bytes(key), bytes(iv),
                          encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
        throw ECipherError("AES could not be set up by the platform");
    }
    // Drops a trailing partial block, e.g. 37 bytes give 32. Empty data skips the loop but still
    // runs the final step.
    const std::size_t length = data.size() - data.size() % 16;
    std::string out(length, '\0');
    auto* output = reinterpret_cast<unsigned char*>(out.data());
    // Whole blocks in pieces the interface's int can count.
    constexpr std::size_t Piece = std::size_t{1} << 30;
    for (std::size_t done = 0; done < length; done += Piece) {
        const std::size_t count = std::min(Piece, length - done);
        int written = 0;
        // With padding off and whole blocks only, nothing is held back, so each update must write
        // exactly `count` bytes.
        if (EVP_CipherUpdate(context.get(), output + done, &written, bytes(data) + done,
                             static_cast<int>(count)) != 1 ||
            static_cast<std::size_t>(written) != count) {
            throw ECipherError("AES could not be run by the platform");
        }
    }
    int last = 0;
    // With whole blocks and no padding, the final step writes nothing. That is why writing at one
    // past the end of `out` is acceptable only because `last` must be 0.
    if (EVP_CipherFinal_ex(context.get(), output + length, &last) != 1 || last != 0)
        throw ECipherError("AES could not be run by the platform");
    return out;
}

void TMD5Hash::TContextFree::operator()(void* context) const {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context));
}

// Healthy stays false when MD5 cannot be fetched or the context cannot be made, so later Update
// calls do nothing and Finish returns empty.
TMD5Hash::TMD5Hash() {
    const EVP_MD* algorithm = MD5Algorithm();
    if (algorithm == nullptr) return;
    Context.reset(EVP_MD_CTX_new());
    if (!Context) return;
    Healthy = EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(Context.get()), algorithm, nullptr) == 1;
}

TMD5Hash::~TMD5Hash() = default;

void TMD5Hash::Update(std::string_view piece) {
    // Empty pieces skip the platform call.
    if (!Healthy || piece.empty()) return;
    Healthy =
        EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(Context.get()), piece.data(), piece.size()) == 1;
}

std::string TMD5Hash::Finish() {
    if (!Healthy) return {};
    // Healthy is cleared before finalizing, so a second Finish returns empty and later updates are
    // ignored.
    Healthy = false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(Context.get()), digest, &length) != 1 ||
        length < DigestSize) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(digest), DigestSize);
}

std::string RandomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
        // getrandom may return fewer bytes than asked, so the loop continues from `filled`. A call
        // interrupted by a signal (EINTR) is retried.
        const ssize_t got = getrandom(bytes.data() + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw ERandomError(std::string("random source unavailable: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    return bytes;
}

}  // namespace pdf
