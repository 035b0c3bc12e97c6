#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "brackwen-core/records.h"
#include "brackwen-core/volume/name_rule.h"

// The rules by which a directory record and the inode that it names must agree. None of them reads anything: each
// compares what its caller holds already, so that every path that turns a record into an entry can afford them.

namespace brackwen {

/// What of an inode the directory record that leads to it must agree with, in a few bytes, so that a walk can keep it
/// for each child of a large folder.
struct InodeFacts {
  uint32_t name_digest = 0;  ///< Of its own copy of its name, where it holds one.
  uint16_t mode = 0;
  bool has_name : 1 = false;
  bool has_data_stream : 1 = false;
  bool has_other_links : 1 = false;  ///< A hard link's other names are in its sibling links.
  bool in_folder : 1 = false;        ///< Whether its parent id is that of the folder that the record belongs to.

  static InodeFacts of(const InodeRecord& inode, uint64_t folder_oid);
};

/// How what a walk says names an entry: by its path, or, where its name is unusable, by its folder, its inode and the
/// inode's own copy of its name.
std::string entry_text(std::string_view folder_path, const DirRecord& record,
                       const std::optional<std::string>& inode_name = std::nullopt);

/// Fails, naming the entry, unless the record's name is one that a folder can hold: not empty, without NUL or '/',
/// and on a volume that hashes names, with the hash that the record holds.
Result<void> check_record_name(std::string_view folder_path, const DirRecord& record, const NameRule& rules,
                               const std::optional<std::string>& inode_name = std::nullopt);

/// Whether `check_record_name` passes the record's name, without saying why not: the quick answer for the many that
/// it passes, which builds no text.
bool is_sound_record_name(const DirRecord& record, const NameRule& rules);

/// Whether `compare_entry` finds no disagreement, with the same quick answer.
bool agrees_with(const DirRecord& record, const InodeFacts& inode);
bool agrees_with(const DirRecord& record, const InodeRecord& inode);

/// Where the record and the inode disagree: nothing when they agree.
enum class Disagreement : uint8_t { None, Kind, Identity };

/// Fails, naming the entry, when the inode's kind is none or not the record's, or it is a folder with a data stream;
/// says `Identity` when the inode's parent or name are not the record's, which a hard link's sibling links may still
/// account for.
Result<Disagreement> compare_entry(std::string_view folder_path, const DirRecord& record, const InodeFacts& inode,
                                   const std::optional<std::string>& inode_name = std::nullopt);

/// The same, with the inode itself in hand, whose name is compared as it stands.
Result<Disagreement> compare_entry(std::string_view folder_path, const DirRecord& record, const InodeRecord& inode);

/// The failure for an inode that belongs to another entry.
Failure<ApfsError> identity_failure(std::string_view folder_path, const DirRecord& record,
                                    const InodeRecord* inode = nullptr);

}  // namespace brackwen
