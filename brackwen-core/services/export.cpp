/*
 * Exports one file or folder of a volume into a folder of the host. `Volume::export_path` resolves
 * the path, opens the destination and hands `write_tree` an `ExportSource`, through which the
 * writer pulls folders, entries and file contents. `ExportTop` offers the single entry exported,
 * and a `VolumeFolder` stands for each folder beneath it. All of them share one `ExportRead` per
 * walk, which keeps the volume's own errors, since a `SourceError` carries only a message and
 * whether to stop. A folder must be listed before its entries are used, because their indexes
 * point into what the listing stored.
 */
#include "brackwen-base/unicode.h"
#include "brackwen-core/services/export_names.h"
#include "brackwen-core/services/shared_streams.h"
#include "brackwen-core/services/visited_folders.h"
#include "brackwen-core/text_forms.h"
#include "brackwen-core/volume/path.h"
#include "brackwen-core/volume/volume.h"
#include "brackwen-platform/tree_writer.h"

namespace brackwen {
namespace {

/// What one walk of an export shares: the volume, and the error that ended it, to be answered as the volume gave it.
struct ExportRead {
  ExportRead(const Volume& read_volume, const ExportOptions& read_options)
      : volume(read_volume), options(read_options) {}

  const Volume& volume;
  const ExportOptions& options;
  VisitedFolders visited;
  // Built from `volume`, so it must stay declared after it: members are initialised in the order
  // of their declaration.
  SharedStreams streams{volume};
  // Keeps the whole error, kind included, so that `export_error` can return it in place of a
  // general write failure.
  std::optional<ApfsError> ended;
  std::optional<ApfsError> failure;  ///< The last that left an entry out.
  /// What the content of files delivered holds that the volume does not vouch for, each naming its file.
  std::vector<std::string> content_warnings;

  // Every failure that must stop the walk has to go through here: a `SourceError` made elsewhere
  // would stop it without leaving the volume's error behind.
  SourceError end(const ApfsError& error) {
    ended = error;
    return {error.message(), /*ends_write=*/true};
  }
  /// A cancel ends the export; any other failure leaves one entry out.
  SourceError failed(const ApfsError& error) {
    if (error.kind() == ApfsError::Kind::Cancelled) return end(error);
    // `ExportTop::copy` reads this back when the file left out was the whole export.
    failure = error;
    return {error.message()};
  }
  // A null `cancel` means that the export cannot be cancelled.
  bool cancelled() const { return options.cancel != nullptr && *options.cancel; }
};

// Only the modification and access times are handed on; the inode's creation and change times are
// not.
FileTimes times_of(const InodeRecord& inode) {
  return {apfs_timestamp(inode.mod_time), apfs_timestamp(inode.access_time)};
}

// Shared by a file inside a folder and a file exported alone. Each failure passes through `end` or
// `failed`, so after one either `ended` or `failure` is set; `ExportTop::copy` relies on that.
SourceResult<CopyOutcome> copy_content(ExportRead& read, const InodeRecord& inode, std::string_view path,
                                       AtomicFile& file, bool with_digest) {
  if (read.cancelled()) return fail(read.end(ApfsError::cancelled()));
  const auto content = read.volume.open_content(inode);
  if (!content) return fail(read.failed(content.error()));
  // The cancel flag goes along, so that a long copy can notice it too, not only the check before
  // opening.
  auto copied = content->copy_to(file, with_digest, read.options.cancel);
  if (!copied) return fail(read.failed(copied.error()));
  // Taken only once the copy has succeeded: a file that was left out adds no warnings about its
  // content.
  for (const std::string& warning : content->warnings()) {
    read.content_warnings.push_back(fmt::format("'{}': {}", path, warning));
  }
  return std::move(*copied);
}

/// A folder of the volume. Its names are given out as the host can store them, each once.
class VolumeFolder final : public SourceFolder {
 public:
  VolumeFolder(ExportRead& read, uint64_t oid, std::string path, bool exported)
      : read_(read), oid_(oid), path_(std::move(path)), exported_(exported) {}

