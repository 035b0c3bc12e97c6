/*
 * Makes random version 4 UUIDs, and turns a user name and password into a digest that a client's
 * Basic credentials can be checked against.
 */
#include "app/webdav/credentials.h"

#include "brackwen-base/encoding.h"
#include "brackwen-base/secret.h"
#include "brackwen-base/unicode.h"
#include "brackwen-platform/random.h"

namespace brackwen {
namespace {

constexpr size_t kUuidBytes = 16;
constexpr size_t kVersionByte = 6;
constexpr size_t kVariantByte = 8;

}  // namespace

TextResult<std::string> random_uuid_v4(bool hyphenated) {
  Bytes bytes = TRY(random_bytes(kUuidBytes));
  // Keeps the low half of the byte and sets the high half to the version: 0xFF becomes 0x4F. The
  // variant byte below keeps six bits, so there 0xFF becomes 0xBF.
  bytes[kVersionByte] = static_cast<uint8_t>((bytes[kVersionByte] & 0x0F) | 0x40);
  bytes[kVariantByte] = static_cast<uint8_t>((bytes[kVariantByte] & 0x3F) | 0x80);
  std::string digits = hex_lower(bytes);
  secure_zero(bytes);
  if (!hyphenated) return digits;
  // Positions count the hyphens already put in, so they must go in ascending order; 32 digits
  // become 36 characters.
  for (const size_t position : {8, 13, 18, 23}) digits.insert(position, 1, '-');
  return digits;
}

Sha256Digest credential_digest(std::string_view user_name, std::string_view password) {
  std::string joined;
  // With the full size reserved, appending does not reallocate, which would leave a piece of the
  // password in freed memory that the wipe below cannot reach.
  joined.reserve(user_name.size() + 1 + password.size());
  ((joined += user_name) += ':') += password;
  std::string encoded = base64_encode(bytes_of(joined));
  const Sha256Digest digest = sha256(bytes_of(encoded));
  secure_zero(joined);
  secure_zero(encoded);
  return digest;
}

bool dav_check_basic_auth(const Sha256Digest& expected, std::string_view credentials) {
  // The Base64 text is hashed as it came, without decoding, to match how credential_digest built
  // the expected value.
  const Sha256Digest given = sha256(bytes_of(trim_white_space(credentials)));
  return constant_time_equals(given, expected);
}

}  // namespace brackwen
