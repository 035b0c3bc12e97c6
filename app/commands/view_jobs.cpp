/*
 * Answers folder listings, entry details and file previews, from a mounted source or from a raw
 * one. For a raw source each job opens a view, live or of a snapshot, and lets the overlay's
 * staged changes take part only in the live view. Listings have two routes: one writes the JSON
 * text straight from the inodes, and the other builds the records first. The second serves
 * whenever the first does not apply or its two passes disagree.
 */
#include <algorithm>
#include <limits>
#include <tuple>

#include "app/commands/jobs.h"
#include "app/commands/mounted_branch.h"
#include "app/commands/record_json.h"
#include "app/overlay/overlay.h"
#include "brackwen-base/unicode.h"
#include "brackwen-core/container/raw_source.h"
#include "brackwen-core/volume/path.h"
#include "brackwen-platform/read_only_file.h"

namespace brackwen {
namespace {

/// The listing's answer as `write_array` writes it. Each entry's text is measured in a first pass over the inodes, in
/// the order of the disk, and written into its place in a second; the entries themselves are never held at once.
/// Absent when the second pass reads otherwise than the first.
Result<std::optional<std::string>> listing_answer(const Volume& volume, std::string_view path) {
  const ResolvedEntry folder = TRY(volume.resolve_path(path));
  if (folder.inode.kind() != EntryKind::Directory) return fail(ApfsError::not_a_directory(folder.path));
  // A record's position in this vector is its identity from here on: `lengths`, `offsets` and the
  // slots all refer to it, so the vector must not change between the passes.
  const std::vector<DirRecord> records = TRY(volume.dir_records(folder.inode.oid));
  // Both passes build an entry's text here, so an unchanged inode gives the same length each time.
  const auto entry_text = [&](size_t position, const InodeRecord& inode) {
    const std::string& name = records[position].name;
    JsonWriter json;
    write_json(json, volume.entry_record(inode, name, child_volume_path(folder.path, name), false));
    return std::move(json).text();
  };

  // What the sort needs to know of one entry. It is kept apart from the entry's text, which the
  // first pass throws away once it is measured.
  struct Slot {
    bool is_not_folder = false;
    std::string lower_name;
    size_t position = 0;
  };
  std::vector<Slot> slots;
  // A length of 0 marks a record whose inode the first pass did not deliver, as the text of a
  // written entry is never empty.
  std::vector<size_t> lengths(records.size());
  TRY(volume.for_each_inode(folder.path, records, [&](size_t position, const InodeRecord& inode) {
    slots.push_back({inode.kind() != EntryKind::Directory, to_lower(records[position].name), position});
    lengths[position] = entry_text(position, inode).size();
  }));
  // Folders come first, because false sorts before true, then names without regard to case. The
  // position settles ties, so "A" at position 2 comes before "a" at position 5 on every run.
  std::sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) {
    return std::tie(a.is_not_folder, a.lower_name, a.position) < std::tie(b.is_not_folder, b.lower_name, b.position);
  });

  // Commas fill what the entries leave between them.
  std::vector<size_t> offsets(records.size());
  // Offset 0 is for the opening bracket. With entries of 10 and 20 characters, the first starts at
  // 1 and the second at 12, past the comma at 11, and `end` becomes 33. The text is then 33
  // characters long, and its last, at 32, is the closing bracket.
  size_t end = 1;
  for (const Slot& slot : slots) {
    offsets[slot.position] = end;
    end += lengths[slot.position] + 1;
  }
  // The count is kept for the final check, because the slots are emptied next.
  const size_t listed = slots.size();
  slots = {};
  // With no entries `end` is still 1, and the minimum of 2 leaves room for both brackets, giving
  // "[]".
  std::string text(std::max<size_t>(end, 2), ',');
  text.front() = '[';
  text.back() = ']';

  size_t written = 0;
  bool same = true;
  TRY(volume.for_each_inode(folder.path, records, [&](size_t position, const InodeRecord& inode) {
    if (lengths[position] == 0) return;
    const std::string entry = entry_text(position, inode);
    // Once false, this stays false. An entry of another length would shift all that follows it or
    // leave a gap, so nothing more is written after the first mismatch.
    same = same && entry.size() == lengths[position];
    if (!same) return;
    text.replace(offsets[position], entry.size(), entry);
    ++written;
  }));
  // Fewer written than listed means that an inode seen in the first pass was missing in the
  // second, and its place still holds only commas.
  if (!same || written != listed) return std::optional<std::string>();
  return std::optional(std::move(text));
}

}  // namespace

// The snapshot is reached through its live volume, so a wrong volume index fails before the
// snapshot is looked for.
Result<Volume> open_view(const RawSource& raw, uint64_t volume_index, const std::optional<std::string>& snapshot) {
  Volume volume = TRY(raw.container->open_volume(volume_index));
  if (!snapshot) return volume;
  return volume.open_snapshot(*snapshot);
}

// The pointer is borrowed: it is good only while `source`, or another owner, keeps the raw source
// alive.
const RawSource* raw_of(const ActiveSource& source) {
  const auto* raw = std::get_if<RawActiveSource>(&source);
  return raw ? raw->raw.get() : nullptr;
}

