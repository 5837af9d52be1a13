/*
 * Decodes JPEG bytes into textures or bitmaps and encodes pixels into JPEG bytes through libjpeg.
 * The entry points fill a JpegDecode or JpegEncode record; decode and encode install the
 * callbacks, call run_decode or run_encode, and destroy the libjpeg object whatever the outcome. A
 * libjpeg error jumps back into the run function, which answers false, and the entry point returns
 * an empty result. The file readers load the whole file and then take the memory path. Encoding
 * progress goes out through one global signal shared by all encodes.
 */
#include "core_engine/graphics/readers/jpg_read.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

// After <cstdio>: jpeglib.h needs size_t and FILE declared.
#include <jerror.h>
#include <jpeglib.h>

#include "core_engine/misc/logging/logger.h"
#include "core_engine/network/system_utilities.h"

// Emitted for each block of output and once more at the end, with the next scanline and 0. Slots
// run on the encoding thread, inside a libjpeg callback.
sigc::signal<void, int, int> jpg_write_progress;

namespace {

const char* const kModule = "JPG_Read";
const char* const kFileModule = "JPG Read";
const char* const kSource = "core_engine/graphics/readers/jpg_read";

// Bytes moved per callback in either direction; the source and destination records each embed a
// buffer of this size.
constexpr size_t kTransferBytes = 32768;
// Files larger than this are refused before they are read.
constexpr long kMaxFileBytes = 1l << 30;
// A progressive stream may hold any number of scans, each a pass over the
// whole picture; real files have about ten.
constexpr int kMaxScans = 1000;
// libjpeg's own working memory (coefficient buffers of progressive files).
constexpr long kMaxLibraryMemory = 1l << 30;

// libjpeg leaves an operation by longjmp from the error exit into the frame
// that called setjmp. Everything that frame and the callbacks in between
// touch lives in these plain records, so no C++ object is skipped on the way
// out; the callers around them release what the records hold.
struct JpegErrors {
  // Must stay the first member: libjpeg hands back a pointer to pub, and error_exit and
  // limit_scans cast it to the whole record. JpegSource and JpegDestination depend on the same
  // layout.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

struct JpegSource {
  jpeg_source_mgr pub;
  // Borrowed from the caller for the length of the decode. position counts the bytes copied into
  // buffer, not those libjpeg has consumed.
  const uint8_t* data;
  size_t size;
  size_t position;
  JOCTET buffer[kTransferBytes];
};

struct JpegDestination {
  jpeg_destination_mgr pub;
  DynamicBuffer* out;
  // Set when storing a block threw; encode looks at it once libjpeg is done.
  bool failed;
  JOCTET buffer[kTransferBytes];
};

struct JpegDecode {
  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  JpegSource source;
  jpeg_progress_mgr progress;
  bool header_only;
  int scale_denominator;
  uint64_t pixel_cap;
  // Set when the picture is refused without a libjpeg error.
  bool over_cap;
  uint32_t width;
  uint32_t height;
  uint32_t out_width;
  uint32_t out_height;
  // Output: a malloc'd block for a texture, or the pixels of `bitmap`.
  BitMap* bitmap;
  // jpg_read_memory takes over the malloc'd block even after a failed decode; the pixels of a
  // bitmap must not be freed.
  uint8_t* pixels;
  size_t pixel_bytes;
};

struct JpegEncode {
  jpeg_compress_struct cinfo;
  JpegErrors errors;
  JpegDestination destination;
  const uint8_t* pixels;
  uint32_t width;
  uint32_t height;
  // Bytes from the start of one row to the start of the next.
  size_t stride;
  int components;
  J_COLOR_SPACE colour_space;
  int quality;
  bool pause_between_rows;
};

// Stops the build when someone adds a member with a real destructor, such as a std::string, which
// the jump rule above forbids.
static_assert(std::is_trivially_destructible_v<JpegDecode>);
static_assert(std::is_trivially_destructible_v<JpegEncode>);

void log_line(const std::string& text, int level, const char* module, int line) {
  log_message(text, module, level, kSource, line);
}

// libjpeg sends warnings here as well as fatal errors. The temporary strings are gone when this
// returns, which matters because error_exit jumps straight afterwards.
void output_message(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX] = {};
  (*cinfo->err->format_message)(cinfo, text);
  log_line(std::string(log_color_codes[Logger::LIGHT_RED]) + "JPG ERROR: " + text, Logger::INFO,
           kModule, __LINE__);
}

// Replaces libjpeg's default handler, which ends the process. libjpeg requires that this never
// returns; control continues at the setjmp of run_decode or run_encode.
[[noreturn]] void error_exit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

// Must run before the libjpeg object is created, since creation can already report an error. The
// two overrides follow jpeg_std_error because it fills in the default handlers and would undo
// them.
void setup_errors(JpegErrors& errors) {
  jpeg_std_error(&errors.pub);
  errors.pub.error_exit = error_exit;
  errors.pub.output_message = output_message;
}

// Nothing to prepare: decode leaves the buffer empty, so libjpeg's first read calls
// fill_input_buffer.
void init_source(j_decompress_ptr) {}

boolean fill_input_buffer(j_decompress_ptr cinfo) {
  auto* s = reinterpret_cast<JpegSource*>(cinfo->src);
  // A 70000-byte picture arrives as 32768, 32768 and 4464 bytes; a further call finds nothing left
  // and supplies the end marker.
  size_t n = s->size - s->position;
  if (n > kTransferBytes) n = kTransferBytes;
  if (n == 0) {
    // An end-of-image marker lets a stream cut short end cleanly.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    s->buffer[0] = 0xFF;
    s->buffer[1] = JPEG_EOI;
    n = 2;
  } else {
    std::memcpy(s->buffer, s->data + s->position, n);
    s->position += n;
  }
  s->pub.next_input_byte = s->buffer;
  s->pub.bytes_in_buffer = n;
  return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long count) {
  auto* s = reinterpret_cast<JpegSource*>(cinfo->src);
  if (count <= 0) return;
  // With 100 bytes buffered and 250 to skip, the 100 are dropped, the buffer is refilled and the
  // other 150 are skipped in the new block.
  size_t left = static_cast<size_t>(count);
  while (left > s->pub.bytes_in_buffer) {
    left -= s->pub.bytes_in_buffer;
    // Taken before the refill, which moves position. When the data has run out, the refill holds
    // just the end marker; returning here leaves that marker for libjpeg and ends the loop however
    // large the count is.
    const bool at_end = s->position >= s->size;
    fill_input_buffer(cinfo);
    if (at_end) return;
  }
  s->pub.next_input_byte += left;
  s->pub.bytes_in_buffer -= left;
}

void term_source(j_decompress_ptr) {}

// Installed as libjpeg's progress monitor, which is called repeatedly during a decode, so an
// endless run of scans is stopped midway.
void limit_scans(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    log_line("JPEG stream refused: more than " + std::to_string(kMaxScans) + " scans\n",
             Logger::WARNING, kModule, __LINE__);
    // The strings of the log call are already destroyed, so the jump passes over no C++ object.
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
  }
}

