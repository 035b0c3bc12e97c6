#include "app/overlay/overlay.h"

#include <charconv>
#include <chrono>
#include <set>
#include <thread>

#include "app/overlay/merged_view.h"
#include "app/overlay/overlay_state.h"
#include "app/overlay/path_rules.h"
#include "brackwen-core/apfs_error.h"
#include "brackwen-core/volume/path.h"
#include "brackwen-core/volume/volume.h"
#include "brackwen-platform/environment.h"
#include "brackwen-platform/file_system.h"

namespace brackwen {
namespace {

constexpr std::string_view kStagingRootName = "brackwen-overlay";

// The staging folders that overlays of this process hold. A container opened again while a job still holds its old
// overlay gets a folder of its own, so that the old overlay's removal cannot take the new one's copies with it.
class ClaimedFolders {
 public:
  HostPath claim(const HostPath& root, const std::string& name) {
    const std::lock_guard lock(mutex_);
    for (uint32_t attempt = 1;; ++attempt) {
      HostPath folder = root / (attempt == 1 ? name : fmt::format("{}-{}", name, attempt));
      if (claimed_.insert(folder).second) return folder;
    }
  }

  void release(const HostPath& folder) {
    const std::lock_guard lock(mutex_);
    claimed_.erase(folder);
  }

 private:
  std::mutex mutex_;
  std::set<HostPath> claimed_;
};

ClaimedFolders& claimed_folders() {
  static ClaimedFolders folders;
  return folders;
}

// The process whose overlay made a staging folder, from the folder's name "{label}-{pid}" or "{label}-{pid}-{n}".
std::optional<uint32_t> staging_owner(std::string_view name) {
  const size_t dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view digits = name.substr(dash + 1);
  digits = digits.substr(0, digits.find('-'));
  uint32_t owner = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), owner);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return owner;
}

// A run that was killed or crashed could not remove its folder, and its copies would stay for ever. Only a folder that
// nobody claims, of a process that no longer runs, is taken: the claim keeps a live run's folder even where its
// process cannot be seen.
void remove_abandoned_staging(const HostPath& root) {
  const auto names = list_folder(root);
  if (!names) return;
  for (const std::string& name : *names) {
    const std::optional<uint32_t> owner = staging_owner(name);
    if (!owner || *owner == process_id() || process_is_running(*owner)) continue;
    const HostPath folder = root / name;
    const auto claim = FolderClaim::take(folder);
    if (claim) (void)remove_tree(folder);
  }
}

MutationResult staged_change(std::string affected_path, uint64_t count, OverlaySummary summary) {
  return MutationResult{std::string(kStagedChangeMode), std::move(affected_path), count, std::move(summary)};
}

}  // namespace

TextResult<std::shared_ptr<Overlay>> Overlay::create(std::string_view container_uuid) {
  return create(container_uuid, temporary_folder());
}

TextResult<std::shared_ptr<Overlay>> Overlay::create(std::string_view container_uuid,
                                                     const HostPath& temporary_folder) {
  const HostPath root = temporary_folder / kStagingRootName;
  const auto failed = [](const HostError& error) {
    return fail("Could not initialize overlay staging: {}", error.message());
  };
  // Whoever owns the shared root could read every copy below it, so it must be ours and closed to others.
  if (auto made = ensure_private_folder(root); !made) return failed(made.error());
  remove_abandoned_staging(root);

  HostPath staging_dir =
      claimed_folders().claim(root, fmt::format("{}-{}", staging_label(container_uuid), process_id()));
  // Nobody else can write into the root, so a folder of this name is a leftover of ours, with plain text in it.
  if (entry_exists(staging_dir)) (void)remove_tree(staging_dir);
  auto claim = ensure_private_folder(staging_dir).and_then([&] { return FolderClaim::take(staging_dir); });
  if (!claim) {
    claimed_folders().release(staging_dir);
    return failed(claim.error());
  }
  return std::shared_ptr<Overlay>(new Overlay(std::move(staging_dir), std::move(*claim)));
}

Overlay::Overlay(HostPath staging_dir, FolderClaim claim)
    : staging_dir_(staging_dir),
      claim_(std::move(claim)),
      state_(std::make_unique<OverlayState>(std::move(staging_dir))) {
  published_ = state_->summary();
}

