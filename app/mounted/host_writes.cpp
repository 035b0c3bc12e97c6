#include "app/mounted/host_writes.h"

#include "app/mounted/path_guard.h"
#include "app/overlay/path_rules.h"
#include "brackwen-base/bytes.h"
#include "brackwen-core/volume/path.h"
#include "brackwen-platform/atomic_file.h"
#include "brackwen-platform/file_system.h"

namespace brackwen {
namespace {

constexpr std::string_view kTextSaveSuffix = ".vriskpart";

bool is_volume_root(const MountedVolume& volume, const ResolvedPath& resolved) {
  const HostPath host = resolved.host_path.lexically_normal();
  return resolved.volume_path == "/" || host == volume.mount_point.lexically_normal() || host == "/";
}

}  // namespace

TextResult<std::string> mounted_create_folder(const MountedSource& source, size_t volume_index,
                                              std::string_view parent_path, std::string_view name) {
  TRY(validate_entry_name(name));
  const ResolvedPath parent = TRY(resolve_mounted_path(source, volume_index, parent_path));
  const HostPath target = parent.host_path / name;
  if (entry_exists(target)) return fail("'{}' zaten mevcut.", name);
  if (const auto made = create_folder(target); !made) {
    if (made.error().is(std::errc::file_exists)) return fail("'{}' zaten mevcut.", name);
    return fail("Klasör oluşturulamadı: {}", made.error().message());
  }
  return join_volume_path(parent.volume_path, name);
}

TextResult<void> mounted_delete_entry(const MountedSource& source, size_t volume_index, std::string_view path) {
  const MountedVolume& volume = *TRY(source.volume_at(volume_index));
  const ResolvedPath resolved = TRY(resolve_mounted_path(source, volume_index, path, PathUse::Itself));
  if (is_volume_root(volume, resolved)) return fail(std::string("Güvenlik kalkanı: Birim kökü silinemez."));

  const FileMetadata found = TRY(link_metadata(resolved.host_path));
  if (found.kind != FileKind::Directory) {
    if (const auto removed = remove_file(resolved.host_path); !removed) {
      return fail("Dosya silinemedi: {}", removed.error().message());
    }
    return {};
  }
  if (const auto removed = remove_tree(resolved.host_path); !removed) {
    return fail("Klasör silinemedi: {}", removed.error().message());
  }
  return {};
}

TextResult<std::string> mounted_rename_entry(const MountedSource& source, size_t volume_index, std::string_view path,
                                             std::string_view new_name) {
  TRY(validate_entry_name(new_name));
  const ResolvedPath resolved = TRY(resolve_mounted_path(source, volume_index, path, PathUse::Itself));
  if (resolved.volume_path == "/") return fail(std::string("Birim kökü yeniden adlandırılamaz."));
  if (!resolved.host_path.has_relative_path()) return fail(std::string("Üst klasör bulunamadı."));

  const HostPath destination = resolved.host_path.parent_path() / new_name;
  const auto name_taken = [&] { return fail("'{}' adında bir öğe zaten var.", new_name); };
  if (entry_exists(destination)) return name_taken();
  if (const auto renamed = rename_without_replacing(resolved.host_path, destination); !renamed) {
    if (renamed.error().is(std::errc::file_exists)) return name_taken();
    return fail("Yeniden adlandırılamadı: {}", renamed.error().message());
  }
  return join_volume_path(parent_volume_path(resolved.volume_path), new_name);
}

namespace {

enum class TextWrite { Replace, CreateOnly };

TextResult<uint64_t> write_text_file(const MountedSource& source, size_t volume_index, std::string_view path,
                                     std::string_view content, TextWrite mode) {
  const ResolvedPath resolved = TRY(resolve_mounted_path(source, volume_index, path, PathUse::Itself));
  if (resolved.volume_path == "/") return fail(std::string("Kök dizin dosya olarak yazılamaz."));

  // The new content takes the old file's place, with the old file's permission bits.
  AtomicFileOptions options{.suffix = kTextSaveSuffix, .discard_leftover = true};
  if (mode == TextWrite::Replace) {
    if (const auto old = link_metadata(resolved.host_path); old && old->kind == FileKind::File) {
      options.permissions = old->permissions;
    }
  }
  auto file = AtomicFile::create(resolved.host_path, options);
  if (!file) return fail("Dosya yazılamadı: {}", file.error().message());
  if (const auto written = file->write(bytes_of(content)); !written) {
    return fail("Dosya yazılamadı: {}", written.error().message());
  }
  if (const auto flushed = file->flush(); !flushed) return fail("Dosya yazılamadı: {}", flushed.error().message());
  const auto committed = mode == TextWrite::Replace ? file->commit() : file->commit_without_replacing();
  if (!committed) {
    if (mode == TextWrite::CreateOnly && committed.error().is(std::errc::file_exists)) {
      return fail("'{}' adında bir öğe zaten var.", last_component(resolved.volume_path));
    }
    return fail("Atomik kayıt başarısız: {}", committed.error().message());
  }
  return content.size();
}

}  // namespace

TextResult<uint64_t> mounted_save_text_file(const MountedSource& source, size_t volume_index, std::string_view path,
                                            std::string_view content) {
  return write_text_file(source, volume_index, path, content, TextWrite::Replace);
}

TextResult<uint64_t> mounted_create_text_file(const MountedSource& source, size_t volume_index, std::string_view path,
                                              std::string_view content) {
  return write_text_file(source, volume_index, path, content, TextWrite::CreateOnly);
}

}  // namespace brackwen
