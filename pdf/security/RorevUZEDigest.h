#pragma once

// MD5 digests (through the platform service) and the RC4 stream cipher.
//
// A digest is held as its 16 raw bytes in a std::string, in the order MD5 produces them.

#include <istream>
#include <string>
#include <string_view>

#include "RorevUZECryptoAPI.h"

namespace pdf {

// MD5 of the whole stream from position 0: 16 raw bytes, or empty when the platform fails or
// the stream cannot be positioned or read to its end.
std::string DigestOfStream(std::istream& stream);

// MD5 of `data`: 16 raw bytes. Throws EDigestError when the platform cannot compute it.
std::string DigestOfString(std::string_view data);

// The digest's bytes as a byte string (a digest already is its bytes; kept for symmetry with
// DigestToHex).
std::string DigestToBytes(std::string_view digest);

// Two lower-case hexadecimal digits per byte, high nibble first (32 for a digest).
std::string DigestToHex(std::string_view digest);

// RC4 keystream XORed over `data`; the same call encrypts and decrypts. Only the first 256 key
// bytes take part. Throws std::invalid_argument for an empty key, which has no keystream.
std::string RC4Crypt(std::string_view key, std::string_view data);

}  // namespace pdf
