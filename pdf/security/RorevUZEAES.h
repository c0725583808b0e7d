#pragma once

// AES-128 and AES-256 in CBC mode, run by the platform's cipher, and the IV-prefixed,
// PKCS #7-filled form used for encrypted PDF strings and streams.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pdf {

class VOrovaDORAVA128 {
public:
    static constexpr std::size_t KeySize = 16;
    static constexpr std::size_t BlockSize = 16;
    using TBlock = std::array<uint8_t, BlockSize>;

    // Stores the key. Only the first 16 bytes count; a shorter key is completed with zero
    // bytes, so a malformed key from a file gives wrong bytes rather than a fault.
    void SetKey(std::string_view key);

    // One block each way. The input is read like a key: first 16 bytes, zero-completed.
    std::string EncryptBlock(std::string_view block) const;
    std::string DecryptBlock(std::string_view block) const;

    // CBC over the whole 16-byte blocks of `data`; a trailing partial block is dropped, so the
    // result is never longer than the data and holds no bytes that were not ciphered. The IV
    // is read like a key.
    std::string EncryptCBC(std::string_view key, std::string_view iv, std::string_view data);
    std::string DecryptCBC(std::string_view key, std::string_view iv, std::string_view data);

    const TBlock& GetKey() const { return Key; }

private:
    TBlock Key{};
};

// CBC over the whole blocks of `data`: a 32-byte key runs AES-256, any other key AES-128,
// read like VOrovaDORAVA128 reads keys.
std::string AESCipherBlocks(std::string_view key, std::string_view iv, std::string_view data,
                            bool encrypt);

// Random 16-byte IV followed by the CBC cipher text of `plain` filled to a whole number of
// blocks with k bytes of value k (1 <= k <= 16).
std::string AESEncryptString(std::string_view key, std::string_view plain);

// Inverse of AESEncryptString. The fill is removed by the value of the last plain byte alone:
// 0 removes nothing and a value not below the length leaves nothing. Data of 16 bytes or fewer,
// or without a whole cipher block after the IV, gives an empty result.
std::string AESDecryptString(std::string_view key, std::string_view data);

}  // namespace pdf
