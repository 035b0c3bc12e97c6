#include "app/mounted/host_copies.h"

#include <map>

#include "app/mounted/path_guard.h"
#include "app/overlay/path_rules.h"
#include "brackwen-base/unicode.h"
#include "brackwen-core/volume/path.h"
#include "brackwen-platform/folder_writes.h"

namespace brackwen {
namespace {

constexpr size_t kMaxCopyDepth = 32;

constexpr std::string_view kFolderIntoItself = "Bir klasör kendi içine kopyalanamaz.";
constexpr std::string_view kNotAFolder = "Hedef yol geçerli bir klasör değil.";
constexpr std::string_view kTooDeep = "more than 32 levels of folders below";
constexpr std::string_view kLinkNotMoved = "a symbolic link cannot be moved to another file system";

/// Something that a tree copy left out, with its path below the copied folder.
struct Omission {
  std::string path;
  std::string name;
  std::string reason;
  bool is_folder = false;
  bool appeared = false;  ///< Something took its name while the copy ran, and was kept.
};

/// Whether a write that failed did so because something took the name meanwhile, which it may not replace.
bool appeared(const HostError& error, Existing existing) {
  return error.is(std::errc::file_exists) && existing == Existing::Keep;
}

/// What a tree copy does with the links it meets.
enum class Links {
  Skip,
  Warn,  ///< Skips them, as an export does, with a warning.
  Omit,  ///< Leaves them out, as something that could not be copied.
};

/// Copies a folder's tree, counting into an export summary and keeping account of everything that it left out. It
/// works from folders held open, so nothing swapped in meanwhile leads it elsewhere. Targets are named by their paths
/// below the copy's destination, which begin with `prefix`.
class TreeCopy {
 public:
  TreeCopy(bool with_digest, Links links, const Replaceable& replaceable, std::string prefix)
      : with_digest_(with_digest),
        links_(links),
        replaceable_(replaceable),
        prefix_(std::move(prefix)),
        batch_([this](const FileBatch::Entry& entry, const HostResult<void>& committed) { count(entry, committed); }) {}

  void copy(const OpenFolder& source, std::string_view name, const OpenFolder& target) {
    copy_folder(source, name, target, 0, "");
    batch_.commit();
  }

  /// Writes nothing, and adds each target that exists to `found` instead.
  void find_existing(const OpenFolder& source, std::string_view name, const OpenFolder& target, Replaceable& found) {
    found_ = &found;
    copy_folder(source, name, target, 0, "");
    found_ = nullptr;
  }

  ExportSummary& summary() { return summary_; }
  const std::vector<Omission>& omissions() const { return omissions_; }

  std::string target_path(const std::string& path) const {
    return prefix_.empty() ? path : fmt::format("{}/{}", prefix_, path);
  }

 private:
  void omit(const std::string& path, std::string_view name, std::string reason, bool is_folder, bool appeared = false) {
    if (found_ != nullptr) return;
    std::string text = utf8_lossy(name);
    omissions_.push_back({path.empty() ? text : path, text, std::move(reason), is_folder, appeared});
  }

  void count(const FileBatch::Entry& entry, const HostResult<void>& committed) {
    if (committed) {
      ++summary_.files_exported;
      summary_.bytes_written += entry.size;
    } else {
      omit(entry.path, entry.name, committed.error().message(), false, appeared(committed.error(), entry.existing));
    }
  }

  void skip_link(const OpenFolder& source, const std::string& name, const std::string& path) {
    if (links_ == Links::Omit) return omit(path, name, std::string(kLinkNotMoved), false);
    if (links_ == Links::Skip || found_ != nullptr) return;
    ++summary_.symlinks_exported;
    const auto target = source.link_target(name);
    summary_.warnings.push_back(fmt::format("Symlink '{}' -> '{}' skipped for cross-platform safety", utf8_lossy(name),
                                            target ? utf8_lossy(target->native()) : ""));
  }

