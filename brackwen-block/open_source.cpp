/*
 * Chooses the reader for a path and puts the block cache on top of it.
 */
#include "brackwen-block/open_source.h"

#include "brackwen-block/cached_source.h"
#include "brackwen-block/file_reader.h"
#include "brackwen-block/sparsebundle.h"
#include "brackwen-block/udif.h"

namespace brackwen {
namespace {

BlockResult<SharedSource> open_uncached(const HostPath& path) {
  // A sparse bundle is a directory, so it has to be recognised before FileReader tries to open the
  // path.
  if (SparseBundle::is_bundle(path)) return SparseBundle::open(path);
  SharedSource file = TRY(FileReader::open(path));
  // The content decides here, not the file name.
  if (UdifImage::has_trailer(*file)) return UdifImage::open(std::move(file));
  return file;
}

}  // namespace

BlockResult<SharedSource> open_source(const HostPath& path) {
  SharedSource source = TRY(open_uncached(path));
  return std::make_shared<CachedSource>(std::move(source));
}

}  // namespace brackwen
