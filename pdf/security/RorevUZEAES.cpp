#include "RorevUZEAES.h"

#include <algorithm>

#include "RorevUZECryptoAPI.h"

namespace pdf {

namespace {

constexpr uint8_t TimesTwo(uint8_t x) {
    return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0x00));
}

constexpr uint8_t Multiply(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    for (; b != 0; b >>= 1) {
        if (b & 1) product ^= a;
        a = TimesTwo(a);
    }
    return product;
}

constexpr uint8_t RotateLeft(uint8_t x, int shift) {
    return static_cast<uint8_t>((x << shift) | (x >> (8 - shift)));
}

using TByteTable = std::array<uint8_t, 256>;

struct TTables {
    TByteTable SBox{};
    TByteTable InverseSBox{};
    TByteTable Mul2{}, Mul3{}, Mul9{}, Mul11{}, Mul13{}, Mul14{};
};

// The standard tables, derived at compile time instead of typed in: the S-box walks the
// multiplicative group with generator 3 so each element meets its inverse.
constexpr TTables BuildTables() {
    TTables t;
    uint8_t p = 1;
    uint8_t q = 1;
    do {
        p = static_cast<uint8_t>(p ^ TimesTwo(p));  // p * 3
        q = static_cast<uint8_t>(q ^ (q << 1));     // q / 3
        q = static_cast<uint8_t>(q ^ (q << 2));
        q = static_cast<uint8_t>(q ^ (q << 4));
        if (q & 0x80) q ^= 0x09;
        const uint8_t affine = static_cast<uint8_t>(q ^ RotateLeft(q, 1) ^ RotateLeft(q, 2) ^
                                                    RotateLeft(q, 3) ^ RotateLeft(q, 4));
        t.SBox[p] = static_cast<uint8_t>(affine ^ 0x63);
    } while (p != 1);
    t.SBox[0] = 0x63;
    for (int i = 0; i < 256; ++i) {
        const auto x = static_cast<uint8_t>(i);
        t.InverseSBox[t.SBox[x]] = x;
        t.Mul2[x] = Multiply(x, 2);
        t.Mul3[x] = Multiply(x, 3);
        t.Mul9[x] = Multiply(x, 9);
        t.Mul11[x] = Multiply(x, 11);
        t.Mul13[x] = Multiply(x, 13);
        t.Mul14[x] = Multiply(x, 14);
    }
    return t;
}

constexpr TTables Tables = BuildTables();
static_assert(Tables.SBox[0x00] == 0x63 && Tables.SBox[0x53] == 0xED && Tables.SBox[0xFF] == 0x16);
static_assert(Tables.InverseSBox[0x63] == 0x00);

constexpr std::array<uint8_t, 10> RoundConstants = {0x01, 0x02, 0x04, 0x08, 0x10,
                                                    0x20, 0x40, 0x80, 0x1B, 0x36};

// First 16 bytes of `bytes`, zero-completed.
VOrovaDORAVA128::TBlock ToBlock(std::string_view bytes) {
    VOrovaDORAVA128::TBlock block{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), block.size()), block.begin());
    return block;
}

std::string FromBlock(const VOrovaDORAVA128::TBlock& block) {
    return std::string(reinterpret_cast<const char*>(block.data()), block.size());
}

}  // namespace

void VOrovaDORAVA128::SetKey(std::string_view key) {
    Key = ToBlock(key);
    // 44 words of 4 bytes, laid out as 11 consecutive round keys.
    uint8_t words[4 * 4 * (Rounds + 1)];
    std::copy(Key.begin(), Key.end(), words);
    for (std::size_t i = 4; i < 4 * (Rounds + 1); ++i) {
        uint8_t temp[4] = {words[4 * (i - 1)], words[4 * (i - 1) + 1], words[4 * (i - 1) + 2],
                           words[4 * (i - 1) + 3]};
        if (i % 4 == 0) {
            const uint8_t first = temp[0];
            temp[0] = static_cast<uint8_t>(Tables.SBox[temp[1]] ^ RoundConstants[i / 4 - 1]);
            temp[1] = Tables.SBox[temp[2]];
            temp[2] = Tables.SBox[temp[3]];
            temp[3] = Tables.SBox[first];
        }
        for (std::size_t b = 0; b < 4; ++b) {
            words[4 * i + b] = static_cast<uint8_t>(words[4 * (i - 4) + b] ^ temp[b]);
        }
    }
    for (std::size_t round = 0; round <= Rounds; ++round) {
        std::copy_n(words + BlockSize * round, BlockSize, RoundKeys[round].begin());
    }
}

