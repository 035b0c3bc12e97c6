#include "app/mounted/host_copies.h"

#include <map>

#include "app/mounted/path_guard.h"
#include "app/overlay/path_rules.h"
#include "brackwen-base/unicode.h"
#include "brackwen-core/volume/path.h"
#include "brackwen-platform/tree_writer.h"

namespace brackwen {
namespace {

constexpr std::string_view kFolderIntoItself = "Bir klasör kendi içine kopyalanamaz.";
constexpr std::string_view kNotAFolder = "Hedef yol geçerli bir klasör değil.";
constexpr std::string_view kLinkNotMoved = "a symbolic link cannot be moved to another file system";

/// Whether a folder that is to receive a copy of `folder` is that folder or lies inside it, links resolved.
TextResult<bool> lands_inside(const OpenFolder& target, const OpenFolder& folder) {
  return TRY(target.lies_within(TRY(folder.describe()).id));
}

SourceEntry::Kind kind_of(const FileMetadata& metadata) {
  if (metadata.kind == FileKind::Directory) return SourceEntry::Kind::Folder;
  if (metadata.kind == FileKind::Link) return SourceEntry::Kind::Link;
  return SourceEntry::Kind::File;  // What is not a regular file fails when it is opened, and is named.
}

SourceResult<CopyOutcome> copy_host_file(const OpenFolder& holder, const std::string& name, AtomicFile& file,
                                         bool with_digest) {
  const auto input = holder.file(name);
  if (!input) return fail(SourceError{input.error().message()});
  auto copied = copy_file_content(*input, file, with_digest);
  if (!copied) return fail(SourceError{copied.error().message()});
  return std::move(*copied);
}

/// A host folder held open, read as it stands: no link in it is followed.
class HostFolder final : public SourceFolder {
 public:
  explicit HostFolder(OpenFolder folder) : folder_(std::move(folder)) {}

  SourceResult<Listing> list() override {
    auto names = folder_.names();
    if (!names) return fail(SourceError{names.error().message()});
    Listing listing;
    for (std::string& name : *names) {
      SourceEntry entry{.shown = utf8_lossy(name)};
      // An entry that cannot be looked at is tried as a file, whose failure names it.
      if (const auto found = folder_.describe(name)) {
        entry.kind = kind_of(*found);
        entry.permissions = found->permissions;
        entry.times = FileTimes{found->modified, found->accessed};
      }
      entry.name = std::move(name);
      listing.entries.push_back(std::move(entry));
    }
    return listing;
  }

  SourceResult<std::unique_ptr<SourceFolder>> folder(const SourceEntry& entry) override {
    auto inner = folder_.folder(entry.name);
    if (!inner) return fail(SourceError{inner.error().message()});
    return std::make_unique<HostFolder>(std::move(*inner));
  }

  SourceResult<CopyOutcome> copy(const SourceEntry& entry, AtomicFile& file, bool with_digest) override {
    return copy_host_file(folder_, entry.name, file, with_digest);
  }

  std::string link_target(const SourceEntry& entry) override {
    const auto target = folder_.link_target(entry.name);
    return target ? utf8_lossy(target->native()) : "";
  }

  SourceResult<void> check_target(const OpenFolder& target) override {
    const auto inside = lands_inside(target, folder_);
    if (!inside) return fail(SourceError{inside.error(), /*ends_write=*/true});
    if (*inside) return fail(SourceError{std::string(kFolderIntoItself), /*ends_write=*/true});
    return {};
  }

 private:
  OpenFolder folder_;
};

/// A host entry chosen for a copy, and the name that it takes there: an entry that the path guard found, read as it
/// was found, or the entry `name` of a folder held from the check to the copy.
struct ChosenEntry {
  const OpenFolder* holder = nullptr;
  std::string name;
  std::string target_name;
  const HostEntry* found = nullptr;
};

SourceResult<FileMetadata> describe(const ChosenEntry& chosen) {
  if (chosen.found != nullptr) return chosen.found->metadata();
  auto found = chosen.holder->describe(chosen.name);
  if (!found) return fail(SourceError{found.error().message(), /*ends_write=*/true});
  return std::move(*found);
}

/// The chosen entries, as the top of one tree written into the destination.
class ChosenEntries final : public TreeSource, public SourceFolder {
 public:
  explicit ChosenEntries(std::vector<ChosenEntry> chosen) : chosen_(std::move(chosen)) {}

  SourceResult<std::unique_ptr<SourceFolder>> top() override { return std::make_unique<ChosenEntries>(chosen_); }

  SourceResult<Listing> list() override {
    Listing listing;
    for (size_t i = 0; i < chosen_.size(); ++i) {
      const FileMetadata found = TRY(describe(chosen_[i]));
      listing.entries.push_back({.kind = kind_of(found),
                                 .name = chosen_[i].target_name,
                                 .shown = utf8_lossy(chosen_[i].name),
                                 .permissions = found.permissions,
                                 .times = FileTimes{found.modified, found.accessed},
                                 .index = i});
    }
    return listing;
  }

