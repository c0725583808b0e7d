#pragma once

// The platform's cryptographic services: MD5, SHA-2 and AES from libcrypto, and random bytes
// from the kernel.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pdf {

// Raised when the platform cannot produce a digest (no MD5 provider, a failed update or final).
class EDigestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised when the kernel's random source cannot be read.
class ERandomError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One MD5 computation through libcrypto's EVP interface. Failures are recorded rather than
// thrown, so a caller can keep consuming its input and decide at the end.
class TMD5Hash {
public:
    static constexpr std::size_t DigestSize = 16;

    TMD5Hash();
    ~TMD5Hash();
    TMD5Hash(const TMD5Hash&) = delete;
    TMD5Hash& operator=(const TMD5Hash&) = delete;

    // False once anything has failed; later updates are then ignored.
    bool Ok() const { return Healthy; }
    void Update(std::string_view piece);
    // The 16 digest bytes, or empty when any step failed. Ends the computation.
    std::string Finish();

private:
    struct TContextFree {
        void operator()(void* context) const;
    };
    std::unique_ptr<void, TContextFree> Context;
    bool Healthy = false;
};

// SHA-256, SHA-384 or SHA-512 of `data`, by `bits`: 32, 48 or 64 raw bytes. Throws
// EDigestError for any other size or when the platform cannot compute it.
std::string ShaDigest(int bits, std::string_view data);

// Raised when the platform cannot run a cipher.
class ECipherError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// AES in CBC mode without any fill, with a key of 16 or 32 bytes (AES-128 or AES-256) and a
// 16-byte IV; only the whole blocks of `data` are ciphered. Throws ECipherError for other key
// or IV sizes, or when the platform fails.
std::string AESCipherCBC(std::string_view key, std::string_view iv, std::string_view data,
                         bool encrypt);

// `count` bytes from getrandom(2); throws ERandomError when the kernel cannot supply them.
std::string RandomBytes(std::size_t count);

}  // namespace pdf
