/*
 * Checks decryption and key handling against published vectors and hand-built blobs: XTS, AES key
 * unwrapping, volume keys, and the DER reader that finds wrapped keys. Where no published answer
 * is used, two ways to the same result are compared, such as one call against eight, or a key
 * against its clone. Small helpers turn hex into bytes and assemble DER elements, so that
 * malformed input can be written out byte by byte.
 */
#include <numeric>

#include "brackwen-base/encoding.h"
#include "brackwen-core/crypto/key_blobs.h"
#include "brackwen-core/crypto/key_derivation.h"
#include "core/built_images.h"

namespace brackwen::test {
namespace {

// Takes two digits at a time, so "1fa6" gives 0x1f and 0xa6. A last digit without a partner is
// dropped, and an empty string gives no bytes.
Bytes from_hex(std::string_view hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

// The cast wraps at 256, so the 512 bytes run from 0 to 255 twice, the plaintext of vectors 4 and
// 10.
Bytes counting_sectors() {
  Bytes bytes(512);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

// In XTS, key1 deciphers the data and key2 makes the tweak from the unit's number. Keys and
// ciphertext are hex; a key's length selects the cipher, 32 digits for AES-128 and 64 for AES-256.
struct XtsVector {
  const char* name;
  const char* key1;
  const char* key2;
  uint64_t unit;
  Bytes plain;
  const char* cipher;
};

// IEEE 1619 vectors 1, 2, 4 and 10: those whose data units are whole blocks. Vector 1 has equal keys, as keybags do.
TEST(Xts, DeciphersThePublishedVectors) {
  const XtsVector vectors[] = {
      {"1", "00000000000000000000000000000000", "00000000000000000000000000000000", 0, Bytes(32),
       "917cf69ebd68b2ec9b9fe9a3eadda692cd43d2f59598ed858c02c2652fbf922e"},
      {"2", "11111111111111111111111111111111", "22222222222222222222222222222222", 0x3333333333, Bytes(32, 0x44),
       "c454185e6a16936e39334038acef838bfb186fff7480adc4289382ecd6d394f0"},
      {"4", "27182818284590452353602874713526", "31415926535897932384626433832795", 0, counting_sectors(),
       "27a7479befa1d476489f308cd4cfa6e2a96e4bbe3208ff25287dd3819616e89cc78cf7f5e543445f8333d8fa7f560000"
       "05279fa5d8b5e4ad40e736ddb4d35412328063fd2aab53e5ea1e0a9f332500a5df9487d07a5c92cc512c8866c7e860ce"
       "93fdf166a24912b422976146ae20ce846bb7dc9ba94a767aaef20c0d61ad02655ea92dc4c4e41a8952c651d33174be51"
       "a10c421110e6d81588ede82103a252d8a750e8768defffed9122810aaeb99f9172af82b604dc4b8e51bcb08235a6f434"
       "1332e4ca60482a4ba1a03b3e65008fc5da76b70bf1690db4eae29c5f1badd03c5ccf2a55d705ddcd86d449511ceb7ec3"
       "0bf12b1fa35b913f9f747a8afd1b130e94bff94effd01a91735ca1726acd0b197c4e5b03393697e126826fb6bbde8ecc"
       "1e08298516e2c9ed03ff3c1b7860f6de76d4cecd94c8119855ef5297ca67e9f3e7ff72b1e99785ca0a7e7720c5b36dc6"
       "d72cac9574c8cbbc2f801e23e56fd344b07f22154beba0f08ce8891e643ed995c94d9a69c9f1b5f499027a78572aeebd"
       "74d20cc39881c213ee770b1010e4bea718846977ae119f7a023ab58cca0ad752afe656bb3c17256a9f6e9bf19fdd5a38"
       "fc82bbe872c5539edb609ef4f79c203ebb140f2e583cb2ad15b4aa5b655016a8449277dbd477ef2c8d6c017db738b18d"
       "eb4a427d1923ce3ff262735779a418f20a282df920147beabe421ee5319d0568"},
      {"10", "2718281828459045235360287471352662497757247093699959574966967627",
       "3141592653589793238462643383279502884197169399375105820974944592", 0xff, counting_sectors(),
       "1c3b3a102f770386e4836c99e370cf9bea00803f5e482357a4ae12d414a3e63b5d31e276f8fe4a8d66b317f9ac683f44"
       "680a86ac35adfc3345befecb4bb188fd5776926c49a3095eb108fd1098baec70aaa66999a72a82f27d848b21d4a741b0"
       "c5cd4d5fff9dac89aeba122961d03a757123e9870f8acf1000020887891429ca2a3e7a7d7df7b10355165c8b9a6d0a7d"
       "e8b062c4500dc4cd120c0f7418dae3d0b5781c34803fa75421c790dfe1de1834f280d7667b327f6c8cd7557e12ac3a0f"
       "93ec05c52e0493ef31a12d3d9260f79a289d6a379bc70c50841473d1a8cc81ec583e9645e07b8d9670655ba5bbcfecc6"
       "dc3966380ad8fecb17b6ba02469a020a84e18e8f84252070c13e9f1f289be54fbc481457778f616015e1327a02b140f1"
       "505eb309326d68378f8374595c849d84f4c333ec4423885143cb47bd71c5edae9be69a2ffeceb1bec9de244fbe15992b"
       "11b77c040f12bd8f6a975a44a0f90c29a9abc3d4d893927284c58754cce294529f8614dcd2aba991925fedc4ae74ffac"
       "6e333b93eb4aff0479da9a410e4450e0dd7ae4c6e2910900575da401fc07059f645e8b7e9bfdef33943054ff84011493"
       "c27b3429eaedb4ed5376441a77ed43851ad77f16f541dfd269d50d6a5f14fb0aab1cbb4c1550be97f7ab4066193c4caa"
       "773dad38014bd2092fa755c824bb5e54c4f36ffda9fcea70b9c6e693e148c151"},
  };
  for (const XtsVector& vector : vectors) {
    XtsCipher cipher(from_hex(vector.key1), from_hex(vector.key2));
    Bytes buffer = from_hex(vector.cipher);
    // Deciphers in place. Giving the buffer's own size as the unit size makes the whole vector one
    // data unit, numbered as published.
    cipher.decrypt(vector.unit, buffer.size(), buffer);
    EXPECT_EQ(buffer, vector.plain) << "vector " << vector.name;
  }
}

TEST(Xts, UnitsFollowOneAnotherAndPartialBlocksStay) {
  XtsCipher cipher(Bytes(16, 1), Bytes(16, 2));
  // The noise stands for ciphertext. Its plaintext does not matter, as only results of the same
  // cipher are compared.
  const Bytes original = Content::noise(4096).bytes();

  Bytes whole = original;
  // 4096 bytes in units of 512 are eight units, which must be numbered 40 to 47, as the loop below
  // numbers them one by one.
  cipher.decrypt(40, 512, whole);
  Bytes by_sector = original;
  for (size_t sector = 0; sector < 8; ++sector) {
    cipher.decrypt(40 + sector, 512, MutableByteView(by_sector).subspan(sector * 512, 512));
  }
  EXPECT_EQ(whole, by_sector);

  // 1000 bytes are one unit of 512 and 488 more, of which 480 are whole 16-byte blocks. So 992
  // bytes are deciphered and the last 8 stay as they were.
  Bytes odd(original.begin(), original.begin() + 1000);
  cipher.decrypt(40, 512, odd);
  EXPECT_TRUE(std::equal(odd.begin(), odd.begin() + 992, whole.begin()));
  EXPECT_TRUE(std::equal(odd.begin() + 992, odd.end(), original.begin() + 992));

  // A unit size of zero, or one that is no multiple of 16, must leave the buffer alone rather than
  // loop or decipher part of it.
  for (const size_t unit : {0, 8, 24}) {
    Bytes untouched = original;
    cipher.decrypt(0, unit, untouched);
    EXPECT_EQ(untouched, original) << unit;
  }
}

// RFC 3394, sections 4.1, 4.3 and 4.6.
TEST(KeyWrap, UnwrapsThePublishedVectors) {
  const Bytes kek128 = from_hex("000102030405060708090a0b0c0d0e0f");
  const Bytes kek256 = from_hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const Bytes key128 = from_hex("00112233445566778899aabbccddeeff");
  const Bytes key256 = from_hex("00112233445566778899aabbccddeeff000102030405060708090a0b0c0d0e0f");
  const std::tuple<Bytes, const char*, Bytes> vectors[] = {
      {kek128, "1f49430099d8e838b6cce62ddb0936cce24d29109ccd2773", key128},
      {kek256, "64e8c3f9ce0f5ba263e9777905818a2a93c8191e7d6e8ae7", key128},
      {kek256, "28c9f404c4b810f4cbccb35cfb87f8263f5786e2d80ed326cbc7f0e71a99f43bfb988b9b7a02dd21", key256},
  };
  for (const auto& [kek, wrapped, key] : vectors) {
    const SecretBytes unwrapped = must(aes_key_unwrap(kek, from_hex(wrapped)));
    EXPECT_EQ(Bytes(unwrapped.begin(), unwrapped.end()), key) << wrapped;

    Bytes damaged = from_hex(wrapped);
    // One flipped bit breaks the integrity value that unwrapping checks. The format cannot tell
    // this from a wrong key, hence the message about the passphrase.
    damaged.back() ^= 1;
    EXPECT_EQ(error_of(aes_key_unwrap(kek, damaged)),
              "Incorrect passphrase or unsupported APFS keybag encryption method.");
  }
  // A wrapped key is 8 bytes longer than the key and a multiple of 8. Here 16 is too short, as the
  // smallest is 24, and 20 and 28 are no multiples.
  for (const size_t length : {16, 20, 28}) EXPECT_FALSE(aes_key_unwrap(kek128, Bytes(length))) << length;
  // 24 bytes is the length of an AES-192 key, which is not accepted for unwrapping here.
  EXPECT_FALSE(aes_key_unwrap(Bytes(24), from_hex("1f49430099d8e838b6cce62ddb0936cce24d29109ccd2773")));
}

TEST(VolumeKeys, OnlyWholeXtsKeysAreAccepted) {
  // Each length is wrong in its own way: too short, between sizes, one byte too many, and empty.
  // The 64 bytes below are accepted.
  for (const size_t length : {16, 48, 65, 0}) {
    EXPECT_EQ(error_of(VolumeCryptoKey::from_bytes(SecretBytes(length, 7))),
              "Incorrect passphrase or unsupported APFS keybag encryption method.")
        << length;
  }
  const VolumeCryptoKey key = must(VolumeCryptoKey::from_bytes(SecretBytes(64, 7)));
  const Bytes original = Content::noise(1024).bytes();
  Bytes by_key = original;
  Bytes by_clone = original;
  key.decrypt(9, by_key);
  key.clone().decrypt(9, by_clone);
  EXPECT_EQ(by_key, by_clone);
  // Without this, a decrypt that did nothing would pass, since both buffers would still be equal.
  EXPECT_NE(by_key, original);
}

// Writes tag, length and content. Below 128 bytes the length is one byte; above, 0x82 announces
// two bytes, high one first, so 300 becomes 82 01 2C. Content must stay below 65536 bytes.
Bytes der(uint8_t tag, const Bytes& content) {
  Bytes element{tag};
  if (content.size() < 0x80) {
    element.push_back(static_cast<uint8_t>(content.size()));
  } else {
    element.insert(element.end(),
                   {0x82, static_cast<uint8_t>(content.size() >> 8), static_cast<uint8_t>(content.size())});
  }
  append(element, content);
  return element;
}

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) append(all, part);
  return all;
}

TEST(KeyBlobs, DerItemsAreFoundInsideConstructedElements) {
  // The wanted items lie one level down, inside 0xa3. The 24-byte item after them has the same
  // tag, 0x83, and must not replace the 40-byte one found first.
  const Bytes blob = der(0x30, joined({der(0xa3, joined({der(0x83, Bytes(40, 1)), der(0x84, {0, 0, 0, 1, 0, 0, 0, 2}),
                                                         der(0x85, Bytes(16, 9))})),
                                       der(0x83, Bytes(24, 2))}));
  const auto kek = parse_kek_blob(blob);
  ASSERT_TRUE(kek);
  EXPECT_EQ(kek->wrapped_kek.size(), 40U);
  EXPECT_EQ(kek->salt.size(), 16U);
  // The eight bytes of the count hold 0x0000000100000002, and the low four give 2.
  EXPECT_EQ(kek->iterations, 2U);
  const auto vek = parse_vek_blob(blob);
  ASSERT_TRUE(vek);
  EXPECT_EQ(vek->wrapped_vek.size(), 40U);

  // Here the low four bytes of the count are zero, so no iterations remain and the blob is
  // refused. The next one has an empty salt.
  EXPECT_FALSE(parse_kek_blob(der(0x30, joined({der(0x83, Bytes(40)), der(0x84, {1, 0, 0, 0, 0}), der(0x85, {1})}))));
  EXPECT_FALSE(parse_kek_blob(der(0x30, joined({der(0x83, Bytes(40)), der(0x84, {1}), der(0x85, {})}))));
  // The shortest wrapped key is 24 bytes, a 16-byte key and its 8-byte integrity value, so 23 is
  // one too few.
  EXPECT_FALSE(parse_vek_blob(der(0x83, Bytes(23))));
}

TEST(KeyBlobs, MalformedDerEndsTheList) {
  const Bytes item = der(0x04, {1, 2});
  // These lengths cannot be used: 0x80 gives none, and the other two announce more length bytes
  // than are taken. The item before is kept, while the good one after is not reached.
  for (const uint8_t length : {uint8_t{0x80}, uint8_t{0x85}, uint8_t{0xff}}) {
    EXPECT_EQ(parse_der(joined({item, Bytes{0x04, length, 1, 2, 3, 4, 5, 6}, item})).size(), 1U) << int(length);
  }
  // The element claims 9 bytes of content and only one follows.
  EXPECT_EQ(parse_der(joined({item, Bytes{0x04, 9, 1}})).size(), 1U);

  // The content of a constructed element at depth 15 is the last that is read.
  Bytes nested = item;
  for (int depth = 0; depth < 15; ++depth) nested = der(0x30, nested);
  EXPECT_EQ(parse_der(nested).size(), 1U);
  // One more level puts the item past the limit. Constructed elements are not listed themselves,
  // so the result is empty.
  EXPECT_TRUE(parse_der(der(0x30, nested)).empty());

  Bytes many;
  for (int i = 0; i < 200; ++i) append(many, item);
  // The list stops at 128 items, however many follow, so a blob cannot make it grow without bound.
  EXPECT_EQ(parse_der(many).size(), 128U);
}

}  // namespace
}  // namespace brackwen::test