Overlay::Hold::Hold(const Overlay& overlay, Kind kind) : overlay_(overlay), kind_(kind) {
  if (kind_ == Copy) overlay_.copies_.fetch_add(1);
  lock_ = std::unique_lock(overlay_.mutex_);
}

Overlay::Hold::~Hold() {
  OverlaySummary published = summary_ ? std::move(*summary_) : overlay_.state_->summary();
  {
    const std::lock_guard lock(overlay_.published_mutex_);
    overlay_.published_ = std::move(published);
  }
  lock_.unlock();
  if (kind_ == Copy) overlay_.copies_.fetch_sub(1);
}

OverlaySummary Overlay::Hold::summary() {
  summary_ = overlay_.state_->summary();
  return *summary_;
}

Overlay::~Overlay() {
  (void)remove_tree(staging_dir_);
  claimed_folders().release(staging_dir_);
}

TextResult<MutationResult> Overlay::create_folder(const Volume& volume, std::string_view parent,
                                                  std::string_view name) {
  TRY(validate_entry_name(name));
  TRY(refuse_dot_dot(fmt::format("{}/{}", parent, name)));
  Hold hold(*this, Hold::Brief);
  const MergedView view(*state_, volume);
  const ViewEntry folder = TRY(view.folder(parent));
  TRY(view.refuse_taken(folder, name));
  std::string path = child_volume_path(folder.path, name);
  StagedChange change(*state_);
  TRY(state_->stage_folder(path));
  change.keep();
  return staged_change(std::move(path), 1, hold.summary());
}

TextResult<MutationResult> Overlay::save_text(const Volume& volume, std::string_view path, std::string_view content) {
  return save(volume, path, content, /*create_only=*/false);
}

TextResult<MutationResult> Overlay::create_text(const Volume& volume, std::string_view path, std::string_view content) {
  return save(volume, path, content, /*create_only=*/true);
}

TextResult<MutationResult> Overlay::save(const Volume& volume, std::string_view path, std::string_view content,
                                         bool create_only) {
  TRY(refuse_dot_dot(path));
  const std::string normalized = normalize_volume_path(path);
  if (normalized == "/") return fail(std::string("Invalid overlay target path"));
  const std::string_view name = last_component(normalized);
  TRY(validate_entry_name(name));

  Hold hold(*this, Hold::Brief);
  const MergedView view(*state_, volume);
  // A new file goes only where the view shows its folder, so that what is staged is what the view shows.
  const ViewEntry folder = TRY(view.folder(parent_volume_path(normalized)));
  const std::optional<ViewEntry> existing = TRY(view.child(folder, name));
  if (existing && (create_only || existing->kind != EntryKind::File)) {
    return fail("'{}' adında bir öğe zaten var.", last_component(existing->path));
  }
  std::string staged = existing ? existing->path : child_volume_path(folder.path, name);
  StagedChange change(*state_);
  TRY(state_->stage_file(staged, bytes_writer(bytes_of(content)), "modified"));
  change.keep();
  return staged_change(std::move(staged), content.size(), hold.summary());
}

TextResult<MutationResult> Overlay::remove(const Volume& volume, std::string_view path) {
  if (normalize_volume_path(path) == "/") return fail(std::string("Cannot delete volume root."));
  Hold hold(*this, Hold::Brief);
  const MergedView view(*state_, volume);
  const std::optional<ViewEntry> entry = TRY(view.find(path));
  if (!entry) return fail(not_found_text(normalize_volume_path(path)));
  StagedChange change(*state_);
  TRY(take_away(*state_, view, *entry));
  change.keep();
  return staged_change(std::string(path), 1, hold.summary());
}

bool Overlay::has_changes() const {
  const std::lock_guard lock(mutex_);
  return state_->holds_changes();
}

