/*
 * Turns the parsed JSON arguments of one command into typed values, or into an error text that
 * names the key and the command. Each getter looks its key up, tells a missing key from a value of
 * the wrong type, and only then converts. The optional getters answer a missing key and a null
 * alike with an empty optional inside a successful result. Integers pass through two shared range
 * checks, and every failure is worded by `invalid` in the end.
 */
#include "app/commands/arguments.h"

#include <fmt/format.h>

namespace brackwen {
namespace {

// The limit is inclusive: for a port the text is "an integer from 0 to 65535".
std::string expected_integer(uint64_t max) { return fmt::format("an integer from 0 to {}", max); }

}  // namespace

const JsonValue* CommandArgs::find(std::string_view key) const { return payload_.find(key); }

Failure<std::string> CommandArgs::invalid(std::string_view key, std::string_view reason) const {
  return fail("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

// The command appears twice in the full text: "invalid args `path` for command `list_apfs_dir`:
// command list_apfs_dir missing required key path".
Failure<std::string> CommandArgs::missing(std::string_view key) const {
  return invalid(key, fmt::format("command {} missing required key {}", command_, key));
}

Failure<std::string> CommandArgs::mismatch(std::string_view key, const JsonValue& found,
                                           std::string_view expected) const {
  return invalid(key, fmt::format("expected {}, found {}", expected, found.describe()));
}

TextResult<uint64_t> CommandArgs::unsigned_in_range(std::string_view key, uint64_t max) const {
  const JsonValue* value = find(key);
  if (!value) return missing(key);
  // The type test comes first, so `unsigned_value` is called on an unsigned number only. With a
  // `max` of 65535, 65535 passes and 65536 is a mismatch.
  if (value->type() != JsonValue::Type::Unsigned || value->unsigned_value() > max)
    return mismatch(key, *value, expected_integer(max));
  return value->unsigned_value();
}

TextResult<std::optional<uint64_t>> CommandArgs::optional_unsigned_in_range(std::string_view key, uint64_t max) const {
  const JsonValue* value = find(key);
  if (!value || value->type() == JsonValue::Type::Null) return std::optional<uint64_t>();
  if (value->type() != JsonValue::Type::Unsigned || value->unsigned_value() > max)
    return mismatch(key, *value, expected_integer(max) + " or null");
  return value->unsigned_value();
}

TextResult<uint16_t> CommandArgs::port(std::string_view key) const {
  // The cast loses nothing, as the range check has already refused whatever is above 65535. Port 0
  // passes.
  return static_cast<uint16_t>(TRY(unsigned_in_range(key, UINT16_MAX)));
}

TextResult<std::optional<uint32_t>> CommandArgs::optional_u32(std::string_view key) const {
  const std::optional<uint64_t> value = TRY(optional_unsigned_in_range(key, UINT32_MAX));
  if (!value) return std::optional<uint32_t>();
  return static_cast<uint32_t>(*value);
}

TextResult<std::optional<uint64_t>> CommandArgs::optional_u64(std::string_view key) const {
  // No 64-bit value exceeds this limit, so only the type can be refused here.
  return optional_unsigned_in_range(key, UINT64_MAX);
}

TextResult<bool> CommandArgs::flag(std::string_view key) const {
  const JsonValue* value = find(key);
  if (!value) return missing(key);
  if (value->type() != JsonValue::Type::Boolean) return mismatch(key, *value, "a boolean");
  return value->boolean();
}

TextResult<std::optional<bool>> CommandArgs::optional_flag(std::string_view key) const {
  const JsonValue* value = find(key);
  if (!value || value->type() == JsonValue::Type::Null) return std::optional<bool>();
  if (value->type() != JsonValue::Type::Boolean) return mismatch(key, *value, "a boolean or null");
  return value->boolean();
}

TextResult<std::string> CommandArgs::text(std::string_view key) const {
  const JsonValue* value = find(key);
  if (!value) return missing(key);
  if (value->type() != JsonValue::Type::String) return mismatch(key, *value, "a string");
  return value->string();
}

TextResult<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  const JsonValue* value = find(key);
  if (!value || value->type() == JsonValue::Type::Null) return std::optional<std::string>();
  if (value->type() != JsonValue::Type::String) return mismatch(key, *value, "a string or null");
  return std::optional<std::string>(value->string());
}

TextResult<SecretBytes> CommandArgs::secret_text(std::string_view key) const {
  // Goes to the payload itself, because `find` gives a pointer to const and the text must be
  // overwritten in place.
  JsonValue* value = payload_.find(key);
  if (!value) return missing(key);
  if (value->type() != JsonValue::Type::String) return mismatch(key, *value, "a string");
  std::string& text = value->string();
  // The bytes are copied before the string is zeroed; in the other order the secret would be all
  // zeros.
  SecretBytes secret(text.begin(), text.end());
  secure_zero(text);
  return secret;
}

TextResult<std::vector<std::string>> CommandArgs::texts(std::string_view key) const {
  const JsonValue* value = find(key);
  if (!value) return missing(key);
  if (value->type() != JsonValue::Type::Array) return mismatch(key, *value, "an array of strings");
  std::vector<std::string> result;
  result.reserve(value->items().size());
  for (const JsonValue& item : value->items()) {
    // One bad element fails the whole argument, and the error describes that element, not the
    // array. An empty array gives an empty list.
    if (item.type() != JsonValue::Type::String) return mismatch(key, item, "a string as each element");
    result.push_back(item.string());
  }
  return result;
}

TextResult<std::optional<CommandArgs>> CommandArgs::optional_object(std::string_view key) const {
  JsonValue* value = payload_.find(key);
  if (!value || value->type() == JsonValue::Type::Null) return std::optional<CommandArgs>();
  if (value->type() != JsonValue::Type::Object) return mismatch(key, *value, "an object or null");
  // The new reader refers to the nested value inside the same payload, so it must not outlive that
  // payload. Its errors name the same command and the inner key, not the key of the object.
  return std::optional(CommandArgs(command_, *value));
}

}  // namespace brackwen