// Holds no C++ objects: libjpeg may jump back here.
bool run_decode(JpegDecode* s) {
  // Comes before anything that can raise an error. Results are kept in the record rather than in
  // locals, whose values may be lost after a jump.
  if (setjmp(s->errors.jump)) return false;
  // Creation clears the struct except for err and client_data, so the memory limit, source and
  // progress hook have to be set after it.
  jpeg_create_decompress(&s->cinfo);
  s->cinfo.mem->max_memory_to_use = kMaxLibraryMemory;
  s->cinfo.src = &s->source.pub;
  s->cinfo.progress = &s->progress;
  jpeg_read_header(&s->cinfo, TRUE);
  s->width = s->cinfo.image_width;
  s->height = s->cinfo.image_height;
  if (s->header_only) return true;
  // The cap applies to the full size from the header, even if the denominator would shrink the
  // picture, and is tested before jpeg_start_decompress allocates its working memory.
  if (!within_pixel_cap(s->width, s->height, s->pixel_cap)) {
    s->over_cap = true;
    return false;
  }
  // jpeg_read_header sets defaults for these fields, so they are chosen after it, and before
  // jpeg_start_decompress, which fixes the output size.
  s->cinfo.out_color_space = JCS_EXT_BGR;
  s->cinfo.scale_num = 1;
  s->cinfo.scale_denom = static_cast<unsigned>(s->scale_denominator);
  jpeg_start_decompress(&s->cinfo);
  s->out_width = s->cinfo.output_width;
  s->out_height = s->cinfo.output_height;
  // Rows are packed without padding. A 1001 x 601 picture at denominator 8 comes out as 126 x 76,
  // since libjpeg rounds up: 378 bytes a row, 28728 in all.
  const size_t row_bytes = size_t{s->out_width} * static_cast<size_t>(s->cinfo.output_components);
  s->pixel_bytes = row_bytes * s->out_height;
  if (s->bitmap) {
    s->bitmap->create(BITMAP_RGB8, static_cast<int32_t>(s->out_width),
                      static_cast<int32_t>(s->out_height));
    s->pixels = s->bitmap->get_pixels();
  } else if (s->pixel_bytes <= UINT32_MAX) {
    // malloc(0) may answer null, which the test below would take for a failure, hence at least one
    // byte.
    s->pixels = static_cast<uint8_t*>(std::malloc(s->pixel_bytes ? s->pixel_bytes : 1));
  }
  // Also reached when a texture would need more than UINT32_MAX bytes: no block is allocated then,
  // as set_frame_data is given a 32-bit size.
  if (!s->pixels) ERREXIT1(&s->cinfo, JERR_OUT_OF_MEMORY, 0);
  while (s->cinfo.output_scanline < s->cinfo.output_height) {
    // libjpeg advances output_scanline itself, so the row address is worked out afresh from it on
    // each pass.
    JSAMPROW row = s->pixels + size_t{s->cinfo.output_scanline} * row_bytes;
    jpeg_read_scanlines(&s->cinfo, &row, 1);
  }
  jpeg_finish_decompress(&s->cinfo);
  return true;
}

