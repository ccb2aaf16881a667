// The zlib stream of a PNG's filtered rows of three octets a pixel (palette
// rows go to row_deflate.h), and the checksums of PNG and zlib.
// libdeflate compresses a whole buffer at once, which is what a chart is;
// where the build has no libdeflate (the Windows cross build) zlib does the
// same job, more slowly.
//
// Thread-safe: each thread keeps its own compressor.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmira::charts {

// Compression level of every chart (libdeflate's scale, 1 to 12, or
// zlib's), chosen by measurement: see png_deflate.cpp.
extern const int kChartDeflateLevel;

// Largest zlib stream that deflate_rows may write for n input octets.
std::size_t deflate_bound(std::size_t n);

// Compresses in[0..n) into out (cap octets, at least deflate_bound(n)) as
// one zlib stream; the stream's length, or 0 on failure.
std::size_t deflate_rows(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t cap);

// CRC-32 (ISO 3309, as PNG chunks carry it) of data[0..n), continuing crc
// (0 to start).
std::uint32_t png_crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t n);

// Adler-32 (RFC 1950, as a zlib stream ends with it) of data[0..n).
std::uint32_t png_adler32(const std::uint8_t* data, std::size_t n);

}  // namespace velmira::charts
