/*
 * Turns raw volume values into the text that listings show. Each function works from its arguments
 * alone, so they can be called in any order.
 */
#include "brackwen-core/text_forms.h"

#include "brackwen-base/date.h"

namespace brackwen {

std::optional<std::string> format_apfs_time(uint64_t nanoseconds) {
  if (nanoseconds == 0) return std::nullopt;
  return format_rfc3339(apfs_timestamp(nanoseconds));
}

std::string mode_string(uint16_t mode, EntryKind kind) {
  constexpr std::string_view kKindLetters = "d-l?";
  std::string text = "?rwxrwxrwx";
  // The kind's number is the index into the letters, so the order of EntryKind and of kKindLetters
  // must stay the same.
  text[0] = kKindLetters[static_cast<size_t>(kind)];
  // Bit 0 belongs to the last character, hence 9 - bit: mode 0640 has bits 8, 7 and 5 set and
  // gives "rw-r-----" after the kind.
  for (size_t bit = 0; bit < 9; ++bit) {
    if ((mode >> bit & 1) == 0) text[9 - bit] = '-';
  }
  return text;
}

std::string uuid_text(const Uuid& uuid) {
  const auto group = [&](size_t offset, size_t length) { return read_be(ByteView(uuid).subspan(offset, length)); };
  return fmt::format("{:08X}-{:04X}-{:04X}-{:04X}-{:012X}", group(0, 4), group(4, 2), group(6, 2), group(8, 2),
                     group(10, 6));
}

std::string_view role_name(uint16_t role) {
  // The whole value is matched, not its bits: 192 is Update, not Data with Baseband.
  switch (role) {
    case 0: return "None";
    case 1: return "System";
    case 2: return "User";
    case 4: return "Recovery";
    case 8: return "VM";
    case 16: return "Preboot";
    case 32: return "Installer";
    case 64: return "Data";
    case 128: return "Baseband";
    case 192: return "Update";
    case 256: return "XART";
    case 320: return "Hardware";
    case 384: return "Backup";
    case 576: return "Enterprise";
    case 704: return "Prelogin";
    default: return "Custom";
  }
}

}  // namespace brackwen
