#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/webdav/connection.h"
#include "app/webdav/credentials.h"
#include "brackwen-core/container/container.h"
#include "brackwen-platform/environment.h"
#include "fuzz/block/memory_file.h"
#include "support/image_builder/image_builder.h"

// The input is what a client sends on one connection. It is answered through the drive's own connection handler, over
// a socket pair instead of the network, by a volume, one of its snapshots and a host folder, with and without a
// password. Besides not crashing, every answer must be whole HTTP, say its own length truly, and never show what lies
// outside the folder served, although a link in it points there.

namespace {

using namespace brackwen;
namespace fs = std::filesystem;

constexpr std::string_view kSecretMarker = "outside-the-served-folder";
constexpr std::string_view kPassword = "fuzz-password";

struct Drives {
  Bytes image;
  fs::path folder;
  std::array<ConnectionContext, 3> contexts;
};

Bytes built_image() {
  test::ImageBuilder builder;
  builder.volume("Data")
      .file("/a b.txt", "hello world\n")
      .file("/Docs/notes.md", test::Content::prose(20'000))
      .compressed_file("/Docs/squeezed.txt", test::Content::prose(30'000), test::Compression::kZlibFork)
      .folder("/Docs/Empty")
      .symlink("/Docs/link", "notes.md")
      .snapshot("before")
      .file("/after.txt", "only live")
      .remove("/a b.txt");
  return builder.build().bytes;
}

void write_file(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

/// A folder with a file, a subfolder, a link inside and a link to a sibling folder that holds the marker.
fs::path served_folder() {
  const fs::path base = fs::temp_directory_path() / ("brackwen-webdav-fuzz-" + std::to_string(::getpid()));
  fs::remove_all(base);
  write_file(base / "outside" / "secret.txt", kSecretMarker);
  write_file(base / "served" / "a.txt", "hello");
  write_file(base / "served" / "sub" / "b.txt", "world");
  fs::create_symlink("a.txt", base / "served" / "inside-link");
  fs::create_symlink("../outside", base / "served" / "outside-link");
  fs::create_symlink(base / "outside" / "secret.txt", base / "served" / "sub" / "absolute-link");
  return base;
}

Drives& drives() {
  static Drives* made = [] {
    auto* all = new Drives{.image = built_image(), .folder = served_folder(), .contexts = {}};
    std::atexit([] { fs::remove_all(drives().folder); });
    const auto container =
        Container::open(std::make_shared<fuzz::MemoryFile>(all->image.data(), all->image.size())).value();
    const Sha256Digest credentials = credential_digest(kDriveUserName, kPassword);
    all->contexts[0] = {.backend = VolumeBackend{.container = container}};
    all->contexts[1] = {.backend = VolumeBackend{.container = container, .snapshot = "before"},
                        .require_auth = true,
                        .credentials = credentials};
    all->contexts[2] = {.backend = FolderBackend{.folder = std::make_shared<const HostFolder>(
                                                     HostFolder::open(all->folder / "served").value()),
                                                 .volume_name = "Served"}};
    return all;
  }();
  return *made;
}

/// The answer to `request`, sent and read on threads of their own so that neither side can block the other.
std::string exchange(const ConnectionContext& context, std::string_view request) {
  std::array<int, 2> ends{};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) != 0) std::abort();
  const int client = ends[1];
  std::thread sender([&] {
    for (size_t sent = 0; sent < request.size();) {
      const ssize_t done = ::send(client, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (done <= 0) break;
      sent += static_cast<size_t>(done);
    }
    ::shutdown(client, SHUT_WR);
  });
  std::string answer;
  std::thread receiver([&] {
    std::array<char, 64 * 1024> buffer{};
    for (ssize_t got; (got = ::recv(client, buffer.data(), buffer.size(), 0)) > 0;)
      answer.append(buffer.data(), static_cast<size_t>(got));
  });
  {
    const Connection server{Descriptor(ends[0])};
    dav_handle_connection(server, context);
  }  // Closing the server's end ends the receiver's stream.
  sender.join();
  receiver.join();
  ::close(client);
  return answer;
}

[[noreturn]] void fault(const char* what, std::string_view answer) {
  std::fprintf(stderr, "%s:\n%.*s\n", what, static_cast<int>(std::min<size_t>(answer.size(), 2000)), answer.data());
  std::abort();
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

/// Whether the request line's method is HEAD, in any case.
bool is_head(std::string_view request) {
  const auto start = std::find_if_not(request.begin(), request.end(), is_blank);
  const auto end = std::find_if(start, request.end(), is_blank);
  constexpr std::string_view kHead = "HEAD";
  return std::equal(start, end, kHead.begin(), kHead.end(),
                    [](char a, char b) { return (a >= 'a' && a <= 'z' ? a - ('a' - 'A') : a) == b; });
}

/// Whether a chunked body ends with its last chunk, and nothing follows it.
bool chunks_end(std::string_view chunks) {
  while (true) {
    const size_t line_end = chunks.find("\r\n");
    if (line_end == std::string_view::npos) return false;
    char* end = nullptr;
    const uint64_t size = std::strtoull(chunks.data(), &end, 16);
    if (end != chunks.data() + line_end || chunks.size() - line_end - 2 < size + 2) return false;
    if (size == 0) return chunks.size() == line_end + 4;
    chunks.remove_prefix(line_end + 2 + size + 2);
  }
}

/// Whole HTTP: a status line, a head that ends, and a body of the stated length (HEAD states the file's instead), or
/// a chunked one that ends with its last chunk.
void check_answer(std::string_view request, std::string_view answer) {
  if (answer.empty()) return;  // Not a request: closed without an answer.
  if (!answer.starts_with("HTTP/1.1 ")) fault("an answer without a status line", answer);
  const size_t head_end = answer.find("\r\n\r\n");
  if (head_end == std::string_view::npos) fault("an answer whose head does not end", answer);
  const std::string_view head = answer.substr(0, head_end + 2);
  if (head.find("\r\nTransfer-Encoding: chunked\r\n") != std::string_view::npos) {
    if (!chunks_end(answer.substr(head_end + 4))) fault("a chunked answer that does not end", answer);
    return;
  }
  const size_t length_at = head.find("\r\nContent-Length: ");
  if (length_at == std::string_view::npos) fault("an answer without a length", answer);
  const uint64_t stated = std::strtoull(head.data() + length_at + 18, nullptr, 10);
  const uint64_t body = answer.size() - head_end - 4;
  if (body != stated && !(is_head(request) && body == 0)) fault("an answer whose length is not what it says", answer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view request(reinterpret_cast<const char*>(data), size);
  Drives& all = drives();
  // For reading a saved case: BRACKWEN_FUZZ_ECHO=1 webdav_fuzzer CASE
  static const bool echo = environment_variable("BRACKWEN_FUZZ_ECHO").has_value();
  for (const ConnectionContext& context : all.contexts) {
    const std::string answer = exchange(context, request);
    if (echo) std::fprintf(stderr, "%s\n----\n", answer.substr(0, 600).c_str());
    check_answer(request, answer);
    if (answer.find(kSecretMarker) != std::string::npos) fault("an answer from outside the served folder", answer);
  }
  return 0;
}