TextResult<std::vector<EntryRecord>> list_apfs_dir_job(const ActiveSource& source, uint64_t volume_index,
                                                       const std::string& path,
                                                       const std::optional<std::string>& snapshot) {
  if (const auto* mounted = std::get_if<MountedActiveSource>(&source))
    return mounted_list(*mounted->mounted, volume_index, path);
  const auto& [raw, overlay] = std::get<RawActiveSource>(source);
  const Volume volume = TRY(as_text(open_view(*raw, volume_index, snapshot)));
  // A locked volume's live view shows nothing until it is unlocked, and nothing can be staged on it; a snapshot of it
  // is refused as locked, as the listing of one that cannot be read.
  if (volume.is_locked() && !snapshot) return std::vector<EntryRecord>();
  if (snapshot || !overlay->has_changes()) return as_text(volume.list_dir(path));
  return overlay->list(volume, path);
}

TextResult<std::string> list_apfs_dir_answer(const ActiveSource& source, uint64_t volume_index, const std::string& path,
                                             const std::optional<std::string>& snapshot) {
  // This must agree with the choice in `list_apfs_dir_job`: the direct route knows nothing of the
  // overlay, so taking it with changes staged would leave them out of the listing.
  if (const auto* raw = std::get_if<RawActiveSource>(&source); raw && (snapshot || !raw->overlay->has_changes())) {
    const Volume volume = TRY(as_text(open_view(*raw->raw, volume_index, snapshot)));
    if (!volume.is_locked()) {
      auto answer = listing_answer(volume, path);
      // A real error ends the job here; only an absent answer goes on to the slower route.
      if (!answer) return tl::unexpected(answer.error().message());
      if (*answer) return std::move(**answer);
      // A disk that read otherwise the second time is read again.
    }
  }
  return to_json_text(TRY(list_apfs_dir_job(source, volume_index, path, snapshot)));
}

TextResult<EntryDetails> stat_apfs_entry_job(const ActiveSource& source, uint64_t volume_index, const std::string& path,
                                             const std::optional<std::string>& snapshot) {
  if (const auto* mounted = std::get_if<MountedActiveSource>(&source))
    return mounted_stat(*mounted->mounted, volume_index, path);
  const auto& [raw, overlay] = std::get<RawActiveSource>(source);
  const Volume view = TRY(as_text(open_view(*raw, volume_index, snapshot)));
  if (!snapshot && !view.is_locked()) {
    if (auto staged = overlay->staged_details(view, path)) return std::move(*staged);
  }
  return as_text(view.entry_details(path));
}

TextResult<FilePreview> preview_apfs_file_job(const ActiveSource& source, uint64_t volume_index,
                                              const std::string& path, const std::optional<std::string>& snapshot,
                                              std::optional<uint64_t> offset, std::optional<uint64_t> max_bytes) {
  const uint64_t start = offset.value_or(0);
  if (const auto* mounted = std::get_if<MountedActiveSource>(&source)) {
    const PreviewBytes read = TRY(mounted_preview(*mounted->mounted, volume_index, path, start, max_bytes));
    return build_preview(path, read.file_name, read.total_size, start, read.bytes);
  }
  const auto& [raw, overlay] = std::get<RawActiveSource>(source);
  const Volume view = TRY(as_text(open_view(*raw, volume_index, snapshot)));
  // No value means that nothing is staged at this path, and the preview comes from the volume
  // below. A value can still carry an error, which ends the preview instead of showing the file on
  // the volume.
  if (auto staged_entry = !snapshot && !view.is_locked() ? overlay->staged_content(view, path) : std::nullopt) {
    const StagedFile staged = TRY(std::move(*staged_entry));
    // Only the range is read: a staged file may be far larger than a preview.
    const auto file = ReadOnlyFile::open(staged.host_path);
    if (!file) return tl::unexpected(file.error().message());
    const std::string_view name = last_component(path);
    const uint64_t budget = preview_byte_budget(name, max_bytes);
    // An offset past the end gives an empty range rather than a subtraction that wraps around.
    // With 1000 bytes and a budget of 64, a start of 990 reads 10 bytes, and a start of 1200 is
    // brought back to 1000 and reads none.
    const uint64_t from = std::min(start, file->size());
    const auto bytes = file->read_range(from, std::min(budget, file->size() - from));
    if (!bytes) return tl::unexpected(bytes.error().message());
    return build_preview(path, name, file->size(), start, *bytes);
  }
  const EntryDetails details = TRY(as_text(view.entry_details(path)));
  const uint64_t budget = preview_byte_budget(details.entry.name, max_bytes);
  const FileContent content = TRY(as_text(view.open_file(path)));
  const Bytes bytes = TRY(as_text(content.read_range(start, budget)));
  FilePreview preview = build_preview(path, details.entry.name, details.entry.size_bytes, start, bytes);
  // `build_preview` gets only the bytes, so what the opened file has to warn of is added here,
  // with the entry's path in front.
  for (const std::string& warning : content.warnings()) {
    preview.warnings.push_back(fmt::format("'{}': {}", details.entry.path, warning));
  }
  return preview;
}

}  // namespace brackwen