// Runs one decode into `s` (from the heap: it holds the transfer buffer);
// false after a logged failure. The caller frees a texture's pixels.
bool decode(JpegDecode& s, const uint8_t* data, size_t size) {
  setup_errors(s.errors);
  s.cinfo.err = &s.errors.pub;
  s.source.pub.init_source = init_source;
  s.source.pub.fill_input_buffer = fill_input_buffer;
  s.source.pub.skip_input_data = skip_input_data;
  s.source.pub.resync_to_restart = jpeg_resync_to_restart;
  s.source.pub.term_source = term_source;
  s.source.pub.bytes_in_buffer = 0;
  s.source.pub.next_input_byte = nullptr;
  s.source.data = data;
  // Null data counts as an empty stream; libjpeg then sees just the end marker and the decode
  // fails with a logged error.
  s.source.size = data ? size : 0;
  s.source.position = 0;
  s.progress.progress_monitor = limit_scans;
  // Clamped to 1 to 8: 0 or a negative value means full size, and 20 acts as 8.
  if (s.scale_denominator < 1) s.scale_denominator = 1;
  if (s.scale_denominator > 8) s.scale_denominator = 8;
  const bool ok = run_decode(&s);
  // Needed after a failure too, because run_decode can leave at any point with libjpeg memory
  // still allocated. libjpeg accepts this even if creation itself failed.
  jpeg_destroy_decompress(&s.cinfo);
  // run_decode just sets the flag; the message is built here, outside the frame that libjpeg may
  // jump back to.
  if (s.over_cap) {
    log_line("JPEG image " + std::to_string(s.width) + "x" + std::to_string(s.height) +
                 " refused: more pixels than the cap\n",
             Logger::WARNING, kModule, __LINE__);
  }
  return ok;
}

