#pragma once

#include "support/image_builder/btree_writer.h"
#include "support/image_builder/stream_writer.h"

namespace brackwen::test::disk {

/// Writes one state of a volume: its data through `streams`, and its records as the whole of `tree`.
FileSystemLayout write_file_system(const FileSystem& files, NameRules names, StreamWriter& streams, BTreeWriter& tree);

}  // namespace brackwen::test::disk
