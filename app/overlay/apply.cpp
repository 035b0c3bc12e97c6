#include <algorithm>

#include "app/overlay/overlay.h"
#include "app/overlay/overlay_state.h"
#include "brackwen-core/apfs_error.h"
#include "brackwen-platform/atomic_file.h"
#include "brackwen-platform/file_system.h"
#include "brackwen-platform/stream_copy.h"

namespace brackwen {
namespace {

// What the image would become if it were written to. The same text as an export that would.
TextResult<void> refuse_image(const HostPath& target, const ProtectedPath& image) {
  if (image.covers(target)) return fail(ApfsError::unsafe_path(display_text(target)).message());
  return {};
}

// Staged paths consist of plain names only, so the target never leaves `dest_dir`.
HostPath target_of(const HostPath& dest_dir, std::string_view volume_path) { return dest_dir / volume_path.substr(1); }

/// Makes the folders from `dest_dir` down to `folder`, never through a link.
TextResult<void> make_folders(const HostPath& dest_dir, const HostPath& folder) {
  HostPath reached = dest_dir;
  for (const HostPath& component : folder.lexically_relative(dest_dir)) {
    if (component == ".") continue;
    reached /= component;
    TRY(ensure_real_folder(reached));
  }
  return {};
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

}  // namespace

TextResult<uint64_t> Overlay::apply(const HostPath& dest_dir, const ProtectedPath& image) const {
  const std::lock_guard lock(mutex_);
  const std::vector<std::string> folders = sorted_keys(state_->new_folders);
  const std::vector<std::string> files = sorted_keys(state_->staged_files);
  // All of it before anything is written: a refusal half way would leave half a tree.
  TRY(refuse_image(dest_dir, image));
  for (const auto* paths : {&folders, &files}) {
    for (const std::string& path : *paths) TRY(refuse_image(target_of(dest_dir, path), image));
  }

  TRY(create_folders(dest_dir));
  uint64_t count = 0;
  for (const std::string& folder : folders) {
    TRY(make_folders(dest_dir, target_of(dest_dir, folder)));
    ++count;
  }
  for (const std::string& path : files) {
    const HostPath target = target_of(dest_dir, path);
    TRY(make_folders(dest_dir, target.parent_path()));
    const ReadOnlyFile copy = TRY(ReadOnlyFile::open(state_->staged_files.at(path).host_path));
    // The temporary name moves aside when "{}.part" is taken, which may be the target of another staged file.
    AtomicFile file = TRY(AtomicFile::create(target));
    TRY(copy_file_content(copy, file, false));
    TRY(file.commit());
    ++count;
  }
  return count;
}

}  // namespace brackwen