// make_unique zeroes the record, so bitmap and pixels start null and the flags false. run_decode
// and jpg_read_memory rely on that.
std::unique_ptr<JpegDecode> new_decode(int scale_denominator, uint64_t pixel_cap) {
  auto s = std::make_unique<JpegDecode>();
  s->scale_denominator = scale_denominator;
  s->pixel_cap = pixel_cap;
  return s;
}

// Marks the whole buffer as free, both at the start and again after each full block.
void init_destination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<JpegDestination*>(cinfo->dest);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = kTransferBytes;
}

// Callbacks return normally into libjpeg: nothing thrown may pass its frames.
void store_and_report(j_compress_ptr cinfo, size_t count) {
  auto* d = reinterpret_cast<JpegDestination*>(cinfo->dest);
  try {
    if (d->out->owns_data) d->out->append_bytes(d->buffer, count);
  } catch (...) {
    // The encode still runs to its end; the result is dropped afterwards in encode.
    d->failed = true;
  }
  try {
    jpg_write_progress.emit(static_cast<int>(cinfo->next_scanline), 0);
  } catch (...) {
    log_line("A JPEG progress slot threw; ignored\n", Logger::WARNING, kModule, __LINE__);
  }
}

// libjpeg calls this when the buffer is full and expects all of it to be stored, whatever
// free_in_buffer says at that moment.
boolean empty_output_buffer(j_compress_ptr cinfo) {
  store_and_report(cinfo, kTransferBytes);
  init_destination(cinfo);
  return TRUE;
}

// Stores the partly filled last block: with 30000 bytes still free, 2768 are appended.
// jpeg_finish_compress calls it, so an encode that failed earlier never gets here.
void term_destination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<JpegDestination*>(cinfo->dest);
  store_and_report(cinfo, kTransferBytes - d->pub.free_in_buffer);
}

// Holds no C++ objects: libjpeg may jump back here.
bool run_encode(JpegEncode* s) {
  if (setjmp(s->errors.jump)) return false;
  jpeg_create_compress(&s->cinfo);
  s->cinfo.dest = &s->destination.pub;
  s->cinfo.image_width = s->width;
  s->cinfo.image_height = s->height;
  s->cinfo.input_components = s->components;
  s->cinfo.in_color_space = s->colour_space;
  // Needs in_color_space to be set, and must precede jpeg_set_quality, whose tables it would
  // overwrite with defaults.
  jpeg_set_defaults(&s->cinfo);
  // libjpeg brings the quality into 1 to 100 itself. FALSE allows quantisation values above 255 at
  // very low qualities.
  jpeg_set_quality(&s->cinfo, s->quality, FALSE);
  jpeg_start_compress(&s->cinfo, TRUE);
  while (s->cinfo.next_scanline < s->cinfo.image_height) {
    // The cast just fits libjpeg's signature; the encoder does not change the rows.
    JSAMPROW row = const_cast<JSAMPROW>(s->pixels + size_t{s->cinfo.next_scanline} * s->stride);
    jpeg_write_scanlines(&s->cinfo, &row, 1);
    // Long screenshot encodes leave the processor to other threads.
    if (s->pause_between_rows && s->cinfo.next_scanline % 10 == 0) sleep_us(1);
  }
  jpeg_finish_compress(&s->cinfo);
  return true;
}