  SourceResult<std::unique_ptr<SourceFolder>> folder(const SourceEntry& entry) override {
    const ChosenEntry& chosen = chosen_[entry.index];
    auto inner = chosen.found != nullptr ? chosen.found->open_folder() : chosen.holder->folder(chosen.name);
    if (!inner) return fail(SourceError{inner.error().message(), /*ends_write=*/true});
    return std::make_unique<HostFolder>(std::move(*inner));
  }

  SourceResult<CopyOutcome> copy(const SourceEntry& entry, AtomicFile& file, bool with_digest) override {
    const ChosenEntry& chosen = chosen_[entry.index];
    // A file chosen on its own that cannot be read ends the copy with its error: there is nothing else to deliver.
    const auto ended = [](const HostError& error) { return fail(SourceError{error.message(), /*ends_write=*/true}); };
    const auto input = chosen.found != nullptr ? chosen.found->open_file() : chosen.holder->file(chosen.name);
    if (!input) return ended(input.error());
    auto copied = copy_file_content(*input, file, with_digest);
    if (!copied) return ended(copied.error());
    return std::move(*copied);
  }

 private:
  std::vector<ChosenEntry> chosen_;
};

/// The first thing that a copy left out, or that appeared meanwhile, fails it.
TextResult<void> fail_on_omission(const TreeOutcome& copied, std::string_view verb) {
  if (!copied.omissions.empty()) {
    const Omission& first = copied.omissions.front();
    return fail("Öğe {}: {}: {}", verb, first.path, first.reason);
  }
  if (!copied.kept.empty()) return fail("Öğe {}: {}", verb, copied.allowed.kept_text(copied.kept.front()));
  return {};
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

  /// Copies a folder into `into` as `final_name`; whatever it leaves out fails it.
  TextResult<void> copy_tree(const HostEntry& folder, const OpenFolder& into, const std::string& final_name,
                             Links links, std::string_view verb) const {
    ChosenEntries tree({{.name = folder.name(), .target_name = final_name, .found = &folder}});
    const TreeOutcome copied = TRY(write_tree(into, tree, {.links = links, .stop_at_omission = true}, {}));
    return fail_on_omission(copied, verb);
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
    return copy_tree(entry.entry, into, final_name, Links::Skip, "kopyalanamadı");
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
    if (auto incomplete = copy_tree(moved, into, final_name, Links::Omit, "taşınamadı"); !incomplete) {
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
                                              bool with_digest, const ReplaceConsent& consent) {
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

  const bool is_folder = entry.is_folder();
  const std::string name = resolved.volume_path == "/" ? volume.name : entry.name();
  const std::string target_name = name.empty() ? (is_folder ? "folder" : "file") : name;
  if (is_folder && TRY(lands_inside(into, TRY(entry.open_folder())))) return fail(std::string(kFolderIntoItself));

  ChosenEntries tree({{.name = name, .target_name = target_name, .found = &entry}});
  const TreeOptions how{.destination = destination, .links = Links::Warn, .with_digest = with_digest && !is_folder};
  TreeOutcome copied = TRY(write_tree(into, tree, how, consent));
  summary.destination = display_text(destination / target_name);
  summary.files_exported = copied.files;
  summary.dirs_created = copied.folders;
  summary.symlinks_exported = copied.links;
  summary.bytes_written = copied.bytes;
  summary.sha256 = std::move(copied.sha256);
  summary.warnings = std::move(copied.warnings);
  for (const Omission& omission : copied.omissions) {
    summary.warnings.push_back(
        fmt::format("{}: {}", omission.is_folder ? omission.path : omission.name, omission.reason));
  }
  for (const std::string& kept : copied.kept) summary.warnings.push_back(copied.allowed.kept_text(kept));
  return summary;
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
                                          const ReplaceConsent& consent) {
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
    if (found.kind == FileKind::Directory && TRY(lands_inside(into, TRY(holder.folder(named.name))))) {
      return fail(std::string(kFolderIntoItself));
    }
    const std::string target_name = named.name;
    chosen.push_back({.holder = &holder, .name = std::move(named.name), .target_name = target_name});
  }

  ChosenEntries tree(std::move(chosen));
  const TreeOutcome copied =
      TRY(write_tree(into, tree, {.destination = folder.host_path, .stop_at_omission = true}, consent));
  if (!copied.omissions.empty()) {
    const Omission& first = copied.omissions.front();
    return fail("Öğe kopyalanamadı: {}: {}", first.path, first.reason);
  }
  if (!copied.kept.empty()) return fail(copied.allowed.kept_failure("the files were imported", copied.kept));
  // An empty folder counts as one, so that an import of one is not answered with nothing.
  return copied.files + copied.empty_top_folders;
}

}  // namespace brackwen
