#include "app/mounted/host_copies.h"

#include <map>
#include <set>
#include <tuple>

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

/// What a move copied, so that it removes from the source only that, and on failure from the destination only what it
/// wrote. Entries of the source are known by the folder that holds them and their name.
class MoveLedger {
 public:
  void copied_file(const FileId& holder, const std::string& name, const FileMetadata& as_read) {
    files_.insert_or_assign({holder.device, holder.number, name}, as_read);
  }
  void copied_folder(const FileId& holder, const std::string& name, const FileId& folder) {
    folders_.insert_or_assign({holder.device, holder.number, name}, folder);
  }
  void wrote(const FileId& file) { written_.insert({file.device, file.number}); }

  const FileMetadata* file(const FileId& holder, const std::string& name) const {
    const auto found = files_.find({holder.device, holder.number, name});
    return found == files_.end() ? nullptr : &found->second;
  }
  const FileId* folder(const FileId& holder, const std::string& name) const {
    const auto found = folders_.find({holder.device, holder.number, name});
    return found == folders_.end() ? nullptr : &found->second;
  }
  bool written(const FileId& file) const { return written_.contains({file.device, file.number}); }

 private:
  using Key = std::tuple<uint64_t, uint64_t, std::string>;
  std::map<Key, FileMetadata> files_;
  std::map<Key, FileId> folders_;
  std::set<std::pair<uint64_t, uint64_t>> written_;
};

constexpr std::string_view kChangedMeanwhile = "it changed while it was copied";

/// Whether a file read for a copy is still as it was when the copy began: a file written meanwhile gives a copy that is
/// neither version.
bool unchanged(const FileMetadata& before, const FileMetadata& after) {
  return before.id == after.id && before.size == after.size && before.modified == after.modified &&
         before.changed == after.changed;
}

SourceResult<CopyOutcome> copy_host_file(const OpenFolder& holder, const std::string& name, AtomicFile& file,
                                         bool with_digest, MoveLedger* ledger) {
  const auto input = holder.file(name);
  if (!input) return fail(SourceError{input.error().message()});
  const auto before = input->describe();
  if (!before) return fail(SourceError{before.error().message()});
  auto copied = copy_file_content(*input, file, with_digest);
  if (!copied) return fail(SourceError{copied.error().message()});
  if (ledger == nullptr) return std::move(*copied);
  const auto after = input->describe();
  if (!after || !unchanged(*before, *after)) return fail(SourceError{std::string(kChangedMeanwhile)});
  const auto holder_id = holder.describe();
  const auto written = file.describe();
  if (!holder_id || !written) return fail(SourceError{(!holder_id ? holder_id : written).error().message()});
  ledger->copied_file(holder_id->id, name, *before);
  ledger->wrote(written->id);
  return std::move(*copied);
}

/// A host folder held open, read as it stands: no link in it is followed. A move's folder notes what it copies. An
/// import's folder, which knows its path below what was chosen, leaves out what is neither a file nor a folder and
/// names it.
class HostFolder final : public SourceFolder {
 public:
  explicit HostFolder(OpenFolder folder, MoveLedger* ledger = nullptr, std::optional<std::string> imported_as = {})
      : folder_(std::move(folder)), ledger_(ledger), imported_as_(std::move(imported_as)) {}