std::unique_ptr<DynamicBuffer> encode(const uint8_t* pixels, uint32_t width, uint32_t height,
                                      size_t stride, int components, J_COLOR_SPACE space,
                                      int quality, bool pause) {
  if (!pixels) return {};
  auto out = std::make_unique<DynamicBuffer>();
  auto s = std::make_unique<JpegEncode>();
  setup_errors(s->errors);
  s->cinfo.err = &s->errors.pub;
  s->destination.pub.init_destination = init_destination;
  s->destination.pub.empty_output_buffer = empty_output_buffer;
  s->destination.pub.term_destination = term_destination;
  // A borrowed pointer: out keeps ownership and must live until run_encode has returned.
  s->destination.out = out.get();
  s->destination.failed = false;
  s->pixels = pixels;
  s->width = width;
  s->height = height;
  s->stride = stride;
  s->components = components;
  s->colour_space = space;
  s->quality = quality;
  s->pause_between_rows = pause;
  const bool ok = run_encode(s.get());
  jpeg_destroy_compress(&s->cinfo);
  // The reason has already been logged by output_message; the partial output is freed with out.
  if (!ok) return {};
  if (s->destination.failed) {
    log_line("No memory for the encoded JPEG\n", Logger::ERROR_MINOR, kModule, __LINE__);
    return {};
  }
  return out;
}

std::optional<std::vector<uint8_t>> read_whole_file(const std::string& path) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"),
                                                          &std::fclose);
  // Stays -1 if opening or seeking fails, and ftell answers -1 on an error, so one test covers
  // them all. It comes first in the condition below, which keeps fseek away from a null file.
  long length = -1;
  if (file && std::fseek(file.get(), 0, SEEK_END) == 0) length = std::ftell(file.get());
  if (length < 0 || length > kMaxFileBytes || std::fseek(file.get(), 0, SEEK_SET) != 0) {
    log_line("Error while reading JPG file\n", Logger::ERROR_MINOR, kFileModule, __LINE__);
    return std::nullopt;
  }
  // An empty file passes as zero bytes and fails later, in decode.
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
    log_line("Error while reading JPG file\n", Logger::ERROR_MINOR, kFileModule, __LINE__);
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

CSPTexture jpg_read_memory(const uint8_t* data, size_t size, int scale_denominator,
                           uint64_t pixel_cap) {
  std::unique_ptr<JpegDecode> s = new_decode(scale_denominator, pixel_cap);
  const bool ok = decode(*s, data, size);
  // Takes over the block before ok is looked at, because a decode that failed midway may already
  // have allocated it.
  std::unique_ptr<uint8_t, decltype(&std::free)> pixels(s->pixels, &std::free);
  if (!ok) return {};
  CSPTexture texture = CSPTexture::adopt(std::make_unique<Texture>().release());
  texture->set_size(s->out_width, s->out_height, 1);
  texture->set_mipmaps_mode(MIPMAPS_NONE);
  // TF_BGR matches the byte order run_decode asked libjpeg for. release gives the block up to the
  // texture, and the size fits 32 bits because run_decode allocates no larger one.
  texture->set_frame_data(TF_BGR, 1, pixels.release(), static_cast<uint32_t>(s->pixel_bytes), true,
                          0);
  return texture;
}

CSPBitMap jpg_read_memory_bitmap(const uint8_t* data, size_t size, int scale_denominator,
                                 uint64_t pixel_cap) {
  CSPBitMap bitmap = CSPBitMap::adopt(std::make_unique<BitMap>().release());
  std::unique_ptr<JpegDecode> s = new_decode(scale_denominator, pixel_cap);
  // A set bitmap makes run_decode write straight into its pixels instead of a malloc'd block.
  // After a failure the partly filled bitmap is dropped on return.
  s->bitmap = bitmap.get();
  if (!decode(*s, data, size)) return {};
  return bitmap;
}

CSPTexture jpg_read_file(const std::string& path, int scale_denominator, uint64_t pixel_cap) {
  const std::optional<std::vector<uint8_t>> bytes = read_whole_file(path);
  if (!bytes) return {};
  return jpg_read_memory(bytes->data(), bytes->size(), scale_denominator, pixel_cap);
}

