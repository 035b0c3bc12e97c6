/*
 * Creates, deletes, renames and writes single entries of a mounted volume. Each operation resolves
 * the volume path, turns away the root, and then acts by name in the parent folder held open, so
 * the path is not walked a second time. Looking at a name beforehand serves the message; what
 * protects an existing entry is the step that makes the change, which is told not to replace.
 * Saving and creating a text file share one routine and differ in how they commit.
 */
#include "app/mounted/host_writes.h"

#include "app/mounted/path_guard.h"
#include "app/overlay/path_rules.h"
#include "brackwen-base/bytes.h"
#include "brackwen-base/encoding.h"
#include "brackwen-base/unicode.h"
#include "brackwen-core/volume/path.h"
#include "brackwen-platform/atomic_file.h"
#include "brackwen-platform/file_system.h"
#include "brackwen-platform/random.h"

namespace brackwen {
namespace {

constexpr std::string_view kTextSaveSuffix = ".vriskpart";

// Any one of the four tests is enough. `mounted_delete_entry` relies on the second: once this
// answers false, the entry has a parent that may be dereferenced. The host paths are compared in
// normal form, so "/Volumes/./A" equals "/Volumes/A".
bool is_volume_root(const MountedVolume& volume, const ResolvedPath& resolved) {
  const HostPath host = resolved.host_path.lexically_normal();
  return resolved.volume_path == "/" || !resolved.entry.parent() || host == volume.mount_point.lexically_normal() ||
         host == "/";
}

}  // namespace

TextResult<std::string> mounted_create_folder(const MountedSource& source, size_t volume_index,
                                              std::string_view parent_path, std::string_view name) {
  // Comes first, because the name is used as one component in the open folder and joined to the
  // volume path.
  TRY(validate_entry_name(name));
  const ResolvedPath parent = TRY(resolve_mounted_path(source, volume_index, parent_path));
  const auto folder = parent.entry.open_folder();
  if (!folder) return fail("Klasör oluşturulamadı: {}", folder.error().message());
  // Only a successful description means that the name is taken. Any error falls through to
  // `create_folder`, which then gives the real reason.
  if (folder->describe(name)) return fail("'{}' zaten mevcut.", name);
  if (const auto made = folder->create_folder(name); !made) {
    // Reached when something took the name after the look above; it gets the same text as if it
    // had been there before.
    if (made.error().is(std::errc::file_exists)) return fail("'{}' zaten mevcut.", name);
    return fail("Klasör oluşturulamadı: {}", made.error().message());
  }
  return join_volume_path(parent.volume_path, name);
}

TextResult<void> mounted_delete_entry(const MountedSource& source, size_t volume_index, std::string_view path) {
  const MountedVolume& volume = *TRY(source.volume_at(volume_index));
  const ResolvedPath resolved = TRY(resolve_mounted_path(source, volume_index, path, PathUse::Itself));
  // Has to stay ahead of everything below, since a folder is removed with its whole tree.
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

// Two ways: a plain rename, or two renames through a passing name when only the case changes in a
// folder that folds it.
TextResult<void> rename_entry_in(const OpenFolder& folder, const std::string& name, const FileMetadata& entry,
                                 std::string_view new_name, NameCase rule) {
  const auto name_taken = [&] { return fail("'{}' adında bir öğe zaten var.", new_name); };
  const auto not_renamed = [](const HostError& error) { return fail("Yeniden adlandırılamadı: {}", error.message()); };
  // In a folding folder "Photo" to "photo" is a respelling. The very same name is not, so it takes
  // the plain way, finds itself and is answered as taken. Where case counts, "photo" may be
  // another entry, and the plain way is right.
  const bool respelled = rule == NameCase::Folded && new_name != name && to_lower(new_name) == to_lower(name);
  if (!respelled) {
    if (folder.describe(new_name)) return name_taken();
    // The look above can be out of date by now, so the host is again told not to replace and its
    // refusal is given the same text.
    if (const auto renamed = folder.rename(name, folder, new_name, /*replace=*/false); !renamed) {
      if (renamed.error().is(std::errc::file_exists)) return name_taken();
      return not_renamed(renamed.error());
    }
    return {};
  }

  // Where names fold, the new spelling finds the entry itself, and the host takes a rename onto it for one onto a
  // taken name, or for one with nothing to do. So the entry passes through a name of its own, and neither step may
  // replace anything: what takes the new spelling meanwhile keeps it, and the entry goes back.
  if (const auto there = folder.describe(new_name); there && there->id != entry.id) return name_taken();
  // Eight random bytes make 16 hex digits, so two renames at once do not meet on one passing name.
  // Failing to get them ends the call before anything has moved.
  const std::string passing = fmt::format(".brackwen-{}", hex_lower(TRY(random_bytes(8))));
  if (const auto moved = folder.rename(name, folder, passing, /*replace=*/false); !moved) {
    return not_renamed(moved.error());
  }
  const auto renamed = folder.rename(passing, folder, new_name, /*replace=*/false);
  if (renamed) return {};
  // If the way back fails as well, the entry is still there under its passing name, so the text
  // has to say which. Otherwise the first error is the one reported.
  if (const auto back = folder.rename(passing, folder, name, /*replace=*/false); !back) {
    return fail("Yeniden adlandırılamadı: {}; öğe şimdi '{}' adında.", renamed.error().message(), passing);
  }
  if (renamed.error().is(std::errc::file_exists)) return name_taken();
  return not_renamed(renamed.error());
}

TextResult<std::string> mounted_rename_entry(const MountedSource& source, size_t volume_index, std::string_view path,
                                             std::string_view new_name) {
  TRY(validate_entry_name(new_name));
  const ResolvedPath resolved = TRY(resolve_mounted_path(source, volume_index, path, PathUse::Itself));
  if (resolved.volume_path == "/") return fail(std::string("Birim kökü yeniden adlandırılamaz."));
  // Keeps the dereference of `parent()` below valid.
  if (!resolved.entry.parent()) return fail(std::string("Üst klasör bulunamadı."));
  if (!resolved.entry.exists()) {
    return fail("Yeniden adlandırılamadı: {}", HostError(std::errc::no_such_file_or_directory).message());
  }

  const OpenFolder& parent = *resolved.entry.parent();
  // A folder that cannot tell is taken to fold, as the volume is: its way is safe on either kind of folder.
  const NameCase rule = parent.name_case().value_or(NameCase::Folded);
  TRY(rename_entry_in(parent, resolved.entry.name(), resolved.entry.metadata(), new_name, rule));
  // "/a/old.txt" renamed to "new.txt" answers "/a/new.txt".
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
  // Only a regular file hands on its bits. For a link, a folder or a new name the option keeps its
  // default.
  if (mode == TextWrite::Replace && entry.exists() && entry.metadata().kind == FileKind::File) {
    options.permissions = entry.metadata().permissions;
  }
  // Made in the same open folder that holds the target, so taking the final name needs no other
  // path.
  auto file = AtomicFile::create_in(*entry.parent(), entry.name(), options);
  if (!file) return fail("Dosya yazılamadı: {}", file.error().message());
  if (const auto written = file->write(bytes_of(content)); !written) {
    return fail("Dosya yazılamadı: {}", written.error().message());
  }
  // Writing and flushing both come before the commit. An error in either returns while the old
  // entry still has its name and content.
  if (const auto flushed = file->flush(); !flushed) return fail("Dosya yazılamadı: {}", flushed.error().message());
  // `Existing::Keep` lets the commit itself refuse a taken name, which leaves no gap between a
  // check and the write.
  const auto committed = file->commit(mode == TextWrite::Replace ? Existing::Replace : Existing::Keep);
  if (!committed) {
    if (mode == TextWrite::CreateOnly && committed.error().is(std::errc::file_exists)) {
      return fail("'{}' adında bir öğe zaten var.", last_component(resolved.volume_path));
    }
    return fail("Atomik kayıt başarısız: {}", committed.error().message());
  }
  // Bytes, not characters: "şa" in UTF-8 counts 3. Empty content still commits a file and answers
  // 0.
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
