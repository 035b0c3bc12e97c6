/*
 * Copies a disk or image into a raw file that gets its final name only at the end. The source is
 * opened first and the destination checked next; only then is the folder opened and the new file
 * started in it. The copy pulls its data through a callback that also watches for cancelling, and
 * an error at any step returns before the commit.
 */
#include "app/commands/clone.h"

#include "app/commands/jobs.h"
#include "brackwen-block/open_source.h"
#include "brackwen-platform/folder_writes.h"
#include "brackwen-platform/stream_copy.h"

namespace brackwen {
namespace {

TextResult<void> refuse_unsafe_destination(const HostPath& source, const HostPath& dest, const ProtectedPath& protect) {
  const ProtectedPath source_entry(source);
  // The bytes are first written under this name, so for "/data/disk.img" both that path and the
  // one with the suffix appended are checked.
  const HostPath temporary = dest.native() + std::string(kPartialSuffix);
  for (const HostPath& target : {dest, temporary}) {
    if (source_entry.covers(target) || protect.covers(target))
      return fail("Cannot write a clone onto the disk or image it reads, or into it: '{}'", display_text(target));
  }
  // A clone onto a device would overwrite a disk; on a device node the final rename would replace the node.
  const auto found = metadata(dest);
  // A lookup that fails, as it does for a file that does not exist yet, is no reason to refuse.
  if (found && found->kind == FileKind::Device)
    return fail("Cannot write a clone onto the device '{}'", display_text(dest));
  return {};
}

}  // namespace

TextResult<CloneSummary> clone_image(const std::string& source_path, const std::string& dest_path, bool verify_sha256,
                                     const CancelFlag* cancel, const ProtectedPath& protect) {
  const HostPath source_host(source_path);
  const HostPath dest(dest_path);
  const SharedSource source = TRY(as_text(open_source(source_host)));
  TRY(refuse_unsafe_destination(source_host, dest, protect));
  // A path such as "out/" ends in a slash and so names no file.
  if (!dest.has_filename()) return fail(HostError(std::errc::is_a_directory));
  const OpenFolder folder = TRY(as_text(open_destination(dest.has_parent_path() ? dest.parent_path() : HostPath("."))));

  AtomicFile file = TRY(as_text(AtomicFile::create_in(folder, dest.filename().native())));
  const auto read = [&](uint64_t offset, MutableByteView chunk) -> TextResult<void> {
    // Asked before each read, so a cancel takes effect at the next chunk. A null flag, as
    // `clone_apfs_image_job` passes, means the copy cannot be cancelled.
    if (cancel && cancel->load()) return fail(std::string("Clone cancelled by user"));
    return as_text(source->read_at(offset, chunk));
  };
  const auto outcome = copy_stream(source->size(), read, file, verify_sha256);
  if (!outcome) return tl::unexpected(outcome.error());
  // The user chose the destination in a dialog that asks before replacing.
  TRY(as_text(file.commit(Existing::Replace)));
  return CloneSummary{.source_path = display_text(source_host),
                      .destination_path = display_text(dest),
                      .bytes_copied = outcome->bytes_copied,
                      .sha256 = outcome->sha256};
}

TextResult<CloneSummary> clone_apfs_image_job(const std::string& source_path, const std::string& dest_path,
                                              bool verify_sha256, const ProtectedPath& protect) {
  return clone_image(source_path, dest_path, verify_sha256, nullptr, protect);
}

}  // namespace brackwen
