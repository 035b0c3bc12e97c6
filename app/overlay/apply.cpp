#include <algorithm>
#include <optional>

#include "app/overlay/overlay.h"
#include "app/overlay/overlay_state.h"
#include "brackwen-core/apfs_error.h"
#include "brackwen-platform/folder_writes.h"

namespace brackwen {
namespace {

// What the image would become if it were written to. The same text as an export that would.
TextResult<void> refuse_image(const HostPath& target, const ProtectedPath& image) {
  if (image.covers(target)) return fail(ApfsError::unsafe_path(display_text(target)).message());
  return {};
}

// Staged paths consist of plain names only, so the target never leaves `dest_dir`.
HostPath target_of(const HostPath& dest_dir, std::string_view volume_path) { return dest_dir / volume_path.substr(1); }

/// The names of a staged path, from the top.
std::vector<std::string> names_of(std::string_view volume_path) {
  std::vector<std::string> names;
  for (const HostPath& name : HostPath(volume_path.substr(1))) names.push_back(name.native());
  return names;
}

std::string joined(const std::vector<std::string>& names, size_t count) {
  std::string path;
  for (size_t i = 0; i < count; ++i) path += (i == 0 ? "" : "/") + names[i];
  return path;
}

template <class Map>
std::vector<std::string> sorted_keys(const Map& map) {
  std::vector<std::string> keys;
  keys.reserve(map.size());
  for (const auto& entry : map) {
    if constexpr (requires { entry.first; }) {
      keys.push_back(entry.first);
    } else {
      keys.push_back(entry);
    }
  }
  std::ranges::sort(keys);
  return keys;
}

/// Writes staged folders and files below one host folder, held open.
class ApplyWriter {
 public:
  ApplyWriter(OpenFolder destination, const Replaceable& replaceable)
      : destination_(std::move(destination)), replaceable_(replaceable) {}

  /// Adds what the entry at `names`, and the folders on its way, would replace: an entry that is not a real folder
  /// where a folder goes, or where a file goes.
  static void find_existing(const OpenFolder& destination, const std::vector<std::string>& names, Replaceable& found) {
    std::optional<OpenFolder> folder;
    for (size_t i = 0; i < names.size(); ++i) {
      const OpenFolder& parent = folder ? *folder : destination;
      const auto state = target_state(parent, names[i]);
      if (state && *state == TargetState::Taken) found.add(joined(names, i + 1));
      // Below what is not a folder, nothing is there yet.
      if (!state || *state != TargetState::Folder || i + 1 == names.size()) return;
      auto next = parent.folder(names[i]);
      if (!next) return;
      folder = std::move(*next);
    }
  }

  /// The folder of `names[0, count)`, made where it is missing.
  TextResult<OpenFolder> folder(const std::vector<std::string>& names, size_t count) const {
    OpenFolder folder = TRY(destination_.duplicate());
    for (size_t i = 0; i < count; ++i) {
      folder = TRY(enter_folder(folder, names[i], replaceable_.at(joined(names, i + 1))));
    }
    return folder;
  }

 private:
  OpenFolder destination_;
  const Replaceable& replaceable_;
};

}  // namespace

TextResult<uint64_t> Overlay::apply(const HostPath& dest_dir, const ProtectedPath& image, bool replace) const {
  const Hold hold(*this, Hold::Copy);
  const std::vector<std::string> folders = sorted_keys(state_->new_folders);
  const std::vector<std::string> files = sorted_keys(state_->staged_files);
  // All of it before anything is written: a refusal half way would leave half a tree.
  TRY(refuse_image(dest_dir, image));
  for (const auto* paths : {&folders, &files}) {
    for (const std::string& path : *paths) TRY(refuse_image(target_of(dest_dir, path), image));
  }

  OpenFolder destination = TRY(open_destination(dest_dir));
  Replaceable existing;
  for (const std::string& folder : folders) ApplyWriter::find_existing(destination, names_of(folder), existing);
  for (const std::string& path : files) ApplyWriter::find_existing(destination, names_of(path), existing);
  if (!existing.empty() && !replace) return fail(existing.refusal());

  const ApplyWriter writer(std::move(destination), existing);
  uint64_t count = 0;
  for (const std::string& folder : folders) {
    const std::vector<std::string> names = names_of(folder);
    TRY(writer.folder(names, names.size()));
    ++count;
  }
  // Files are flushed together, and what came before a failure is kept.
  std::vector<std::string> kept;
  std::optional<HostError> failure;
  FileBatch batch([&](const FileBatch::Entry& entry, const HostResult<void>& committed) {
    if (committed) {
      ++count;
    } else if (entry.existing == Existing::Keep && committed.error().is(std::errc::file_exists)) {
      kept.push_back(entry.path);
    } else if (!failure) {
      failure = committed.error();
    }
  });
  for (const std::string& path : files) {
    const std::vector<std::string> names = names_of(path);
    const std::string relative = joined(names, names.size());
    batch.prepare(names.back());
    const auto write = [&]() -> TextResult<WrittenFile> {
      const OpenFolder folder = TRY(writer.folder(names, names.size() - 1));
      const ReadOnlyFile copy = TRY(ReadOnlyFile::open(state_->staged_files.at(path).host_path));
      // The staged copy's permission bits keep it private; the applied file is the user's.
      return TRY(write_copy(copy, folder, names.back(), {.keep_permissions = false}));
    };
    auto written = write();
    if (!written) {
      batch.commit();
      return fail(written.error());
    }
    const uint64_t size = written->outcome.bytes_copied;
    batch.add(std::move(written->file), {relative, relative, size, existing.at(relative)});
    if (failure) break;
  }
  batch.commit();
  if (failure) return fail(*failure);
  if (!kept.empty()) return fail(kept_text("the changes were applied", kept));
  return count;
}

}  // namespace brackwen