TextResult<std::vector<EntryRecord>> Overlay::list(const Volume& volume, std::string_view folder) const {
  std::vector<MergedEntry> merged;
  {
    const std::lock_guard lock(mutex_);
    const MergedView view(*state_, volume);
    merged = TRY(view.children(TRY(view.folder(folder))));
  }
  std::vector<EntryRecord> records;
  records.reserve(merged.size());
  for (MergedEntry& entry : merged) records.push_back(std::move(entry.record));
  sort_in_entry_order(records);
  return records;
}

std::optional<StagedFile> Overlay::find_staged_file(std::string_view path) const {
  const std::lock_guard lock(mutex_);
  const auto found = state_->staged_files.find(normalize_volume_path(path));
  if (found == state_->staged_files.end()) return std::nullopt;
  return found->second;
}

std::optional<TextResult<EntryDetails>> Overlay::staged_details(const Volume& volume, std::string_view path) const {
  const std::lock_guard lock(mutex_);
  if (!state_->holds_changes()) return std::nullopt;
  const MergedView view(*state_, volume);
  const auto found = view.find(path);
  if (!found) return TextResult<EntryDetails>(fail(found.error()));
  if (!*found) return TextResult<EntryDetails>(fail(not_found_text(normalize_volume_path(path))));
  const ViewEntry& entry = **found;
  switch (entry.origin) {
    case EntryOrigin::Volume: return std::nullopt;
    case EntryOrigin::StagedFolder: {
      EntryDetails details{.entry = staged_folder_record(entry.path)};
      const auto children = view.children(entry);
      if (!children) return TextResult<EntryDetails>(fail(children.error()));
      details.nlink_or_children = static_cast<int32_t>(children->size());
      return details;
    }
    case EntryOrigin::StagedFile: break;
  }
  const auto copied = metadata(state_->staged_files.at(entry.path).host_path);
  if (!copied) return TextResult<EntryDetails>(fail(copied.error()));
  EntryDetails details;
  EntryRecord& record = details.entry;
  record.path = entry.path;
  record.name = std::string(last_component(record.path));
  record.kind = EntryKind::File;
  record.size_bytes = record.alloced_bytes = copied->size;
  record.mode = 0644;
  record.permissions = "-rw-r--r--";
  record.compression_label = "Overlay";
  details.nlink_or_children = 1;
  return details;
}

std::optional<TextResult<StagedFile>> Overlay::staged_content(const Volume& volume, std::string_view path) const {
  const std::lock_guard lock(mutex_);
  if (!state_->holds_changes()) return std::nullopt;
  const MergedView view(*state_, volume);
  const auto found = view.find(path);
  if (!found) return TextResult<StagedFile>(fail(found.error()));
  if (!*found) return TextResult<StagedFile>(fail(not_found_text(normalize_volume_path(path))));
  switch ((*found)->origin) {
    case EntryOrigin::Volume: return std::nullopt;
    case EntryOrigin::StagedFolder:
      return TextResult<StagedFile>(fail(ApfsError::not_a_file((*found)->path).message()));
    case EntryOrigin::StagedFile: break;
  }
  return state_->staged_files.at((*found)->path);
}

OverlaySummary Overlay::summary() const {
  const std::lock_guard lock(published_mutex_);
  return published_;
}

bool Overlay::may_hold_changes() const {
  const std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return true;
  return state_->holds_changes();
}

TextResult<void> Overlay::reset() {
  // Brief holders (a listing, a change of one entry) are waited for; a copy is not, since removing the folder under
  // it would leave half its files, and waiting would hold up the caller for as long as the copy runs.
  std::unique_lock lock(mutex_, std::try_to_lock);
  while (!lock.owns_lock()) {
    if (copies_.load() > 0) return fail(std::string(kDiscardWhileCopyingText));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock.try_lock();
  }
  if (copies_.load() > 0) return fail(std::string(kDiscardWhileCopyingText));
  const auto reset = state_->reset(true);
  {
    const std::lock_guard published(published_mutex_);
    published_ = state_->summary();
  }
  TRY(reset);
  // The folder is a new one, and the old claim held only the one removed.
  if (auto claim = FolderClaim::take(staging_dir_)) claim_ = std::move(*claim);
  return {};
}

TextResult<void> Overlay::discard() {
  Hold hold(*this, Hold::Brief);
  return state_->reset(false);
}

}  // namespace brackwen
