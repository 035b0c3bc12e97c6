#include "brackwen-base/unicode.h"
#include "brackwen-core/services/export_names.h"
#include "brackwen-core/services/shared_streams.h"
#include "brackwen-core/services/visited_folders.h"
#include "brackwen-core/volume/path.h"
#include "brackwen-core/volume/volume.h"
#include "brackwen-platform/folder_writes.h"

namespace brackwen {
namespace {

/// Where an entry of the export lands: the folder that receives it, held open, and its path for what needs one.
struct Place {
  const OpenFolder& folder;
  HostPath target;

  std::string name() const { return target.filename().native(); }
};

Result<void> refuse_open_source(const HostPath& target, const ExportOptions& options) {
  if (options.open_source.covers(target)) return fail(ApfsError::unsafe_path(display_text(target)));
  return {};
}

/// Writes a file under its temporary name; the caller commits it.
Result<WrittenFile> export_file(const Volume& volume, const InodeRecord& inode, const Place& place, bool with_digest,
                                const ExportOptions& options) {
  TRY(refuse_open_source(place.target, options));
  const FileContent content = TRY(volume.open_content(inode));
  AtomicFile file = TRY(AtomicFile::create_in(place.folder, place.name()));
  CopyOutcome outcome = TRY(content.copy_to(file, with_digest, options.cancel));
  return WrittenFile{std::move(file), std::move(outcome)};
}

/// Walks a folder of the volume and writes it to the host; or, when it only looks, writes nothing and notes each
/// target that exists on the host already.
class TreeExport {
 public:
  TreeExport(const Volume& volume, const ExportOptions& options, const HostPath& dest_dir, ExportSummary& summary,
             const Replaceable& replaceable, Replaceable* found)
      : volume_(volume),
        options_(options),
        dest_dir_(dest_dir),
        summary_(summary),
        replaceable_(replaceable),
        found_(found),
        streams_(volume),
        batch_([this](const FileBatch::Entry& entry, const HostResult<void>& committed) { count(entry, committed); }) {}

  Result<void> run(const ResolvedEntry& folder, const Place& place) {
    TRY(visited_.enter(folder.inode.oid, folder.path));
    Result<void> result = export_directory(folder.inode.oid, folder.path, place, 0);
    // What has been read from a failing disk is kept, also when the export ends early.
    batch_.commit();
    return result;
  }

 private:
  bool looks_only() const { return found_ != nullptr; }
  std::string relative(const HostPath& target) const { return target.lexically_relative(dest_dir_).string(); }

  /// The folder at `place`, made when writing; none when only looking and there is nothing below it to find.
  Result<std::optional<OpenFolder>> enter(const Place& place, size_t depth) {
    if (looks_only()) {
      const auto state = place.folder.describe(place.name());
      if (!state || state->kind != FileKind::Directory) {
        if (state) found_->add(relative(place.target));
        return std::nullopt;
      }
      return TRY(place.folder.folder(place.name()));
    }
    auto entered = enter_folder(place.folder, place.name(), replaceable_.at(relative(place.target)));
    if (!entered && entered.error().is(std::errc::file_exists) && depth != 0) {
      warn(appeared_text(relative(place.target)));
      return std::nullopt;
    }
    ++summary_.dirs_created;
    return TRY(std::move(entered));
  }

  Result<void> export_directory(uint64_t oid, const std::string& path, const Place& place, size_t depth) {
    TRY(refuse_open_source(place.target, options_));
    const std::optional<OpenFolder> folder = TRY(enter(place, depth));
    if (!folder) return {};
    if (depth > kMaxFolderDepth) {
      warn(fmt::format("Maximum directory recursion depth ({}) reached at '{}': its contents were not exported",
                       kMaxFolderDepth, path));
      return {};
    }

    // Like an unreadable file, an unreadable folder deep in the tree is named and passed by; the export's own folder
    // has nothing to go on with.
    auto read = volume_.dir_records(oid);
    if (!read && depth != 0 && read.error().kind() != ApfsError::Kind::Cancelled) {
      warn(fmt::format("Could not read folder '{}': {}", path, read.error().message()));
      return {};
    }
    const std::vector<DirRecord> records = TRY(std::move(read));
    ExportNames names;
    for (const DirRecord& record : records) {
      if (options_.cancel != nullptr && *options_.cancel) return fail(ApfsError::cancelled());
      const auto inode = volume_.read_inode(record.file_id);
      if (!inode) {
        if (const auto named = volume_.check_name(path, record); !named) {
          warn(named.error().message());
        } else {
          warn(fmt::format("Could not read inode {} ({})", record.file_id, record.name));
        }
        continue;
      }
      // What the record says of the entry, and what its inode says, must be the same entry's.
      if (const auto agrees = volume_.check_entry(path, record, *inode); !agrees) {
        if (agrees.error().kind() == ApfsError::Kind::Cancelled) return fail(agrees.error());
        warn(agrees.error().message());
        continue;
      }
      const auto child = safe_join(place.target, record.name);
      if (!child) {
        warn(child.error().message());
        continue;
      }
      if (inode->kind() == EntryKind::File) {
        if (auto shared = streams_.note(inode->oid, inode->private_id, child_volume_path(path, record.name)))
          warn(std::move(*shared));
        TRY(add_file(*inode, record.name, Place{*folder, claim(names, *child, record.name)}));
      } else if (inode->kind() == EntryKind::Symlink) {
        skip_symlink(*inode, record.name);
      } else if (inode->kind() == EntryKind::Directory) {
        const std::string child_path = child_volume_path(path, record.name);
        if (const auto entered = visited_.enter(inode->oid, child_path); !entered) {
          warn_about(record.name, entered.error());
        } else {
          TRY(export_directory(inode->oid, child_path, Place{*folder, claim(names, *child, record.name)}, depth + 1));
        }
      }
    }
    return {};
  }

