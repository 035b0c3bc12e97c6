#include <map>
#include <unordered_map>
#include <vector>

#include "app/overlay/merged_view.h"
#include "app/overlay/overlay.h"
#include "app/overlay/overlay_state.h"
#include "app/overlay/path_rules.h"
#include "brackwen-base/unicode.h"
#include "brackwen-core/volume/path.h"
#include "brackwen-platform/folder_writes.h"
#include "brackwen-platform/open_folder.h"
#include "brackwen-platform/stream_copy.h"

// An import is checked whole before anything is staged, and a failure while staging takes back what it staged: the
// overlay keeps to its rule that a change that fails leaves it as it was.

namespace brackwen {
namespace {

/// What a folder that the import puts entries into already holds, by the volume's rule for names.
class Destination {
 public:
  struct Held {
    std::string name;
    EntryKind kind;
    EntryOrigin origin;
    bool imported;  ///< Put there by this import.
  };

  Destination(std::string path, const NameRule& rule) : path_(std::move(path)), rule_(rule) {}

  const std::string& path() const { return path_; }

  /// The entry spelled so first, as the volume finds it.
  const Held* find(const std::string& name) const {
    if (const auto exact = exact_.find(name); exact != exact_.end()) return &held_[exact->second];
    const auto folded = folded_.find(rule_.folded(name));
    return folded == folded_.end() ? nullptr : &held_[folded->second];
  }

  /// Makes an entry that this import replaces its own, so that no second chosen file replaces it as well.
  void mark_imported(const Held& held) { held_[static_cast<size_t>(&held - held_.data())].imported = true; }

  void add(Held held) {
    exact_.try_emplace(held.name, held_.size());
    folded_.try_emplace(rule_.folded(held.name), held_.size());
    held_.push_back(std::move(held));
  }

 private:
  std::string path_;
  NameRule rule_;
  std::vector<Held> held_;
  std::unordered_map<std::string, size_t> exact_;
  std::unordered_map<std::string, size_t> folded_;
};

/// One entry to stage, in the order found: a folder before what it holds.
struct Planned {
  size_t top;    ///< The folder that holds the chosen entry it lies in.
  size_t depth;  ///< 0 for a chosen entry, one more for each folder below it.
  std::string name;
  std::string target;
  bool is_folder;
  bool is_new;  ///< A folder to stage, rather than one that the view shows already.
};

/// Walks what the user chose without staging anything, and finds everything that would refuse the import.
class ImportPlan {
 public:
  ImportPlan(const MergedView& view, std::optional<FileId> staging_root) : view_(view), staging_root_(staging_root) {}

  TextResult<void> add(const OpenFolder& holder, size_t top, const std::string& name, const ViewEntry& into) {
    Destination* destination = TRY(destination_of(into.path, into));
    return plan_entry(holder, top, 0, name, *destination, "");
  }

  std::vector<Planned> entries;
  std::vector<std::string> warnings;
  Replaceable existing;

 private:
  TextResult<void> plan_entry(const OpenFolder& holder, size_t top, size_t depth, const std::string& name,
                              Destination& into, const std::string& within) {
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) {
      return fail(std::string("Invalid source filename"));
    }
    const FileMetadata found = TRY(holder.describe(name));
    TRY(validate_entry_name(name));
    const std::string shown = within.empty() ? name : fmt::format("{}/{}", within, name);
    if (auto left_out = left_out_text(found.kind, shown)) {
      warnings.push_back(std::move(*left_out));
      return {};
    }
    if (found.kind == FileKind::Directory) return plan_folder(holder, top, depth, name, found.id, into, shown);
    return plan_file(top, depth, name, into, shown);
  }

