#include "RorevUZECryptoAPI.h"

#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace pdf {

namespace {

// Fetched once: an implicit fetch on every digest is measurably slow in OpenSSL 3, and key
// derivation asks for dozens of digests per password.
const EVP_MD* MD5Algorithm() {
    struct TFetched {
        EVP_MD* Value = EVP_MD_fetch(nullptr, "MD5", nullptr);
        ~TFetched() { EVP_MD_free(Value); }
    };
    static const TFetched fetched;
    return fetched.Value;
}

}  // namespace

void TMD5Hash::TContextFree::operator()(void* context) const {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context));
}

TMD5Hash::TMD5Hash() {
    const EVP_MD* algorithm = MD5Algorithm();
    if (algorithm == nullptr) return;
    Context.reset(EVP_MD_CTX_new());
    if (!Context) return;
    Healthy = EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(Context.get()), algorithm, nullptr) == 1;
}

TMD5Hash::~TMD5Hash() = default;

void TMD5Hash::Update(std::string_view piece) {
    if (!Healthy || piece.empty()) return;
    Healthy =
        EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(Context.get()), piece.data(), piece.size()) == 1;
}

std::string TMD5Hash::Finish() {
    if (!Healthy) return {};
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
