/*
 * Writes two kinds of keybag. A volume's keybag holds an unlock record per passphrase and perhaps
 * a hint; the container's says where each encrypted volume's keybag lies and holds that volume's
 * wrapped key. The keys form a chain: a passphrase derives a key that unwraps the key encryption
 * key, which unwraps the volume key. Writing a volume's keybag also queues its two entries for the
 * container's, so the container's must be written after all the volumes'. Keys and salts are
 * computed from UUIDs, so separate calls agree without storing them.
 */
#include "support/image_builder/keybag_writer.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <stdexcept>

#include "support/image_builder/encryption.h"

namespace brackwen::test::disk {
namespace {

constexpr uint32_t kContainerKeybag = 0x6B657973;  // "keys"
constexpr uint32_t kVolumeKeybag = 0x72656373;     // "recs"
constexpr uint16_t kKeybagVersion = 2;
constexpr size_t kLockerHeaderSize = 16;

// The meaning of tag 3 depends on the keybag: an unlock record in a volume's, the address of that
// keybag in the container's.
constexpr uint16_t kTagVolumeKey = 2;
constexpr uint16_t kTagUnlockRecords = 3;
constexpr uint16_t kTagHint = 4;

/// Stands in for random bytes, so that images come out the same each time.
Bytes secret(const Uuid& owner, uint64_t purpose, size_t size) {
  // The purpose is added to the seed, so one owner gets a different seed for each: 0 is the volume
  // key, 1 the key encryption key, 2 the salt of a key blob and 3 the PBKDF2 salt. A new secret
  // needs a number of its own.
  return Content::noise(size, peek(owner, 0, 8) + purpose).bytes();
}

Bytes volume_key(const Uuid& volume, const Encryption& encryption) {
  const size_t size = encryption.options.key_size;
  if (size != 16 && size != 32 && size != 64) throw std::invalid_argument("a volume key has 16, 32 or 64 bytes");
  return secret(volume, 0, size);
}

Bytes key_encryption_key(const Uuid& volume) { return secret(volume, 1, 32); }

Bytes sha256(std::span<const uint8_t> bytes) {
  Bytes digest(SHA256_DIGEST_LENGTH);
  SHA256(bytes.data(), bytes.size(), digest.data());
  return digest;
}

/// For contents below 256 bytes.
Bytes der(uint8_t tag, std::span<const uint8_t> content) {
  Packer element;
  element.u8(tag);
  // Lengths from 128 on need the prefix 0x81: 200 bytes of content start with the tag, 81, C8.
  if (content.size() >= 0x80) element.u8(0x81);
  return element.u8(content.size()).raw(content).take();
}

Bytes der_integer(uint8_t tag, uint32_t value) {
  // The extra zero in front keeps a value with its top bit set from reading as negative. Leading
  // zeros go only while the next byte is below 0x80: 10 becomes 0A, 200 becomes 00 C8, and 0 keeps
  // one zero byte.
  Bytes digits = Packer().u8(0).be32(value).take();
  while (digits.size() > 1 && digits[0] == 0 && digits[1] < 0x80) digits.erase(digits.begin());
  return der(tag, digits);
}

/// A wrapped key and the elements that follow it, inside the envelope that authenticates them.
Bytes key_blob(const Uuid& owner, std::span<const uint8_t> wrapped_key, std::span<const uint8_t> further_elements) {
  Packer fields;
  fields.raw(der_integer(0x80, 0)).raw(der(0x81, owner)).raw(der(0x82, Bytes(8))).raw(der(0x83, wrapped_key));
  const Bytes body = der(0xA3, fields.raw(further_elements).take());

  const Bytes salt = secret(owner, 2, 8);
  // The MAC key comes from fixed bytes and a salt stored in the blob, so a reader can check the
  // MAC before it has any passphrase. The MAC covers the body with its own tag and length.
  const Bytes mac_key = sha256(Packer().text("\x01\x16\x20\x17\x15\x05").raw(salt).take());
  Bytes mac(SHA256_DIGEST_LENGTH);
  HMAC(EVP_sha256(), mac_key.data(), SHA256_DIGEST_LENGTH, body.data(), body.size(), mac.data(), nullptr);
  return der(0x30, Packer().raw(der_integer(0x80, 0)).raw(der(0x81, mac)).raw(der(0x82, salt)).raw(body).take());
}

Bytes keybag_entry(const Uuid& owner, uint16_t tag, std::span<const uint8_t> data) {
  // The length field counts the data without padding, while the padding lets the next entry start
  // at a multiple of 16. With 16 bytes of data the entry ends at 40 and is padded to 48.
  return Packer().raw(owner).u16(tag).u16(data.size()).at(24).raw(data).align(16).take();
}

Bytes unlock_record(const Uuid& volume, const Uuid& user, const std::string& passphrase, uint32_t iterations) {
  // Each user has a salt and derived key of their own, but all of them wrap the same key
  // encryption key, so any one passphrase opens the volume.
  const Bytes salt = secret(user, 3, 16);
  Bytes derived(32);
  if (PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(passphrase.size()), salt.data(),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                        static_cast<int>(derived.size()), derived.data()) != 1) {
    throw std::runtime_error("PBKDF2 failed");
  }
  const Bytes derivation = Packer().raw(der_integer(0x84, iterations)).raw(der(0x85, salt)).take();
  return keybag_entry(user, kTagUnlockRecords,
                      key_blob(user, wrap_key(derived, key_encryption_key(volume)), derivation));
}

}  // namespace

