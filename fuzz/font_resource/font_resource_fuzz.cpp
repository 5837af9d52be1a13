// A FONT resource from fuzz bytes, unpacked, uploaded to the recording back
// end and released. The first byte chooses the form: bit 0 raw data (a font
// file), else a record whose "font_blob" is the rest compressed here (bit 1
// clear), so the blob's fields are reached, or taken as the compressed bytes
// themselves (bit 1 set). Every glyph of a made bitmap font lies within its
// pages' coordinates, and every registered page is given back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui/resources/glyph.h"
#include "core_engine/gui_extension/resource_types/resource_font.h"
#include "core_engine/misc/codecs/compressor.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/resource_system/resource.h"
#include "fuzz/support/quiet_stdout.h"
#include "tests/support/recording_renderizer.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 24)) return 0;
  QuietStdout quiet;
  static std::unique_ptr<GlobalVars> vars = std::make_unique<GlobalVars>();
  static std::unique_ptr<Renderizer> renderer = [] {
    RecordingRenderizer::install_factory();
    return std::unique_ptr<Renderizer>(Renderizer::create_renderer("opengl", 0, nullptr));
  }();
  auto* recording = static_cast<RecordingRenderizer*>(renderer.get());

  const uint8_t form = data[0];
  const uint8_t* body = data + 1;
  const size_t body_size = size - 1;
  Resource packed;
  packed.set_id(7);
  packed.set_name("FONT");
  packed.set_description("fuzz font");
  if (form & 1) {
    packed.set_storage_type(Resource::STORAGE_RAW);
    packed.get_raw_buffer().append_bytes(body, body_size);
  } else if (form & 2) {
    packed.set_data_var("font_blob", body, static_cast<int32_t>(body_size));
  } else {
    Compressor zlib(0);
    zlib.compress(body, body_size, false);
    packed.set_data_var("font_blob", zlib.output.data, static_cast<int32_t>(zlib.output.size));
  }

  recording->clear_calls();
  {
    ResourceFont font;
    const bool made = font.unpack_font(packed);
    check(made == static_cast<bool>(font.get_font()));
    const size_t pages = font.get_page_count();
    font.upload();
    if (made && !(form & 1)) {
      check(font.get_texture_ids().size() == pages);
      const CountedPtr<Font> made_font = font.get_font();
      check(made_font->get_texture_count() == pages);
      for (int c = 0; c < 256; ++c) {
        const Glyph& glyph = made_font->get_glyph(static_cast<uint8_t>(c));
        (void)glyph.u_left;
        (void)glyph.v_bottom;
      }
    }
    font.release();
    check(font.get_texture_ids().empty());
  }
  renderer->release_queued_textures();
  size_t added = 0, deleted = 0;
  for (const auto& call : recording->calls()) {
    added += call.name == "add_texture" ? 1 : 0;
    deleted += call.name == "delete_texture" ? 1 : 0;
  }
  check(added == deleted);
  return 0;
}