  TextResult<void> plan_folder(const OpenFolder& holder, size_t top, size_t depth, const std::string& name,
                               const FileId& id, Destination& into, const std::string& shown) {
    const OpenFolder folder = TRY(holder.folder(name));
    // Importing a folder that holds the staging area would copy the copies for as long as there is room.
    if (staging_root_) {
      if (const auto inside = folder.lies_within(*staging_root_); inside && *inside) {
        warnings.push_back(fmt::format("Skipped the staging folder: {}", shown));
        return {};
      }
    }
    // A bind mount can make a folder its own descendant.
    if (std::ranges::find(ancestors_, id) != ancestors_.end()) {
      warnings.push_back(fmt::format("Skipped a folder that holds itself: {}", shown));
      return {};
    }

    Destination* inner = nullptr;
    if (const Destination::Held* held = into.find(name)) {
      if (held->kind != EntryKind::Directory) {
        return fail("'{}' is a file there, and a folder does not replace a file", relative(into, held->name));
      }
      const std::string target = child_volume_path(into.path(), held->name);
      inner = TRY(destination_of(target, ViewEntry{target, held->kind, held->origin}));
      entries.push_back({top, depth, name, target, true, false});
    } else {
      const std::string target = child_volume_path(into.path(), name);
      into.add({name, EntryKind::Directory, EntryOrigin::StagedFolder, true});
      inner = &destinations_.try_emplace(target, target, view_.rule()).first->second;
      entries.push_back({top, depth, name, target, true, true});
    }

    const std::vector<std::string> names = TRY(folder.names());
    ancestors_.push_back(id);
    for (const std::string& child : names) {
      if (auto planned = plan_entry(folder, top, depth + 1, child, *inner, shown); !planned) {
        ancestors_.pop_back();
        return planned;
      }
    }
    ancestors_.pop_back();
    return {};
  }

  TextResult<void> plan_file(size_t top, size_t depth, const std::string& name, Destination& into,
                             const std::string& shown) {
    const Destination::Held* held = into.find(name);
    if (held == nullptr) {
      into.add({name, EntryKind::File, EntryOrigin::StagedFile, true});
      entries.push_back({top, depth, name, child_volume_path(into.path(), name), false, false});
      return {};
    }
    // Two of the chosen files that the volume takes for one name: neither may silently replace the other.
    if (held->imported) return fail("'{}' adında bir öğe zaten var.", shown);
    if (held->kind == EntryKind::Directory) {
      return fail("'{}' is a folder there, and a file does not replace a folder", relative(into, held->name));
    }
    if (held->kind != EntryKind::File) {
      return fail("'{}' is a link there, and a file does not replace a link", relative(into, held->name));
    }
    existing.add(relative(into, held->name));
    into.mark_imported(*held);
    entries.push_back({top, depth, name, child_volume_path(into.path(), held->name), false, false});
    return {};
  }

  /// The folder's entries as the view shows them, read once however many entries go there.
  TextResult<Destination*> destination_of(const std::string& path, const ViewEntry& folder) {
    if (const auto found = destinations_.find(path); found != destinations_.end()) return &found->second;
    Destination destination(path, view_.rule());
    for (const MergedEntry& entry : TRY(view_.children(folder))) {
      destination.add({entry.record.name, entry.record.kind, entry.origin, false});
    }
    if (root_.empty()) root_ = path;
    return &destinations_.try_emplace(path, std::move(destination)).first->second;
  }

  // Below the import's destination, as a refusal names it.
  std::string relative(const Destination& into, const std::string& name) const {
    const std::string path = child_volume_path(into.path(), name);
    return root_ == "/" ? path.substr(1) : path.substr(root_.size() + 1);
  }

