#include "brackwen-platform/folder_writes.h"

#include <fmt/format.h>

#include "brackwen-base/encoding.h"
#include "brackwen-base/sha256.h"
#include "brackwen-base/unicode.h"
#include "brackwen-platform/file_system.h"
#include "brackwen-platform/host_folder.h"
#include "brackwen-platform/random.h"

namespace brackwen {
namespace {

constexpr size_t kListedPaths = 5;
// Files wait for their flush together, and folders for their times. Each holds a descriptor meanwhile, and a process
// may have as few as 1024.
constexpr size_t kMaxWaitingFiles = 128;
constexpr uint64_t kMaxWaitingBytes = 32 * kMiB;

bool looks_temporary(std::string_view name) { return to_lower(name).ends_with(kPartialSuffix); }

}  // namespace

HostResult<TargetState> target_state(const OpenFolder& folder, std::string_view name) {
  const auto found = folder.describe(name);
  if (!found && found.error().is_not_found()) return TargetState::Missing;
  const FileMetadata metadata = TRY(found);
  return metadata.kind == FileKind::Directory ? TargetState::Folder : TargetState::Taken;
}

HostResult<OpenFolder> open_destination(const HostPath& destination) {
  TRY(create_folders(destination));
  return OpenFolder::open(destination);
}

HostResult<OpenFolder> enter_folder(const OpenFolder& parent, std::string_view name, Existing existing) {
  if (existing == Existing::Replace && TRY(target_state(parent, name)) == TargetState::Taken) {
    TRY(parent.remove_file(name));
  }
  return parent.make_or_reuse_folder(name);
}

HostResult<WrittenFile> write_copy(const ReadOnlyFile& input, const OpenFolder& folder, std::string_view name,
                                   const FileCopy& how) {
  AtomicFileOptions options;
  // Before the copy reads it, which may change its access time.
  std::optional<FileMetadata> source;
  if (how.keep_permissions || how.keep_times) source = TRY(input.describe());
  if (how.keep_permissions) options.permissions = source->permissions;
  AtomicFile output = TRY(AtomicFile::create_in(folder, name, options));
  CopyOutcome outcome = TRY(copy_file_content(input, output, how.with_digest));
  // Times are kept where the host lets us: one that refuses them has lost nothing of the content.
  if (how.keep_times) (void)output.set_times({source->modified, source->accessed});
  return WrittenFile{std::move(output), std::move(outcome)};
}

HostResult<CopyOutcome> copy_file_into(const ReadOnlyFile& input, const OpenFolder& folder, std::string_view name,
                                       const FileCopy& how) {
  WrittenFile written = TRY(write_copy(input, folder, name, how));
  TRY(written.file.commit(how.existing));
  return std::move(written.outcome);
}

// A file's temporary name is its own with the suffix, unless that was taken: a name that ends so may be one that a
// waiting file holds, on a host that ignores case too.
void FileBatch::prepare(std::string_view name) {
  if (looks_temporary(name)) commit();
}

void FileBatch::add(AtomicFile file, Entry entry) {
  bytes_ += entry.size;
  // A final name that looks like a temporary one must be visibly taken before the next file picks its own.
  const bool commit_now = looks_temporary(file.name());
  files_.push_back(std::move(file));
  entries_.push_back(std::move(entry));
  if (commit_now || files_.size() + folder_times_.size() >= kMaxWaitingFiles || bytes_ >= kMaxWaitingBytes) commit();
}

void FileBatch::keep_times(const OpenFolder& parent, std::string name, const FileTimes& times) {
  auto held = parent.duplicate();
  if (!held) {
    (void)parent.set_times(name, times);
    return;
  }
  folder_times_.push_back({std::move(*held), std::move(name), times});
  if (files_.size() + folder_times_.size() >= kMaxWaitingFiles) commit();
}

void FileBatch::commit() {
  AtomicFile::flush_all(files_);
  for (size_t i = 0; i < files_.size(); ++i) done_(entries_[i], files_[i].commit(entries_[i].existing));
  // As with a file's, a host that refuses a folder's times has lost nothing of its content.
  for (const FolderTimes& folder : folder_times_) (void)folder.parent.set_times(folder.name, folder.times);
  files_.clear();
  entries_.clear();
  folder_times_.clear();
  bytes_ = 0;
}

HostResult<void> write_file_into(const OpenFolder& folder, std::string_view name, ByteView content, Existing existing,
                                 const AtomicFileOptions& options) {
  AtomicFile file = TRY(AtomicFile::create_in(folder, name, options));
  TRY(file.write(content));
  return file.commit(existing);
}

void Replaceable::add(std::string path) {
  if (lookup_.insert(path).second) paths_.push_back(std::move(path));
}

Existing Replaceable::at(std::string_view path) const {
  return lookup_.contains(std::string(path)) ? Existing::Replace : Existing::Keep;
}

std::string Replaceable::refusal() const {
  return fmt::format("{} existing {} would be replaced: {}", paths_.size(), paths_.size() == 1 ? "file" : "files",
                     list_paths(paths_));
}

std::string Replaceable::kept_text(std::string_view path) const {
  if (unasked_.contains(std::string(path)))
    return fmt::format("'{}' was not among the files agreed to be replaced and was kept", path);
  return appeared_text(path);
}

std::string Replaceable::kept_failure(std::string_view during, const std::vector<std::string>& paths) const {
  std::vector<std::string> unasked;
  std::vector<std::string> appeared;
  for (const std::string& path : paths) (unasked_.contains(path) ? unasked : appeared).push_back(path);
  const auto files = [](const std::vector<std::string>& some) {
    return some.size() == 1 ? "1 file" : fmt::format("{} files", some.size());
  };
  const auto was = [](const std::vector<std::string>& some) { return some.size() == 1 ? "was" : "were"; };
  std::string text;
  if (!unasked.empty()) {
    text = fmt::format("{} {} not among the files agreed to be replaced and {} kept: {}", files(unasked), was(unasked),
                       was(unasked), list_paths(unasked));
  }
  if (!appeared.empty()) {
    if (!text.empty()) text += "; ";
    text += fmt::format("{} appeared while {} and {} not replaced: {}", files(appeared), during, was(appeared),
                        list_paths(appeared));
  }
  return text;
}

HostResult<std::string> folder_token(const OpenFolder& folder) {
  const FolderIdentity identity = TRY(identity_of(folder));
  const Timestamp created = identity.created.value_or(Timestamp{});
  const std::string text =
      fmt::format("{}:{}:{}:{}:{}.{}:{}", identity.id.device, identity.id.number, hex_lower(bytes_of(identity.handle)),
                  identity.created.has_value(), created.seconds, created.nanoseconds, identity.mount);
  return hex_lower(sha256(bytes_of(text)));
}

TextResult<std::optional<Replaceable>> settle(Replaceable found, const OpenFolder& destination,
                                              const HostPath& shown_as, const ReplaceConsent& consent) {
  switch (consent.kind) {
    case ReplaceConsent::Kind::Ask:
      if (!found.empty()) return fail(found.refusal());
      return found;
    case ReplaceConsent::Kind::Plan:
      if (consent.plan != nullptr) *consent.plan = {TRY(folder_token(destination)), found.paths_};
      return std::nullopt;
    case ReplaceConsent::Kind::Agreed: break;
  }
  // A folder made, moved or linked in at the destination's path since is not the one whose files were listed.
  if (TRY(folder_token(destination)) != consent.folder) {
    return fail(
        "'{}' is no longer the folder in which replacing was agreed to: it was moved, replaced or swapped for a "
        "link. Nothing was written.",
        display_text(shown_as));
  }
  const std::unordered_set<std::string> agreed(consent.paths.begin(), consent.paths.end());
  Replaceable allowed;
  for (std::string& path : found.paths_) {
    if (agreed.contains(path)) {
      allowed.add(std::move(path));
    } else {
      allowed.unasked_.insert(std::move(path));
    }
  }
  return allowed;
}

namespace {

// What a rename leaves as it was: a rename changes the inode's change time.
bool same_file(const FileMetadata& found, const FileMetadata& expected) {
  return found.id == expected.id && found.kind == expected.kind && found.size == expected.size &&
         found.modified == expected.modified;
}

constexpr int kAsideTries = 4;

/// Moves the entry `name` aside, under a name that no entry had, and answers that name.
HostResult<std::string> move_aside(const OpenFolder& folder, std::string_view name) {
  for (int tried = 1;; ++tried) {
    std::string aside = fmt::format("brackwen-{}.removing", hex_lower(TRY(random_bytes(8))));
    const auto moved = folder.rename(name, folder, aside, /*replace=*/false);
    if (moved) return aside;
    if (!moved.error().is(std::errc::file_exists) || tried == kAsideTries) return fail(moved.error());
  }
}

HostResult<Removal> put_back(const OpenFolder& folder, const std::string& aside, std::string_view name) {
  TRY(folder.rename(aside, folder, name, /*replace=*/false));
  return Removal::Kept;
}

}  // namespace

HostResult<Removal> remove_if_unchanged(const OpenFolder& folder, std::string_view name, const FileMetadata& expected) {
  const auto found = folder.describe(name);
  if (!found && found.error().is_not_found()) return Removal::Removed;
  if (!same_file(TRY(found), expected) || found->changed != expected.changed) return Removal::Kept;
  // Whatever takes the name between the look and the removal is not what was looked at, and is not removed.
  const std::string aside = TRY(move_aside(folder, name));
  if (!same_file(TRY(folder.describe(aside)), expected)) return put_back(folder, aside, name);
  TRY(folder.remove_file(aside));
  return Removal::Removed;
}

HostResult<Removal> remove_folder_if_same(const OpenFolder& folder, std::string_view name, const FileId& expected) {
  const auto found = folder.describe(name);
  if (!found && found.error().is_not_found()) return Removal::Removed;
  if (TRY(found).kind != FileKind::Directory || found->id != expected) return Removal::Kept;
  const std::string aside = TRY(move_aside(folder, name));
  if (TRY(folder.describe(aside)).id != expected) return put_back(folder, aside, name);
  const auto removed = folder.remove_empty_folder(aside);
  if (removed) return Removal::Removed;
  if (removed.error().is(std::errc::directory_not_empty) || removed.error().is(std::errc::file_exists)) {
    return put_back(folder, aside, name);
  }
  TRY(put_back(folder, aside, name));
  return fail(removed.error());
}

std::string list_paths(const std::vector<std::string>& paths) {
  std::string text;
  for (size_t i = 0; i < std::min(paths.size(), kListedPaths); ++i) {
    if (i != 0) text += ", ";
    text += paths[i];
  }
  if (paths.size() > kListedPaths) text += fmt::format(", and {} more", paths.size() - kListedPaths);
  return text;
}

std::string appeared_text(std::string_view path) {
  return fmt::format("'{}' appeared on the host while the copy ran and was not replaced", path);
}

}  // namespace brackwen