  // Turns the directory records into entries and keeps their inodes alongside. A record that
  // cannot be used costs a warning and is passed over, while a cancel met in reading the records
  // or checking an entry ends the walk.
  SourceResult<Listing> list() override {
    auto records = read_.volume.dir_records(oid_);
    // Like an unreadable file, an unreadable folder deep in the tree is named and passed by; the export's own folder
    // has nothing to go on with.
    if (!records && records.error().kind() == ApfsError::Kind::Cancelled) return fail(read_.end(records.error()));
    if (!records && exported_) {
      return fail(read_.end(records.error().about(fmt::format("Could not read folder '{}'", path_))));
    }
    if (!records) return fail(SourceError{records.error().message()});

    Listing listing;
    // The indexes of a new listing start at 0 again, so entries of an earlier one must no longer
    // be used.
    inodes_.clear();
    for (const DirRecord& record : *records) {
      const auto inode = read_.volume.read_inode(record.file_id);
      if (!inode) {
        // Without an inode only the name can still be checked; where that check fails, its message
        // is reported instead of the general one.
        const auto named = read_.volume.check_name(path_, record);
        listing.warnings.push_back(!named ? named.error().message()
                                          : fmt::format("Could not read inode {} ({})", record.file_id, record.name));
        continue;
      }
      // What the record says of the entry, and what its inode says, must be the same entry's.
      if (const auto agrees = read_.volume.check_entry(path_, record, *inode); !agrees) {
        if (agrees.error().kind() == ApfsError::Kind::Cancelled) return fail(read_.end(agrees.error()));
        listing.warnings.push_back(agrees.error().message());
        continue;
      }
      auto name = host_name(record.name);
      if (!name) {
        listing.warnings.push_back(name.error().message());
        continue;
      }
      if (inode->kind() == EntryKind::File) {
        // Reached only by files whose record, inode and host name have passed the checks above, so
        // entries already dropped are not noted.
        if (auto shared = read_.streams.note(inode->oid, inode->private_id, path_, record.name)) {
          listing.warnings.push_back(std::move(*shared));
        }
      }
      // The index is the place that the inode takes below. For a file, a socket and a folder in
      // that order, the file gets 0, the socket adds nothing, and the folder gets 1.
      SourceEntry entry{
          .name = std::move(*name), .shown = record.name, .times = times_of(*inode), .index = inodes_.size()};
      switch (inode->kind()) {
        case EntryKind::File: entry.kind = SourceEntry::Kind::File; break;
        case EntryKind::Directory: entry.kind = SourceEntry::Kind::Folder; break;
        case EntryKind::Symlink: entry.kind = SourceEntry::Kind::Link; break;
        // This continues the loop over the records, so neither the inode nor the entry is stored
        // and the two lists stay in step.
        case EntryKind::Other: continue;  // Devices, sockets and FIFOs have no content to export.
      }
      inodes_.push_back(*inode);
      listing.entries.push_back(std::move(entry));
    }
    // Names claimed for an earlier listing must not count as taken in this one.
    names_ = {};
    return listing;
  }

  SourceResult<std::unique_ptr<SourceFolder>> folder(const SourceEntry& entry) override {
    if (read_.cancelled()) return fail(read_.end(ApfsError::cancelled()));
    const InodeRecord& inode = inodes_[entry.index];
    const std::string path = child_volume_path(path_, entry.shown);
    // A folder that may not be entered is left out alone, and the walk goes on;
    // `ExportTop::folder` ends the export instead.
    if (const auto entered = read_.visited.enter(inode.oid, path); !entered) {
      return fail(SourceError{entered.error().message()});
    }
    // With `exported` false, a failure to read this folder's records leaves out only this folder,
    // unless it is a cancel.
    return std::make_unique<VolumeFolder>(read_, inode.oid, path, /*exported=*/false);
  }