  const MergedView& view_;
  std::optional<FileId> staging_root_;
  std::map<std::string, Destination> destinations_;
  std::string root_;
  std::vector<FileId> ancestors_;
};

/// Stages what the plan holds, the copies flushed together; a failure takes all of it back, and the files that still
/// wait for their names never take them.
TextResult<uint64_t> stage_plan(OverlayState& state, const std::vector<Planned>& plan,
                                const std::vector<OpenFolder>& holders) {
  StagedChange change(state);
  uint64_t count = 0;
  std::optional<std::string> failure;
  FileBatch batch([&](const FileBatch::Entry& entry, const HostResult<void>& committed) {
    if (!committed) {
      if (!failure) failure = committed.error().message();
      return;
    }
    state.record_new_copy(entry.name, HostPath(entry.path), "added");
    ++count;
  });
  std::vector<OpenFolder> folders;  // The host folders down to the entry's own.
  std::optional<std::pair<HostPath, OpenFolder>> staging_folder;

  const auto stage_file = [&](const OpenFolder& holder, const Planned& entry) -> TextResult<void> {
    const ReadOnlyFile source = TRY(holder.file(entry.name));
    const HostPath staged = TRY(staged_host_path(state.staging_dir(), entry.target));
    if (!staging_folder || staging_folder->first != staged.parent_path()) {
      staging_folder.emplace(staged.parent_path(), TRY(state.ensure_staging_folder(staged.parent_path())));
    }
    // A waiting file may hold the name as its temporary one, which would make it look taken.
    batch.prepare(staged.filename().native());
    const HostPath host_path = TRY(state.new_copy_path(entry.target, staging_folder->second));
    AtomicFile file =
        TRY(AtomicFile::create_in(staging_folder->second, host_path.filename().native(), staged_file_options()));
    const CopyOutcome copied = TRY(copy_file_content(source, file, false));
    batch.add(std::move(file), {entry.target, host_path.native(), copied.bytes_copied, Existing::Keep});
    return {};
  };

  for (const Planned& entry : plan) {
    const OpenFolder& holder = entry.depth == 0 ? holders[entry.top] : folders[entry.depth - 1];
    TextResult<void> staged;
    if (entry.is_folder) {
      auto opened = holder.folder(entry.name);
      if (opened) {
        while (folders.size() > entry.depth) folders.pop_back();
        folders.push_back(std::move(*opened));
        if (entry.is_new) staged = state.stage_folder(entry.target);
      } else {
        staged = fail(opened.error());
      }
    } else {
      staged = stage_file(holder, entry);
    }
    if (!staged) failure = staged.error();
    if (failure) return fail(*failure);
  }
  batch.commit();
  if (failure) return fail(*failure);
  change.keep();
  return count;
}

}  // namespace

TextResult<MutationResult> Overlay::import(const Volume& volume, std::string_view dest_dir,
                                           std::span<const std::string> host_paths, const ReplaceConsent& consent) {
  Hold hold(*this, Hold::Copy);
  const MergedView view(*state_, volume);
  const ViewEntry destination = TRY(view.folder(dest_dir));
  const auto staging_root = metadata(staging_dir_.parent_path());
  ImportPlan plan(view, staging_root ? std::optional(staging_root->id) : std::nullopt);

  // One descriptor for each folder that holds chosen entries, not for each entry: a choice may be of thousands.
  std::vector<OpenFolder> holders;
  std::map<HostPath, size_t> holder_of;
  for (const std::string& chosen : host_paths) {
    HostPath path(chosen);
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    // The user's own choice, used as it stands; below it, nothing is followed.
    const HostPath folder = path.has_parent_path() ? path.parent_path() : HostPath(".");
    auto [held, added] = holder_of.try_emplace(folder, holders.size());
    if (added) holders.push_back(TRY(OpenFolder::open(folder)));
    TRY(plan.add(holders[held->second], held->second, path.filename().native(), destination));
  }
  switch (consent.kind) {
    case ReplaceConsent::Kind::Plan:
      if (consent.plan) *consent.plan = {destination.path, plan.existing.paths()};
      return MutationResult{std::string(kStagedChangeMode), std::string(dest_dir), 0, hold.summary()};
    case ReplaceConsent::Kind::Ask:
      if (!plan.existing.empty()) return fail(plan.existing.refusal());
      break;
    case ReplaceConsent::Kind::Agreed: {
      // Only what the person was shown, for this folder: anything else is asked about again.
      Replaceable unagreed;
      for (const std::string& path : plan.existing.paths()) {
        if (consent.folder != destination.path || std::ranges::find(consent.paths, path) == consent.paths.end())
          unagreed.add(path);
      }
      if (!unagreed.empty()) return fail(unagreed.refusal());
      break;
    }
  }

  const uint64_t count = TRY(stage_plan(*state_, plan.entries, holders));
  MutationResult result{std::string(kStagedChangeMode), std::string(dest_dir), count, hold.summary()};
  result.warnings = std::move(plan.warnings);
  return result;
}

}  // namespace brackwen
