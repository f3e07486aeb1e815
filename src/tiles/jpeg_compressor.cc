#include "tiles/jpeg_compressor.h"

// jpeglib.h uses FILE and size_t without including their headers.
#include <cstdio>
#include <csetjmp>
#include <string>

#include <jerror.h>
#include <jpeglib.h>

namespace tiles {
namespace {

// The standard chroma table (JPEG Annex K.2), in natural order.
constexpr unsigned int kStdChromaTable[DCTSIZE2] = {
    17, 18, 24, 47, 99, 99, 99, 99,  //
    18, 21, 26, 66, 99, 99, 99, 99,  //
    24, 26, 56, 99, 99, 99, 99, 99,  //
    47, 66, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,
};

// Rows handed to the library per call.
constexpr int kRowsPerCall = 16;

// A first guess at a file's size: one byte per pixel is far more than a
// screen tile needs at the usual qualities (at most 4 MiB: the library
// refuses far wider pictures before it writes); past it the buffer grows.
std::size_t firstGuess(int width, int height) {
  const std::size_t guess = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) + 4096;
  return guess < (std::size_t{4} << 20) ? guess : std::size_t{4} << 20;
}

// The scale, in percent of the standard table, of a 4:2:0 file's chroma
// table at `quality`: two thirds of the luma table's.
int chromaScale420(int quality) { return jpeg_quality_scaling(quality) * 2 / 3; }

}  // namespace

struct JpegCompressorState {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  jpeg_destination_mgr dest{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
  std::vector<std::uint8_t>* out = nullptr;
  std::size_t length = 0;
  bool created = false;

  static JpegCompressorState& of(j_common_ptr c) { return *static_cast<JpegCompressorState*>(c->client_data); }
  static JpegCompressorState& of(j_compress_ptr c) { return *static_cast<JpegCompressorState*>(c->client_data); }

  // Doubles the output buffer, keeping what is written; false without memory.
  bool grow() noexcept {
    try {
      out->resize(out->size() < 4096 ? 8192 : out->size() * 2);
      return true;
    } catch (...) {
      return false;
    }
  }
};

namespace {

using State = JpegCompressorState;

[[noreturn]] void errorExit(j_common_ptr c) {
  State& s = State::of(c);
  c->err->format_message(c, s.message);
  std::longjmp(s.jump, 1);
}

// The library's warnings and traces go nowhere: the device has no console.
void dropMessage(j_common_ptr) {}

void initDestination(j_compress_ptr c) {
  State& s = State::of(c);
  s.dest.next_output_byte = s.out->data();
  s.dest.free_in_buffer = s.out->size();
}

// Called when the buffer is full: everything in it is written, so the file
// goes on in the grown part.
boolean emptyOutputBuffer(j_compress_ptr c) {
  State& s = State::of(c);
  const std::size_t used = s.out->size();
  if (!s.grow()) {
    c->err->msg_code = JERR_OUT_OF_MEMORY;
    c->err->error_exit(reinterpret_cast<j_common_ptr>(c));
  }
  s.dest.next_output_byte = s.out->data() + used;
  s.dest.free_in_buffer = s.out->size() - used;
  return TRUE;
}

void termDestination(j_compress_ptr c) {
  State& s = State::of(c);
  s.length = s.out->size() - s.dest.free_in_buffer;
}

struct Job {
  const std::uint8_t* first;
  std::size_t pitch;
  int width;
  int height;
  int quality;
  TileChroma chroma;
};

// Every library call that may take the error exit runs in these two
// functions, which hold plain values only: the jump back to setjmp skips
// no destructor. After an error the compressor is reset for the next file.
bool create(State& s) {
  if (setjmp(s.jump) != 0) return false;
  jpeg_create_compress(&s.cinfo);
  return true;
}

bool run(State& s, const Job& job) {
  if (setjmp(s.jump) != 0) {
    jpeg_abort_compress(&s.cinfo);
    return false;
  }
  j_compress_ptr c = &s.cinfo;
  c->image_width = static_cast<JDIMENSION>(job.width);
  c->image_height = static_cast<JDIMENSION>(job.height);
  c->input_components = 4;
  c->in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(c);
  jpeg_set_quality(c, job.quality, TRUE);
  // TurboJPEG's choice of DCT, so that the files are the same as its own.
  c->dct_method = job.quality >= 96 ? JDCT_ISLOW : JDCT_IFAST;
  if (job.chroma == TileChroma::kGrey) {
    jpeg_set_colorspace(c, JCS_GRAYSCALE);
  } else {
    jpeg_set_colorspace(c, JCS_YCbCr);
    const int luma = job.chroma == TileChroma::k420 ? 2 : 1;
    c->comp_info[0].h_samp_factor = luma;
    c->comp_info[0].v_samp_factor = luma;
    for (int i = 1; i < 3; ++i) {
      c->comp_info[i].h_samp_factor = 1;
      c->comp_info[i].v_samp_factor = 1;
    }
    if (job.chroma == TileChroma::k420) {
      jpeg_add_quant_table(c, 1, kStdChromaTable, chromaScale420(job.quality), TRUE);
    }
  }
  c->dest = &s.dest;
  jpeg_start_compress(c, TRUE);
  JSAMPROW rows[kRowsPerCall];
  while (c->next_scanline < c->image_height) {
    JDIMENSION n = c->image_height - c->next_scanline;
    if (n > kRowsPerCall) n = kRowsPerCall;
    for (JDIMENSION i = 0; i < n; ++i) {
      // The library only reads its input rows.
      rows[i] = const_cast<JSAMPROW>(job.first + (c->next_scanline + i) * job.pitch);
    }
    jpeg_write_scanlines(c, rows, n);
  }
  jpeg_finish_compress(c);
  return true;
}

}  // namespace

JpegCompressor::JpegCompressor() : state_(std::make_unique<JpegCompressorState>()) {
  JpegCompressorState& s = *state_;
  s.cinfo.err = jpeg_std_error(&s.err);
  s.err.error_exit = errorExit;
  s.err.output_message = dropMessage;
  s.cinfo.client_data = &s;
  s.dest.init_destination = initDestination;
  s.dest.empty_output_buffer = emptyOutputBuffer;
  s.dest.term_destination = termDestination;
  s.created = create(s);
}

JpegCompressor::~JpegCompressor() {
  if (state_->created) jpeg_destroy_compress(&state_->cinfo);
}

bool JpegCompressor::ready() const { return state_->created; }

base::Result<std::size_t> JpegCompressor::compress(const std::uint8_t* first, std::size_t pitch, int width,
                                                   int height, int quality, TileChroma chroma,
                                                   std::vector<std::uint8_t>& out) {
  JpegCompressorState& s = *state_;
  if (!s.created) return base::Error("JPEG-Kodierer nicht verfügbar");
  if (const std::size_t guess = firstGuess(width, height); out.size() < guess) out.resize(guess);
  s.out = &out;
  s.length = 0;
  const bool ok = run(s, Job{first, pitch, width, height, quality, chroma});
  s.out = nullptr;
  if (!ok) return base::Error(std::string("JPEG-Kodierung fehlgeschlagen: ") + s.message);
  return s.length;
}

}  // namespace tiles
