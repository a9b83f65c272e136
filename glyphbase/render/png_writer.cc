/*
 * Encodes pixels as an 8-bit RGBA PNG in memory, one row at a time. The two public functions check
 * their input and pass encode_rows a small description of the pixels with a matching row filler;
 * encode_rows owns the buffers and write_rows runs libpng over them. libpng reports errors by
 * longjmp, so C++ exceptions and objects with destructors are kept out of the frames it jumps
 * across, and a failure comes back as the message stored in PngOut.
 */
#include "glyphbase/render/png_writer.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>

namespace glyphbase {
namespace {

// Where libpng's callbacks write: the encoded bytes and the first error.
struct PngOut {
  std::vector<uint8_t> bytes;
  std::string error;
};

// Fills one output row of straight RGBA for row `y`.
using RowFiller = void (*)(const void* context, uint32_t y, uint8_t* row);

// Must not return, as libpng does not expect to continue after an error. Control resumes at the
// setjmp in write_rows, with the first message kept.
void on_error(png_structp png, png_const_charp message) {
  auto* out = static_cast<PngOut*>(png_get_error_ptr(png));
  if (out->error.empty()) out->error = message ? message : "unknown error";
  png_longjmp(png, 1);
}

// Warnings are dropped; without a handler libpng would use its own, which prints to stderr.
void on_warning(png_structp, png_const_charp) {}

// Appends a piece of the encoded stream. An exception must not unwind through libpng's C frames,
// so a failed allocation is caught and turned into a libpng error.
void on_write(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<PngOut*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    out->bytes.insert(out->bytes.end(), data, data + length);
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  // Raised only after the catch block has ended, because a longjmp out of the handler would skip
  // the release of the exception.
  if (failed) png_error(png, "out of memory");
}

// Nothing to flush for a vector, but libpng's default would treat the io pointer as a FILE.
void on_flush(png_structp) {}

// The libpng session. No object with a destructor lives in this frame, so the
// longjmp of an error skips nothing; `row` is the caller's buffer.
bool write_rows(PngOut* out, uint32_t width, uint32_t height, RowFiller fill, const void* context,
                uint8_t* row) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, out, on_error, on_warning);
  if (!png) {
    out->error = "cannot create the encoder";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    out->error = "cannot create the encoder";
    return false;
  }
  // Has to precede the calls below, which may raise errors. An error returns here a second time
  // with a non-zero value; png and info have not changed since the setjmp, so they can still be
  // used to free the session.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, on_write, on_flush);
  // Four channels of 8 bits match the 4 bytes per pixel of `row`. A size libpng rejects ends in
  // the error branch above.
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y) {
    fill(context, y, row);
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

Result<std::vector<uint8_t>> encode_rows(uint32_t width, uint32_t height, RowFiller fill,
                                         const void* context) {
  if (width == 0 || height == 0) return Error{"Invalid image width or height"};
  std::vector<uint8_t> row;
  PngOut out;
  try {
    // Widened before multiplying: in 32 bits a width of 2^30 times 4 would wrap to 0.
    row.resize(size_t{width} * 4);
    out.bytes.reserve(1024);
  } catch (const std::bad_alloc&) {
    return Error{"out of memory"};
  }
  if (!write_rows(&out, width, height, fill, context, row.data())) return Error{out.error};
  // A member is not moved implicitly on return; without std::move the whole image would be copied.
  return std::move(out.bytes);
}

struct SurfaceRows {
  const uint8_t* data;
  int stride;
  uint32_t width;
};

void fill_from_argb32(const void* context, uint32_t y, uint8_t* row) {
  const auto* s = static_cast<const SurfaceRows*>(context);
  const uint8_t* src = s->data + static_cast<size_t>(y) * static_cast<size_t>(s->stride);
  for (uint32_t x = 0; x < s->width; ++x) {
    uint32_t pixel;
    // Read as a native word, so alpha is in the top byte on either byte order.
    std::memcpy(&pixel, src + 4 * size_t{x}, 4);
    uint32_t a = pixel >> 24;
    uint8_t* out = row + 4 * size_t{x};
    // Avoids dividing by zero below; a fully transparent pixel has no colour to recover.
    if (a == 0) {
      out[0] = out[1] = out[2] = out[3] = 0;
      continue;
    }
    // Undo the premultiplication, rounding to nearest.
    auto straight = [a](uint32_t c) { return static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
    // With a = 128, a stored 64 gives (64 * 255 + 64) / 128 = 128. The cap at 255 matters for a
    // channel larger than its alpha, which would otherwise wrap in the cast.
    out[0] = straight(pixel >> 16 & 0xFF);
    out[1] = straight(pixel >> 8 & 0xFF);
    out[2] = straight(pixel & 0xFF);
    out[3] = static_cast<uint8_t>(a);
  }
}

struct RgbaRows {
  const uint8_t* data;
  size_t stride;
  uint32_t width;
};

// The bytes are already straight RGBA, so the row is copied as it is, leaving out any padding up
// to the stride.
void fill_from_rgba(const void* context, uint32_t y, uint8_t* row) {
  const auto* s = static_cast<const RgbaRows*>(context);
  std::memcpy(row, s->data + static_cast<size_t>(y) * s->stride, size_t{s->width} * 4);
}

}  // namespace

Result<std::vector<uint8_t>> encode_png(cairo_surface_t* surface) {
  if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
    return Error{"not an ARGB32 image"};
  }
  // Finishes pending drawing before the pixels are read directly.
  cairo_surface_flush(surface);
  int width = cairo_image_surface_get_width(surface);
  int height = cairo_image_surface_get_height(surface);
  if (width <= 0 || height <= 0) return Error{"Invalid image width or height"};
  SurfaceRows rows{cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface),
                   static_cast<uint32_t>(width)};
  return encode_rows(static_cast<uint32_t>(width), static_cast<uint32_t>(height), fill_from_argb32,
                     &rows);
}

Result<std::vector<uint8_t>> encode_rgba_png(const uint8_t* rgba, uint32_t width, uint32_t height,
                                             size_t stride) {
  // A shorter stride would make rows overlap and the last copy run past the buffer. The caller
  // must supply `height` such rows; a zero width or height is refused in encode_rows.
  if (!rgba || stride < size_t{width} * 4) return Error{"Invalid image width or height"};
  RgbaRows rows{rgba, stride, width};
  return encode_rows(width, height, fill_from_rgba, &rows);
}

}  // namespace glyphbase
