#include "app/mounted/host_copies.h"

#include "app/host/host_copy.h"
#include "app/mounted/path_guard.h"
#include "app/overlay/path_rules.h"
#include "brackwen-base/unicode.h"
#include "brackwen-core/volume/path.h"
#include "brackwen-platform/file_system.h"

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
};

/// Copies a folder's tree, counting into an export summary and keeping account of everything that it left out.
class TreeCopy {
 public:
  TreeCopy(bool with_digest, bool links_are_omissions)
      : with_digest_(with_digest), links_omitted_(links_are_omissions) {}

  void copy(const HostPath& source, const HostPath& target) { copy_folder(source, target, 0, ""); }

  ExportSummary& summary() { return summary_; }
  const std::vector<Omission>& omissions() const { return omissions_; }

 private:
  void omit(const std::string& path, std::string_view name, std::string reason, bool is_folder) {
    std::string text = utf8_lossy(name);
    omissions_.push_back({path.empty() ? text : path, text, std::move(reason), is_folder});
  }

  void copy_folder(const HostPath& source, const HostPath& target, size_t depth, const std::string& path) {
    const auto names = list_folder(source);
    if (!names) return omit(path, source.filename().native(), names.error().message(), true);
    if (depth > kMaxCopyDepth) {
      if (!names->empty()) omit(path, source.filename().native(), std::string(kTooDeep), true);
      return;
    }
    for (const std::string& name : *names) {
      const std::string child_path = path.empty() ? utf8_lossy(name) : fmt::format("{}/{}", path, utf8_lossy(name));
      const HostPath from = source / name;
      const HostPath to = target / name;
      const auto found = link_metadata(from);
      if (!found) {
        omit(child_path, name, found.error().message(), false);
      } else if (found->kind == FileKind::Link) {
        if (links_omitted_) omit(child_path, name, std::string(kLinkNotMoved), false);
      } else if (found->kind == FileKind::Directory) {
        // Never through a link that stands at the target's place: that could lead anywhere.
        if (const auto made = ensure_real_folder(to); !made) {
          omit(child_path, name, made.error().message(), true);
          continue;
        }
        ++summary_.dirs_created;
        copy_folder(from, to, depth + 1, child_path);
      } else if (const auto copied = copy_host_file(from, to, with_digest_); copied) {
        ++summary_.files_exported;
        summary_.bytes_written += copied->bytes_copied;
      } else {
        omit(child_path, name, copied.error().message(), false);
      }
    }
  }

  const bool with_digest_;
  const bool links_omitted_;
  ExportSummary summary_;
  std::vector<Omission> omissions_;
};

TextResult<void> fail_on_omission(const TreeCopy& tree, std::string_view verb) {
  if (tree.omissions().empty()) return {};
  const Omission& first = tree.omissions().front();
  return fail("Öğe {}: {}: {}", verb, first.path, first.reason);
}

/// Whether `target` would lie inside `folder` or be it, links resolved. `target` need not exist yet.
bool lands_inside(const HostPath& target, const HostPath& folder) {
  const auto canonical_folder = canonical_path(folder);
  const auto canonical_parent = canonical_path(target.parent_path());
  if (!canonical_folder || !canonical_parent) return false;
  return is_within(*canonical_parent / target.filename(), *canonical_folder);
}

std::string name_of(const HostPath& path) {
  HostPath trimmed = path;
  while (trimmed.has_relative_path() && !trimmed.has_filename()) trimmed = trimmed.parent_path();
  const HostPath name = trimmed.filename();
  return name == "." || name == ".." ? std::string() : name.native();
}

TextResult<void> require_folder(const HostPath& path) {
  if (!is_folder(path)) return fail(std::string(kNotAFolder));
  return {};
}

struct TransferStep {
  const MountedSource& source;
  size_t volume_index;
  const MountedVolume& volume;
  std::string_view mode;
  ResolvedPath destination;

  bool moves() const { return mode == "move"; }
  bool duplicates() const { return mode == "duplicate"; }

  // Anything read through a link must come from inside the volume.
  TextResult<void> check_readable(const ResolvedPath& entry, const FileMetadata& found) const {
    if (found.kind == FileKind::Link && metadata(entry.host_path) && !leads_inside(volume, entry.host_path)) {
      return fail(std::string(kLinkLeavesVolume));
    }
    return {};
  }

  TextResult<void> copy_entry(const HostPath& from, const HostPath& to, bool is_folder) const {
    if (!is_folder) {
      TRY(copy_host_file(from, to, /*with_digest=*/false));
      return {};
    }
    TRY(ensure_real_folder(to));
    TreeCopy tree(/*with_digest=*/false, /*links_are_omissions=*/false);
    tree.copy(from, to);
    return fail_on_omission(tree, "kopyalanamadı");
  }

  // Between file systems a move is a copy and a removal, and the removal waits until every part has arrived.
  TextResult<void> move_by_copying(const HostPath& from, const HostPath& to, const FileMetadata& found) const {
    if (found.kind == FileKind::Link) return fail("Öğe taşınamadı: {}: {}", display_text(from), kLinkNotMoved);
    if (found.kind != FileKind::Directory) {
      TRY(copy_host_file(from, to, /*with_digest=*/false));
      TRY(remove_file(from));
      return {};
    }
    TRY(ensure_real_folder(to));
    TreeCopy tree(/*with_digest=*/false, /*links_are_omissions=*/true);
    tree.copy(from, to);
    if (auto incomplete = fail_on_omission(tree, "taşınamadı"); !incomplete) {
      (void)remove_tree(to);
      return incomplete;
    }
    TRY(remove_tree(from));
    return {};
  }