  void copy_folder(const OpenFolder& source, std::string_view source_name, const OpenFolder& target, size_t depth,
                   const std::string& path) {
    const auto names = source.names();
    if (!names) return omit(path, source_name, names.error().message(), true);
    if (depth > kMaxCopyDepth) {
      if (!names->empty()) omit(path, source_name, std::string(kTooDeep), true);
      return;
    }
    for (const std::string& name : *names) {
      const std::string child_path = path.empty() ? utf8_lossy(name) : fmt::format("{}/{}", path, utf8_lossy(name));
      const auto found = source.describe(name);
      if (!found) {
        omit(child_path, name, found.error().message(), false);
      } else if (found->kind == FileKind::Link) {
        skip_link(source, name, child_path);
      } else if (found->kind == FileKind::Directory) {
        copy_inner_folder(source, name, target, depth, child_path);
      } else if (found_ != nullptr) {
        if (const auto state = target_state(target, name); state && *state == TargetState::Taken) {
          found_->add(target_path(child_path));
        }
      } else if (const auto copied = copy_file(source, name, target, child_path); !copied) {
        omit(child_path, name, copied.error().message(), false);
      }
    }
  }

  void copy_inner_folder(const OpenFolder& source, const std::string& name, const OpenFolder& target, size_t depth,
                         const std::string& path) {
    const auto from = source.folder(name);
    if (!from) return omit(path, name, from.error().message(), true);
    if (found_ != nullptr) {
      const auto state = target_state(target, name);
      if (state && *state == TargetState::Taken) found_->add(target_path(path));
      // Below a folder that is not there, nothing is.
      if (!state || *state != TargetState::Folder) return;
      if (const auto existing = target.folder(name)) copy_folder(*from, name, *existing, depth + 1, path);
      return;
    }
    // Never through a link that stands at the target's place: that could lead anywhere.
    const Existing existing = replaceable_.at(target_path(path));
    const auto to = enter_folder(target, name, existing);
    if (!to) return omit(path, name, to.error().message(), true, appeared(to.error(), existing));
    ++summary_.dirs_created;
    copy_folder(*from, name, *to, depth + 1, path);
  }

  /// Leaves the copy to the batch, which counts it once it has its name.
  HostResult<void> copy_file(const OpenFolder& source, const std::string& name, const OpenFolder& target,
                             const std::string& path) {
    const ReadOnlyFile input = TRY(source.file(name));
    batch_.prepare(name);
    WrittenFile written = TRY(write_copy(input, target, name, {.with_digest = with_digest_}));
    const uint64_t size = written.outcome.bytes_copied;
    batch_.add(std::move(written.file), {utf8_lossy(name), path, size, replaceable_.at(target_path(path))});
    return {};
  }

  const bool with_digest_;
  const Links links_;
  const Replaceable& replaceable_;
  const std::string prefix_;
  Replaceable* found_ = nullptr;
  ExportSummary summary_;
  std::vector<Omission> omissions_;
  FileBatch batch_;
};

const Replaceable kNothingReplaced;

/// The first omission fails the copy; one that something took meanwhile goes to `kept` instead, where there is one.
TextResult<void> fail_on_omission(const TreeCopy& tree, std::string_view verb,
                                  std::vector<std::string>* kept = nullptr) {
  for (const Omission& omission : tree.omissions()) {
    if (kept == nullptr || !omission.appeared) return fail("Öğe {}: {}: {}", verb, omission.path, omission.reason);
    kept->push_back(tree.target_path(omission.path));
  }
  return {};
}

/// Whether a folder that is to receive a copy of `folder` is that folder or lies inside it, links resolved.
TextResult<bool> lands_inside(const OpenFolder& target, const OpenFolder& folder) {
  return TRY(target.lies_within(TRY(folder.describe()).id));
}

/// The trimmed path's last component, and the folder that holds it; no name for "/", "." or "..".
struct HostName {
  HostPath folder;
  std::string name;
};

HostName name_of(const HostPath& path) {
  HostPath trimmed = path;
  while (trimmed.has_relative_path() && !trimmed.has_filename()) trimmed = trimmed.parent_path();
  const HostPath name = trimmed.filename();
  if (name == "." || name == "..") return {};
  return {trimmed.has_parent_path() ? trimmed.parent_path() : HostPath("."), name.native()};
}

/// A host entry chosen for an import, read from the folder that holds it from the check to the copy.
struct ChosenEntry {
  const OpenFolder* holder;
  std::string name;
  bool is_folder = false;
};

TextResult<OpenFolder> require_folder(const ResolvedPath& path) {
  auto folder = path.entry.open_folder();
  if (!folder) return fail(std::string(kNotAFolder));
  return std::move(*folder);
}

struct TransferStep {
  const MountedSource& source;
  size_t volume_index;
  std::string_view mode;
  ResolvedPath destination;

