/*
 * The MD5 helpers feed TMD5Hash: DigestOfStream hashes a whole seekable stream in pieces, and
 * DigestOfString hashes a string in one call. DigestToHex formats any digest as lowercase hex, and
 * RC4Crypt runs the RC4 stream cipher, which both encrypts and decrypts.
 */
#include "RorevUZEDigest.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace pdf {

namespace {

constexpr std::size_t StreamPieceSize = 8000;
// Spelled with an explicit length: the digest holds a zero byte.
constexpr std::string_view EmptyDigest(
    "\xd4\x1d\x8c\xd9\x8f\x00\xb2\x04\xe9\x80\x09\x98\xec\xf8\x42\x7e", 16);

}  // namespace

std::string DigestOfStream(std::istream& stream) {
    // Clears any eof or fail state left by earlier reading, since seekg would otherwise fail. If
    // the stream cannot seek, the result is empty.
    stream.clear();
    if (!stream.seekg(0, std::ios::beg)) return {};
    TMD5Hash hash;
    std::array<char, StreamPieceSize> piece;
    // The stream is drained even after a failed update, so it is left at its end either way.
    while (stream) {
        stream.read(piece.data(), piece.size());
        const std::streamsize got = stream.gcount();
        // The last short read sets failbit but still reports its bytes in gcount, so the final
        // piece is hashed before the loop ends.
        if (got > 0) hash.Update(std::string_view(piece.data(), static_cast<std::size_t>(got)));
    }
    // A read error (as opposed to reaching the end) means part of the data was never hashed.
    if (stream.bad()) return {};
    return hash.Finish();
}

std::string DigestOfString(std::string_view data) {
    // Empty data returns this constant without calling the platform.
    if (data.empty()) return std::string(EmptyDigest);
    TMD5Hash hash;
    hash.Update(data);
    std::string digest = hash.Finish();
    // Unlike DigestOfStream, a failure here throws instead of returning empty.
    if (digest.size() != TMD5Hash::DigestSize) {
        throw EDigestError("MD5 digest could not be computed by the platform");
    }
    return digest;
}

std::string DigestToBytes(std::string_view digest) {
    return std::string(digest);
}

// Each byte becomes two lowercase digits, high nibble first: 0xA5 gives "a5".
std::string DigestToHex(std::string_view digest) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (const char c : digest) {
        const auto byte = static_cast<uint8_t>(c);
        hex.push_back(Digits[byte >> 4]);
        hex.push_back(Digits[byte & 0x0F]);
    }
    return hex;
}

std::string RC4Crypt(std::string_view key, std::string_view data) {
    // An empty key would make `i % key.size()` divide by zero.
    if (key.empty()) throw std::invalid_argument("RC4 key must not be empty");
    std::array<uint8_t, 256> table;
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        // The key bytes repeat cyclically over the 256 steps, and j wraps modulo 256 through
        // uint8_t.
        j = static_cast<uint8_t>(j + table[i] + static_cast<uint8_t>(key[i % key.size()]));
        std::swap(table[i], table[j]);
    }

    std::string out(data.size(), '\0');
    uint8_t x = 0;
    uint8_t y = 0;
    for (std::size_t n = 0; n < data.size(); ++n) {
        // x and y wrap at 256. Because the output is the data XOR the keystream, the same call
        // both encrypts and decrypts.
        x = static_cast<uint8_t>(x + 1);
        y = static_cast<uint8_t>(y + table[x]);
        std::swap(table[x], table[y]);
        const uint8_t keystream = table[static_cast<uint8_t>(table[x] + table[y])];
        out[n] = static_cast<char>(static_cast<uint8_t>(data[n]) ^ keystream);
    }
    return out;
}

}  // namespace pdf
