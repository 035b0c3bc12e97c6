#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brackwen-base/bytes.h"
#include "brackwen-base/result.h"

namespace brackwen {

/// The most that a property list may nest. Those of disk images have four levels.
constexpr size_t kMaxPlistDepth = 64;

/// The most values that a property list may hold, counting a shared value each time it is used.
constexpr size_t kMaxPlistValues = 100'000;

struct PlistMember;

/// A value of a property list. Kinds that no disk image needs, negative integers among them, hold nothing.
struct PlistValue {
  using Array = std::vector<PlistValue>;
  using Dictionary = std::vector<PlistMember>;

  std::variant<std::monostate, uint64_t, std::string, Bytes, Array, Dictionary> content;

  template <class T>
  const T* as() const {
    return std::get_if<T>(&content);
  }

  /// The member under `key`; a value that holds nothing when there is none or this is no dictionary.
  const PlistValue& operator[](std::string_view key) const;
};

struct PlistMember {
  std::string key;
  PlistValue value;
};

TextResult<PlistValue> parse_xml_plist(ByteView bytes);

/// Reads the binary, the XML or the old text form.
TextResult<PlistValue> parse_plist(ByteView bytes);

}  // namespace brackwen