  bool moves() const { return mode == "move"; }
  bool duplicates() const { return mode == "duplicate"; }

  TextResult<void> copy_tree(const OpenFolder& from, std::string_view name, const OpenFolder& into,
                             const std::string& final_name, Links links, std::string_view verb) const {
    const OpenFolder to = TRY(into.make_or_reuse_folder(final_name));
    TreeCopy tree(/*with_digest=*/false, links, kNothingReplaced, "");
    tree.copy(from, name, to);
    return fail_on_omission(tree, verb);
  }

  // What a link leads to is copied, and only from inside the volume: it is looked up again, behind the guard.
  TextResult<void> copy_entry(const ResolvedPath& entry, std::string_view source_path, const OpenFolder& into,
                              const std::string& final_name) const {
    if (entry.entry.metadata().kind == FileKind::Link) {
      const ResolvedPath target = TRY(resolve_mounted_path(source, volume_index, source_path, PathUse::Through));
      TRY(copy_file_into(TRY(target.entry.open_file()), into, final_name, {.existing = Existing::Keep}));
      return {};
    }
    if (!entry.entry.is_folder()) {
      TRY(copy_file_into(TRY(entry.entry.open_file()), into, final_name, {.existing = Existing::Keep}));
      return {};
    }
    return copy_tree(TRY(entry.entry.open_folder()), entry.entry.name(), into, final_name, Links::Skip,
                     "kopyalanamadı");
  }

  // Between file systems a move is a copy and a removal, and the removal waits until every part has arrived.
  TextResult<void> move_by_copying(const ResolvedPath& entry, const OpenFolder& into,
                                   const std::string& final_name) const {
    const HostEntry& moved = entry.entry;
    const OpenFolder& parent = *moved.parent();
    if (moved.metadata().kind == FileKind::Link) {
      return fail("Öğe taşınamadı: {}: {}", display_text(entry.host_path), kLinkNotMoved);
    }
    if (!moved.is_folder()) {
      TRY(copy_file_into(TRY(moved.open_file()), into, final_name, {.existing = Existing::Keep}));
      TRY(parent.remove_file(moved.name()));
      return {};
    }
    if (auto incomplete =
            copy_tree(TRY(moved.open_folder()), moved.name(), into, final_name, Links::Omit, "taşınamadı");
        !incomplete) {
      (void)into.remove_tree(final_name);
      return incomplete;
    }
    TRY(parent.remove_tree(moved.name()));
    return {};
  }