  SourceResult<CopyOutcome> copy(const SourceEntry& entry, AtomicFile& file, bool with_digest) override {
    return copy_content(read_, inodes_[entry.index], child_volume_path(path_, entry.shown), file, with_digest);
  }

  // Stores the claimed file name back into the entry, so the writer must use `entry.name` from
  // here on. The warning compares against `shown`, the name as the volume has it, and a claim that
  // differs from `target` tells that the name was taken.
  std::optional<std::string> settle_name(SourceEntry& entry, const HostPath& target) override {
    const HostPath claimed = names_.claim(target);
    entry.name = claimed.filename().native();
    return rename_warning(entry.shown, claimed, /*was_taken=*/claimed != target);
  }

  std::string link_target(const SourceEntry& entry) override {
    const EntryRecord link =
        read_.volume.entry_record(inodes_[entry.index], entry.shown, "", /*read_all_attributes=*/false);
    // A link whose target could not be had yields an empty string, as this call has no way to
    // return an error.
    return link.symlink_target.value_or("");
  }

 private:
  ExportRead& read_;
  const uint64_t oid_;
  const std::string path_;
  const bool exported_;
  std::vector<InodeRecord> inodes_;  ///< By the entries' indexes.
  ExportNames names_;
};

/// The destination's one new entry: the folder or the file exported.
class ExportTop final : public SourceFolder {
 public:
  ExportTop(ExportRead& read, const ResolvedEntry& found, std::string name)
      : read_(read), found_(found), name_(std::move(name)) {}

  SourceResult<Listing> list() override {
    // Symlinks and special entries never get here, as `export_path` returns before the walk for
    // them, so whatever is not a directory is a file.
    const bool folder = found_.inode.kind() == EntryKind::Directory;
    return Listing{{{.kind = folder ? SourceEntry::Kind::Folder : SourceEntry::Kind::File,
                     .name = name_,
                     .shown = std::string(last_component(found_.path)),
                     .times = times_of(found_.inode)}}};
  }

  SourceResult<std::unique_ptr<SourceFolder>> folder(const SourceEntry& /*entry*/) override {
    if (const auto entered = read_.visited.enter(found_.inode.oid, found_.path); !entered) {
      return fail(read_.end(entered.error()));
    }
    // With `exported` true, a failure to read this folder's records ends the export rather than
    // leaving an empty folder behind.
    return std::make_unique<VolumeFolder>(read_, found_.inode.oid, found_.path, /*exported=*/true);
  }

  // A file exported alone that cannot be read leaves nothing to deliver: that is the export's answer.
  SourceResult<CopyOutcome> copy(const SourceEntry& /*entry*/, AtomicFile& file, bool with_digest) override {
    auto copied = copy_content(read_, found_.inode, found_.path, file, with_digest);
    // An error that does not end the write came through `ExportRead::failed`, which has set
    // `failure`, so there is a value to dereference. A cancel already ends the write and is passed
    // on as it is.
    if (!copied && !copied.error().ends_write) return fail(read_.end(*read_.failure));
    return copied;
  }

 private:
  ExportRead& read_;
  const ResolvedEntry& found_;
  const std::string name_;
};

// Holds references to the caller's volume, options and resolved entry, which must all outlive it.
class ExportSource final : public TreeSource {
 public:
  ExportSource(const Volume& volume, const ExportOptions& options, const ResolvedEntry& found, std::string name)
      : volume_(volume), options_(options), found_(found), name_(std::move(name)) {}

  SourceResult<std::unique_ptr<SourceFolder>> top() override {
    // Each walk starts with fresh state. This destroys the previous `ExportRead`, to which the
    // folders of an earlier walk still refer, so those must not be used any more.
    read_.emplace(volume_, options_);
    return std::make_unique<ExportTop>(*read_, found_, name_);
  }

  /// The error of the volume that ended the last walk, if one did.
  const std::optional<ApfsError>& ended() const { return read_->ended; }
  /// Of the files that the last walk delivered.
  const std::vector<std::string>& content_warnings() const { return read_->content_warnings; }

