/*
 * Decodes PNG data into textures and encodes raw pixels, textures and bitmaps as PNG through
 * libpng. Reading fills a PngDecode record and hands it to decode, which owns the libpng structs
 * and calls run_decode for the steps that may fail; png_read_memory then moves the pixels into a
 * texture, while png_get_size stops after the header. The writers reduce their input to a pixel
 * pointer, stride and colour type for encode, which drives run_encode the same way. libpng reports
 * errors by longjmp, so the functions that call setjmp keep to plain data and their callers do the
 * freeing.
 */
#include "core_engine/graphics/readers/png_read.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "core_engine/misc/logging/logger.h"
#include "core_engine/network/system_utilities.h"

sigc::signal<void, int, int> png_write_progress;

namespace {

const char* const kModule = "PNG_Read";
const char* const kFileModule = "PNG Read";
const char* const kSource = "core_engine/graphics/readers/png_read";

// Files larger than this are refused before they are read.
constexpr long kMaxFileBytes = 1l << 30;

// libpng leaves an operation by longjmp into the frame that called setjmp.
// Everything that frame and the callbacks in between touch lives in these
// plain records, so no C++ object is skipped on the way out; the callers
// around them release what the records hold.
struct PngDecode {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const uint8_t* data = nullptr;
  size_t size = 0;
  // Bytes of `data` consumed so far. It stays at or below `size`, which the subtraction in
  // read_from_memory relies on.
  size_t position = 0;
  // Stays 0 for png_get_size, because run_decode returns before it looks at the cap in header-only
  // mode.
  uint64_t pixel_cap = 0;
  bool header_only = false;
  // Set by the error handler: this operation's own flag, not the process's.
  bool failed = false;
  // Why the picture was refused without a libpng error, or null.
  const char* refusal = nullptr;
  // Copied out of libpng's info struct, so the size can still be read after decode has destroyed
  // the structs.
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int colour_type = 0;
  uint32_t format = 0;
  uint32_t component_size = 1;
  uint32_t bit_depth_flag = 0;
  // Allocated with malloc in run_decode and freed by decode's caller, on failure too; `rows` in
  // contrast is freed inside decode.
  uint8_t* pixels = nullptr;
  size_t pixel_bytes = 0;
  png_bytep* rows = nullptr;
};

struct PngEncode {
  png_structp png = nullptr;
  png_infop info = nullptr;
  DynamicBuffer* out = nullptr;
  const uint8_t* pixels = nullptr;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  // Bytes from the start of one row to the next: 5 RGB pixels without padding give 15.
  size_t stride = 0;
  int colour_type = PNG_COLOR_TYPE_RGB;
  bool bgr = false;
  bool pause_between_rows = false;
  bool failed = false;
};

// Jumping over a non-trivial destructor is undefined behaviour, so giving either record a member
// such as std::string stops the build here.
static_assert(std::is_trivially_destructible_v<PngDecode>);
static_assert(std::is_trivially_destructible_v<PngEncode>);

void log_line(const std::string& text, int level, const char* module, int line) {
  log_message(text, module, level, kSource, line);
}

// A template because the error pointer is untyped: each instance must match the record passed when
// its libpng struct was created. libpng requires that an error handler does not return, hence the
// jump at the end. The strings built for logging are temporaries that are destroyed before that
// jump.
template <typename State>
void on_error(png_structp png, png_const_charp message) {
  auto* state = static_cast<State*>(png_get_error_ptr(png));
  state->failed = true;
  log_line("Fatal error reading png file.\n", Logger::WARNING, kModule, __LINE__);
  log_line(std::string("libpng: ") + (message ? message : "") + "\n", Logger::WARNING, kModule,
           __LINE__);
  png_longjmp(png, 1);
}

// libpng 1.6 warns about files that older versions read silently, so a
// warning is logged and the operation goes on.
void on_warning(png_structp, png_const_charp message) {
  log_line("Nonfatal error reading png file.\n", Logger::WARNING, kModule, __LINE__);
  log_line(std::string("libpng: ") + (message ? message : "") + "\n", Logger::WARNING, kModule,
           __LINE__);
}

void read_from_memory(png_structp png, png_bytep to, size_t length) {
  auto* s = static_cast<PngDecode*>(png_get_io_ptr(png));
  // Comparing with the bytes left, rather than adding `length` to `position`, cannot overflow.
  // With 100 bytes and position 90, a request for 20 exceeds the 10 left, and png_error jumps out
  // before anything is copied.
  if (length > s->size - s->position) png_error(png, "read past the end of the data");
  std::memcpy(to, s->data + s->position, length);
  s->position += length;
}

// The texture format of a decoded kind; false for kinds without one.
bool choose_format(PngDecode* s) {
  // Besides filling in the format, the palette case registers libpng transforms, so this has to
  // run after png_read_info and before png_read_update_info.
  switch (s->colour_type) {
    case PNG_COLOR_TYPE_GRAY:
      if (s->bit_depth != 8) return false;
      s->format = TF_LUMINANCE;
      return true;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      if (s->bit_depth != 8) return false;
      s->format = TF_LUMINANCE_ALPHA;
      s->component_size = 2;
      return true;
    case PNG_COLOR_TYPE_RGB:
      if (s->bit_depth == 16) return false;
      s->format = TF_RGB;
      s->bit_depth_flag = 1;
      return true;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      if (s->bit_depth == 16) return false;
      s->format = TF_RGBA;
      s->bit_depth_flag = 1;
      return true;
    case PNG_COLOR_TYPE_PALETTE:
      // Turns one index per pixel into three colour bytes. With a tRNS chunk the next transform
      // adds an alpha byte, so the format has to become TF_RGBA to match the four channels checked
      // later.
      png_set_palette_to_rgb(s->png);
      if (png_get_valid(s->png, s->info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(s->png);
        s->format = TF_RGBA;
      } else {
        s->format = TF_RGB;
      }
      s->bit_depth_flag = 1;
      return true;
    default:
      return false;
  }
}

// Holds no C++ objects: libpng may jump back here.
bool run_decode(PngDecode* s) {
  // Errors raised by the libpng calls below come back here as a second return from setjmp. Results
  // are kept in the caller's record because locals of this function changed after setjmp would be
  // indeterminate after the jump.
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_set_read_fn(s->png, s, read_from_memory);
  // The pixel cap below bounds the picture; the per-side limits would not.
  png_set_user_limits(s->png, 0x7fffffff, 0x7fffffff);
  png_read_info(s->png, s->info);
  s->width = png_get_image_width(s->png, s->info);
  s->height = png_get_image_height(s->png, s->info);
  s->bit_depth = png_get_bit_depth(s->png, s->info);
  s->colour_type = png_get_color_type(s->png, s->info);
  // Leaves before the cap and format checks, so png_get_size also reports pictures that
  // png_read_memory would refuse.
  if (s->header_only) return true;
  if (!within_pixel_cap(s->width, s->height, s->pixel_cap)) {
    s->refusal = "more pixels than the cap";
    return false;
  }
  if (!choose_format(s)) {
    s->refusal = "a kind of PNG without a texture format (16-bit, or grey under 8 bits)";
    return false;
  }
  png_set_interlace_handling(s->png);
  // Makes the info struct describe the transformed output. The row size and channel count read
  // below would otherwise still be those of the stored picture, such as one channel for a palette.
  png_read_update_info(s->png, s->info);
  const size_t row_bytes = png_get_rowbytes(s->png, s->info);
  const size_t channels = png_get_channels(s->png, s->info);
  const size_t expected_channels = s->format == TF_LUMINANCE         ? 1
                                   : s->format == TF_LUMINANCE_ALPHA ? 2
                                   : s->format == TF_RGB             ? 3
                                                                     : 4;
  // The buffer and row pointers assume tightly packed 8-bit channels. A 5 pixel wide TF_RGB
  // picture must report 3 channels and 15 bytes per row; anything else is refused before memory is
  // allocated.
  if (channels != expected_channels || row_bytes != size_t{s->width} * channels) {
    s->refusal = "rows of an unexpected layout";
    return false;
  }
  s->pixel_bytes = row_bytes * s->height;
  // png_read_memory narrows this count to 32 bits for set_frame_data, so larger values must not
  // get past this point.
  if (s->pixel_bytes > UINT32_MAX) {
    s->refusal = "more pixel bytes than a texture frame holds";
    return false;
  }
  // malloc may return null for zero bytes, which the check below would take for lack of memory, so
  // at least one byte is requested. The block must come from malloc because png_read_memory
  // releases it with std::free.
  s->pixels = static_cast<uint8_t*>(std::malloc(s->pixel_bytes ? s->pixel_bytes : 1));
  s->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * s->height));
  if (!s->pixels || !s->rows) {
    s->refusal = "no memory for the pixels";
    return false;
  }
  // All rows point into the one block: with 15 bytes per row, row 2 starts at byte 30. Having
  // every row at hand lets png_read_image go over the picture several times when it is interlaced.
  for (png_uint_32 r = 0; r < s->height; ++r) s->rows[r] = s->pixels + r * row_bytes;
  png_read_image(s->png, s->rows);
  return !s->failed;
}

