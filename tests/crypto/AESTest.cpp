/*
 * Tests the unit's AES pieces against published known answers, then against its own edge rules.
 * The cipher object is checked per block and in CBC mode: it processes whole blocks only, fills
 * out short keys and vectors with zeros, and ignores extra key bytes. AESCipherCBC and
 * AESCipherBlocks are checked with 32- and 16-byte keys. The string pair puts a fresh 16-byte
 * vector in front of the CBC body, adds fill on the way in and strips it on the way out. RawPlain
 * and EncryptRaw go around the fill, so a test can see the fill bytes or choose the last plain
 * byte itself.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "HexBytes.h"
#include "RorevUZEAES.h"
#include "RorevUZECryptoAPI.h"
#include "RorevUZEDigest.h"

namespace {

using pdf::AESDecryptString;
using pdf::AESEncryptString;
using pdf::DigestToHex;
using pdf::VOrovaDORAVA128;

const std::string SP800Key = HexBytes("2b7e151628aed2a6abf7158809cf4f3c");

TEST(AES, BlockKnownAnswers) {
    struct TCase {
        const char* KeyHex;
        const char* PlainHex;
        const char* CipherHex;
    };
    const TCase cases[] = {
        // FIPS-197 appendix C.1 and appendix B.
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
         "3925841d02dc09fbdc118597196a0b32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.KeyHex);
        // A fresh object is built for each case, so no key state carries over from the previous
        // case.
        VOrovaDORAVA128 cipher;
        cipher.SetKey(HexBytes(c.KeyHex));
        EXPECT_EQ(DigestToHex(cipher.EncryptBlock(HexBytes(c.PlainHex))), c.CipherHex);
        EXPECT_EQ(DigestToHex(cipher.DecryptBlock(HexBytes(c.CipherHex))), c.PlainHex);
    }
}

// NIST SP 800-38A F.2.1 (encrypt) and F.2.2 (decrypt) share key, IV and texts.
const std::string SP800Iv = HexBytes("000102030405060708090a0b0c0d0e0f");
const std::string SP800Plain = HexBytes(
    "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710");
const std::string SP800Cipher = HexBytes(
    "7649abac8119b246cee98e9b12e9197d 5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e22229516 3ff1caa1681fac09120eca307586e1a7");

TEST(AES, CbcKnownAnswers) {
    VOrovaDORAVA128 cipher;
    EXPECT_EQ(cipher.EncryptCBC(SP800Key, SP800Iv, SP800Plain), SP800Cipher);
    EXPECT_EQ(cipher.DecryptCBC(SP800Key, SP800Iv, SP800Cipher), SP800Plain);
}

TEST(AES, CbcProcessesWholeBlocksOnly) {
    // A trailing partial block is dropped rather than passed through or left undefined.
    for (const std::size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 33u, 63u, 64u}) {
        SCOPED_TRACE(length);
        // Rounds down to a multiple of 16: for example 33 gives 32 and 15 gives 0, so only 32 or 0
        // bytes of the reference text are expected back.
        const std::size_t whole = length / 16 * 16;
        VOrovaDORAVA128 cipher;
        EXPECT_EQ(cipher.EncryptCBC(SP800Key, SP800Iv, SP800Plain.substr(0, length)),
                  SP800Cipher.substr(0, whole));
        EXPECT_EQ(cipher.DecryptCBC(SP800Key, SP800Iv, SP800Cipher.substr(0, length)),
                  SP800Plain.substr(0, whole));
    }
}

TEST(AES, ShortKeysAndVectorsAreZeroCompleted) {
    VOrovaDORAVA128 cipher;
    // Five key bytes plus eleven zeros and three vector bytes plus thirteen zeros must give the
    // same ciphertext as the short forms, so completion pads to 16 with zeros.
    const std::string shortKey = SP800Key.substr(0, 5);
    const std::string zeroKey = shortKey + std::string(11, '\0');
    const std::string shortIv = SP800Iv.substr(0, 3);
    const std::string zeroIv = shortIv + std::string(13, '\0');
    EXPECT_EQ(cipher.EncryptCBC(shortKey, shortIv, SP800Plain),
              cipher.EncryptCBC(zeroKey, zeroIv, SP800Plain));
    EXPECT_EQ(cipher.DecryptCBC("", "", SP800Cipher),
              cipher.DecryptCBC(std::string(16, '\0'), std::string(16, '\0'), SP800Cipher));
    // Extra key bytes are not read.
    EXPECT_EQ(cipher.EncryptCBC(SP800Key + "tail", SP800Iv, SP800Plain), SP800Cipher);
}

// NIST SP 800-38A F.2.5 and F.2.6: AES-256 in CBC mode, from the platform.
const std::string SP800Key256 =
    HexBytes("603deb1015ca71be2b73aef0857d7781 1f352c073b6108d72d9810a30914dff4");
const std::string SP800Cipher256 = HexBytes(
    "f58c4c04d6e5f1ba779eabfb5f7bfbd6 9cfc4e967edb808d679f777bc6702c7d"
    "39f23369a9d9bacfa530e26304231461 b2eb05e2c39be9fcda6c19078c6a9d1b");

TEST(AES256, CbcKnownAnswersWholeBlocksAndKeySizes) {
    EXPECT_EQ(pdf::AESCipherCBC(SP800Key256, SP800Iv, SP800Plain, true), SP800Cipher256);
    EXPECT_EQ(pdf::AESCipherCBC(SP800Key256, SP800Iv, SP800Cipher256, false), SP800Plain);
    // The same cipher through the unit's entry, which picks it by the key's size.
    EXPECT_EQ(pdf::AESCipherBlocks(SP800Key256, SP800Iv, SP800Plain.substr(0, 40), true),
              SP800Cipher256.substr(0, 32));
    EXPECT_EQ(pdf::AESCipherBlocks(SP800Key, SP800Iv, SP800Plain, true), SP800Cipher);
    EXPECT_EQ(pdf::AESCipherCBC(SP800Key, SP800Iv, SP800Plain, true), SP800Cipher);
    EXPECT_EQ(pdf::AESCipherCBC(SP800Key256, SP800Iv, "", true), "");
    // A 24-byte key and an 8-byte vector are both refused with ECipherError rather than completed
    // with zeros.
    EXPECT_THROW(pdf::AESCipherCBC(SP800Key256.substr(0, 24), SP800Iv, SP800Plain, true),
                 pdf::ECipherError);
    EXPECT_THROW(pdf::AESCipherCBC(SP800Key256, SP800Iv.substr(0, 8), SP800Plain, true),
                 pdf::ECipherError);
}

TEST(AES256, StringsRoundTripWithFreshVectors) {
    for (const std::size_t length : {0u, 1u, 16u, 33u}) {
        SCOPED_TRACE(length);
        const std::string plain(length, 'q');
        const std::string encrypted = AESEncryptString(SP800Key256, plain);
        // Fill always adds one to sixteen bytes: length 16 gives 16 + 32 = 48 bytes, and length 0
        // gives 16 + 16 = 32.
        EXPECT_EQ(encrypted.size(), 16 + (length / 16 + 1) * 16);
        EXPECT_EQ(AESDecryptString(SP800Key256, encrypted), plain);
        // A second encryption of the same text under the same key must differ, which holds only if
        // each call draws a new vector.
        EXPECT_NE(AESEncryptString(SP800Key256, plain), encrypted);
    }
}

// Decrypts an AESEncryptString result without removing the fill.
std::string RawPlain(const std::string& key, const std::string& encrypted) {
    VOrovaDORAVA128 cipher;
    return cipher.DecryptCBC(key, encrypted.substr(0, 16), encrypted.substr(16));
}

TEST(AESString, FillRule) {
    for (const std::size_t length : {0u, 1u, 5u, 15u, 16u, 17u, 31u, 32u, 100u}) {
        SCOPED_TRACE(length);
        const std::string plain(length, 'p');
        // A whole multiple of 16 still gets a full block of fill: length 16 gives fill 16, length
        // 5 gives 11, and each fill byte holds the fill count.
        const std::size_t fill = 16 - length % 16;
        const std::string encrypted = AESEncryptString(SP800Key, plain);
        EXPECT_EQ(encrypted.size(), 16 + length + fill);
        EXPECT_EQ(RawPlain(SP800Key, encrypted),
                  plain + std::string(fill, static_cast<char>(fill)));
        EXPECT_EQ(AESDecryptString(SP800Key, encrypted), plain);
    }
}

TEST(AESString, VectorsAreFreshAndUseAllSixteenBytes) {
    std::set<std::string> vectors;
    bool highBytesUsed = false;
    for (int i = 0; i < 16; ++i) {
        const std::string iv = AESEncryptString(SP800Key, "same text").substr(0, 16);
        vectors.insert(iv);
        // The flag is set if any vector has a nonzero byte at offset 3, 7, 11 or 15, so it stays
        // false only when all sixteen vectors are zero at all four places.
        for (const std::size_t at : {3u, 7u, 11u, 15u})
            highBytesUsed |= iv[at] != '\0';
    }
    // Sixteen calls must yield sixteen distinct vectors.
    EXPECT_EQ(vectors.size(), 16u);
    EXPECT_TRUE(highBytesUsed);
}

// Builds IV ‖ CBC(plain) with no fill added, so the last plain byte is chosen by the test.
std::string EncryptRaw(const std::string& plain) {
    VOrovaDORAVA128 cipher;
    return SP800Iv + cipher.EncryptCBC(SP800Key, SP800Iv, plain);
}

TEST(AESString, UnfillRule) {
    // Thirty-one body bytes plus the chosen last byte make exactly two blocks, so EncryptRaw
    // encrypts them without padding and AESDecryptString reads that last byte as the fill count.
    const std::string body(31, 'b');
    struct TCase {
        std::string Plain;
        std::string Expected;
    };
    const TCase cases[] = {
        {body + '\x00', body + '\x00'},  // 0 removes nothing
        {body + '\x01', body},           // ordinary fill
        {std::string(16, '\x10'), ""},   // whole block of fill
        {body.substr(0, 16) + std::string(16, '\x10'), body.substr(0, 16)},
        {body.substr(0, 29) + "\x07\x02\x03", body.substr(0, 29)},  // fill bytes not compared
        {body + '\x1f', "b"},  // more than a block, below length
        {body + '\x20', ""},   // equal to the length
        {body + '\xff', ""},   // beyond the length
    };
    // Only the final byte decides how much is cut: 0x1f removes 31 of 32 bytes and leaves one 'b',
    // and any count of 32 or more leaves an empty string.
    for (const auto& c : cases) {
        SCOPED_TRACE(DigestToHex(c.Plain));
        EXPECT_EQ(AESDecryptString(SP800Key, EncryptRaw(c.Plain)), c.Expected);
    }
}

TEST(AESString, ShortOrRaggedDataIsSafe) {
    const std::string valid = AESEncryptString(SP800Key, "Hello, PDF");
    // No whole cipher block after the vector: nothing to decrypt.
    for (const std::size_t length : {0u, 1u, 15u, 16u, 17u, 31u}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(AESDecryptString(SP800Key, std::string(length, '\x10')), "");
    }
    // Stray bytes after the last whole block are dropped, not decrypted or read as fill.
    for (const std::size_t extra : {1u, 8u, 15u}) {
        SCOPED_TRACE(extra);
        // The valid string is 32 bytes: a vector and one block holding 10 text bytes plus 6 fill
        // bytes. The extra 1 to 15 bytes must not change the result.
        EXPECT_EQ(AESDecryptString(SP800Key, valid + std::string(extra, '\x01')), "Hello, PDF");
    }
}

TEST(AESString, WrongKeyGivesBytesNotErrors) {
    const std::string encrypted = AESEncryptString(SP800Key, std::string(40, 'x'));
    const std::string wrong = AESDecryptString(std::string(16, 'k'), encrypted);
    // Forty plain bytes encrypt to 48 bytes after the vector. A wrong key yields at most those 48
    // bytes, fewer if its garbage last byte is read as fill, and it does not throw.
    EXPECT_LE(wrong.size(), 48u);
    EXPECT_NE(wrong, std::string(40, 'x'));
}

}  // namespace