void VOrovaDORAVA128::LoadState(const uint8_t* block) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r)
            State[r][c] = block[r + 4 * c];
    }
}

void VOrovaDORAVA128::StoreState(uint8_t* block) const {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r)
            block[r + 4 * c] = State[r][c];
    }
}

void VOrovaDORAVA128::AddRoundKey(std::size_t round) {
    const TBlock& roundKey = RoundKeys[round];
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r)
            State[r][c] ^= roundKey[r + 4 * c];
    }
}

// Each round works column by column with SubBytes, ShiftRows, MixColumns and AddRoundKey fused,
// so a block is read and written once per round.
void VOrovaDORAVA128::EncryptState() {
    AddRoundKey(0);
    uint8_t next[4][4];
    for (std::size_t round = 1; round <= Rounds; ++round) {
        const uint8_t* roundKey = RoundKeys[round].data();
        for (int c = 0; c < 4; ++c) {
            // ShiftRows: row r takes its byte from column c + r.
            const uint8_t a0 = Tables.SBox[State[0][c]];
            const uint8_t a1 = Tables.SBox[State[1][(c + 1) & 3]];
            const uint8_t a2 = Tables.SBox[State[2][(c + 2) & 3]];
            const uint8_t a3 = Tables.SBox[State[3][(c + 3) & 3]];
            const uint8_t* k = roundKey + 4 * c;
            if (round == Rounds) {
                next[0][c] = a0 ^ k[0];
                next[1][c] = a1 ^ k[1];
                next[2][c] = a2 ^ k[2];
                next[3][c] = a3 ^ k[3];
            } else {
                next[0][c] = Tables.Mul2[a0] ^ Tables.Mul3[a1] ^ a2 ^ a3 ^ k[0];
                next[1][c] = a0 ^ Tables.Mul2[a1] ^ Tables.Mul3[a2] ^ a3 ^ k[1];
                next[2][c] = a0 ^ a1 ^ Tables.Mul2[a2] ^ Tables.Mul3[a3] ^ k[2];
                next[3][c] = Tables.Mul3[a0] ^ a1 ^ a2 ^ Tables.Mul2[a3] ^ k[3];
            }
        }
        std::copy(&next[0][0], &next[0][0] + 16, &State[0][0]);
    }
}

void VOrovaDORAVA128::DecryptState() {
    AddRoundKey(Rounds);
    uint8_t next[4][4];
    for (std::size_t round = Rounds; round-- > 0;) {
        const uint8_t* roundKey = RoundKeys[round].data();
        for (int c = 0; c < 4; ++c) {
            // InvShiftRows: row r takes its byte from column c - r.
            const uint8_t* k = roundKey + 4 * c;
            const uint8_t a0 = Tables.InverseSBox[State[0][c]] ^ k[0];
            const uint8_t a1 = Tables.InverseSBox[State[1][(c + 3) & 3]] ^ k[1];
            const uint8_t a2 = Tables.InverseSBox[State[2][(c + 2) & 3]] ^ k[2];
            const uint8_t a3 = Tables.InverseSBox[State[3][(c + 1) & 3]] ^ k[3];
            if (round == 0) {
                next[0][c] = a0;
                next[1][c] = a1;
                next[2][c] = a2;
                next[3][c] = a3;
            } else {
                next[0][c] =
                    Tables.Mul14[a0] ^ Tables.Mul11[a1] ^ Tables.Mul13[a2] ^ Tables.Mul9[a3];
                next[1][c] =
                    Tables.Mul9[a0] ^ Tables.Mul14[a1] ^ Tables.Mul11[a2] ^ Tables.Mul13[a3];
                next[2][c] =
                    Tables.Mul13[a0] ^ Tables.Mul9[a1] ^ Tables.Mul14[a2] ^ Tables.Mul11[a3];
                next[3][c] =
                    Tables.Mul11[a0] ^ Tables.Mul13[a1] ^ Tables.Mul9[a2] ^ Tables.Mul14[a3];
            }
        }
        std::copy(&next[0][0], &next[0][0] + 16, &State[0][0]);
    }
}

