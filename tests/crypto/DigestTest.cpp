/*
 * Tests the digest unit: 16-byte digests from a string and from an input stream, the hex and byte
 * conversions, SHA-2 chosen by bit size, and the RC4 stream cipher. DigestOfStream must hash from
 * the stream's start whatever its position or state. It must give an empty result instead of a
 * digest of part of the data when the stream cannot seek or a read fails. TFailingBuffer and
 * TUnseekableBuffer produce those two failures. RC4 is checked against published keystreams and
 * for round trips, key length rules and refusal of an empty key.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>

#include "HexBytes.h"
#include "RorevUZEDigest.h"

namespace {

using pdf::DigestOfStream;
using pdf::DigestOfString;
using pdf::DigestToBytes;
using pdf::DigestToHex;

struct TDigestCase {
    std::string Input;
    const char* Hex;
};

// RFC 1321 appendix A.5, plus inputs that hold zero bytes or cross the 8000-byte read pieces.
const TDigestCase DigestCases[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {std::string(1, '\0'), "93b885adfe0da089cdf634904fd59f71"},
    {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
};

// Each input is hashed as a string and again through an istringstream, and both must match the
// same expected bytes.
TEST(Digest, KnownAnswersFromStringAndStream) {
    for (const auto& c : DigestCases) {
        SCOPED_TRACE(c.Input.substr(0, 40));
        const std::string digest = DigestOfString(c.Input);
        EXPECT_EQ(digest, HexBytes(c.Hex));
        EXPECT_EQ(DigestToHex(digest), c.Hex);
        // Given the 16 raw digest bytes, DigestToBytes must return them unchanged.
        EXPECT_EQ(DigestToBytes(digest), HexBytes(c.Hex));

        std::istringstream stream(c.Input);
        // The million-byte input is read in 125 pieces of 8000 bytes, so the stream path is
        // checked across piece boundaries.
        EXPECT_EQ(DigestOfStream(stream), HexBytes(c.Hex));
    }
}

// FIPS 180-2 appendix examples ("abc") and the empty message.
TEST(ShaDigest, KnownAnswersAndUnknownSizes) {
    const struct {
        int Bits;
        std::string Input;
        const char* Hex;
    } cases[] = {
        {256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {384, "abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca1"
         "34c825a7"},
        {512, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23"
         "a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Bits);
        EXPECT_EQ(DigestToHex(pdf::ShaDigest(c.Bits, c.Input)), c.Hex);
    }
    // Only the sizes 256, 384 and 512 are shown to work; 128 throws EDigestError.
    EXPECT_THROW(pdf::ShaDigest(128, "abc"), pdf::EDigestError);
}

TEST(Digest, EmptyDigestIsAllSixteenBytes) {
    // The constant holds a zero byte at index 5; it must not be cut there.
    ASSERT_EQ(DigestOfString("").size(), 16u);
    EXPECT_EQ(static_cast<unsigned char>(DigestOfString("")[15]), 0x7e);
}

TEST(Digest, HexIsLowerCaseHighNibbleFirst) {
    EXPECT_EQ(DigestToHex(std::string("\x00\x0f\xf0\xab\xff", 5)), "000ff0abff");
    EXPECT_EQ(DigestToHex(""), "");
}

TEST(Digest, StreamIsHashedFromTheStartWhateverItsPosition) {
    std::istringstream stream("message digest");
    std::string skipped;
    stream >> skipped;
    // The stream now sits past "message" with eofbit set, so DigestOfStream must clear the state
    // and seek to the start before reading.
    stream.setstate(std::ios::eofbit);
    EXPECT_EQ(DigestToHex(DigestOfStream(stream)), "f96b697d7cb7938d525a2f31aaf161d0");
    // Hashing again gives the same digest: nothing is left consumed.
    EXPECT_EQ(DigestToHex(DigestOfStream(stream)), "f96b697d7cb7938d525a2f31aaf161d0");
}

// A buffer that cannot seek, and one whose reads fail part-way.
class TUnseekableBuffer : public std::streambuf {};

class TFailingBuffer : public std::streambuf {
public:
    explicit TFailingBuffer(std::string data) : Data(std::move(data)) {}

protected:
    // Every seek reports success at position 0, so the digest code gets past its rewind and meets
    // the failure only in the reads.
    pos_type seekoff(off_type, std::ios::seekdir, std::ios::openmode) override { return 0; }
    pos_type seekpos(pos_type, std::ios::openmode) override { return 0; }
    // The first call hands over the whole buffer, and the next call throws. DigestOfStream must
    // absorb the throw and return empty, because an escaping exception would fail the EXPECT_EQ.
    int_type underflow() override {
        if (Served) throw std::runtime_error("device error");
        Served = true;
        setg(Data.data(), Data.data(), Data.data() + Data.size());
        return traits_type::to_int_type(Data[0]);
    }

private:
    std::string Data;
    bool Served = false;
};

TEST(Digest, StreamThatCannotBeFullyReadGivesNoDigest) {
    TUnseekableBuffer unseekable;
    std::istream first(&unseekable);
    // A plain std::streambuf seeks by returning -1 as the position, which DigestOfStream must
    // treat as unable to rewind.
    EXPECT_EQ(DigestOfStream(first), "");

    // Only a prefix could be read: a digest of it would be reported as the data's digest.
    TFailingBuffer failing(std::string(10000, 'x'));
    std::istream second(&failing);
    EXPECT_EQ(DigestOfStream(second), "");
}

TEST(RC4, KnownAnswers) {
    struct TCase {
        std::string Key;
        std::string Plain;
        const char* CipherHex;
    };
    const TCase cases[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Key);
        EXPECT_EQ(DigestToHex(pdf::RC4Crypt(c.Key, c.Plain)), c.CipherHex);
    }
}

TEST(RC4, KeystreamMatchesRfc6229) {
    struct TCase {
        const char* KeyHex;
        std::size_t Offset;
        const char* KeystreamHex;
    };
    const TCase cases[] = {
        {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
        {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
        {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
        {"0102030405060708", 0, "97ab8a1bf0afb96132f2f67258da15a8"},
        {"0102030405060708", 256, "d0a990ff2c05fef5b90373c9ff4b870a"},
        {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {"0102030405060708090a0b0c0d0e0f10", 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.KeyHex) + " @" + std::to_string(c.Offset));
        // Encrypting zero bytes returns the keystream itself; offset 4096 needs 4112 zeros so that
        // its 16 keystream bytes are present.
        const std::string keystream =
            pdf::RC4Crypt(HexBytes(c.KeyHex), std::string(c.Offset + 16, '\0'));
        EXPECT_EQ(DigestToHex(keystream.substr(c.Offset)), c.KeystreamHex);
    }
}

TEST(RC4, TwiceIsIdentityAndLengthIsKept) {
    std::string data;
    for (int i = 0; i < 1000; ++i)
        data.push_back(static_cast<char>(i * 37));
    for (const std::size_t length : {0u, 1u, 17u, 1000u}) {
        const std::string part = data.substr(0, length);
        const std::string once = pdf::RC4Crypt("\x01\x02\x03\x04\x05", part);
        EXPECT_EQ(once.size(), length);
        // The same key regenerates the same keystream, so a second pass undoes the first, and the
        // length never changes.
        EXPECT_EQ(pdf::RC4Crypt("\x01\x02\x03\x04\x05", once), part);
    }
}

TEST(RC4, LongKeysUseTheirFirst256Bytes) {
    std::string key(256, '\0');
    for (int i = 0; i < 256; ++i)
        key[i] = static_cast<char>(255 - i);
    const std::string data(64, 'z');
    // The key holds 256 bytes counting down from 255, and the bytes after them must not change the
    // output.
    EXPECT_EQ(pdf::RC4Crypt(key + "ignored tail", data), pdf::RC4Crypt(key, data));
}

TEST(RC4, EmptyKeyIsRefused) {
    // An empty key throws std::invalid_argument instead of giving output.
    EXPECT_THROW(pdf::RC4Crypt("", "data"), std::invalid_argument);
}

}  // namespace