  TextResult<std::optional<std::string>> run(std::string_view source_path) const {
    const ResolvedPath entry = TRY(resolve_mounted_path(source, volume_index, source_path, PathUse::Itself));
    if (entry.volume_path == "/" || entry.host_path.lexically_normal() == volume.mount_point.lexically_normal()) {
      return fail(std::string("Güvenlik kalkanı: Birim kökü taşınamaz veya kopyalanamaz."));
    }
    const std::string host_name = entry.host_path.filename().native();
    if (host_name.empty()) return fail("Geçersiz kaynak yolu: {}", source_path);

    const ResolvedPath folder =
        duplicates() ? TRY(resolve_mounted_path(source, volume_index, parent_volume_path(entry.volume_path)))
                     : destination;
    if (moves() && is_same_file(entry.host_path.parent_path(), folder.host_path)) return std::nullopt;

    const auto taken = [&](const std::string& name) { return entry_exists(folder.host_path / name); };
    std::optional<std::string> final_name = host_name;
    if (duplicates() || taken(host_name)) final_name = free_copy_name(host_name, taken);
    if (!final_name) return fail("'{}' için boş bir kopya adı bulunamadı.", utf8_lossy(host_name));
    const HostPath target = folder.host_path / *final_name;

    const FileMetadata found = TRY(link_metadata(entry.host_path));
    const bool is_folder = found.kind == FileKind::Directory;
    if (is_folder && lands_inside(target, entry.host_path)) {
      return fail(std::string("Bir klasör kendi içine taşınamaz veya kopyalanamaz."));
    }
    if (moves()) {
      const auto renamed = rename_without_replacing(entry.host_path, target);
      if (!renamed && !renamed.error().is(std::errc::cross_device_link)) return fail(renamed.error());
      if (!renamed) TRY(move_by_copying(entry.host_path, target, found));
    } else {
      TRY(check_readable(entry, found));
      TRY(copy_entry(entry.host_path, target, is_folder));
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
                                              bool with_digest) {
  const MountedVolume& volume = *TRY(source.volume_at(volume_index));
  const ResolvedPath entry = TRY(resolve_mounted_path(source, volume_index, volume_path));
  TRY(create_folders(destination));
  const FileMetadata found = TRY(link_metadata(entry.host_path));

  ExportSummary summary{.destination = display_text(destination)};
  if (found.kind == FileKind::Link) return summary;

  if (found.kind != FileKind::Directory) {
    const std::string name = entry.volume_path == "/" ? "file" : entry.host_path.filename().native();
    const HostPath target = destination / name;
    const CopyOutcome copied = TRY(copy_host_file(entry.host_path, target, with_digest));
    summary.files_exported = 1;
    summary.bytes_written = copied.bytes_copied;
    summary.sha256 = copied.sha256;
    summary.destination = display_text(target);
    return summary;
  }

  const std::string name = entry.volume_path == "/" ? volume.name : entry.host_path.filename().native();
  const HostPath target = destination / (name.empty() ? "folder" : name);
  if (lands_inside(target, entry.host_path)) return fail(std::string(kFolderIntoItself));
  TRY(create_folders(target));

  TreeCopy tree(with_digest, /*links_are_omissions=*/false);
  tree.copy(entry.host_path, target);
  ExportSummary& copied = tree.summary();
  copied.dirs_created += 1;
  copied.destination = display_text(target);
  for (const Omission& omission : tree.omissions()) {
    copied.warnings.push_back(
        fmt::format("{}: {}", omission.is_folder ? omission.path : omission.name, omission.reason));
  }
  return std::move(copied);
}

TextResult<TransferOutcome> mounted_transfer_entries(const MountedSource& source, size_t volume_index,
                                                     const std::vector<std::string>& sources,
                                                     std::string_view destination, std::string_view mode) {
  const MountedVolume& volume = *TRY(source.volume_at(volume_index));
  TransferStep step{source, volume_index, volume, mode, TRY(resolve_mounted_path(source, volume_index, destination))};
  if (!step.duplicates()) TRY(require_folder(step.destination.host_path));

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
                                          std::string_view destination, const std::vector<HostPath>& host_paths) {
  const ResolvedPath folder = TRY(resolve_mounted_path(source, volume_index, destination));
  TRY(require_folder(folder.host_path));

  uint64_t count = 0;
  for (const HostPath& path : host_paths) {
    const std::string name = name_of(path);
    if (name.empty()) return fail("Geçersiz kaynak adı: {}", display_text(path));
    const HostPath target = folder.host_path / name;
    const FileMetadata found = TRY(link_metadata(path));
    if (found.kind == FileKind::Link) continue;
    if (found.kind != FileKind::Directory) {
      TRY(copy_host_file(path, target, /*with_digest=*/false));
      ++count;
      continue;
    }
    if (lands_inside(target, path)) return fail(std::string(kFolderIntoItself));
    TRY(ensure_real_folder(target));
    TreeCopy tree(/*with_digest=*/false, /*links_are_omissions=*/false);
    tree.copy(path, target);
    TRY(fail_on_omission(tree, "kopyalanamadı"));
    count += std::max<uint64_t>(tree.summary().files_exported, 1);
  }
  return count;
}

}  // namespace brackwen
