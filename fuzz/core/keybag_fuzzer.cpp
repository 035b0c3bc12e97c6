#include "brackwen-core/crypto/key_blobs.h"
#include "brackwen-core/crypto/keybag.h"
#include "support/image_builder/encryption.h"

// The input is a keybag in plain text, enciphered here as the disk would hold it, so that the reader's decipherment
// gives the fuzzer's bytes back to the entry parser. The DER blob parsers get the input as it is.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brackwen;
  const ByteView input(data, size);
  (void)parse_der(input);
  (void)parse_kek_blob(input);
  (void)parse_vek_blob(input);

  constexpr size_t kSector = 512;
  constexpr uint64_t kBlock = 1;
  constexpr uint32_t kBlockSize = 4096;
  if (size == 0 || size % kSector != 0) return 0;
  const Uuid owner{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  Bytes key(owner.begin(), owner.end());
  key.insert(key.end(), owner.begin(), owner.end());
  Bytes stored(input.begin(), input.end());
  test::disk::xts_encrypt(key, kBlock * kBlockSize / kSector, stored);
  (void)decrypt_keybag(owner, kBlock, kBlockSize, std::move(stored));
  return 0;
}
