#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/webdav/drive_registry.h"
#include "brackwen-core/container/container.h"
#include "brackwen-core/records.h"
#include "support/image_builder/image_builder.h"
#include "support/memory_source.h"
#include "support/results.h"

// The volumes that the drive tests serve.

namespace brackwen::test {

constexpr std::string_view kSecretPassphrase = "open sesame";

/// Volume 0 "Macintosh HD" holds a few files and a snapshot "before" taken ahead of the last changes; volume 1
/// "Secret" is encrypted with `kSecretPassphrase`.
inline std::shared_ptr<Container> sample_container() {
  ImageBuilder builder;
  builder.volume("Macintosh HD")
      .file("/ten.bin", "0123456789")
      .file("/empty.txt", "")
      .file("/a b.txt", "hello world\n")
      .file("/Docs/notes.md", Content::prose(300'000))
      .compressed_file("/Docs/squeezed.txt", Content::prose(700'000), Compression::kZlibFork)
      .folder("/Docs/Empty")
      .snapshot("before")
      .file("/after.txt", "only live")
      .remove("/ten.bin");
  builder.volume("Secret").encrypt(std::string(kSecretPassphrase)).file("/secret.txt", "hidden words");
  return must(Container::open(std::make_shared<MemorySource>(builder.build().bytes)));
}

/// A volume of which one node fails its checksum: the last leaf of its tree, which holds the inodes of a few of the
/// files of "/d" and nothing else.
struct DamagedVolume {
  std::shared_ptr<Container> container;
  size_t files = 0;               ///< In "/d", whose records all read.
  std::vector<std::string> lost;  ///< Those of them whose inode cannot be read.
};

/// "/d" holds `files` files, made in the order in which the folder stores them, so that the inodes that a pass through
/// it reads last lie in the damaged leaf; "/kept.txt" lies elsewhere. With `link_to_lost`, "/links/to-lost", made
/// first, leads to the last file of "/d".
inline DamagedVolume damaged_volume(size_t files, bool link_to_lost = false) {
  std::vector<std::pair<uint32_t, std::string>> stored;
  for (size_t i = 0; i < files; ++i) {
    std::string name = fmt::format("f{:05}", i);
    stored.emplace_back(directory_name_hash(name, /*fold_case=*/true), std::move(name));
  }
  std::sort(stored.begin(), stored.end());
  ImageBuilder builder;
  VolumeBuilder& volume = builder.volume("Damaged");
  volume.file("/kept.txt", "kept");
  if (link_to_lost) volume.symlink("/links/to-lost", "../d/" + stored.back().second);
  for (const auto& [hash, name] : stored) volume.file("/d/" + name, "x");
  Image image = builder.build();
  image.corrupt(image.layout.volumes[0].tree.leaves().back().block);

  DamagedVolume damaged{must(Container::open(std::make_shared<MemorySource>(image.bytes))), files, {}};
  const Volume view = must(damaged.container->open_volume(0));
  if (must(view.dir_records(must(view.resolve_path("/d")).inode.oid)).size() != files)
    throw std::logic_error("the records of /d do not read whole");
  for (const auto& [hash, name] : stored) {
    if (!view.resolve_path("/d/" + name)) damaged.lost.push_back(name);
  }
  if (damaged.lost.empty() || damaged.lost.size() == files || damaged.lost.back() != stored.back().second)
    throw std::logic_error("the damaged leaf holds not a part of /d ending with its last file");
  return damaged;
}

}  // namespace brackwen::test