CSPBitMap jpg_read_file_bitmap(const std::string& path, int scale_denominator, uint64_t pixel_cap) {
  const std::optional<std::vector<uint8_t>> bytes = read_whole_file(path);
  if (!bytes) return {};
  return jpg_read_memory_bitmap(bytes->data(), bytes->size(), scale_denominator, pixel_cap);
}

// The cap passed here has no effect, as a header-only decode returns before the test; a picture
// too large to decode still reports its size.
std::pair<uint32_t, uint32_t> jpg_get_size(const uint8_t* data, size_t size) {
  std::unique_ptr<JpegDecode> s = new_decode(1, DEFAULT_IMAGE_PIXEL_CAP);
  s->header_only = true;
  if (!decode(*s, data, size)) return {0, 0};
  return {s->width, s->height};
}

// The caller must supply width * height * components bytes in packed rows, since the length is not
// passed in. Component counts other than 1, 3 and 4 give null.
std::unique_ptr<DynamicBuffer> jpg_write_raw(const uint8_t* pixels, uint32_t width, uint32_t height,
                                             uint32_t components, int quality) {
  J_COLOR_SPACE space = JCS_UNKNOWN;
  switch (components) {
    case 1:
      space = JCS_GRAYSCALE;
      break;
    case 3:
      space = JCS_RGB;
      break;
    case 4:
      // libjpeg skips the fourth byte itself.
      space = JCS_EXT_RGBX;
      break;
    default:
      return {};
  }
  return encode(pixels, width, height, size_t{width} * components, static_cast<int>(components),
                space, quality, false);
}

std::unique_ptr<DynamicBuffer> jpg_write(const Texture& texture, int quality) {
  int components = 0;
  J_COLOR_SPACE space = JCS_UNKNOWN;
  // libjpeg reads blue-first and four-byte pixels itself, so no converted
  // copy is made.
  switch (texture.get_format()) {
    case TF_RGBA:
      components = 4;
      space = JCS_EXT_RGBX;
      break;
    case TF_RGB:
      components = 3;
      space = JCS_RGB;
      break;
    case TF_BGR:
      components = 3;
      space = JCS_EXT_BGR;
      break;
    case TF_BGRA:
      components = 4;
      space = JCS_EXT_BGRX;
      break;
    default:
      log_line("Unsupported texture format", Logger::ERROR_SEVERE, kModule, __LINE__);
      return {};
  }
  const uint8_t* pixels = texture.get_mip_data(-1, 0);
  // Counted in 64 bits: 40000 x 40000 pixels of 4 bytes are 6.4 billion bytes, which would wrap in
  // 32.
  const uint64_t needed =
      uint64_t{texture.get_width()} * texture.get_height() * static_cast<uint64_t>(components);
  if (!pixels || texture.get_mip_size(-1, 0) < needed) {
    log_line("Texture holds fewer pixel bytes than its size needs; not written as JPEG\n",
             Logger::ERROR_MINOR, kModule, __LINE__);
    return {};
  }
  return encode(pixels, texture.get_width(), texture.get_height(),
                size_t{texture.get_width()} * static_cast<size_t>(components), components, space,
                quality, false);
}

std::unique_ptr<DynamicBuffer> jpg_write_bitmap(const BitMap& bitmap, int quality) {
  // Negative sizes are turned away before the casts to unsigned below, which would make them huge.
  if (bitmap.get_format() != BITMAP_RGB8 || bitmap.is_empty() || bitmap.get_width() < 0 ||
      bitmap.get_height() < 0) {
    return {};
  }
  // Rows are taken as packed, 3 bytes a pixel. The final true turns on the short pauses between
  // rows, which the other two writers leave off.
  return encode(bitmap.get_pixels(), static_cast<uint32_t>(bitmap.get_width()),
                static_cast<uint32_t>(bitmap.get_height()),
                static_cast<size_t>(bitmap.get_width()) * 3, 3, JCS_RGB, quality, true);
}
