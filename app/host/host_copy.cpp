#include "app/host/host_copy.h"

#include "brackwen-platform/file_system.h"

namespace brackwen {

HostResult<CopyOutcome> copy_host_file(const HostPath& source, const HostPath& target, bool with_digest) {
  const ReadOnlyFile input = TRY(ReadOnlyFile::open(source));
  const FileMetadata found = TRY(metadata(source));
  AtomicFile output = TRY(AtomicFile::create(target, {.discard_leftover = true, .permissions = found.permissions}));
  CopyOutcome outcome = TRY(copy_file_content(input, output, with_digest));
  TRY(output.commit());
  return outcome;
}

}  // namespace brackwen