std::string VOrovaDORAVA128::EncryptBlock(std::string_view block) {
    TBlock bytes = ToBlock(block);
    LoadState(bytes.data());
    EncryptState();
    StoreState(bytes.data());
    return FromBlock(bytes);
}

std::string VOrovaDORAVA128::DecryptBlock(std::string_view block) {
    TBlock bytes = ToBlock(block);
    LoadState(bytes.data());
    DecryptState();
    StoreState(bytes.data());
    return FromBlock(bytes);
}

std::string VOrovaDORAVA128::EncryptCBC(std::string_view key, std::string_view iv,
                                        std::string_view data) {
    SetKey(key);
    TBlock chain = ToBlock(iv);
    const std::size_t length = data.size() - data.size() % BlockSize;
    std::string out(length, '\0');
    auto* const output = reinterpret_cast<uint8_t*>(out.data());
    const auto* const input = reinterpret_cast<const uint8_t*>(data.data());
    for (std::size_t offset = 0; offset < length; offset += BlockSize) {
        for (std::size_t i = 0; i < BlockSize; ++i)
            chain[i] ^= input[offset + i];
        LoadState(chain.data());
        EncryptState();
        StoreState(chain.data());
        std::copy(chain.begin(), chain.end(), output + offset);
    }
    return out;
}

std::string VOrovaDORAVA128::DecryptCBC(std::string_view key, std::string_view iv,
                                        std::string_view data) {
    SetKey(key);
    TBlock chain = ToBlock(iv);
    const std::size_t length = data.size() - data.size() % BlockSize;
    std::string out(length, '\0');
    auto* const output = reinterpret_cast<uint8_t*>(out.data());
    const auto* const input = reinterpret_cast<const uint8_t*>(data.data());
    for (std::size_t offset = 0; offset < length; offset += BlockSize) {
        LoadState(input + offset);
        DecryptState();
        StoreState(output + offset);
        for (std::size_t i = 0; i < BlockSize; ++i) {
            output[offset + i] ^= chain[i];
            chain[i] = input[offset + i];
        }
    }
    return out;
}

std::string AESCipherBlocks(std::string_view key, std::string_view iv, std::string_view data,
                            bool encrypt) {
    if (key.size() == 32) return AESCipherCBC(key, iv.substr(0, 16), data, encrypt);
    VOrovaDORAVA128 cipher;
    return encrypt ? cipher.EncryptCBC(key, iv, data) : cipher.DecryptCBC(key, iv, data);
}

std::string AESEncryptString(std::string_view key, std::string_view plain) {
    constexpr std::size_t block = VOrovaDORAVA128::BlockSize;
    const std::string iv = RandomBytes(block);
    const std::size_t fill = block - plain.size() % block;
    std::string filled;
    filled.reserve(plain.size() + fill);
    filled.append(plain);
    filled.append(fill, static_cast<char>(fill));
    return iv + AESCipherBlocks(key, iv, filled, true);
}

std::string AESDecryptString(std::string_view key, std::string_view data) {
    constexpr std::size_t block = VOrovaDORAVA128::BlockSize;
    if (data.size() <= block) return {};
    std::string plain = AESCipherBlocks(key, data.substr(0, block), data.substr(block), false);
    if (plain.empty()) return plain;
    const auto fill = static_cast<uint8_t>(plain.back());
    if (fill >= plain.size()) return {};
    plain.resize(plain.size() - fill);
    return plain;
}

}  // namespace pdf
