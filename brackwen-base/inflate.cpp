#include "brackwen-base/inflate.h"

#include <libdeflate.h>

#include <memory>
#include <new>

namespace brackwen {
namespace {

constexpr size_t kHeaderSize = 2;
constexpr size_t kChecksumSize = 4;

bool has_zlib_header(ByteView stream) {
  constexpr uint8_t kMethodDeflate = 8;
  constexpr uint8_t kPresetDictionary = 0x20;
  return stream.size() >= kHeaderSize && (stream[0] & 0x0F) == kMethodDeflate && (stream[1] & kPresetDictionary) == 0 &&
         read_be(stream.first(kHeaderSize)) % 31 == 0;
}

}  // namespace

Expected<size_t, InflateError> inflate_zlib(ByteView stream, MutableByteView output) {
  if (!has_zlib_header(stream)) return fail(InflateError{.description = "invalid zlib header"});

  const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  if (!inflater) throw std::bad_alloc();

  const ByteView body = stream.subspan(kHeaderSize);
  size_t consumed = 0;
  size_t produced = 0;
  switch (libdeflate_deflate_decompress_ex(inflater.get(), body.data(), body.size(), output.data(), output.size(),
                                           &consumed, &produced)) {
    case LIBDEFLATE_SUCCESS: break;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
      return fail(InflateError{.output_too_long = true, .description = "output too long"});
    default: return fail(InflateError{.description = "corrupt deflate stream"});
  }

  // A stream that ends with its final block has delivered all of its data, so a missing checksum is forgiven.
  if (body.size() - consumed >= kChecksumSize &&
      read_u32_be(body, consumed) != libdeflate_adler32(1, output.data(), produced)) {
    return fail(InflateError{.description = "incorrect data check"});
  }
  return produced;
}

}  // namespace brackwen
