#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/mounted/mounted_source.h"
#include "brackwen-platform/host_folder.h"

namespace brackwen {

/// A volume path of a mounted volume, and the host entry that it names inside the volume, held open beneath the
/// volume's folder: what an operation then reads, lists or changes is that entry, whatever is swapped in meanwhile.
struct ResolvedPath {
  HostPath host_path;                        ///< Where it lies below the mount point, for messages.
  std::string volume_path;                   ///< Normalised: "/" for the root.
  std::shared_ptr<const HostFolder> folder;  ///< The volume's folder, opened for this operation.
  HostEntry entry;
};

/// How an operation uses the entry that it names.
enum class PathUse {
  /// Enters it as a folder or reads through it: a link is judged by where it leads.
  Through,
  /// Acts on the entry itself (renames, removes or describes it): a link is judged by the folder that holds it, and
  /// is never followed.
  Itself,
};

/// The path guard: every operation on a mounted volume passes its volume path through here first, and no host entry
/// outside the volume's mount point ever passes. Links are followed only where they lead inside. Fails with "Volume
/// index {} not found", or with the guard's refusals. A name that the listings showed with U+FFFD in place of bytes
/// that are no UTF-8 leads back to that one entry, and to nothing when several entries of the folder read the same.
TextResult<ResolvedPath> resolve_mounted_path(const MountedSource& source, size_t volume_index,
                                              std::string_view volume_path, PathUse use = PathUse::Through);

/// The volume's folder, opened now, beneath which its entries are reached. Fails with `folder_not_the_opened_one` when
/// the mount point leads to another folder than when the source was opened, or to none.
TextResult<std::shared_ptr<const HostFolder>> open_volume_folder(const MountedVolume& volume);

/// Names the mount point, and says to open the source again.
std::string folder_not_the_opened_one(const MountedVolume& volume);

inline constexpr std::string_view kLinkLeavesVolume = "Güvenlik kalkanı: Sembolik bağ APFS birimi dışına yönleniyor.";
inline constexpr std::string_view kEntryNotOnDisk = "Öğe disk üzerinde bulunamadı.";
inline constexpr std::string_view kTargetLeavesVolume = "Güvenlik kalkanı: Hedef yol bağlı APFS birimi dışına taşıyor.";

}  // namespace brackwen