Bytes xts_key_of(const VolumeModel& volume) {
  if (!volume.encryption) return {};
  Bytes key = volume_key(volume.uuid, *volume.encryption);
  if (key.size() > 16) return key;
  // Only a 16-byte key gets here. The first half of its digest serves as the tweak half, which
  // makes 32 bytes.
  const Bytes digest = sha256(key);
  return Packer().raw(key).raw(std::span(digest).first(16)).take();
}

KeybagWriter::KeybagWriter(BlockStore& store, uint64_t xid, size_t unit_size)
    : store_(store), xid_(xid), unit_size_(unit_size) {}

uint64_t KeybagWriter::write_volume_keybag(const VolumeModel& volume) {
  if (!volume.encryption) return 0;
  const auto& [passphrase, options] = *volume.encryption;
  const Uuid& uuid = volume.uuid;

  std::vector<Bytes> entries;
  for (const std::string& other : options.other_passphrases) {
    entries.push_back(unlock_record(uuid, uuid_from_label("user " + other), other, options.iterations));
  }
  // The volume's own passphrase is filed under the volume's UUID, the others under UUIDs made from
  // their labels.
  entries.push_back(unlock_record(uuid, uuid, passphrase, options.iterations));
  if (!options.hint.empty()) entries.push_back(keybag_entry(uuid, kTagHint, bytes_of(options.hint)));
  const uint64_t address = write(kVolumeKeybag, uuid, entries);

  const Bytes wrapped_key = wrap_key(key_encryption_key(uuid), volume_key(uuid, *volume.encryption));
  container_entries_.push_back(keybag_entry(uuid, kTagUnlockRecords, Packer().u64(address).u64(1).take()));
  container_entries_.push_back(keybag_entry(uuid, kTagVolumeKey, key_blob(uuid, wrapped_key, {})));
  return address;
}

uint64_t KeybagWriter::write_container_keybag(const Uuid& container) {
  return container_entries_.empty() ? 0 : write(kContainerKeybag, container, container_entries_);
}

uint64_t KeybagWriter::write(uint32_t type, const Uuid& owner, const std::vector<Bytes>& entries) {
  Packer area;
  for (const Bytes& entry : entries) area.raw(entry);
  Packer keybag = object_header(0, xid_, type);
  // The byte count includes the 16 bytes between the 32-byte object header and the first entry at
  // 48.
  keybag.u16(kKeybagVersion).u16(entries.size()).u32(kLockerHeaderSize + area.size()).at(48).raw(area.take());

  const uint64_t address = store_.allocate();
  // The keybag is encrypted with its owner's UUID, used for both halves of the key, so a reader
  // needs no secret to open it.
  store_.write_object(address, keybag, Packer().raw(owner).raw(owner).take(), unit_size_);
  return address;
}

}  // namespace brackwen::test::disk
