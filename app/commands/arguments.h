#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/json_value.h"
#include "brackwen-base/result.h"
#include "brackwen-base/secret.h"

namespace brackwen {

/// Reads the arguments of one command by key. A missing or ill-typed argument fails with "invalid args `{key}` for
/// command `{command}`: {reason}"; the reason is "command {command} missing required key {key}" or what was expected
/// and found. Keys that no one asks for are ignored.
class CommandArgs {
 public:
  /// `payload` is the parsed argument text; anything but an object has no keys.
  CommandArgs(std::string_view command, JsonValue& payload) : command_(command), payload_(payload) {}

  /// An integer from 0 to 2^64 - 1.
  TextResult<uint64_t> index(std::string_view key) const { return unsigned_in_range(key, UINT64_MAX); }
  TextResult<uint16_t> port(std::string_view key) const;
  TextResult<std::optional<uint32_t>> optional_u32(std::string_view key) const;
  TextResult<std::optional<uint64_t>> optional_u64(std::string_view key) const;

  TextResult<bool> flag(std::string_view key) const;
  TextResult<std::optional<bool>> optional_flag(std::string_view key) const;

  TextResult<std::string> text(std::string_view key) const;
  /// Null and a missing key are none; "" is a text.
  TextResult<std::optional<std::string>> optional_text(std::string_view key) const;
  /// A text that must not linger: it is moved out and its place in the payload zeroed.
  TextResult<SecretBytes> secret_text(std::string_view key) const;
  TextResult<std::vector<std::string>> texts(std::string_view key) const;
  /// The members of an object, read as arguments are; null and a missing key are none.
  TextResult<std::optional<CommandArgs>> optional_object(std::string_view key) const;

 private:
  const JsonValue* find(std::string_view key) const;
  Failure<std::string> invalid(std::string_view key, std::string_view reason) const;
  Failure<std::string> missing(std::string_view key) const;
  Failure<std::string> mismatch(std::string_view key, const JsonValue& found, std::string_view expected) const;
  TextResult<uint64_t> unsigned_in_range(std::string_view key, uint64_t max) const;
  TextResult<std::optional<uint64_t>> optional_unsigned_in_range(std::string_view key, uint64_t max) const;

  std::string_view command_;
  JsonValue& payload_;
};

}  // namespace brackwen