  TextResult<std::optional<std::string>> run(std::string_view source_path) const {
    const ResolvedPath entry = TRY(resolve_mounted_path(source, volume_index, source_path, PathUse::Itself));
    if (entry.volume_path == "/" || !entry.entry.parent()) {
      return fail(std::string("Güvenlik kalkanı: Birim kökü taşınamaz veya kopyalanamaz."));
    }
    const std::string& host_name = entry.entry.name();
    if (!entry.entry.exists()) return fail(HostError(std::errc::no_such_file_or_directory));

    std::optional<ResolvedPath> beside;
    if (duplicates()) beside = TRY(resolve_mounted_path(source, volume_index, parent_volume_path(entry.volume_path)));
    const ResolvedPath& folder = beside ? *beside : destination;
    const OpenFolder into = TRY(folder.entry.open_folder());
    if (moves() && TRY(entry.entry.parent()->describe()).id == folder.entry.metadata().id) return std::nullopt;

    const auto taken = [&](const std::string& name) { return into.describe(name).has_value(); };
    std::optional<std::string> final_name = host_name;
    if (duplicates() || taken(host_name)) final_name = free_copy_name(host_name, taken);
    if (!final_name) return fail("'{}' için boş bir kopya adı bulunamadı.", utf8_lossy(host_name));

    if (entry.entry.is_folder() && TRY(lands_inside(into, TRY(entry.entry.open_folder())))) {
      return fail(std::string("Bir klasör kendi içine taşınamaz veya kopyalanamaz."));
    }
    if (moves()) {
      const auto renamed = entry.entry.parent()->rename(host_name, into, *final_name, /*replace=*/false);
      if (!renamed && !renamed.error().is(std::errc::cross_device_link)) return fail(renamed.error());
      if (!renamed) TRY(move_by_copying(entry, into, *final_name));
    } else {
      TRY(copy_entry(entry, source_path, into, *final_name));
    }
    return join_volume_path(folder.volume_path, utf8_lossy(*final_name));
  }
};

}  // namespace

std::optional<std::string> free_copy_name(std::string_view name, const std::function<bool(const std::string&)>& taken) {
  for (uint32_t number = 1; number <= kMaxCopyNumber; ++number) {
    std::string candidate = copy_name(name, number);
    if (!taken(candidate)) return candidate;
  }
  std::string last = fmt::format("{}.copy", name);
  if (!taken(last)) return last;
  return std::nullopt;
}

TextResult<ExportSummary> mounted_export_path(const MountedSource& source, size_t volume_index,
                                              std::string_view volume_path, const HostPath& destination,
                                              bool with_digest, bool replace) {
  const MountedVolume& volume = *TRY(source.volume_at(volume_index));
  const ResolvedPath resolved = TRY(resolve_mounted_path(source, volume_index, volume_path));
  const HostEntry& entry = resolved.entry;
  const OpenFolder into = TRY(open_destination(destination));
  if (!entry.exists()) return fail(HostError(std::errc::no_such_file_or_directory));

  ExportSummary summary{.destination = display_text(destination)};
  if (entry.followed_link()) {
    summary.warnings.push_back(fmt::format("Skipped standalone symlink: {}", resolved.volume_path));
    return summary;
  }

  Replaceable existing;
  if (!entry.is_folder()) {
    const std::string name = resolved.volume_path == "/" ? "file" : entry.name();
    if (TRY(target_state(into, name)) == TargetState::Taken) existing.add(name);
    if (!existing.empty() && !replace) return fail(existing.refusal());
    const auto copied =
        copy_file_into(TRY(entry.open_file()), into, name, {.existing = existing.at(name), .with_digest = with_digest});
    if (!copied && appeared(copied.error(), existing.at(name))) {
      summary.warnings.push_back(appeared_text(utf8_lossy(name)));
      return summary;
    }
    TRY(copied);
    summary.files_exported = 1;
    summary.bytes_written = copied->bytes_copied;
    summary.sha256 = copied->sha256;
    summary.destination = display_text(destination / name);
    return summary;
  }

  const std::string name = resolved.volume_path == "/" ? volume.name : entry.name();
  const std::string target_name = name.empty() ? "folder" : name;
  const OpenFolder folder = TRY(entry.open_folder());
  if (TRY(lands_inside(into, folder))) return fail(std::string(kFolderIntoItself));

  // Everything that is there already is known before anything is written, so that a refusal leaves the host as it was.
  const std::string prefix = utf8_lossy(target_name);
  TreeCopy tree(with_digest, Links::Warn, existing, prefix);
  if (const TargetState state = TRY(target_state(into, target_name)); state == TargetState::Taken) {
    existing.add(prefix);
  } else if (state == TargetState::Folder) {
    tree.find_existing(folder, target_name, TRY(into.folder(target_name)), existing);
  }
  if (!existing.empty() && !replace) return fail(existing.refusal());

  const OpenFolder target = TRY(enter_folder(into, target_name, existing.at(prefix)));
  if (TRY(lands_inside(target, folder))) return fail(std::string(kFolderIntoItself));
  tree.copy(folder, target_name, target);
  ExportSummary& copied = tree.summary();
  copied.dirs_created += 1;
  copied.destination = display_text(destination / target_name);
  for (const Omission& omission : tree.omissions()) {
    copied.warnings.push_back(
        omission.appeared ? appeared_text(fmt::format("{}/{}", prefix, omission.path))
                          : fmt::format("{}: {}", omission.is_folder ? omission.path : omission.name, omission.reason));
  }
  return std::move(copied);
}

TextResult<TransferOutcome> mounted_transfer_entries(const MountedSource& source, size_t volume_index,
                                                     const std::vector<std::string>& sources,
                                                     std::string_view destination, std::string_view mode) {
  TRY(source.volume_at(volume_index));
  TransferStep step{source, volume_index, mode, TRY(resolve_mounted_path(source, volume_index, destination))};
  if (!step.duplicates()) TRY(require_folder(step.destination));

  TransferOutcome outcome{.affected_path = step.destination.volume_path};
  for (const std::string& entry : sources) {
    if (auto affected = TRY(step.run(entry))) {
      outcome.affected_path = std::move(*affected);
      ++outcome.count;
    }
  }
  return outcome;
}

TextResult<uint64_t> mounted_import_files(const MountedSource& source, size_t volume_index,
                                          std::string_view destination, const std::vector<HostPath>& host_paths,
                                          bool replace) {
  const ResolvedPath folder = TRY(resolve_mounted_path(source, volume_index, destination));
  const OpenFolder into = TRY(require_folder(folder));

  // One descriptor for each folder that holds chosen entries, not for each entry: a choice may be of thousands.
  std::map<HostPath, OpenFolder> holders;
  std::vector<ChosenEntry> chosen;
  for (const HostPath& path : host_paths) {
    HostName named = name_of(path);
    if (named.name.empty()) return fail("Geçersiz kaynak adı: {}", display_text(path));
    // The user's own choice, used as it stands, and read from the folder that holds it from here on.
    auto held = holders.find(named.folder);
    if (held == holders.end()) held = holders.emplace(named.folder, TRY(OpenFolder::open(named.folder))).first;
    const OpenFolder& holder = held->second;
    const FileMetadata found = TRY(holder.describe(named.name));
    if (found.kind == FileKind::Link) continue;
    const bool is_folder = found.kind == FileKind::Directory;
    if (is_folder && TRY(lands_inside(into, TRY(holder.folder(named.name))))) {
      return fail(std::string(kFolderIntoItself));
    }
    chosen.push_back({&holder, std::move(named.name), is_folder});
  }

  // Everything that is there already is known before anything is written, so that a refusal leaves the host as it was.
  Replaceable existing;
  for (const ChosenEntry& entry : chosen) {
    const std::string path = utf8_lossy(entry.name);
    const TargetState state = TRY(target_state(into, entry.name));
    if (state == TargetState::Taken) existing.add(path);
    if (state != TargetState::Folder) continue;
    // A folder is never replaced, and a refusal now leaves the host as it was.
    if (!entry.is_folder) return fail("'{}' is a folder there, and a file does not replace a folder", path);
    TreeCopy(/*with_digest=*/false, Links::Skip, existing, path)
        .find_existing(TRY(entry.holder->folder(entry.name)), entry.name, TRY(into.folder(entry.name)), existing);
  }
  if (!existing.empty() && !replace) return fail(existing.refusal());

  uint64_t count = 0;
  std::vector<std::string> kept;
  for (const ChosenEntry& entry : chosen) {
    const std::string path = utf8_lossy(entry.name);
    const Existing at = existing.at(path);
    if (!entry.is_folder) {
      const auto copied = copy_file_into(TRY(entry.holder->file(entry.name)), into, entry.name, {.existing = at});
      if (!copied && appeared(copied.error(), at)) {
        kept.push_back(path);
        continue;
      }
      TRY(copied);
      ++count;
      continue;
    }
    const OpenFolder imported = TRY(entry.holder->folder(entry.name));
    auto made = enter_folder(into, entry.name, at);
    if (!made && appeared(made.error(), at)) {
      kept.push_back(path);
      continue;
    }
    const OpenFolder target = TRY(std::move(made));
    if (TRY(lands_inside(target, imported))) return fail(std::string(kFolderIntoItself));
    TreeCopy tree(/*with_digest=*/false, Links::Skip, existing, path);
    tree.copy(imported, entry.name, target);
    TRY(fail_on_omission(tree, "kopyalanamadı", &kept));
    count += std::max<uint64_t>(tree.summary().files_exported, 1);
  }
  if (!kept.empty()) return fail(kept_text("the files were imported", kept));
  return count;
}

}  // namespace brackwen