// Runs one decode; false after a failure, which has been logged. The caller
// frees s.pixels.
bool decode(PngDecode& s) {
  // The record's address becomes the error pointer, which is how on_error finds the `failed` flag
  // of this very operation.
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, on_error<PngDecode>, on_warning);
  if (!s.png) {
    log_line("Could not create PNG read struct\n", Logger::ERROR_MINOR, kFileModule, __LINE__);
    return false;
  }
  s.info = png_create_info_struct(s.png);
  if (!s.info) {
    png_destroy_read_struct(&s.png, nullptr, nullptr);
    log_line("Could not create PNG info struct\n", Logger::ERROR_MINOR, kFileModule, __LINE__);
    return false;
  }
  const bool ok = run_decode(&s);
  // Reached after success, refusal and longjmp alike, since run_decode returns normally in each
  // case. The row pointers are needed only during the read and go here, while the pixels stay for
  // the caller.
  png_destroy_read_struct(&s.png, &s.info, nullptr);
  std::free(s.rows);
  s.rows = nullptr;
  // Only refusals are logged here; libpng errors have already been logged by on_error.
  if (s.refusal) {
    log_line("PNG image " + std::to_string(s.width) + "x" + std::to_string(s.height) +
                 " refused: " + s.refusal + "\n",
             Logger::WARNING, kModule, __LINE__);
  }
  return ok;
}

