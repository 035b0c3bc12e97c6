#pragma once

#include <memory>

#include "app/webdav/drive_registry.h"
#include "brackwen-core/container/container.h"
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

}  // namespace brackwen::test
