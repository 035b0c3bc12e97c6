/*
 * Copies a file by way of a temporary one in the target's folder, keeping the source's
 * permissions; the path overload opens both ends and hands them to the other.
 */
#include "app/host/host_copy.h"

namespace brackwen {

HostResult<CopyOutcome> copy_host_file(const HostPath& source, const HostPath& target, bool with_digest) {
  const ReadOnlyFile input = TRY(ReadOnlyFile::open(source));
  if (!target.has_filename()) return fail(HostError(std::errc::is_a_directory));
  // A bare name such as "a.bin" has no parent path and means the current folder.
  const OpenFolder folder = TRY(OpenFolder::open(target.has_parent_path() ? target.parent_path() : HostPath(".")));
  return copy_host_file(input, folder, target.filename().native(), with_digest);
}

HostResult<CopyOutcome> copy_host_file(const ReadOnlyFile& input, const OpenFolder& folder, std::string_view name,
                                       bool with_digest) {
  const FileMetadata found = TRY(input.describe());
  AtomicFile output =
      TRY(AtomicFile::create_in(folder, name, {.discard_leftover = true, .permissions = found.permissions}));
  CopyOutcome outcome = TRY(copy_file_content(input, output, with_digest));
  // Comes last, so a failed copy leaves the old target in place.
  TRY(output.commit());
  return outcome;
}

}  // namespace brackwen
