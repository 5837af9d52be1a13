/*
 * Turns a font file held in memory into texture atlases, one per style, and answers glyph queries
 * from them. A query looks up the current style in a map; on a miss the characters are rasterised
 * through FreeType, packed in rows into one RGBA image, and that image becomes a texture
 * registered with the renderer. Bold, outline and shadow are painted into the pixels, so another
 * style means another atlas. Copies of a font share one FreeType face and its pixel size, so the
 * size is set again before the face is used.
 */
#include "core_engine/gui_extension/bindings/engine3d/font_scalable.h"

#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/gui_open_values.h"
#include "core_engine/gui_extension/bindings/engine3d/text_renderer.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/logging/logger.h"

namespace {

constexpr const char* kModule = "Font Editor";
constexpr size_t kBucketCount = 25;
constexpr size_t kBlockSize = 4096;
constexpr int32_t kFirstChar = 32;
constexpr int32_t kLastChar = 254;
// Stroker radius in 26.6 units per unit of outline width: one pixel.
constexpr float kOutlineFactor = 64.0f;
// Outline widths and shadow offsets beyond these come from broken styles and
// would only make huge images.
constexpr float kMaxOutlineWidth = 32.0f;
constexpr int32_t kMaxShadowOffset = 32;
constexpr unsigned kMaxGlyphSide = 2048;

// A glyph's pixels, RGBA rows top first, and where they sit.
struct GlyphImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgba;
  int32_t bearing_x = 0;
  int32_t advance = 0;
  int32_t bottom = 0;