 private:
  const Volume& volume_;
  const ExportOptions& options_;
  const ResolvedEntry& found_;
  const std::string name_;
  // Empty until `top` is called. `ended` and `content_warnings` dereference it without a check, so
  // they may be called only after that.
  std::optional<ExportRead> read_;
};

// A source failure returns the volume's own error where one was kept. A destination failure, or a
// source failure without such an error, becomes a host write error with the writer's message.
ApfsError export_error(const TreeFailure& failure, const ExportSource& source) {
  switch (failure.kind()) {
    case TreeFailure::Kind::Refused: return ApfsError::would_replace(failure.message());
    case TreeFailure::Kind::Protected: return ApfsError::unsafe_path(failure.message());
    case TreeFailure::Kind::Source:
      if (source.ended()) return *source.ended();
      break;
    case TreeFailure::Kind::Destination: break;
  }
  return ApfsError::host_write(failure.message());
}

}  // namespace

Result<ExportSummary> Volume::export_path(std::string_view path, const HostPath& dest_dir,
                                          const ExportOptions& options) const {
  const ResolvedEntry found = TRY(resolve_path(path));
  // Checked before the destination is opened, so nothing is touched there when it is covered by
  // the source being read.
  if (options.open_source.covers(dest_dir)) return fail(ApfsError::unsafe_path(display_text(dest_dir)));
  const OpenFolder destination = TRY(open_destination(dest_dir));
  ExportSummary summary{.destination = display_text(dest_dir)};

  const EntryKind kind = found.inode.kind();
  // Not an error: the caller gets a summary with zero counts and one warning, and its destination
  // remains the folder, not a target within it.
  if (kind == EntryKind::Symlink || kind == EntryKind::Other) {
    summary.warnings.push_back(kind == EntryKind::Symlink
                                   ? fmt::format("Skipped standalone symlink: {}", found.path)
                                   : fmt::format("Skipped special device/socket entry: {}", found.path));
    return summary;
  }

  // The root has no last component to be named after, so it takes the volume's name.
  const std::string name = found.path == "/" ? superblock_.name : std::string(last_component(found.path));
  const HostPath target = TRY(safe_join(dest_dir, name));
  if (auto renamed = rename_warning(name, target, /*was_taken=*/false)) summary.warnings.push_back(std::move(*renamed));
  summary.destination = display_text(target);

  // The name comes from `target`, not from `name`, so that the entry written is the one that the
  // summary's destination shows.
  ExportSource source(*this, options, found, target.filename().native());
  // A digest is asked for only when a single file is exported; for a folder `verify_sha256` has no
  // effect here.
  const TreeOptions how{.destination = dest_dir,
                        .protect = options.open_source,
                        .links = Links::Warn,
                        .with_digest = options.verify_sha256 && kind == EntryKind::File};
  auto written = write_tree(destination, source, how, options.consent);
  // The summary is dropped on failure, and the warnings collected so far go with it.
  if (!written) return fail(export_error(written.error(), source));

  summary.files_exported = written->files;
  summary.dirs_created = written->folders;
  summary.symlinks_exported = written->links;
  summary.bytes_written = written->bytes;
  summary.sha256 = std::move(written->sha256);
  for (std::string& warning : written->warnings) summary.warnings.push_back(std::move(warning));
  // Must follow the check of `written`: these are the warnings of the last walk, for files whose
  // copy succeeded.
  for (const std::string& warning : source.content_warnings()) summary.warnings.push_back(warning);
  for (const Omission& omission : written->omissions) {
    summary.warnings.push_back(omission.is_folder
                                   ? fmt::format("Folder '{}' was left out: {}", omission.path, omission.reason)
                                   : fmt::format("{}: {}", omission.name, omission.reason));
  }
  for (const std::string& kept : written->kept) summary.warnings.push_back(written->allowed.kept_text(kept));
  return summary;
}

}  // namespace brackwen
