// Compression of the PNG rows with libdeflate, or with zlib where the
// build has no libdeflate.
#include "velmira/charts/png_deflate.h"

#if VELMIRA_HAVE_LIBDEFLATE
#include <libdeflate.h>

#include <memory>
#else
#include <zlib.h>
#endif

namespace velmira::charts {

#if VELMIRA_HAVE_LIBDEFLATE

// Measured when palette rows came here too, on the 800x300 line chart of
// 1,000 rows and 4 series (palette rows of 240 KB, filter NONE): level 1
// gives 32 KB in about 0.7 ms, where zlib's run-length strategy at level 2
// gives 35 KB in 0.8 ms; levels 2 and 3 take as long for 1% less, and from
// level 4 on the time grows faster than the output shrinks. libdeflate's
// time goes mostly into the long runs of the background.
const int kChartDeflateLevel = 1;

namespace {

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// One compressor per thread: making one costs more than a small chart.
libdeflate_compressor* thread_compressor() {
  thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> c(
      libdeflate_alloc_compressor(kChartDeflateLevel));
  return c.get();
}

}  // namespace

std::size_t deflate_bound(std::size_t n) {
  // A null compressor asks for the bound of any level.
  return libdeflate_zlib_compress_bound(nullptr, n);
}

std::size_t deflate_rows(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t cap) {
  libdeflate_compressor* c = thread_compressor();
  if (c == nullptr) return 0;
  return libdeflate_zlib_compress(c, in, n, out, cap);
}

std::uint32_t png_crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t n) {
  return libdeflate_crc32(crc, data, n);
}

std::uint32_t png_adler32(const std::uint8_t* data, std::size_t n) { return libdeflate_adler32(1, data, n); }

#else

// zlib's run-length strategy at level 2 suits rows that are mostly runs.
const int kChartDeflateLevel = 2;

std::size_t deflate_bound(std::size_t n) { return compressBound(static_cast<uLong>(n)); }

std::size_t deflate_rows(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t cap) {
  z_stream z{};
  if (deflateInit2(&z, kChartDeflateLevel, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) return 0;
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = static_cast<uInt>(n);
  z.next_out = out;
  z.avail_out = static_cast<uInt>(cap);
  const int rc = deflate(&z, Z_FINISH);
  const std::size_t written = z.total_out;
  deflateEnd(&z);
  return rc == Z_STREAM_END ? written : 0;
}

std::uint32_t png_crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t n) {
  return static_cast<std::uint32_t>(crc32(crc, data, static_cast<uInt>(n)));
}

std::uint32_t png_adler32(const std::uint8_t* data, std::size_t n) {
  // zlib takes at most uInt octets a call.
  uLong a = adler32(0L, Z_NULL, 0);
  while (n > 0) {
    const uInt part = n > 0x40000000u ? 0x40000000u : static_cast<uInt>(n);
    a = adler32(a, data, part);
    data += part;
    n -= part;
  }
  return static_cast<std::uint32_t>(a);
}

#endif

}  // namespace velmira::charts
