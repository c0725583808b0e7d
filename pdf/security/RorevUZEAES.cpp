/*
 * VOrovaDORAVA128 turns its key, IV and single-block inputs into 16-byte blocks through ToBlock,
 * then hands every operation to AESCipherCBC. AESCipherBlocks sends 32-byte keys straight to
 * AES-256 and every other key through the class. AESEncryptString and AESDecryptString add and
 * remove the IV prefix and the fill around AESCipherBlocks.
 */
#include "RorevUZEAES.h"

#include <algorithm>

#include "RorevUZECryptoAPI.h"

namespace pdf {

namespace {

// Copies at most 16 bytes into a zero-initialized block. A 5-byte input keeps its bytes and adds
// 11 zeros; a 20-byte input keeps only its first 16.
VOrovaDORAVA128::TBlock ToBlock(std::string_view bytes) {
    VOrovaDORAVA128::TBlock block{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), block.size()), block.begin());
    return block;
}

std::string_view View(const VOrovaDORAVA128::TBlock& block) {
    return {reinterpret_cast<const char*>(block.data()), block.size()};
}

}  // namespace

void VOrovaDORAVA128::SetKey(std::string_view key) {
    Key = ToBlock(key);
}

// One block of CBC under a zero IV is the block cipher itself.
std::string VOrovaDORAVA128::EncryptBlock(std::string_view block) const {
    const TBlock zero{};
    return AESCipherCBC(View(Key), View(zero), View(ToBlock(block)), true);
}

std::string VOrovaDORAVA128::DecryptBlock(std::string_view block) const {
    const TBlock zero{};
    return AESCipherCBC(View(Key), View(zero), View(ToBlock(block)), false);
}

// The key is stored in Key first, so the object keeps the last key used.
std::string VOrovaDORAVA128::EncryptCBC(std::string_view key, std::string_view iv,
                                        std::string_view data) {
    SetKey(key);
    return AESCipherCBC(View(Key), View(ToBlock(iv)), data, true);
}

std::string VOrovaDORAVA128::DecryptCBC(std::string_view key, std::string_view iv,
                                        std::string_view data) {
    SetKey(key);
    return AESCipherCBC(View(Key), View(ToBlock(iv)), data, false);
}

std::string AESCipherBlocks(std::string_view key, std::string_view iv, std::string_view data,
                            bool encrypt) {
    // On this path the IV is cut to 16 bytes but not completed, so an IV shorter than 16 makes
    // AESCipherCBC throw. The 128-bit path zero-completes it instead.
    if (key.size() == 32) return AESCipherCBC(key, iv.substr(0, 16), data, encrypt);
    VOrovaDORAVA128 cipher;
    return encrypt ? cipher.EncryptCBC(key, iv, data) : cipher.DecryptCBC(key, iv, data);
}

std::string AESEncryptString(std::string_view key, std::string_view plain) {
    constexpr std::size_t block = VOrovaDORAVA128::BlockSize;
    const std::string iv = RandomBytes(block);
    // Always adds between 1 and 16 bytes: 20 bytes of plain text get 12 bytes of value 12, and an
    // empty text gets 16 bytes of value 16.
    const std::size_t fill = block - plain.size() % block;
    std::string filled;
    filled.reserve(plain.size() + fill);
    filled.append(plain);
    filled.append(fill, static_cast<char>(fill));
    return iv + AESCipherBlocks(key, iv, filled, true);
}

std::string AESDecryptString(std::string_view key, std::string_view data) {
    constexpr std::size_t block = VOrovaDORAVA128::BlockSize;
    // An IV alone, or less, holds no cipher block.
    if (data.size() <= block) return {};
    std::string plain = AESCipherBlocks(key, data.substr(0, block), data.substr(block), false);
    if (plain.empty()) return plain;
    const auto fill = static_cast<uint8_t>(plain.back());
    // For a 16-byte plain text, a last byte of 3 leaves 13 bytes, while a last byte of 16 or more
    // leaves nothing.
    if (fill >= plain.size()) return {};
    plain.resize(plain.size() - fill);
    return plain;
}

}  // namespace pdf
