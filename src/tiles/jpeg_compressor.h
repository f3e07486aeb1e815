#pragma once
// libjpeg's compressor behind a small C++ face: one baseline JPEG per call,
// read straight from BGRX rows and written into the caller's buffer, which
// grows as a file needs and is kept for the next one. Failures inside the
// library come back as errors carrying the library's message; the library's
// error exit jumps back only over frames that hold plain values.
//
// Quantisation: the standard tables (JPEG Annex K) scaled to the quality,
// as every libjpeg-based encoder does, so grey and 4:4:4 files are the same
// bytes that TurboJPEG writes at the same settings. A 4:2:0 file quantises
// its two chroma components with the standard chroma table at two thirds
// of the scale the quality gives: one chroma sample
// carries the colour of four pixels, so it keeps more of its precision. On
// a photo at quality 60 that brings the colour error on saturated pixels
// below that of 4:4:4 for 1 % more bytes (chroma_bench).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/error.h"
#include "tiles/chroma_choice.h"

namespace tiles {

// The library's objects and what its callbacks need (jpeg_compressor.cc).
struct JpegCompressorState;

// One compressor, reused from file to file. One thread at a time; neither
// copied nor moved (the library keeps pointers into it).
class JpegCompressor {
 public:
  JpegCompressor();
  ~JpegCompressor();
  JpegCompressor(const JpegCompressor&) = delete;
  JpegCompressor& operator=(const JpegCompressor&) = delete;

  // False when the library could not set up its compressor (no memory).
  bool ready() const;

  // Encodes `height` rows of `width` BGRX pixels, the first row at `first`
  // and each next one `pitch` bytes further, at `quality` (1 to 100) with
  // the subsampling `chroma`, into `out` from its first byte. Returns the
  // file's length; `out` may be longer.
  base::Result<std::size_t> compress(const std::uint8_t* first, std::size_t pitch, int width, int height,
                                     int quality, TileChroma chroma, std::vector<std::uint8_t>& out);

 private:
  std::unique_ptr<JpegCompressorState> state_;
};

}  // namespace tiles