  uint8_t* at(int32_t x, int32_t y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// Raises every non-zero coverage and keeps zero at zero, so the background stays clear. The curve
// has a step: 100 becomes 145, 145 becomes 190, 146 jumps to 241, and from 160 up the result is
// 255.
uint8_t coverage_alpha(uint8_t v) {
  if (v == 0) return 0;
  if (v < 146) return static_cast<uint8_t>(v + 45);
  return static_cast<uint8_t>(std::min(255, v + 95));
}

// The coverage of a FreeType bitmap as alphas; monochrome bits give 255.
// False for a pixel layout other than grey or monochrome.
bool read_coverage(const FT_Bitmap& b, std::vector<uint8_t>& out) {
  // A glyph this large never fits an atlas: a broken font's outline.
  if (b.width > kMaxGlyphSide || b.rows > kMaxGlyphSide) return false;
  const int32_t w = static_cast<int32_t>(b.width);
  const int32_t h = static_cast<int32_t>(b.rows);
  out.assign(static_cast<size_t>(w) * h, 0);
  // A space has a bitmap without pixels and possibly without a buffer, so the empty case succeeds
  // before the null check.
  if (w == 0 || h == 0) return true;
  if (b.buffer == nullptr) return false;
  const int32_t pitch = std::abs(b.pitch);
  for (int32_t y = 0; y < h; ++y) {
    // A negative pitch is read as bottom row first in memory, so the rows are taken in reverse to
    // keep the output top first. With three rows, output row 0 reads stored row 2.
    const int32_t row_index = b.pitch < 0 ? h - 1 - y : y;
    const uint8_t* row = b.buffer + static_cast<ptrdiff_t>(row_index) * pitch;
    for (int32_t x = 0; x < w; ++x) {
      uint8_t a = 0;
      if (b.pixel_mode == FT_PIXEL_MODE_GRAY) {
        a = coverage_alpha(row[x]);
      } else if (b.pixel_mode == FT_PIXEL_MODE_MONO) {
        // Monochrome rows pack eight pixels to a byte, leftmost in the highest bit: x = 10 reads
        // byte 1, bit 5.
        a = ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0 ? 255 : 0;
      } else {
        return false;
      }
      out[static_cast<size_t>(y) * w + x] = a;
    }
  }
  return true;
}

// Composes a white glyph pixel of alpha a over an existing one.
void compose_white(uint8_t* p, uint8_t a, bool mono) {
  if (a == 0) return;
  if (mono) {
    p[0] = p[1] = p[2] = p[3] = 255;
    return;
  }
  // The pixel's own alpha weighs what is already there. When render_glyph fills an outline the
  // colour channels still hold 0, so only the added part counts and partly covered glyph edges
  // come out grey against the black stroke.
  const float existing = static_cast<float>(p[3]) / kAlphaDivisor;
  const float add = 255.0f * (static_cast<float>(a) / kAlphaDivisor);
  for (int i = 0; i < 3; ++i) {
    p[i] = static_cast<uint8_t>(std::min(255.0f, static_cast<float>(p[i]) * existing + add));
  }
  p[3] = static_cast<uint8_t>(
      std::min(255.0f, static_cast<float>(p[3]) * existing + static_cast<float>(a)));
}

// Holds a FreeType glyph copy and frees it.
struct GlyphHolder {
  FT_Glyph glyph = nullptr;
  ~GlyphHolder() {
    if (glyph != nullptr) FT_Done_Glyph(glyph);
  }
};

// The last argument makes FreeType destroy the source glyph once the bitmap exists. On failure the
// holder still owns the old glyph, so callers can simply return.
bool to_bitmap(GlyphHolder& holder, FT_Render_Mode mode) {
  if (FT_Glyph_To_Bitmap(&holder.glyph, mode, nullptr, 1) != 0) return false;
  return holder.glyph->format == FT_GLYPH_FORMAT_BITMAP;
}

// Advances of FT_Glyph objects are 16.16 fixed point, unlike the 26.6 of the glyph slot. The shift
// drops the fraction: 704512 is 10.75 and gives 10.
int32_t whole_pixels(FT_Pos advance_16_16) {
  return static_cast<int32_t>(advance_16_16 >> 16);
}

// Rasterises one character at whatever pixel size the face is set to, so set_pixel_size must come
// first. On false, out is untouched and build_atlas skips the character.
bool render_glyph(FT_Face face, uint32_t c, const FontStyle& style, GlyphImage& out) {
  const FT_UInt index = FT_Get_Char_Index(face, c);
  // Index 0 is the font's missing-glyph symbol, so a character the font lacks is skipped instead
  // of drawn as a box.
  if (index == 0) return false;
  const FT_Int32 flags = style.autohint != 0 ? FT_LOAD_FORCE_AUTOHINT : FT_LOAD_DEFAULT;
  if (FT_Load_Glyph(face, index, flags) != 0) return false;
  GlyphHolder glyph;
  if (FT_Get_Glyph(face->glyph, &glyph.glyph) != 0) return false;
  if (style.bold != 0 && glyph.glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    // 64 is one pixel in 26.6 units. Only the outline grows; the advance read below stays that of
    // the regular glyph.
    FT_Outline_Embolden(&reinterpret_cast<FT_OutlineGlyph>(glyph.glyph)->outline, 64);
  }
  const bool mono = style.antialias == 0;
  const FT_Render_Mode mode = mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL;
  const int32_t advance = whole_pixels(glyph.glyph->advance.x);

  // This branch returns on its own, so an outlined glyph gets no shadow. The stroke is made from a
  // copy because the plain glyph is still needed to fill the middle.
  if (style.outline != 0) {
    FT_Stroker stroker = TextRenderer::get_instance()->get_stroker();
    if (stroker == nullptr) return false;
    GlyphHolder stroke;
    if (FT_Glyph_Copy(glyph.glyph, &stroke.glyph) != 0) return false;
    const float width = std::clamp(style.outline_width, 0.0f, kMaxOutlineWidth);
    // The stroker is shared, so its radius is set before each stroke. A width of 2 gives 128
    // units, two pixels to each side of the contour.
    FT_Stroker_Set(stroker, static_cast<FT_Fixed>(width * kOutlineFactor), FT_STROKER_LINECAP_ROUND,
                   FT_STROKER_LINEJOIN_ROUND, 0);
    if (FT_Glyph_Stroke(&stroke.glyph, stroker, 1) != 0) return false;
    if (!to_bitmap(stroke, mode) || !to_bitmap(glyph, mode)) return false;
    const auto* s = reinterpret_cast<FT_BitmapGlyph>(stroke.glyph);
    const auto* g = reinterpret_cast<FT_BitmapGlyph>(glyph.glyph);
    std::vector<uint8_t> stroke_cover;
    std::vector<uint8_t> glyph_cover;
    if (!read_coverage(s->bitmap, stroke_cover) || !read_coverage(g->bitmap, glyph_cover)) {
      return false;
    }
    out.width = static_cast<int32_t>(s->bitmap.width);
    out.height = static_cast<int32_t>(s->bitmap.rows);
    out.rgba.assign(static_cast<size_t>(out.width) * out.height * 4, 0);
    for (int32_t y = 0; y < out.height; ++y) {
      for (int32_t x = 0; x < out.width; ++x) {
        // Only alpha is written, which leaves the stroke black wherever the glyph does not cover
        // it.
        out.at(x, y)[3] = stroke_cover[static_cast<size_t>(y) * out.width + x];
      }
    }
    // Left counts rightwards and top counts upwards from the baseline, hence the opposite order of
    // the operands. A stroke at left -2, top 12 and a glyph at left 0, top 10 put the glyph at (2,
    // 2) in the stroke image.
    const int32_t dx = g->left - s->left;
    const int32_t dy = s->top - g->top;
    const auto gw = static_cast<int32_t>(g->bitmap.width);
    const auto gh = static_cast<int32_t>(g->bitmap.rows);
    for (int32_t y = 0; y < gh; ++y) {
      for (int32_t x = 0; x < gw; ++x) {
        const int32_t tx = x + dx;
        const int32_t ty = y + dy;
        // GlyphImage::at does no range check, so pixels outside the stroke image are dropped here.
        if (tx < 0 || ty < 0 || tx >= out.width || ty >= out.height) continue;
        compose_white(out.at(tx, ty), glyph_cover[static_cast<size_t>(y) * gw + x], mono);
      }
    }
    out.bearing_x = g->left + 2;
    out.advance = whole_pixels(stroke.glyph->advance.x) + 3;
    // Signed distance of the image's lower edge from the baseline: top 12 and height 15 give -3,
    // three rows below it.
    out.bottom = s->top - out.height;
    return true;
  }

  if (!to_bitmap(glyph, mode)) return false;
  const auto* g = reinterpret_cast<FT_BitmapGlyph>(glyph.glyph);
  std::vector<uint8_t> cover;
  if (!read_coverage(g->bitmap, cover)) return false;
  const auto gw = static_cast<int32_t>(g->bitmap.width);
  const auto gh = static_cast<int32_t>(g->bitmap.rows);
  int32_t sx = 0;
  int32_t sy = 0;
  // Shadows fall only to the right and down; negative offsets become 0. The image grows by the
  // offset, so a 10 by 12 glyph with shadow (2, 1) takes 12 by 13 pixels.
  if (style.shadow != 0) {
    sx = std::clamp(style.shadow_x, 0, kMaxShadowOffset);
    sy = std::clamp(style.shadow_y, 0, kMaxShadowOffset);
  }
  out.width = gw + sx;
  out.height = gh + sy;
  out.rgba.assign(static_cast<size_t>(out.width) * out.height * 4, 0);
  if (style.shadow != 0) {
    for (int32_t y = 0; y < gh; ++y) {
      for (int32_t x = 0; x < gw; ++x) {
        out.at(x + sx, y + sy)[3] = cover[static_cast<size_t>(y) * gw + x];
      }
    }
  }
  // The glyph replaces the shadow's pixels rather than blending with them. Pixels without coverage
  // are skipped, or they would erase the shadow.
  for (int32_t y = 0; y < gh; ++y) {
    for (int32_t x = 0; x < gw; ++x) {
      const uint8_t a = cover[static_cast<size_t>(y) * gw + x];
      if (a == 0) continue;
      uint8_t* p = out.at(x, y);
      p[0] = p[1] = p[2] = 255;
      p[3] = a;
    }
  }
  out.bearing_x = g->left;
  out.advance = advance;
  out.bottom = g->top - gh + (style.shadow != 0 ? sy : 0);
  return true;
}

// Doubles until the result is strictly greater than value or reaches the cap. With y 40 and line
// height 20, build_atlas passes 61 and gets 64, enough for cells in rows 42 to 61; a value of 64
// would give 128.
int32_t power_of_two_above(int32_t from, int32_t value) {
  int32_t h = std::max(from, 1);
  while (h <= value && h < FontScalable::kMaxAtlasHeight) h *= 2;
  return std::min(h, FontScalable::kMaxAtlasHeight);
}

// A style's values made safe to hash and compare: a NaN outline width
// would never equal itself and rebuild its atlas on every query.
FontStyle sane_style(FontStyle style) {
  // The negated test is true for NaN as well as for negative widths, where a plain "less than
  // zero" would let NaN through.
  if (!(style.outline_width >= 0.0f)) style.outline_width = 0.0f;
  style.outline_width = std::min(style.outline_width, kMaxOutlineWidth);
  return style;
}

// Casting NaN or too large a double to an integer is undefined, so those cases are settled before
// the cast. 12.9 gives 12, and NaN gives 0.
int32_t to_size(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(value);
}

}  // namespace

FontScalable::Face::~Face() {
  // FreeType reads from these bytes for as long as a memory face is open, so the face is closed
  // before they are freed.
  if (face != nullptr) FT_Done_Face(face);
  if (owns) std::free(bytes);
}

FontScalable::Atlas::~Atlas() {
  Renderizer* renderer = Renderizer::get_instance();
  // An id of 0 means no texture was registered, as after a failed build, so there is nothing to
  // hand back.
  if (texture_id != 0 && renderer != nullptr) renderer->queue_texture_id(texture_id);
}

// A plain sum, so styles can collide: shadows (2, 1) and (1, 2) add up alike, as do outline widths
// 1.2 and 1.8. That costs only lookup time, since the map also compares the keys. Equal styles
// must give equal sums.
size_t FontScalable::StyleHash::operator()(const FontStyle& s) const {
  uint64_t sum = static_cast<uint32_t>(s.size);
  sum += s.outline + s.bold + s.shadow + s.antialias;
  sum += static_cast<uint32_t>(s.spacing);
  sum += static_cast<uint32_t>(static_cast<int32_t>(s.outline_width));
  sum += s.color.red + s.color.green + s.color.blue + s.color.alpha;
  sum += static_cast<uint32_t>(s.shadow_x) + static_cast<uint32_t>(s.shadow_y);
  return static_cast<size_t>(sum);
}

// Each early return leaves a font without a face: has_face is then false and building an atlas
// fails. No atlas is made here; the first set_style or query does that.
FontScalable::FontScalable(const DynamicBuffer& buffer)
    : face_(CountedPtr<Face>::adopt(new Face())), atlases_(kBucketCount) {
  const size_t size = static_cast<size_t>(buffer.remaining());
  FT_Library library = TextRenderer::get_instance()->get_library();
  if (size == 0 || library == nullptr) return;
  // Rounds up to whole blocks, so 5000 bytes take 8192, zeroed past the data. FreeType is still
  // told the exact size.
  const size_t block = (size + kBlockSize - 1) / kBlockSize * kBlockSize;
  face_->bytes = static_cast<uint8_t*>(std::calloc(block, 1));
  if (face_->bytes == nullptr) return;
  std::memcpy(face_->bytes, buffer.data + buffer.position, size);
  face_->size = size;
  if (FT_New_Memory_Face(library, face_->bytes, static_cast<FT_Long>(size), 0, &face_->face) != 0) {
    // The bytes stay with the Face, whose destructor frees them; the null pointer keeps it from
    // closing a face that never opened.
    face_->face = nullptr;
    return;
  }
  const char* family = face_->face->family_name;
  const char* style = face_->face->style_name;
  set_description(FontDescription(family != nullptr ? family : "", style != nullptr ? style : ""));
}

// The map is copied while the atlases behind it are shared, so from here on each copy evicts and
// counts uses by itself. A pixel size set through one copy shows in the others, because it lives
// in the shared face.
FontScalable::FontScalable(const FontScalable& other)
    : Font(other),
      style_(other.style_),
      scale_(other.scale_),
      face_(other.face_),
      atlases_(other.atlases_),
      use_count_(other.use_count_) {}

FontScalable::~FontScalable() = default;

CountedPtr<Font> FontScalable::clone_font() const {
  return CountedPtr<Font>::adopt(new FontScalable(*this));
}

bool FontScalable::finalize() {
  set_style(style_);
  return true;
}

// Takes effect at the next set_style; the current style and its atlas stay as they are.
void FontScalable::set_scale(float scale) {
  scale_ = scale;
}

// Takes an unscaled size and stores the scaled one: 12 at scale 1.5 becomes 18. Passing the stored
// style back in applies the scale again. The atlas is built right away if it is missing.
void FontScalable::set_style(const FontStyle& style) {
  style_ = sane_style(style);
  style_.size = to_size(std::round(static_cast<double>(style.size) * scale_));
  atlas_of(style_);
}

// The size given here is final, so the scale is held at 1 while set_style runs and then put back.
void FontScalable::set_size(float size) {
  FontStyle style = style_;
  style.size = to_size(size);
  const float scale = scale_;
  scale_ = 1.0f;
  set_style(style);
  scale_ = scale;
}

// The reference holds only while some font keeps the atlas. A later call for a new style can evict
// it, so fetch it again after a style change.
const FontScalable::Atlas& FontScalable::get_atlas() const {
  return atlas_of(style_);
}

void FontScalable::drop_oldest_atlas() const {
  auto oldest = atlases_.end();
  for (auto it = atlases_.begin(); it != atlases_.end(); ++it) {
    if (it->first == style_) continue;
    if (oldest == atlases_.end() || it->second.last_use < oldest->second.last_use) oldest = it;
  }
  // If the current style's atlas is the only one, it goes. Each call on a filled map thus removes
  // a slot, and the loop in atlas_of ends.
  if (oldest == atlases_.end()) oldest = atlases_.begin();
  // Copies of the font that share the atlas keep it until they drop it.
  if (oldest != atlases_.end()) atlases_.erase(oldest);
}

const FontScalable::Atlas& FontScalable::atlas_of(const FontStyle& style) const {
  auto found = atlases_.find(style);
  if (found != atlases_.end()) {
    found->second.last_use = ++use_count_;
    return *found->second.atlas;
  }
  while (atlases_.size() >= kMaxAtlases) drop_oldest_atlas();
  auto atlas = CountedPtr<Atlas>::adopt(new Atlas());
  Atlas& entry = *atlas;
  // The slot goes in before the build, so a failed build is remembered as an empty atlas with line
  // height 0 and texture id 0 instead of being tried again at each query.
  atlases_.emplace(style, AtlasSlot{atlas, ++use_count_});
  // Queries of a style other than the current one happen only here.
  FontScalable& self = const_cast<FontScalable&>(*this);
  const FontStyle current = style_;
  // build_atlas rasterises with style_, so the requested style takes its place for the length of
  // that call.
  self.style_ = style;
  AtlasImage image;
  const bool built = build_atlas(style.size, image);
  self.style_ = current;
  if (!built) return entry;
  entry.line_height = image.line_height;
  entry.glyphs = image.glyphs;
  if (image.left_out > 0) {
    log_message(get_description().family + " at " + std::to_string(style.size) +
                    " pixels: " + std::to_string(image.left_out) +
                    " characters do not fit into the atlas and are drawn blank\n",
                kModule, Logger::WARNING, __FILE__, __LINE__);
  }
  entry.texture = CSPTexture::adopt(new Texture(image.bitmap));
  Renderizer* renderer = Renderizer::get_instance();
  if (renderer != nullptr) entry.texture_id = renderer->register_texture(entry.texture);
  return entry;
}

// Another copy may have changed the shared face, so rasterising and kerning both come through here
// first. FreeType is asked for one pixel more than n: 12 loads at 13, while 0 loads at 11. The
// cached value is n itself.
bool FontScalable::set_pixel_size(int32_t n) const {
  if (!has_face() || n < 0 || n > kMaxPixelSize) return false;
  if (face_->pixel_size == n) return true;
  // Forgotten before the attempt, so that after a failure the next call does not take the old size
  // as still set.
  face_->pixel_size = -1;
  if (FT_Set_Pixel_Sizes(face_->face, 0, static_cast<FT_UInt>(n == 0 ? 11 : n + 1)) != 0) {
    return false;
  }
  face_->pixel_size = n;
  return true;
}

// Rasterises everything first to learn the line height and the lowest bottom edge, then assigns
// cells, and only then copies pixels. Texture coordinates are fractions of the final height, so
// they have to wait until packing is done.
bool FontScalable::build_atlas(int32_t n, AtlasImage& out) const {
  if (!set_pixel_size(n)) return false;
  struct Rendered {
    uint32_t c;
    GlyphImage image;
  };
  std::vector<Rendered> rendered;
  rendered.reserve(kLastChar - kFirstChar + 1);
  int32_t lowest = 500;
  int32_t line_height = 0;
  for (int32_t c = kFirstChar; c <= kLastChar; ++c) {
    Rendered r{static_cast<uint32_t>(c), {}};
    if (!render_glyph(face_->face, r.c, style_, r.image)) continue;
    lowest = std::min(lowest, r.image.bottom);
    line_height = std::max(line_height, r.image.height);
    rendered.push_back(std::move(r));
  }
  // Characters without pixels, such as the space, count as rendered, so the height is tested too:
  // a font of nothing but blanks gives no atlas.
  if (rendered.empty() || line_height == 0) {
    log_message("Something is very wrong with this font! (height==0)\n", kModule,
                Logger::ERROR_MINOR, __FILE__, __LINE__);
    return false;
  }
  out.line_height = line_height;
  out.glyphs = {};
  out.left_out = 0;

  // Cell origins, packed row by row; glyphs that would pass the last row
  // or the width stay out and are drawn blank.
  std::vector<std::pair<int32_t, int32_t>> cells(rendered.size(), {-1, -1});
  int32_t x = 0;
  int32_t y = 0;
  int32_t row_height = 0;
  int32_t height = 1;
  bool full = false;
  for (size_t i = 0; i < rendered.size(); ++i) {
    const GlyphImage& g = rendered[i].image;
    if (g.width == 0 || g.height == 0) continue;
    // Such a glyph would not fit even at the start of a row. With it gone, the wrap below always
    // yields enough width.
    if (g.width + 4 >= kAtlasWidth) {
      ++out.left_out;
      continue;
    }
    if (!full && x + 4 + g.width >= kAtlasWidth) {
      y += row_height;
      height = power_of_two_above(height, y + 1 + line_height);
      x = 0;
      row_height = 0;
    }
    if (full || y + 2 + g.height > kMaxAtlasHeight) {
      // Once one glyph misses the height, all later ones with pixels stay out too, even small ones
      // that might still fit.
      full = true;
      ++out.left_out;
      continue;
    }
    // Each cell has two columns of margin on either side: glyphs 10 and 12 wide start at x = 2 and
    // x = 16.
    cells[i] = {x + 2, y + 2};
    row_height = std::max(row_height, g.height);
    x += 4 + g.width;
  }
  // One row more than the rows' tops need: cells start two rows down.
  height = power_of_two_above(height, y + 1 + line_height);

  out.bitmap.clear();
  out.bitmap.create(BITMAP_RGBA8, kAtlasWidth, height);
  BitMap cell;
  for (size_t i = 0; i < rendered.size(); ++i) {
    const GlyphImage& g = rendered[i].image;
    Glyph& glyph = out.glyphs[rendered[i].c];
    glyph.texture_index = 0;
    glyph.advance = static_cast<uint32_t>(std::max(g.advance, 0));
    const bool drawn = g.width > 0 && g.height > 0 && cells[i].first >= 0;
    if (!drawn) {
      glyph.kind = Glyph::BLANK;
      // The text renderer moves the pen by a blank's width.
      glyph.width = glyph.advance;
      glyph.height = g.height;
      glyph.offset_y = g.bottom - lowest;
      continue;
    }
    const auto [cx, cy] = cells[i];
    cell.clear();
    cell.create(BITMAP_RGBA8, g.width, g.height);
    std::memcpy(cell.get_pixels(), g.rgba.data(), g.rgba.size());
    // The bearing becomes part of the glyph's quad: the pixels shift by it while the quad starts
    // at the cell origin. With origin 2, bearing 1 and width 10, the pixels fill columns 3 to 12,
    // the glyph's width is 11, and u runs from 2/1024 to 13/1024.
    out.bitmap.copy_from(cell, cx + g.bearing_x, cy);
    glyph.kind = Glyph::DRAWN;
    glyph.width = static_cast<uint32_t>(std::max(g.bearing_x + g.width, 0));
    glyph.height = g.height;
    // Counts up from the lowest bottom edge of the set: if that is -3, a glyph resting on the
    // baseline gets 3.
    glyph.offset_y = g.bottom - lowest;
    const float w = static_cast<float>(kAtlasWidth);
    const float h = static_cast<float>(height);
    glyph.u_left = static_cast<float>(cx) / w;
    glyph.v_top = static_cast<float>(cy) / h;
    glyph.u_right = static_cast<float>(cx + static_cast<int32_t>(glyph.width)) / w;
    glyph.v_bottom = static_cast<float>(cy + g.height) / h;
  }
  return true;
}

// The tallest glyph image, with its outline or shadow, or 0 after a failed build. Like the glyph
// queries below, this looks the atlas up, which counts as a use and may build it.
int32_t FontScalable::get_height() const {
  return get_atlas().line_height;
}

uint32_t FontScalable::get_texture_id(uint32_t) const {
  return get_atlas().texture_id;
}

uint32_t FontScalable::get_kind(uint8_t c) const {
  return glyph(c).kind;
}

int32_t FontScalable::get_char_width(uint8_t c) const {
  return static_cast<int32_t>(glyph(c).width);
}

int32_t FontScalable::get_advance(uint8_t c) const {
  return static_cast<int32_t>(glyph(c).advance);
}

float FontScalable::get_u_left(uint8_t c) const {
  return glyph(c).u_left;
}

float FontScalable::get_u_right(uint8_t c) const {
  return glyph(c).u_right;
}

float FontScalable::get_v_top(uint8_t c) const {
  return glyph(c).v_top;
}

float FontScalable::get_v_bottom(uint8_t c) const {
  return glyph(c).v_bottom;
}

int32_t FontScalable::get_glyph_height(uint8_t c) const {
  return glyph(c).height;
}

int32_t FontScalable::get_offset_y(uint8_t c) const {
  return glyph(c).offset_y;
}

int32_t FontScalable::get_spacing() const {
  // Widened to 64 bits first, so that subtracting one from the smallest spacing cannot overflow.
  return clamp_widget_extent(int64_t{style_.spacing} - 1);
}

std::pair<int32_t, int32_t> FontScalable::get_kerning(uint8_t c1, uint8_t c2) const {
  if (!set_pixel_size(style_.size)) return {0, 0};
  FT_Face face = face_->face;
  FT_Vector v{};
  if (FT_Get_Kerning(face, FT_Get_Char_Index(face, c1), FT_Get_Char_Index(face, c2),
                     FT_KERNING_DEFAULT, &v) != 0) {
    return {0, 0};
  }
  // Kerning comes in 26.6 units; adding 32 before the shift rounds to the nearest pixel. 45 gives
  // 1 and -45 gives -1.
  return {static_cast<int32_t>((v.x + 32) >> 6), static_cast<int32_t>((v.y + 32) >> 6)};
}