void write_to_buffer(png_structp png, png_bytep bytes, size_t length) {
  auto* s = static_cast<PngEncode*>(png_get_io_ptr(png));
  bool stored = true;
  try {
    s->out->append_bytes(bytes, length);
  } catch (...) {
    stored = false;
  }
  // Raised after the catch block has ended, so the longjmp does not leave a handler with an
  // exception still active. A C++ exception must not travel through libpng's C frames either,
  // which is why it is turned into a flag first.
  if (!stored) png_error(png, "no memory for the encoded bytes");
}

void flush_nothing(png_structp) {}

void report_row(png_structp, png_uint_32 row, int pass) {
  // Slots must not unwind through libpng's frames.
  try {
    png_write_progress.emit(static_cast<int>(row), pass);
  } catch (...) {
    log_line("A PNG progress slot threw; ignored\n", Logger::WARNING, kModule, __LINE__);
  }
}

// Holds no C++ objects: libpng may jump back here.
bool run_encode(PngEncode* s) {
  // Same arrangement as in run_decode: a libpng error in any call below returns here, and encode
  // releases the structs.
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_set_write_fn(s->png, s, write_to_buffer, flush_nothing);
  png_set_write_status_fn(s->png, report_row);
  png_set_IHDR(s->png, s->info, s->width, s->height, 8, s->colour_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(s->png, s->info);
  // The header still declares RGB or RGBA; libpng swaps the first and third byte of each pixel as
  // it writes rows, so the caller's pixels stay untouched.
  if (s->bgr) png_set_bgr(s->png);
  // With pausing on, the sleep follows rows 0, 20, 40 and so on, which makes 54 sleeps for 1080
  // rows.
  for (png_uint_32 r = 0; r < s->height; ++r) {
    png_write_row(s->png, s->pixels + r * s->stride);
    // Long screenshot encodes leave the processor to other threads.
    if (s->pause_between_rows && r % 20 == 0) sleep_us(1);
  }
  png_write_end(s->png, s->info);
  return !s->failed;
}

std::unique_ptr<DynamicBuffer> encode(const uint8_t* pixels, uint32_t width, uint32_t height,
                                      size_t stride, int colour_type, bool bgr, bool pause) {
  // Owned by this frame, outside the reach of the longjmp, while run_encode sees only a raw
  // pointer. On failure the partly filled buffer is dropped and the caller gets null.
  auto out = std::make_unique<DynamicBuffer>();
  PngEncode s;
  s.out = out.get();
  s.pixels = pixels;
  s.width = width;
  s.height = height;
  s.stride = stride;
  s.colour_type = colour_type;
  s.bgr = bgr;
  s.pause_between_rows = pause;
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, on_error<PngEncode>, on_warning);
  if (!s.png) return {};
  s.info = png_create_info_struct(s.png);
  if (!s.info) {
    png_destroy_write_struct(&s.png, nullptr);
    return {};
  }
  const bool ok = run_encode(&s);
  png_destroy_write_struct(&s.png, &s.info);
  if (!ok) return {};
  return out;
}

}  // namespace

CSPTexture png_read_memory(const uint8_t* data, size_t size, uint64_t pixel_cap) {
  // Makes a null pointer behave like empty input: libpng's first read then fails through the usual
  // error path instead of touching `data`.
  if (!data) size = 0;
  PngDecode s;
  s.data = data;
  s.size = size;
  s.pixel_cap = pixel_cap;
  const bool ok = decode(s);
  // Takes ownership before `ok` is tested, so pixels allocated ahead of a failure in the row data
  // are freed as well.
  std::unique_ptr<uint8_t, decltype(&std::free)> pixels(s.pixels, &std::free);
  if (!ok) return {};
  CSPTexture texture = CSPTexture::adopt(std::make_unique<Texture>().release());
  texture->set_size(s.width, s.height, 1);
  texture->set_mipmaps_mode(MIPMAPS_NONE);
  texture->set_bit_depth_flag(s.bit_depth_flag);
  texture->set_frame_data(s.format, s.component_size, pixels.release(),
                          static_cast<uint32_t>(s.pixel_bytes), true, 0);
  return texture;
}

