// Build step: turns the page's folder into a C++ source that holds every file Brotli-compressed, with the
// content-policy hashes of its scripts. Run as: embed_page <page folder> <output .cpp>
// or, for one file kept as it is: embed_page --blob <symbol> <file> <output .cpp>
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "brackwen-base/encoding.h"
#include "brackwen-base/sha256.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as empty, just like one without content; `embed_blob` reports
// both in one message.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Answers an empty string when the encoder fails. `main` takes an empty result for a non-empty
// file as that failure.
std::string compress(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  // Goes in as the room in the buffer and comes back as the number of bytes written, to which the
  // buffer is then cut.
  size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    return {};
  out.resize(size);
  return out;
}

void write_array(std::ofstream& out, const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The inner cast comes first because `char` may be signed: byte 0xFF must print as 255, not as
    // a huge number made by sign extension.
    out << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
    if (i % 32 == 31) out << '\n';
  }
}

// Makes a C++ string literal: `a"b` becomes `"a\"b"`.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

}  // namespace

int embed_blob(const char* symbol, const fs::path& file, const char* output) {
  const std::string bytes = read_file(file);
  // An empty file has to stop here, since C++ allows no array of zero length.
  if (bytes.empty()) {
    std::fprintf(stderr, "embed_page: %s is empty or missing\n", file.c_str());
    return 1;
  }
  std::ofstream out(output, std::ios::binary);
  out << "// Generated; not to be edited.\n#include \"brackwen-base/bytes.h\"\n\nnamespace brackwen {\nnamespace {\n\n"
         "const unsigned char kBytes[] = {\n";
  write_array(out, bytes);
  // A `const` at namespace scope is private to its source file by default; the `extern`
  // declaration before the definition lets other files link to the symbol.
  out << "};\n\n}  // namespace\n\nextern const ByteView " << symbol << ";\nconst ByteView " << symbol
      << "(kBytes, sizeof kBytes);\n\n}  // namespace brackwen\n";
  return out ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc == 5 && std::string_view(argv[1]) == "--blob") return embed_blob(argv[2], argv[3], argv[4]);
  if (argc != 3) {
    std::fprintf(stderr, "usage: embed_page <page folder> <output .cpp>\n");
    // Wrong usage exits with 2, a failed build step with 1.
    return 2;
  }
  const fs::path root = argv[1];
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files.push_back(entry.path());
  // Sorted by request path, which is how the table is searched.
  std::vector<std::pair<std::string, fs::path>> assets;
  assets.reserve(files.size());
  // The key is the path below the root with forward slashes and a leading one: for root `dist`,
  // `dist/js/a.js` becomes `/js/a.js`.
  for (const auto& file : files) assets.emplace_back("/" + fs::relative(file, root).generic_string(), file);
  std::sort(assets.begin(), assets.end());

  std::ofstream out(argv[2], std::ios::binary);
  out << "// Generated from the page's build output; not to be edited.\n"
         "#include \"desktop/page_assets.h\"\n\nnamespace brackwen {\nnamespace {\n\n";
  std::vector<std::string> script_hashes;
  for (size_t i = 0; i < assets.size(); ++i) {
    const std::string bytes = read_file(assets[i].second);
    const std::string packed = compress(bytes);
    if (packed.empty() && !bytes.empty()) {
      std::fprintf(stderr, "embed_page: cannot compress %s\n", assets[i].second.c_str());
      return 1;
    }
    out << "const unsigned char kAsset" << i << "[] = {\n";
    write_array(out, packed);
    // The closing 0 keeps the array from being empty and is not part of the data: 3 packed bytes
    // make an array of 4, while the table records 3.
    out << "0};\n\n";
    if (assets[i].first.ends_with(".js")) {
      // The hash covers the uncompressed bytes, because a browser checks the script as it will run
      // it. The single quotes belong to the content-policy syntax.
      const auto digest = brackwen::sha256(brackwen::bytes_of(bytes));
      script_hashes.push_back("'sha256-" + brackwen::base64_encode(digest) + "'");
    }
    // From here on this slot holds the packed size as text instead of the file's path, for the
    // table written below. It must therefore stay after the last use of the path.
    assets[i].second = std::to_string(packed.size());
  }
  out << "const EmbeddedAsset kAssets[] = {\n";
  for (size_t i = 0; i < assets.size(); ++i)
    out << "    {" << quoted(assets[i].first) << ", {kAsset" << i << ", " << assets[i].second.string() << "}},\n";
  out << "};\n\nconst std::string_view kScriptHashes[] = {\n";
  for (const auto& hash : script_hashes) out << "    " << quoted(hash) << ",\n";
  // Without scripts the array still needs one element. The `first(0)` written below then leaves
  // this filler out of the span.
  if (script_hashes.empty()) out << "    \"\",\n";
  out << "};\n\n}  // namespace\n\n"
         "const EmbeddedPage kEmbeddedPage = {\n"
         "    std::span(kAssets),\n"
         "    std::span(kScriptHashes).first("
      << script_hashes.size() << "),\n};\n\n}  // namespace brackwen\n";
  return out ? 0 : 1;
}
