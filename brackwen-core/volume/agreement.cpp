/*
 * Judges whether a directory record and the inode it names belong together, from what the caller
 * passes in. The rules come in a quick yes-or-no form that builds no text, and a full form that
 * asks the quick one first and words a failure only when it says no, so the two must be changed
 * together. A wrong kind is a failure at once. A wrong parent or name comes back as Identity,
 * which the caller may settle by other means or turn into an error with identity_failure.
 */
#include "brackwen-core/volume/agreement.h"

#include "brackwen-base/digest.h"
#include "brackwen-base/unicode.h"
#include "brackwen-core/volume/path.h"

namespace brackwen {
namespace {

constexpr uint8_t kFolderType = 4;

// A damaged name that keeps the low half of its digest is one in four thousand million.
uint32_t digest_of(std::string_view name) { return short_text_digest(name); }

// Looks at eight bytes at a time. XOR with kSlashes turns a '/' into a zero byte, so the same
// zero-byte test finds both NUL and '/'. The padding fills up a short last word; zeros there would
// look like a NUL and reject a sound name such as "abc".
bool is_usable_name(std::string_view name) {
  constexpr uint64_t kSlashes = 0x2F2F'2F2F'2F2F'2F2F;
  constexpr uint64_t kPadding = 0x6161'6161'6161'6161;  // 'a', neither NUL nor '/'
  return !name.empty() && name != "." && name != ".." && !any_word(bytes_of(name), kPadding, [](uint64_t word) {
    return has_zero_byte(word) || has_zero_byte(word ^ kSlashes);
  });
}

// The top four bits of the mode are the file type, in the record's own numbering: mode 0100644
// gives 8, a file, and 040755 gives 4, a folder. Type 0 is unsound even when the record says 0
// too.
bool is_sound_kind(uint8_t record_type, uint16_t mode, bool has_data_stream) {
  const auto type = static_cast<uint8_t>(mode >> 12);
  return type != 0 && type == record_type && (type != kFolderType || !has_data_stream);
}

std::string_view type_text(uint8_t type) {
  switch (type) {
    case 1: return "a FIFO";
    case 2: return "a character device";
    case kFolderType: return "a folder";
    case 6: return "a block device";
    case 8: return "a file";
    case 10: return "a symbolic link";
    case 12: return "a socket";
    case 14: return "a whiteout";
    default: return "of no known type";
  }
}

/// Fails, naming the entry, unless the inode is of the record's kind, and a folder's holds no data stream.
Result<void> compare_kind(std::string_view folder_path, const DirRecord& record, uint16_t mode, bool has_data_stream,
                          const std::optional<std::string>& inode_name) {
  if (is_sound_kind(record.type, mode, has_data_stream)) return {};
  const auto type = static_cast<uint8_t>(mode >> 12);
  if (type == 0) {
    return invalid_structure("{}: its inode has no file type (mode {:o})", entry_text(folder_path, record, inode_name),
                             mode);
  }
  if (type != record.type) {
    return invalid_structure("{}: its folder's record says it is {}, its inode that it is {}",
                             entry_text(folder_path, record, inode_name), type_text(record.type), type_text(type));
  }
  // The type is set and equals the record's by now, so a folder with a data stream is the one case
  // left.
  return invalid_structure("{}: its inode is a folder's, yet has a data stream",
                           entry_text(folder_path, record, inode_name));
}

}  // namespace

// For a folder nlink_or_children counts children, so has_other_links leaves folders out. A
// name_digest of 0 means nothing by itself: has_name tells whether there was a name to digest.
InodeFacts InodeFacts::of(const InodeRecord& inode, uint64_t folder_oid) {
  return {
      .name_digest = inode.name ? digest_of(*inode.name) : 0,
      .mode = inode.mode,
      .has_name = inode.name.has_value(),
      .has_data_stream = inode.dstream.has_value(),
      .has_other_links = inode.type() != kFolderType && inode.nlink_or_children > 1,
      .in_folder = inode.parent_id == folder_oid,
  };
}

std::string entry_text(std::string_view folder_path, const DirRecord& record,
                       const std::optional<std::string>& inode_name) {
  // Both names are tested before they are printed here, so an empty name or one with a '/' cannot
  // pass for a path in the message.
  if (is_usable_name(record.name)) {
    return fmt::format("'{}' (inode {})", child_volume_path(folder_path, record.name), record.file_id);
  }
  std::string text = fmt::format("The entry of '{}' for inode {}", folder_path, record.file_id);
  if (inode_name && is_usable_name(*inode_name)) text += fmt::format(", named '{}' in its inode,", *inode_name);
  return text;
}

// A record without a stored hash passes even where the volume hashes names. A false for the hash
// is not final: check_record_name still lets the name through if it holds a character that our
// tables do not know.
bool is_sound_record_name(const DirRecord& record, const NameRule& rules) {
  return is_usable_name(record.name) && (!rules.hashes_names() || !record.name_hash ||
                                         *record.name_hash == directory_name_hash(record.name, rules.ignores_case()));
}

bool agrees_with(const DirRecord& record, const InodeFacts& inode) {
  // The name, the dearest to compare, only where the rest agrees.
  return is_sound_kind(record.type, inode.mode, inode.has_data_stream) && inode.in_folder &&
         (!inode.has_name || inode.name_digest == digest_of(record.name));
}

// Unlike the form above, this takes the folder from the record's own parent_id and compares the
// names themselves, so two names with the same digest are told apart. An inode without a name
// agrees with any name.
bool agrees_with(const DirRecord& record, const InodeRecord& inode) {
  return is_sound_kind(record.type, inode.mode, inode.dstream.has_value()) && inode.parent_id == record.parent_id &&
         (!inode.name || *inode.name == record.name);
}

Result<void> check_record_name(std::string_view folder_path, const DirRecord& record, const NameRule& rules,
                               const std::optional<std::string>& inode_name) {
  if (is_sound_record_name(record, rules)) return {};
  const std::string_view name = record.name;
  const char* fault = nullptr;
  if (name.empty()) {
    fault = "has no name";
  } else if (name == ".") {
    fault = "has the name '.', which no entry may have";
  } else if (name == "..") {
    fault = "has the name '..', which no entry may have";
  } else if (name.find('\0') != std::string_view::npos) {
    fault = "has a name that holds a NUL byte";
  } else if (name.find('/') != std::string_view::npos) {
    fault = "has a name that holds '/'";
  } else if (rules.hashes_names() && record.name_hash &&
             *record.name_hash != directory_name_hash(name, rules.ignores_case()) && knows_every_character(name)) {
    // A writer with newer Unicode tables may hash a character that ours do not know otherwise.
    fault = "has a name that does not match the hash that its record holds";
  }
  // Reached when the hash differs but the name has a character unknown to our tables: the mismatch
  // proves nothing, so the name passes.
  if (fault == nullptr) return {};
  return invalid_structure("{} {}", entry_text(folder_path, record, inode_name), fault);
}

Result<Disagreement> compare_entry(std::string_view folder_path, const DirRecord& record, const InodeFacts& inode,
                                   const std::optional<std::string>& inode_name) {
  // The kind must be settled first: after it, agrees_with can be false only for the parent or the
  // name, which is what Identity says.
  TRY(compare_kind(folder_path, record, inode.mode, inode.has_data_stream, inode_name));
  return agrees_with(record, inode) ? Disagreement::None : Disagreement::Identity;
}

Result<Disagreement> compare_entry(std::string_view folder_path, const DirRecord& record, const InodeRecord& inode) {
  TRY(compare_kind(folder_path, record, inode.mode, inode.dstream.has_value(), inode.name));
  return agrees_with(record, inode) ? Disagreement::None : Disagreement::Identity;
}

Failure<ApfsError> identity_failure(std::string_view folder_path, const DirRecord& record, const InodeRecord* inode) {
  // A null inode is allowed: the message then names the entry from its record alone and leaves out
  // whose inode it is.
  const std::optional<std::string> inode_name = inode != nullptr ? inode->name : std::nullopt;
  std::string owner;
  if (inode != nullptr) {
    owner = fmt::format(" ('{}' of folder inode {})", inode->name.value_or(""), inode->parent_id);
  }
  return invalid_structure("{}: its inode belongs to another entry{}", entry_text(folder_path, record, inode_name),
                           owner);
}

}  // namespace brackwen
