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
  return resolved.volume_path == "/" || !resolved.entry.parent() || host == volume.mount_point.lexically_normal() ||
         host == "/";
}

}  // namespace

TextResult<std::string> mounted_create_folder(const MountedSource& source, size_t volume_index,
                                              std::string_view parent_path, std::string_view name) {
  TRY(validate_entry_name(name));
  const ResolvedPath parent = TRY(resolve_mounted_path(source, volume_index, parent_path));
  const auto folder = parent.entry.open_folder();
  if (!folder) return fail("Klasör oluşturulamadı: {}", folder.error().message());
  if (folder->describe(name)) return fail("'{}' zaten mevcut.", name);
  if (const auto made = folder->create_folder(name); !made) {
    if (made.error().is(std::errc::file_exists)) return fail("'{}' zaten mevcut.", name);
    return fail("Klasör oluşturulamadı: {}", made.error().message());
  }
  return join_volume_path(parent.volume_path, name);
}

TextResult<void> mounted_delete_entry(const MountedSource& source, size_t volume_index, std::string_view path) {
  const MountedVolume& volume = *TRY(source.volume_at(volume_index));
  const ResolvedPath resolved = TRY(resolve_mounted_path(source, volume_index, path, PathUse::Itself));
  if (is_volume_root(volume, resolved)) return fail(std::string("Güvenlik kalkanı: Birim kökü silinemez."));

  const HostEntry& entry = resolved.entry;
  if (!entry.exists()) return fail(HostError(std::errc::no_such_file_or_directory));
  const OpenFolder& parent = *entry.parent();
  // By its name in the folder held open: whatever took the name meanwhile is removed, and never followed.
  if (!entry.is_folder()) {
    if (const auto removed = parent.remove_file(entry.name()); !removed) {
      return fail("Dosya silinemedi: {}", removed.error().message());
    }
    return {};
  }
  if (const auto removed = parent.remove_tree(entry.name()); !removed) {
    return fail("Klasör silinemedi: {}", removed.error().message());
  }
  return {};
}

TextResult<std::string> mounted_rename_entry(const MountedSource& source, size_t volume_index, std::string_view path,
                                             std::string_view new_name) {
  TRY(validate_entry_name(new_name));
  const ResolvedPath resolved = TRY(resolve_mounted_path(source, volume_index, path, PathUse::Itself));
  if (resolved.volume_path == "/") return fail(std::string("Birim kökü yeniden adlandırılamaz."));
  if (!resolved.entry.parent()) return fail(std::string("Üst klasör bulunamadı."));

  const OpenFolder& parent = *resolved.entry.parent();
  const auto name_taken = [&] { return fail("'{}' adında bir öğe zaten var.", new_name); };
  if (parent.describe(new_name)) return name_taken();
  if (const auto renamed = parent.rename(resolved.entry.name(), parent, new_name, /*replace=*/false); !renamed) {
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

  const HostEntry& entry = resolved.entry;
  if (!entry.parent()) return fail(std::string("Kök dizin dosya olarak yazılamaz."));

  // The new content takes the old file's place, with the old file's permission bits.
  AtomicFileOptions options{.suffix = kTextSaveSuffix};
  if (mode == TextWrite::Replace && entry.exists() && entry.metadata().kind == FileKind::File) {
    options.permissions = entry.metadata().permissions;
  }
  auto file = AtomicFile::create_in(*entry.parent(), entry.name(), options);
  if (!file) return fail("Dosya yazılamadı: {}", file.error().message());
  if (const auto written = file->write(bytes_of(content)); !written) {
    return fail("Dosya yazılamadı: {}", written.error().message());
  }
  if (const auto flushed = file->flush(); !flushed) return fail("Dosya yazılamadı: {}", flushed.error().message());
  const auto committed = file->commit(mode == TextWrite::Replace ? Existing::Replace : Existing::Keep);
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
