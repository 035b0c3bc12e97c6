#include "support/sample_images.h"
#include "app/overlay/overlay_fixture.h"
#include "brackwen-core/container/raw_source.h"

namespace brackwen::test {
namespace {

// Every file of an image written by macOS goes through the staging area and out again, and the image stays as it was.
TEST(SampleImages, CopiedIntoAStagedFolderAndAppliedTheFilesArriveWhole) {
  SKIP_WITHOUT_SAMPLE_IMAGES();
  for (const SampleImage& image : sample_images()) {
    SCOPED_TRACE(image.path.filename().string());
    const std::string image_digest = sha256_of_file(image.path);
    const RawSource raw = must(open_container_at_path(image.path));
    if (image.passphrase) must(raw.container->unlock_volume(0, bytes_of(*image.passphrase)));
    TempFolder host;
    const auto overlay = must(Overlay::create(raw.summary().container.uuid, host.path()));

    std::vector<std::string> sources;
    for (const EntryRecord& entry : must(must(raw.container->open_volume(0)).list_dir("/"))) {
      if (entry.kind == EntryKind::Directory || entry.kind == EntryKind::File) sources.push_back(entry.path);
    }
    const Volume volume = must(raw.container->open_volume(0));
    must(overlay->create_folder(volume, "/", "copy"));
    must(overlay->transfer(volume, sources, "/copy", "copy"));
    must(overlay->apply(host / "out", raw.protected_path));

    EXPECT_EQ(files_below(host / "out/copy"), image.files);
    EXPECT_EQ(sha256_of_file(image.path), image_digest);
  }
}

}  // namespace
}  // namespace brackwen::test