  HostPath claim(ExportNames& names, const HostPath& wanted, const std::string& name) {
    // Whether the host takes the name for an earlier one is known only once that is on the host.
    if (names.resembles_earlier(wanted)) batch_.commit();
    batch_.prepare(wanted.filename().native());
    HostPath target = names.claim(wanted);
    if (auto renamed = rename_warning(name, target, /*was_taken=*/target != wanted)) warn(std::move(*renamed));
    return target;
  }

  Result<void> add_file(const InodeRecord& inode, const std::string& name, const Place& place) {
    if (looks_only()) {
      if (const auto state = target_state(place.folder, place.name()); state && *state == TargetState::Taken) {
        found_->add(relative(place.target));
      }
      return {};
    }
    auto written = export_file(volume_, inode, place, /*with_digest=*/false, options_);
    if (!written && written.error().kind() == ApfsError::Kind::Cancelled) return fail(written.error());
    if (!written) {
      warn_about(name, written.error());
      return {};
    }
    const std::string path = relative(place.target);
    batch_.add(std::move(written->file), {name, path, written->outcome.bytes_copied, replaceable_.at(path)});
    return {};
  }

  void count(const FileBatch::Entry& entry, const HostResult<void>& committed) {
    if (committed) {
      ++summary_.files_exported;
      summary_.bytes_written += entry.size;
    } else if (entry.existing == Existing::Keep && committed.error().is(std::errc::file_exists)) {
      warn(appeared_text(entry.path));
    } else {
      warn_about(entry.name, committed.error());
    }
  }

  void skip_symlink(const InodeRecord& inode, const std::string& name) {
    ++summary_.symlinks_exported;
    const EntryRecord link = volume_.entry_record(inode, name, "", /*read_all_attributes=*/false);
    warn(fmt::format("Symlink '{}' -> '{}' skipped for cross-platform safety", name, link.symlink_target.value_or("")));
  }

  void warn(std::string text) { summary_.warnings.push_back(std::move(text)); }
  void warn_about(std::string_view name, const ApfsError& error) { warn(fmt::format("{}: {}", name, error.message())); }

  const Volume& volume_;
  const ExportOptions& options_;
  const HostPath& dest_dir_;
  ExportSummary& summary_;
  const Replaceable& replaceable_;
  Replaceable* found_;
  VisitedFolders visited_;
  SharedStreams streams_;
  FileBatch batch_;
};

}  // namespace

Result<ExportSummary> Volume::export_path(std::string_view path, const HostPath& dest_dir,
                                          const ExportOptions& options) const {
  const ResolvedEntry found = TRY(resolve_path(path));
  TRY(refuse_open_source(dest_dir, options));
  const OpenFolder destination = TRY(open_destination(dest_dir));
  ExportSummary summary{.destination = display_text(dest_dir)};

  const EntryKind kind = found.inode.kind();
  if (kind == EntryKind::Symlink || kind == EntryKind::Other) {
    summary.warnings.push_back(kind == EntryKind::Symlink
                                   ? fmt::format("Skipped standalone symlink: {}", found.path)
                                   : fmt::format("Skipped special device/socket entry: {}", found.path));
    return summary;
  }

  const std::string name = found.path == "/" ? superblock_.name : std::string(last_component(found.path));
  const HostPath target = TRY(safe_join(dest_dir, name));
  if (auto renamed = rename_warning(name, target, /*was_taken=*/false)) summary.warnings.push_back(std::move(*renamed));
  const Place place{destination, target};
  summary.destination = display_text(target);

  // Everything that is there already is known before anything is written, so that a refusal leaves the host as it was.
  Replaceable existing;
  if (kind == EntryKind::Directory) {
    ExportSummary ignored;
    TRY(TreeExport(*this, options, dest_dir, ignored, {}, &existing).run(found, place));
  } else if (TRY(target_state(destination, place.name())) == TargetState::Taken) {
    existing.add(place.name());
  }
  if (!existing.empty() && !options.replace) return fail(ApfsError::would_replace(existing.refusal()));

  if (kind == EntryKind::Directory) {
    TRY(TreeExport(*this, options, dest_dir, summary, existing, nullptr).run(found, place));
    return summary;
  }

  WrittenFile written = TRY(export_file(*this, found.inode, place, options.verify_sha256, options));
  const Existing at_target = existing.at(place.name());
  if (const auto committed = written.file.commit(at_target); !committed) {
    if (at_target == Existing::Replace || !committed.error().is(std::errc::file_exists)) return fail(committed.error());
    summary.warnings.push_back(appeared_text(place.name()));
    return summary;
  }
  summary.files_exported = 1;
  summary.bytes_written = written.outcome.bytes_copied;
  summary.sha256 = std::move(written.outcome.sha256);
  return summary;
}

}  // namespace brackwen
