// Writes a starting corpus for every fuzzer into the folder given, one subfolder per fuzzer, from the image builder.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "support/image_builder/image_builder.h"

namespace {

using namespace brackwen::test;
namespace fs = std::filesystem;

void save(const fs::path& folder, const std::string& name, std::span<const uint8_t> bytes) {
  fs::create_directories(folder);
  save_bytes(folder / name, bytes);
}

void save(const fs::path& folder, const std::string& name, std::string_view text) {
  save(folder, name, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

Bytes small_container() {
  ImageBuilder builder;
  builder.volume("Data").file("/a.txt", "hello");
  return builder.build().bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds FOLDER\n");
    return 2;
  }
  const fs::path out(argv[1]);
  const Bytes container = small_container();
  // A partition scan reads only the start of each partition, so the seeds stay small.
  const Bytes head(container.begin(), container.begin() + 4096);

  save(out / "partition_map_fuzzer", "gpt",
       gpt_disk({{.content = head}, {.content = Bytes(4096, 1), .type_guid = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B"}}));
  save(out / "partition_map_fuzzer", "gpt-4k", wrap_in_gpt(head, 4096));
  save(out / "partition_map_fuzzer", "mbr", wrap_in_mbr(head));
  save(out / "partition_map_fuzzer", "bare", head);

  const Bytes disk = wrap_in_gpt(head);
  save(out / "udif_fuzzer", "zlib", wrap_in_udif(disk));
  save(out / "udif_fuzzer", "mixed", wrap_in_udif(disk, {.chunk_types = {kUdifRaw, kUdifZlib}, .chunk_sectors = 8}));

  for (const auto& [name, form] :
       {std::pair{"xml", PlistForm::kXml}, {"binary", PlistForm::kBinary}, {"text", PlistForm::kText}}) {
    const fs::path bundle = out / "tmp-bundle";
    write_sparse_bundle(bundle, disk, {.plist = form});
    std::ifstream info(bundle / "Info.plist", std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(info)), std::istreambuf_iterator<char>());
    save(out / "plist_fuzzer", name, bytes);
    fs::remove_all(bundle);
  }

  for (const auto type :
       {Compression::kZlibInline, Compression::kZlibFork, Compression::kLzvnInline, Compression::kLzvnFork,
        Compression::kRawInline, Compression::kLzfseInline, Compression::kLzfseFork}) {
    const Bytes content = bytes_of(std::string(3000, 'a') + "brackwen" + std::string(3000, 'b'));
    const CompressedFile file = compress(content, type);
    Bytes seed(4);
    poke(seed, 0, 4, file.decmpfs.size());
    seed.insert(seed.end(), file.decmpfs.begin(), file.decmpfs.end());
    if (file.resource_fork) seed.insert(seed.end(), file.resource_fork->begin(), file.resource_fork->end());
    save(out / "compression_fuzzer", fmt::format("type-{}", static_cast<int>(type)), seed);
  }

  save(out / "container_fuzzer", "plain", container);
  ImageBuilder rich;
  rich.volume("Data")
      .file("/a/b.txt", "hello")
      .compressed_file("/a/c.bin", bytes_of(std::string(10000, 'c')), Compression::kLzvnFork)
      .symlink("/a/link", "b.txt")
      .hard_link("/a/d.txt", "/a/b.txt")
      .snapshot("one")
      .remove("/a/c.bin");
  rich.volume("Secret").encrypt("fuzz").file("/s.txt", "secret");
  const Image built = rich.build();
  save(out / "container_fuzzer", "rich", built.bytes);
  // A keybag of two entries, in plain text, and a DER blob.
  Packer keybag;
  keybag.at(32).u16(2).u16(2).u32(2 * 48).at(48);
  for (const int tag : {2, 3})
    keybag.raw(Bytes(16, 0xAB)).u16(tag).u16(20).at(keybag.size() + 4).raw(Bytes(20, 7)).align(16);
  save(out / "keybag_fuzzer", "keybag", keybag.at(4096).take());
  save(out / "keybag_fuzzer", "der", Bytes{0x30, 0x0A, 0x80, 0x02, 0x01, 0x02, 0xA3, 0x04, 0x81, 0x02, 0x03, 0x04});

  // Requests for the drive's volume ("/Docs/notes.md", snapshot "before") and host folder ("/sub/b.txt").
  constexpr std::string_view kAuthorization = "Authorization: Basic YnJhY2t3ZW46ZnV6ei1wYXNzd29yZA==\r\n";
  for (const auto& [name, request] : std::initializer_list<std::pair<std::string, std::string>>{
           {"get-range", "GET /Docs/notes.md HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nRange: bytes=100-199\r\n"},
           {"get-compressed", "GET /Docs/squeezed.txt?x=1 HTTP/1.1\r\nRange: bytes=-64\r\n"},
           {"get-folder", "GET /Docs/ HTTP/1.1\r\nOrigin: http://localhost:1\r\n"},
           {"get-host-file", "GET /sub/b.txt HTTP/1.1\r\n"},
           {"get-escaped", "GET /a%20b.txt HTTP/1.0\r\n"},
           {"propfind", "PROPFIND / HTTP/1.1\r\nDepth: 1\r\nContent-Length: 0\r\n"},
           {"propfind-link", "PROPFIND /outside-link HTTP/1.1\r\nDepth: 0\r\n"},
           {"head", "HEAD /after.txt HTTP/1.1\r\n"},
           {"options", "OPTIONS * HTTP/1.1\r\n"},
           {"put", "PUT /new.txt HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc"},
       }) {
    save(out / "webdav_fuzzer", name, request + std::string(kAuthorization) + "\r\n");
  }

  // One command a line; host paths are taken below a scratch folder that holds the open image as "disk.img". Volume 0
  // "Data" holds /a/b.txt, /a/c.bin (compressed), /a/link, /a/d.txt and a snapshot "one"; volume 1 "Secret" opens with
  // "fuzz".
  for (
      const auto& [name, lines] : std::initializer_list<std::pair<std::string, std::string>>{
          {"get_app_info", "get_app_info {}"},
          {"discover_disks", R"(discover_disks {"force":true})"},
          {"open_apfs_source", R"(open_apfs_source {"path":"disk.img","partitionIndex":null})"},
          {"close_apfs_source", "close_apfs_source {}"},
          {"unlock_apfs_volume", R"(unlock_apfs_volume {"volumeIndex":1,"passphrase":"fuzz"})"},
          {"list_apfs_dir", R"(list_apfs_dir {"volumeIndex":0,"path":"/a","snapshot":null})"},
          {"stat_apfs_entry", R"(stat_apfs_entry {"volumeIndex":0,"path":"/a/link","snapshot":"one"})"},
          {"preview_apfs_file", R"(preview_apfs_file {"volumeIndex":0,"path":"/a/c.bin","offset":10,"maxBytes":100})"},
          {"search_apfs_volume",
           R"(search_apfs_volume {"volumeIndex":0,"startPath":"/","query":"^b","useRegex":true,"extension":"txt"})"},
          {"list_apfs_snapshots", R"(list_apfs_snapshots {"volumeIndex":0})"},
          {"analyze_apfs_space", R"(analyze_apfs_space {"volumeIndex":0,"startPath":"/a","snapshot":null})"},
          {"verify_apfs_integrity", "verify_apfs_integrity {}"},
          {"export_apfs_path",
           R"(export_apfs_path {"volumeIndex":0,"apfsPath":"/a","destDir":"out","verifySha256":true,"snapshot":"one"})"},
          {"clone_apfs_image",
           R"(clone_apfs_image {"sourcePath":"disk.img","destPath":"copy.img","verifySha256":true})"},
          {"create_apfs_folder", R"(create_apfs_folder {"volumeIndex":0,"parentPath":"/a","name":"new"})"},
          {"import_files_to_apfs", R"(import_files_to_apfs {"volumeIndex":0,"destDir":"/a","hostPaths":["disk.img"]})"},
          {"save_apfs_text_file", R"(save_apfs_text_file {"volumeIndex":0,"path":"/a/b.txt","content":"new text"})"},
          {"rename_apfs_entry", R"(rename_apfs_entry {"volumeIndex":0,"oldPath":"/a/b.txt","newName":"z.txt"})"},
          {"delete_apfs_entry", R"(delete_apfs_entry {"volumeIndex":0,"path":"/a/d.txt"})"},
          {"transfer_apfs_entries",
           R"(transfer_apfs_entries {"volumeIndex":0,"sources":["/a/b.txt"],"destDir":"/","mode":"copy"})"},
          {"apply_overlay_to_dir", R"(apply_overlay_to_dir {"destDir":"applied"})"},
          {"clear_overlay", "clear_overlay {}"},
          {"get_overlay_summary", "get_overlay_summary {}"},
          {"open_apfs_entry_in_os", R"(open_apfs_entry_in_os {"volumeIndex":0,"path":"/a/b.txt","revealOnly":true})"},
          {"start_webdav_drive", R"(start_webdav_drive {"volumeIndex":0,"snapshot":null,"port":0,"requireAuth":true})"},
          {"list_webdav_drives", "list_webdav_drives {}"},
          {"get_webdav_drive_token", R"(get_webdav_drive_token {"id":"none"})"},
          {"stop_webdav_drive", R"(stop_webdav_drive {"id":"none"})"},
          {"attach_webdav_os", R"(attach_webdav_os {"url":"http://127.0.0.1:1/","username":"brackwen","token":"t"})"},
          {"safe_eject_physical_disk", R"(safe_eject_physical_disk {"devicePath":"sdz"})"},
          {"create_portable_access_kit", R"(create_portable_access_kit {"destDir":"kit"})"},
          {"stage-and-apply",
           "save_apfs_text_file {\"volumeIndex\":0,\"path\":\"/a/new.txt\",\"content\":\"x\"}\n"
           "create_apfs_folder {\"volumeIndex\":0,\"parentPath\":\"/\",\"name\":\"f\"}\n"
           "transfer_apfs_entries {\"volumeIndex\":0,\"sources\":[\"/a\"],\"destDir\":\"/f\","
           "\"mode\":\"move\"}\n"
           "apply_overlay_to_dir {\"destDir\":\"applied\"}"},
          {"host-folder",
           "open_apfs_source {\"path\":\"\"}\n"
           "save_apfs_text_file {\"volumeIndex\":0,\"path\":\"/t.txt\",\"content\":\"x\"}\n"
           "rename_apfs_entry {\"volumeIndex\":0,\"oldPath\":\"/t.txt\",\"newName\":\"u.txt\"}\n"
           "list_apfs_dir {\"volumeIndex\":0,\"path\":\"/\"}"},
      }) {
    save(out / "commands_fuzzer", name, lines);
  }
  return 0;
}