  SourceResult<Listing> list() override {
    auto names = folder_.names();
    if (!names) return fail(SourceError{names.error().message()});
    Listing listing;
    for (std::string& name : *names) {
      SourceEntry entry{.shown = utf8_lossy(name)};
      // An entry that cannot be looked at is tried as a file, whose failure names it.
      if (const auto found = folder_.describe(name)) {
        if (imported_as_) {
          if (auto left_out = left_out_text(found->kind, below(entry.shown))) {
            listing.warnings.push_back(std::move(*left_out));
            continue;
          }
        }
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
    if (ledger_ != nullptr) {
      const auto holder = folder_.describe();
      const auto found = inner->describe();
      if (!holder || !found) return fail(SourceError{(!holder ? holder : found).error().message()});
      ledger_->copied_folder(holder->id, entry.name, found->id);
    }
    std::optional<std::string> inner_as;
    if (imported_as_) inner_as = below(entry.shown);
    return std::make_unique<HostFolder>(std::move(*inner), ledger_, std::move(inner_as));
  }

  SourceResult<CopyOutcome> copy(const SourceEntry& entry, AtomicFile& file, bool with_digest) override {
    return copy_host_file(folder_, entry.name, file, with_digest, ledger_);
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
  std::string below(const std::string& shown) const { return fmt::format("{}/{}", *imported_as_, shown); }

  OpenFolder folder_;
  MoveLedger* ledger_;
  std::optional<std::string> imported_as_;
};

/// A folder that a move copies, whose entries go into the destination itself.
class MovedFolder final : public TreeSource {
 public:
  MovedFolder(const HostEntry& folder, MoveLedger& ledger) : folder_(folder), ledger_(ledger) {}

  SourceResult<std::unique_ptr<SourceFolder>> top() override {
    auto opened = folder_.open_folder();
    if (!opened) return fail(SourceError{opened.error().message(), /*ends_write=*/true});
    return std::make_unique<HostFolder>(std::move(*opened), &ledger_);
  }

 private:
  const HostEntry& folder_;
  MoveLedger& ledger_;
};

/// Puts every folder of a copied tree, and so every name in it, on the disk: its files are there already.
HostResult<void> flush_tree(const OpenFolder& folder) {
  for (const std::string& name : TRY(folder.names())) {
    if (TRY(folder.describe(name)).kind == FileKind::Directory) TRY(flush_tree(TRY(folder.folder(name))));
  }
  return folder.flush();
}

/// Removes from a source folder what the move copied of it and is still as it was, and notes below `path` what it
/// keeps: what changed or arrived meanwhile.
HostResult<void> remove_copied(const OpenFolder& folder, const std::string& path, const MoveLedger& ledger,
                               std::vector<std::string>& kept) {
  const FileId holder = TRY(folder.describe()).id;
  for (const std::string& name : TRY(folder.names())) {
    const std::string child = path.empty() ? utf8_lossy(name) : fmt::format("{}/{}", path, utf8_lossy(name));
    const auto found = folder.describe(name);
    if (!found && found.error().is_not_found()) continue;
    if (TRY(found).kind == FileKind::Directory) {
      const FileId* copied = ledger.folder(holder, name);
      if (copied == nullptr || *copied != found->id) {
        kept.push_back(child);
        continue;
      }
      const size_t kept_before = kept.size();
      TRY(remove_copied(TRY(folder.folder(name)), child, ledger, kept));
      // A folder that keeps something is named by what it keeps.
      if (TRY(remove_folder_if_same(folder, name, *copied)) == Removal::Kept && kept.size() == kept_before) {
        kept.push_back(child);
      }
      continue;
    }
    const FileMetadata* copied = ledger.file(holder, name);
    if (copied == nullptr || TRY(remove_if_unchanged(folder, name, *copied)) == Removal::Kept) kept.push_back(child);
  }
  return {};
}

/// Removes from a folder that a failed move made what the move wrote there, and keeps whatever else another program
/// put there meanwhile.
void remove_written(const OpenFolder& folder, const MoveLedger& ledger) {
  const auto names = folder.names();
  if (!names) return;
  for (const std::string& name : *names) {
    const auto found = folder.describe(name);
    if (!found) continue;
    if (found->kind == FileKind::Directory) {
      if (const auto inner = folder.folder(name)) remove_written(*inner, ledger);
      (void)folder.remove_empty_folder(name);
    } else if (ledger.written(found->id)) {
      (void)remove_if_unchanged(folder, name, *found);
    }
  }
}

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
  return *found;
}

/// The chosen entries, as the top of one tree written into the destination.
class ChosenEntries final : public TreeSource, public SourceFolder {
 public:
  /// An import's entries leave out, and name, what their folders hold that is neither a file nor a folder.
  explicit ChosenEntries(std::vector<ChosenEntry> chosen, bool imported = false)
      : chosen_(std::move(chosen)), imported_(imported) {}

  SourceResult<std::unique_ptr<SourceFolder>> top() override {
    return std::make_unique<ChosenEntries>(chosen_, imported_);
  }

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
    std::optional<std::string> imported_as;
    if (imported_) imported_as = utf8_lossy(chosen.name);
    return std::make_unique<HostFolder>(std::move(*inner), nullptr, std::move(imported_as));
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
  bool imported_;
};

/// The first thing that a copy left out, or that appeared meanwhile, fails it. Its paths lie below `prefix`.
TextResult<void> fail_on_omission(const TreeOutcome& copied, std::string_view verb, const std::string& prefix = "") {
  const auto below = [&](const std::string& path) {
    return prefix.empty() ? path : fmt::format("{}/{}", prefix, path);
  };
  if (!copied.omissions.empty()) {
    const Omission& first = copied.omissions.front();
    return fail("Öğe {}: {}: {}", verb, below(first.path), first.reason);
  }
  if (!copied.kept.empty()) return fail("Öğe {}: {}", verb, copied.allowed.kept_text(below(copied.kept.front())));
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
  TextResult<void> copy_tree(const HostEntry& folder, const OpenFolder& into, const HostPath& into_path,
                             const std::string& final_name, Links links, std::string_view verb) const {
    ChosenEntries tree({{.name = folder.name(), .target_name = final_name, .found = &folder}});
    const TreeOutcome copied =
        TRY(write_tree(into, tree, {.destination = into_path, .links = links, .stop_at_omission = true}, {}));
    return fail_on_omission(copied, verb);
  }

  // What a link leads to is copied, and only from inside the volume: it is looked up again, behind the guard.
  TextResult<void> copy_entry(const ResolvedPath& entry, std::string_view source_path, const OpenFolder& into,
                              const HostPath& into_path, const std::string& final_name) const {
    if (entry.entry.metadata().kind == FileKind::Link) {
      const ResolvedPath target = TRY(resolve_mounted_path(source, volume_index, source_path, PathUse::Through));
      TRY(copy_file_into(TRY(target.entry.open_file()), into, final_name, {.existing = Existing::Keep}));
      return {};
    }
    if (!entry.entry.is_folder()) {
      TRY(copy_file_into(TRY(entry.entry.open_file()), into, final_name, {.existing = Existing::Keep}));
      return {};
    }
    return copy_tree(entry.entry, into, into_path, final_name, Links::Skip, "kopyalanamadı");
  }

  // Between file systems a move is a copy and a removal. The removal waits until every part of the copy is on the disk,
  // and removes only what was copied and is still as it was: an editor's save at the source's name meanwhile, or a
  // file added to a moved folder, is kept there and named.
  TextResult<void> move_by_copying(const ResolvedPath& entry, const OpenFolder& into,
                                   const std::string& final_name) const {
    const HostEntry& moved = entry.entry;
    const OpenFolder& parent = *moved.parent();
    if (moved.metadata().kind == FileKind::Link) {
      return fail("Öğe taşınamadı: {}: {}", display_text(entry.host_path), kLinkNotMoved);
    }
    std::vector<std::string> kept;
    if (moved.is_folder()) {
      TRY(move_folder_by_copying(entry, into, final_name, kept));
    } else {
      const ReadOnlyFile input = TRY(moved.open_file());
      const FileMetadata before = TRY(input.describe());
      WrittenFile written = TRY(write_copy(input, into, final_name, {}));
      if (!unchanged(before, TRY(input.describe()))) {
        return fail("Öğe taşınamadı: {}: {}", display_text(entry.host_path), kChangedMeanwhile);
      }
      TRY(written.file.commit(Existing::Keep));
      TRY(into.flush());
      if (TRY(remove_if_unchanged(parent, moved.name(), before)) == Removal::Kept) {
        kept.push_back(utf8_lossy(moved.name()));
      }
    }
    if (kept.empty()) return {};
    return fail(
        "'{}' was copied to '{}', and {} that changed or arrived at the source while it was moved {} kept there: {}",
        display_text(entry.host_path), utf8_lossy(final_name),
        kept.size() == 1 ? "1 entry" : fmt::format("{} entries", kept.size()), kept.size() == 1 ? "was" : "were",
        list_paths(kept));
  }

  TextResult<void> move_folder_by_copying(const ResolvedPath& entry, const OpenFolder& into,
                                          const std::string& final_name, std::vector<std::string>& kept) const {
    const HostEntry& moved = entry.entry;
    // Made here and now, so that a failure removes only what this move wrote: a folder that another program made at
    // that name meanwhile is never merged into, nor removed.
    TRY(into.create_folder(final_name));
    const OpenFolder target = TRY(into.folder(final_name));
    const FileId target_id = TRY(target.describe()).id;
    MoveLedger ledger;
    MovedFolder tree(moved, ledger);
    auto copied = write_tree(
        target, tree,
        {.destination = destination.host_path / final_name, .links = Links::Omit, .stop_at_omission = true}, {});
    TextResult<void> complete = copied ? fail_on_omission(*copied, "taşınamadı", utf8_lossy(final_name))
                                       : TextResult<void>(fail(copied.error().message()));
    if (complete) {
      if (const auto flushed = flush_tree(target); !flushed) complete = fail(flushed.error());
    }
    if (complete) {
      if (const auto flushed = into.flush(); !flushed) complete = fail(flushed.error());
    }
    if (!complete) {
      remove_written(target, ledger);
      (void)remove_folder_if_same(into, final_name, target_id);
      return complete;
    }
    TRY(remove_copied(TRY(moved.open_folder()), utf8_lossy(moved.name()), ledger, kept));
    if (kept.empty() &&
        TRY(remove_folder_if_same(*moved.parent(), moved.name(), moved.metadata().id)) == Removal::Kept) {
      kept.push_back(utf8_lossy(moved.name()));
    }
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
      TRY(copy_entry(entry, source_path, into, folder.host_path, *final_name));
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

TextResult<ImportOutcome> mounted_import_files(const MountedSource& source, size_t volume_index,
                                               std::string_view destination, const std::vector<HostPath>& host_paths,
                                               const ReplaceConsent& consent) {
  const ResolvedPath folder = TRY(resolve_mounted_path(source, volume_index, destination));
  const OpenFolder into = TRY(require_folder(folder));

  // One descriptor for each folder that holds chosen entries, not for each entry: a choice may be of thousands.
  std::map<HostPath, OpenFolder> holders;
  std::vector<ChosenEntry> chosen;
  std::vector<std::string> left_out;
  for (const HostPath& path : host_paths) {
    HostName named = name_of(path);
    if (named.name.empty()) return fail("Geçersiz kaynak adı: {}", display_text(path));
    // The user's own choice, used as it stands, and read from the folder that holds it from here on.
    auto held = holders.find(named.folder);
    if (held == holders.end()) held = holders.emplace(named.folder, TRY(OpenFolder::open(named.folder))).first;
    const OpenFolder& holder = held->second;
    const FileMetadata found = TRY(holder.describe(named.name));
    if (auto skipped = left_out_text(found.kind, utf8_lossy(named.name))) {
      left_out.push_back(std::move(*skipped));
      continue;
    }
    if (found.kind == FileKind::Directory && TRY(lands_inside(into, TRY(holder.folder(named.name))))) {
      return fail(std::string(kFolderIntoItself));
    }
    const std::string target_name = named.name;
    chosen.push_back({.holder = &holder, .name = std::move(named.name), .target_name = target_name});
  }

  ChosenEntries tree(std::move(chosen), /*imported=*/true);
  TreeOutcome copied =
      TRY(write_tree(into, tree, {.destination = folder.host_path, .stop_at_omission = true}, consent));
  if (!copied.omissions.empty()) {
    const Omission& first = copied.omissions.front();
    return fail("Öğe kopyalanamadı: {}: {}", first.path, first.reason);
  }
  if (!copied.kept.empty()) return fail(copied.allowed.kept_failure("the files were imported", copied.kept));
  // An empty folder counts as one, so that an import of one is not answered with nothing.
  ImportOutcome imported{copied.files + copied.empty_top_folders, std::move(left_out)};
  std::ranges::move(copied.warnings, std::back_inserter(imported.warnings));
  return imported;
}

}  // namespace brackwen