std::optional<std::vector<uint8_t>> png_read_file_bytes(const std::string& path) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"),
                                                          &std::fclose);
  long length = -1;
  if (file && std::fseek(file.get(), 0, SEEK_END) == 0) length = std::ftell(file.get());
  // A length of -1 stands for a failed open, seek or tell, and testing it first keeps fseek away
  // from a null file.
  if (length < 0 || length > kMaxFileBytes || std::fseek(file.get(), 0, SEEK_SET) != 0) {
    log_line("Error while reading PNG file\n", Logger::ERROR_MINOR, kFileModule, __LINE__);
    return std::nullopt;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  // An empty file passes with zero bytes read and yields an empty vector, not nullopt; the decoder
  // is what rejects it.
  if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
    log_line("Error while reading PNG file\n", Logger::ERROR_MINOR, kFileModule, __LINE__);
    return std::nullopt;
  }
  return bytes;
}

CSPTexture png_read_file(const std::string& path, uint64_t pixel_cap) {
  const std::optional<std::vector<uint8_t>> bytes = png_read_file_bytes(path);
  if (!bytes) return {};
  CSPTexture texture = png_read_memory(bytes->data(), bytes->size(), pixel_cap);
  if (texture) texture->set_filename(path);
  return texture;
}

std::pair<uint32_t, uint32_t> png_get_size(const uint8_t* data, size_t size) {
  if (!data) size = 0;
  PngDecode s;
  s.data = data;
  s.size = size;
  s.header_only = true;
  if (!decode(s)) return {0, 0};
  return {s.width, s.height};
}

// `components` sits between width and height, and all three share a type, so the compiler will not
// notice swapped arguments.
std::unique_ptr<DynamicBuffer> png_write_raw(const uint8_t* pixels, uint32_t width,
                                             uint32_t components, uint32_t height) {
  // Other counts would make libpng read rows longer than the caller's.
  if (components != 3 && components != 4) return {};
  if (!pixels && width != 0 && height != 0) return {};
  return encode(pixels, width, height, size_t{width} * components,
                components == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, false, false);
}

std::unique_ptr<DynamicBuffer> png_write(const Texture& texture) {
  uint32_t components = 0;
  bool bgr = false;
  switch (texture.get_format()) {
    case TF_RGBA:
      components = 4;
      break;
    case TF_RGB:
      components = 3;
      break;
    case TF_BGR:
      components = 3;
      bgr = true;
      break;
    case TF_BGRA:
      components = 4;
      bgr = true;
      break;
    default:
      log_line("Unsupported texture format", Logger::ERROR_SEVERE, kModule, __LINE__);
      return {};
  }
  const uint8_t* pixels = texture.get_mip_data(-1, 0);
  // Multiplied in 64 bits: 40000 x 40000 pixels of 4 bytes need 6,400,000,000 bytes, which would
  // wrap in 32. The comparison below keeps the encoder from reading beyond the frame.
  const uint64_t needed = uint64_t{texture.get_width()} * texture.get_height() * components;
  if (!pixels || texture.get_mip_size(-1, 0) < needed) {
    log_line("Texture holds fewer pixel bytes than its size needs; not written as PNG\n",
             Logger::ERROR_MINOR, kModule, __LINE__);
    return {};
  }
  return encode(pixels, texture.get_width(), texture.get_height(),
                size_t{texture.get_width()} * components,
                components == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, bgr, false);
}

std::unique_ptr<DynamicBuffer> png_write_bitmap(const BitMap& bitmap) {
  if (bitmap.get_width() <= 0 || bitmap.get_height() <= 0 || bitmap.is_empty()) return {};
  int colour_type = 0;
  switch (bitmap.get_format()) {
    case BITMAP_RGB8:
      colour_type = PNG_COLOR_TYPE_RGB;
      break;
    case BITMAP_RGBA8:
      colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
      break;
    case BITMAP_GRAY8:
    case BITMAP_ALPHA8:
      colour_type = PNG_COLOR_TYPE_GRAY;
      break;
    default:
      return {};
  }
  const size_t stride =
      static_cast<size_t>(bitmap.get_width()) * bitmap_bytes_per_pixel(bitmap.get_format());
  // The only writer that passes true for pausing, so the short sleeps in run_encode apply to
  // bitmaps alone.
  return encode(bitmap.get_pixels(), static_cast<uint32_t>(bitmap.get_width()),
                static_cast<uint32_t>(bitmap.get_height()), stride, colour_type, false, true);
}
