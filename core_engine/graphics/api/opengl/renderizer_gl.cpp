/*
 * Drives the OpenGL back end of the renderer: it opens the window and context, reads the driver's
 * abilities, turns configuration variables into settings and limits, runs the frame step and tears
 * everything down. Opening runs in a fixed order: window, extensions, capabilities, quality
 * profile, then settings, since each stage reads what the earlier ones stored. Later changes to
 * the watched variables run apply_settings again. GL state goes largely through one shared state
 * cache, which must agree with the context. Other threads may queue jobs and buffer names under a
 * mutex, and frame_step carries them out. Shaders, materials and drawing contexts come from
 * function pointers set beforehand; without them the matching calls return null or do nothing.
 */
#include "core_engine/graphics/api/opengl/renderizer_gl.h"

#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/index_buffer_gl.h"
#include "core_engine/graphics/api/opengl/vertex_buffer_gl.h"
#include "core_engine/graphics/engine3d/renderizer/color_correction.h"
#include "core_engine/graphics/engine3d/resources/stream_info.h"
#include "core_engine/graphics/engine3d/shader_system/float_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/texture_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/vector_material_parameter.h"
#include "core_engine/math/vector4d.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/platform/desktop/display_modes.h"
#include "core_engine/platform/desktop/platform_window.h"

namespace {

const char kModule[] = "RenderizerGL";

// Atomic so that get_instance can be read without a lock. create, destroy_instance and the
// destructor are the places here that change it directly.
std::atomic<RenderizerGL*> g_instance{nullptr};
// The function is a static local, built on first use, so an override can be installed even from
// another file's static initialisers.
std::function<void(CapabilitiesGL&)>& capabilities_override() {
  static std::function<void(CapabilitiesGL&)> change;
  return change;
}

// The default gamma, and the divisor of vg_texture_lod_bias.
constexpr float kDefaultGamma = 1.0f;
constexpr float kGammaDivisor = 1.0f;
// set_gamma clamps to this range, so a variable of 3.0 is stored as 2.5 and one of 0.0 as 0.5.
constexpr float kMinGamma = 0.5f;
constexpr float kMaxGamma = 2.5f;
constexpr float kClearDepth = 1.0f;
// The shader-file type code of a texture global.
constexpr int32_t kGlobalTextureType = 6;
constexpr int kDepthTestState = 0;
constexpr uint8_t kClearColor = 0;
constexpr int64_t kMemoryPollUs = 1000000;

constexpr uint32_t kUserPrimitiveVertices = 8192;
constexpr uint32_t kSmallScratchVertices = 6;
// Both the size of the shared skinning buffer and the limit that get_skinning_buffer tests, so the
// two cannot drift apart.
constexpr uint32_t kSkinningVertices = 32768;

// The variables whose changes re-run apply_settings, in connection order.
const char* const kWatchedVariables[] = {"vg_gui_wireframe_mode",
                                         "vg_texture_lod",
                                         "vg_anisotropic_filter",
                                         "vg_antialiasing",
                                         "vg_trilinear_filtering",
                                         "vg_animated_textures",
                                         "vg_enable_fog",
                                         "vg_gamma",
                                         "vg_enable_hw_skinning",
                                         "vg_texture_lod_bias",
                                         "vg_use_occlusion_query",
                                         "vg_vertical_sync",
                                         "vg_transparency_antialias",
                                         "vg_water_lod",
                                         "vg_post_process_quality",
                                         "dbg_disable_shaders"};

// Feature bits of a quality profile and the variables they switch off.
struct FeatureVariable {
  uint32_t bit;
  const char* name;
};
// The bits are tested against the mask of the chosen profile. A clear bit forces its variable to
// 0; a set bit leaves the variable as the user has it.
constexpr FeatureVariable kFeatureVariables[] = {
    {0x20, "vg_enable_shadowmaps"},     {0x01, "vg_enable_particle_fx"},
    {0x02, "vg_enable_mesh_fx"},        {0x04, "vg_enable_composite_fx"},
    {0x08, "vg_enable_weather_fx"},     {0x40, "vg_impostors_enabled"},
    {0x10, "vg_cluster_object_enabled"}};

// One language's text for the missing-extension error. The order of lines must match the present
// array in find_missing_capabilities, which picks them by index.
struct HardwareMessage {
  const char* language;
  const char* header;
  const char* lines[5];
  const char* footer[2];
};
const HardwareMessage kHardwareMessages[] = {
    {"spa",
     "No se encontraron las siguientes extensiones de OpenGL:\n\n",
     {"Multitextura (GL_ARB_multitexture)\n", "Texture combiners (GL_ARB_texture_env_combine)\n",
      "Compresion de texturas (GL_ARB_texture_compression)\n",
      "Texturas S3TC (GL_EXT_texture_compression_s3tc)\n", "Texturas S3TC (GL_S3_s3tc)\n"},
     {"\n\nSi esta seguro de que su placa soporta estas caracteristicas, \n",
      "intente actualizar los controladores a la ultima version disponible."}},
    {"eng",
     "Needed OpenGL extensions not found:\n\n",
     {"Multitexturing (GL_ARB_multitexture)\n", "Texture combiners (GL_ARB_texture_env_combine)\n",
      "Texture Compression (GL_ARB_texture_compression)\n",
      "S3TC textures (GL_EXT_texture_compression_s3tc)\n", "S3TC textures (GL_S3_s3tc)\n"},
     {"\n\nIf you know your video card support this capabilities, \n",
      "try updating your video drivers to the last available version."}},
};

struct GlErrorText {
  GLenum code;
  const char* text;
};
constexpr GlErrorText kGlErrors[] = {
    {GL_INVALID_ENUM, "OpenGL: invalid enumerant"},
    {GL_INVALID_VALUE, "OpenGL: invalid value"},
    {GL_INVALID_OPERATION, "OpenGL: invalid operation"},
    {GL_STACK_OVERFLOW, "OpenGL: stack overflow"},
    {GL_STACK_UNDERFLOW, "OpenGL: stack underflow"},
    {GL_OUT_OF_MEMORY, "OpenGL: out of memory"},
    {0x506, "OpenGL: invalid framebuffer operation"},
};

constexpr GlErrorText kFramebufferErrors[] = {
    {0x8CD6, "FBO: incomplete attachment"},
    {0x8CD7, "FBO: incomplete missing attachment"},
    {0x8CD8, "FBO: incomplete duplicate attachment"},
    {0x8CD9, "FBO: incomplete dimensions"},
    {0x8CDA, "FBO: incomplete formats"},
    {0x8CDB, "FBO: incomplete draw buffer"},
    {0x8CDC, "FBO: incomplete read buffer"},
    {0x8CDD, "FBO: unsupported"},
    {0x8D56, "FBO: The value of RENDERBUFFER_SAMPLES_EXT is NOT the same for all attached images"},
};

// 0 for a variable that does not exist.
int int_var(const char* name) {
  GlobalVars* vars = GlobalVars::get_instance();
  return vars && vars->is_var(name) ? vars->get_int_var(name) : 0;
}

bool has_var(const char* name) {
  GlobalVars* vars = GlobalVars::get_instance();
  return vars && vars->is_var(name);
}

// The value is narrowed to eight bits before the comparison. With a limit of 2, a value of 1 stays
// 1, 3 gives 2, and -1, which narrows to 255, also gives 2.
uint8_t limited(int value, uint8_t limit) {
  return std::min(static_cast<uint8_t>(value), limit);
}

// The fullscreen flags are compared as true or false, so two different non-zero values still count
// as the same mode.
bool same_mode(const VideoMode& a, const VideoMode& b) {
  return a.width == b.width && a.height == b.height && a.bits_per_pixel == b.bits_per_pixel &&
         (a.fullscreen != 0) == (b.fullscreen != 0);
}

// Both stay null until set_shader_factories is called; until then new_shader and new_material
// return null pointers, which callers have to test.
RenderizerGL::ShaderFactory g_shader_factory = nullptr;
RenderizerGL::MaterialFactory g_material_factory = nullptr;

}  // namespace

RenderizerGL::GlobalFinder g_global_finder = nullptr;
RenderizerGL::GlobalMaker g_global_maker = nullptr;

RenderizerGL::DrawContextFactory g_draw_context_factory = nullptr;

// Set this before open_display, which calls the factory once per opening. A factory set later has
// no effect until the display is opened again.
void RenderizerGL::set_draw_context_factory(DrawContextFactory factory) {
  g_draw_context_factory = factory;
}

RenderizerGL::FrameContextFactory g_frame_context_factory = nullptr;

// The frame context is built on top of the draw context, so this factory is called only when a
// draw context was made as well.
void RenderizerGL::set_frame_context_factory(FrameContextFactory factory) {
  g_frame_context_factory = factory;
}

// Does nothing without a frame context. A pass that is not a RenderPassGL reaches execute_queue as
// a null pointer, because the dynamic_cast fails.
void RenderizerGL::draw_custom_instances(RenderPass* pass, CustomRenderList& list) {
  if (frame_context) frame_context->execute_queue(list, dynamic_cast<RenderPassGL*>(pass));
}

void RenderizerGL::draw_impostors(IMaterial* material, Mesh& mesh, const void* vertices,
                                  uint16_t quad_count) {
  if (frame_context) frame_context->draw_impostors(material, mesh, vertices, quad_count);
}

void RenderizerGL::set_shader_global_functions(GlobalFinder finder, GlobalMaker maker) {
  g_global_finder = finder;
  g_global_maker = maker;
}

void RenderizerGL::set_shader_factories(ShaderFactory shader, MaterialFactory material) {
  g_shader_factory = shader;
  g_material_factory = material;
}

void register_opengl_back_end() {
  Renderizer::set_back_end_factory(&RenderizerGL::create);
}

// ---- Creation.

RenderizerGL::RenderizerGL() {
  // Vertex colours are declared blue first (GL_BGRA).
  color_order = 2;
  // The state cache lives as long as the renderer, so that buffers made
  // before the display opens or kept after shutdown always have it.
  state_cache = std::make_unique<StateCacheGL>(&capabilities);
  // These first values come straight from the variables, before any capability is known.
  // apply_settings recomputes most of them once the display opens, but force_safe_mode and
  // uncompress_textures are not read again there.
  settings.texture_lod = int_var("vg_texture_lod");
  settings.trilinear = int_var("vg_trilinear_filtering") == 1;
  settings.force_safe_mode = int_var("vg_force_safe_mode") != 0;
  settings.shaders_enabled = !has_var("dbg_disable_shaders") || int_var("dbg_disable_shaders") == 0;
  settings.uncompress_textures = int_var("vg_gl_uncompress_textures") == 1;
  publish_instance(this);
}

// The instance pointer is cleared only if it still names this object, so destroying one renderer
// cannot unpublish another. The comparison needs a local copy because a failed exchange overwrites
// it.
RenderizerGL::~RenderizerGL() {
  if (initialised) shutdown();
  RenderizerGL* self = this;
  g_instance.compare_exchange_strong(self, nullptr);
}

// A second renderer is refused with null while one is published. The arguments are ignored.
Renderizer* RenderizerGL::create(int, char**) {
  if (g_instance.load() != nullptr) return nullptr;
  auto* renderer = new RenderizerGL();
  g_instance = renderer;
  return renderer;
}

RenderizerGL* RenderizerGL::get_instance() {
  return g_instance.load();
}

// The pointer is taken out before the delete, so get_instance already returns null while the
// destructor runs shutdown. Code reached from there must not count on finding the renderer that
// way.
void RenderizerGL::destroy_instance() {
  delete g_instance.exchange(nullptr);
}

void RenderizerGL::set_capabilities_override(std::function<void(CapabilitiesGL&)> change) {
  capabilities_override() = std::move(change);
}

// The thrown object is a DynamicDataStruct, not a std::exception, so a handler must catch that
// type and read its error_string variable.
void RenderizerGL::throw_error(const std::string& text) {
  DynamicDataStruct record;
  record.set_str_var("error_string", text.c_str());
  throw record;
}

// ---- Opening the display.

bool RenderizerGL::open_display(uint32_t width, uint32_t height, uint32_t bpp, bool fullscreen,
                                bool) {
  if (initialised) return false;
  // The sample count must be known before create_window, which receives it. The test matches the
  // one in apply_settings: multisampling is requested only for a shader model limit of 2 or less,
  // and a limit variable that does not exist counts as 0.
  if (has_var("vg_antialiasing") && int_var("vg_max_current_shader_model") <= 2) {
    settings.samples = int_var("vg_antialiasing");
  }

  build_display_modes();
  if (!create_window(static_cast<int>(width), static_cast<int>(height), static_cast<int>(bpp),
                     fullscreen ? 1 : 0, settings.samples)) {
    // A window left open is used as it is.
    if (get_window() == nullptr) throw_error("Can't create the OpenGL window");
    make_context_current();
  }
  // The desktop's modes are listed as 32-bit fullscreen entries before set_display_mode runs, so
  // that it can recognise the requested mode instead of adding it twice.
  for (int i = 0; i < get_display_mode_count(); ++i) {
    video_modes.push_back({static_cast<uint32_t>(get_display_mode_width(i)),
                           static_cast<uint32_t>(get_display_mode_height(i)), 32, 1});
  }
  if (!set_display_mode(width, height, bpp, fullscreen)) throw_error("Can't change video mode");
  native_window = get_window();
  native_context = get_gl_context();
  set_window_title("halvik Studios - eng3d");
  // Sorted here as well, because set_display_mode sorts only when it adds a mode of its own.
  std::sort(video_modes.begin(), video_modes.end(), video_mode_less);

  extension_loader.emplace();
  extension_loader->init();
  const GLubyte* vendor = glGetString(GL_VENDOR);
  const GLubyte* renderer = glGetString(GL_RENDERER);
  const GLubyte* version = glGetString(GL_VERSION);
  // glGetString returns null when no context is current, so this also catches a window that came
  // up without a usable context.
  if (!vendor || !renderer || !version) throw_error("Can't get OpenGL renderer info");
  auto text = [](const GLubyte* s) { return std::string(reinterpret_cast<const char*>(s)); };
  log_message("OpenGL vendor: " + text(vendor), kModule, Logger::INFO, __FILE__, __LINE__);
  video_device_description = text(renderer);
  log_message("OpenGL renderer: " + text(renderer), kModule, Logger::INFO, __FILE__, __LINE__);
  log_message("OpenGL version: " + text(version), kModule, Logger::INFO, __FILE__, __LINE__);

  // Needs the current context and must come before the presets, the hardware check and the
  // profile, which all depend on what it detects.
  update_capabilities();
  // The presets depend on the detected model.
  reset_options();
  // Connected after reset_options on the first opening, so the presets written there do not run
  // apply_settings before a quality profile exists.
  connect_watched_variables();

  // The mere existence of the variable skips the check; its value is not looked at.
  if (!has_var("dbg_skip_hw_check")) {
    std::optional<std::string> missing = find_missing_capabilities();
    if (missing) throw_error(*missing);
  }

  // The cache may hold values recorded earlier, and a cache that trusts stale values would leave
  // out calls GL still needs. It starts afresh before the steps below use it.
  state_cache->reset();
  // Comes before apply_settings, which limits water, shadow and post-process levels by the profile
  // chosen here.
  apply_quality_profile();
  create_builtin_textures();
  apply_settings();

  if (capabilities.fbo_texture_rectangle) create_frame_buffers();

  if (capabilities.multisample) {
    if (settings.samples >= 2) {
      glEnable(GL_MULTISAMPLE);
    } else {
      glDisable(GL_MULTISAMPLE);
    }
  }
  // The filter takes messages of every source, type and severity. The callback is registered
  // first, so nothing enabled here lacks a receiver.
  if (capabilities.debug_output) {
    gl::glDebugMessageCallbackARB(&RenderizerGL::debug_message_callback, this);
    gl::glDebugMessageControlARB(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
  }

  // From here on window_resized does its full work. The set_display_mode call above ran with the
  // flag still false and skipped the projection, title and viewport, so the next three calls
  // supply them.
  initialised = true;
  set_gui_projection();
  set_window_title(window_title);
  push_viewport(0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height), false, false,
                false);

  state_cache->set_clear_color({kClearColor, kClearColor, kClearColor, kClearColor});
  glClear(GL_COLOR_BUFFER_BIT);

  const StreamInfo scratch[3] = {StreamInfo(3, kUserPrimitiveVertices, 1),
                                 StreamInfo(1, kSmallScratchVertices, 1),
                                 StreamInfo(4, kSkinningVertices, 1)};
  // Each slot is emptied first and filled only if the buffer could be created and initialised. A
  // failure does not stop the opening; it leaves a null slot that users of the buffer must expect.
  CountedPtr<VertexBuffer>* slots[3] = {&user_primitive_buffer, &small_buffer, &skinning_buffer};
  for (int i = 0; i < 3; ++i) {
    slots[i]->reset();
    CountedPtr<VertexBuffer> buffer = create_vertex_buffer();
    if (buffer && buffer->init(scratch[i], nullptr, 0)) *slots[i] = std::move(buffer);
  }
  // The frame context goes before the draw context because it was given a bare pointer to it.
  frame_context.reset();
  draw_context.reset();
  if (g_draw_context_factory) draw_context = g_draw_context_factory(*this);
  if (g_frame_context_factory && draw_context) {
    frame_context = g_frame_context_factory(*this, draw_context.get());
  }

  create_color_correction();
  return true;
}

void RenderizerGL::connect_watched_variables() {
  GlobalVars* vars = GlobalVars::get_instance();
  // The flag keeps a display opened again after shutdown from connecting a second time, which
  // would run apply_settings twice for one change.
  if (!vars || signals_connected) return;
  signals_connected = true;
  for (const char* name : kWatchedVariables) {
    // sigc::hide drops the argument the signal carries, since apply_settings takes none and reads
    // all its variables again.
    vars->get_variable_signal(name).connect(
        sigc::hide(sigc::mem_fun(*this, &RenderizerGL::apply_settings)));
  }
}

// Returns no value when the hardware suffices. Either of the two S3TC extensions is enough, and
// plain texture compression is listed in the message but not required by the test.
std::optional<std::string> RenderizerGL::find_missing_capabilities() const {
  const CapabilitiesGL& c = capabilities;
  if (c.multitexture && c.texture_env_combine && (c.texture_compression_s3tc || c.s3_s3tc)) {
    return std::nullopt;
  }
  GlobalVars* vars = GlobalVars::get_instance();
  std::string language =
      vars && vars->is_var("cl_language") ? vars->get_str_var("cl_language") : std::string();
  // Portuguese has no row of its own in the table and gets the English text.
  if (language == "por") language = "eng";
  const HardwareMessage* message = nullptr;
  for (const HardwareMessage& m : kHardwareMessages) {
    if (language == m.language) message = &m;
  }
  // A language without a row still returns a value, though one without text, so open_display
  // throws all the same.
  if (message == nullptr) return std::string();
  const bool present[5] = {c.multitexture, c.texture_env_combine, c.texture_compression,
                           c.texture_compression_s3tc, c.s3_s3tc};
  std::string text = message->header;
  for (int i = 0; i < 5; ++i) {
    if (!present[i]) text += message->lines[i];
  }
  text += message->footer[0];
  text += message->footer[1];
  return text;
}

void RenderizerGL::update_capabilities() {
  // Creates the loader when open_display has not, so this method can also be called on its own.
  if (!extension_loader) extension_loader.emplace();
  extension_loader->load_extensions(capabilities, settings.force_safe_mode, settings.samples);
  // The override runs after detection and before anything is derived, so a changed capability also
  // reaches the shader model and the caps bits below.
  if (capabilities_override()) capabilities_override()(capabilities);
  caps = 0;

  int32_t model = capabilities.shader_model;
  // Only models 2, 3 and 4 are accepted; anything else falls back to 0, which selects the fixed
  // pipeline.
  if (model != 2 && model != 3 && model != 4) model = 0;
  detected_shader_model = model;
  shader_model = model;
  // The limit can lower the model but not raise it: with 3 detected, a limit of 2 gives 2 and a
  // limit of 4 leaves 3. detected_shader_model keeps the hardware's value. A limit variable that
  // does not exist reads as 0 and so turns the model to 0.
  int limit = int_var("vg_max_current_shader_model");
  if (limit < detected_shader_model) shader_model = limit;

  const CapabilitiesGL& c = capabilities;
  if (c.occlusion_query) caps |= 0x2;
  if (c.multisample) caps |= 0x8;
  // Safe mode withholds this bit even when the driver offers all that it needs.
  if (c.shadow && c.shaders && !settings.force_safe_mode) caps |= 0x100;
  caps |= 0x80;
  if (c.texture_non_power_of_two) caps |= 0x200;
  if (c.texture_non_power_of_two && c.shadow && c.shaders && c.depth_texture && c.texture_float) {
    caps |= 0x20;
  }
  if (c.shaders && c.vertex_shader) caps |= 0x4;
}

void RenderizerGL::apply_quality_profile() {
  profiles = {};
  // Every row gets its own index as level. Row 1 receives no preset below and is reached only
  // through a configured limit of 1, since detection never yields that model.
  for (size_t i = 0; i < profiles.size(); ++i) profiles[i].level = static_cast<int32_t>(i);
  profiles[0] = {0, 0x4f, 0, 0, 0};
  profiles[2] = {2, 0xcf, 1, 1, 0};
  profiles[3] = {3, 0xff, 2, 2, 1};
  profiles[4] = {4, 0xff, 2, 2, 2};

  // A limit read from the configuration may lie outside the table.
  size_t index = static_cast<size_t>(std::clamp(shader_model, 0, 4));
  current_profile = profiles[index];
  // The level keeps the unclamped model: a limit of -1 takes its values from row 0 but is still
  // recorded as -1.
  current_profile.level = shader_model;
  feature_mask = current_profile.feature_mask;
  // These maxima stand when there are no configuration variables. Otherwise the user's values, cut
  // to the same maxima, replace them below.
  water_lod = current_profile.max_water_lod;
  post_process_quality = current_profile.max_post_process_quality;
  shadow_distance = current_profile.max_shadow_distance;

  GlobalVars* vars = GlobalVars::get_instance();
  if (!vars) return;
  post_process_quality =
      limited(int_var("vg_post_process_quality"), current_profile.max_post_process_quality);
  shadow_distance = limited(int_var("vg_shadow_distance"), current_profile.max_shadow_distance);
  water_lod = limited(int_var("vg_water_lod"), current_profile.max_water_lod);
  // The limited values are written back so the configuration shows what is really in force. Two of
  // these variables are watched, so a write may run apply_settings at once; current_profile must
  // therefore be complete by this point.
  vars->set_int_var("vg_post_process_quality", post_process_quality);
  vars->set_int_var("vg_shadow_distance", shadow_distance);
  vars->set_int_var("vg_water_lod", water_lod);

  // With the mask 0x4f, bits 0x20 and 0x10 are clear, so vg_enable_shadowmaps and
  // vg_cluster_object_enabled are set to 0. Variables that do not exist read as 0 and are not
  // touched. Nothing here switches a feature back on when a better profile is chosen later.
  for (const FeatureVariable& feature : kFeatureVariables) {
    if ((feature_mask & feature.bit) == 0 && int_var(feature.name) != 0) {
      vars->set_int_var(feature.name, 0);
    }
  }
}

// Rebuilds the settings from the variables as a whole, whichever one changed, so the order of
// changes does not matter. It relies on current capabilities and on the profile set by
// apply_quality_profile.
void RenderizerGL::apply_settings() {
  GlobalVars* vars = GlobalVars::get_instance();
  if (!vars) return;
  auto is_set = [vars](const char* name) { return vars->is_var(name); };
  auto value = [](const char* name) { return int_var(name); };

  // Without the extension the stored anisotropy is left as it was. With it, a missing, zero or
  // negative variable becomes 1.
  if (capabilities.texture_filter_anisotropic) {
    settings.anisotropy = is_set("vg_anisotropic_filter") && value("vg_anisotropic_filter") > 0
                              ? value("vg_anisotropic_filter")
                              : 1;
  }
  // A shader model limit of 3 or more forces one sample, whatever vg_antialiasing says.
  if (capabilities.multisample) {
    settings.samples = is_set("vg_antialiasing") && value("vg_max_current_shader_model") < 3
                           ? value("vg_antialiasing")
                           : 1;
  }
  settings.fog_enabled = is_set("vg_enable_fog") && value("vg_enable_fog") > 0;
  settings.trilinear = is_set("vg_trilinear_filtering") && value("vg_trilinear_filtering") == 1;
  settings.shaders_enabled = !is_set("dbg_disable_shaders") || value("dbg_disable_shaders") == 0;
  settings.occlusion_queries =
      is_set("vg_use_occlusion_query") && value("vg_use_occlusion_query") == 1;
  settings.transparency_antialias =
      is_set("vg_transparency_antialias") && value("vg_transparency_antialias") == 1;
  settings.gui_wireframe = value("vg_gui_wireframe_mode") == 1;
  settings.texture_lod = value("vg_texture_lod");
  state_cache->set_lod_bias(static_cast<float>(value("vg_texture_lod_bias")) / kDefaultGamma);
  // No swap interval is set: the variable is only read.
  if (capabilities.vsync_control) value("vg_vertical_sync");
  set_animated_textures(value("vg_animated_textures") != 0);
  set_gamma(is_set("vg_gamma") ? vars->get_float_var("vg_gamma") : kDefaultGamma);

  // Limited again because the user may have raised a variable past the profile. The result is not
  // written back here: changing a watched variable from its own handler could run this method
  // again.
  post_process_quality =
      limited(value("vg_post_process_quality"), current_profile.max_post_process_quality);
  shadow_distance = limited(value("vg_shadow_distance"), current_profile.max_shadow_distance);
  water_lod = limited(value("vg_water_lod"), current_profile.max_water_lod);
}

// ---- The frame step and the work of other threads.

void RenderizerGL::frame_step() {
  flush_deferred_work();
  present();
}

void RenderizerGL::present() {
  present_frame();
  state_cache->reset_counters();
  // The memory query runs only when more than one poll interval has passed, so most frames skip
  // its driver calls.
  if (memory_poll_clock.get_elapsed() <= kMemoryPollUs) return;
  memory_poll_clock.restart();
  // GL_ATI_meminfo gives only the free memory, from which the memory in use
  // cannot be told: the figure is left alone then.
  if (!capabilities.ati_meminfo && capabilities.nvx_gpu_memory_info) {
    GLint values[5] = {};
    for (GLenum i = 0; i < 5; ++i) glGetIntegerv(0x9047 + i, &values[i]);
    // Memory in use is the first value minus the third: 8000 and 3000 give 5000. A negative
    // difference becomes 0, as the cast to unsigned would otherwise turn it into a huge figure.
    GLint used = values[0] - values[2];
    video_memory = used > 0 ? static_cast<uint32_t>(used) : 0;
  }
}

void RenderizerGL::flush_deferred_work() {
  // A job may itself lead back into this method. The flag then keeps the nested call from starting
  // further jobs, while the deletion of buffer names below still goes ahead.
  if (!running_jobs) {
    std::deque<DeferredJob> jobs;
    {
      // The queue is swapped out under the lock and run without it, so a job can queue another
      // without deadlock. Jobs added meanwhile wait for a later flush.
      MutexLock hold(job_mutex);
      jobs.swap(deferred_gl_jobs);
    }
    // The destructor clears the flag even if a job throws; otherwise no deferred job would run
    // again.
    struct RunningFlag {
      bool& flag;
      explicit RunningFlag(bool& f) : flag(f) { flag = true; }
      ~RunningFlag() { flag = false; }
    } running(running_jobs);
    for (DeferredJob& job : jobs) {
      job();
      // The job's references go now, on the main thread.
      job = nullptr;
    }
  }
  std::deque<GLuint> names;
  {
    MutexLock hold(job_mutex);
    names.swap(deleted_buffer_names);
  }
  if (names.empty()) return;
  // Unbinding through the cache keeps its record true. GL may hand out a deleted name again, and a
  // cache still holding the old one could take the new buffer for already bound.
  state_cache->bind_array_buffer(0);
  state_cache->bind_element_buffer(0);
  for (GLuint name : names) gl::glDeleteBuffersARB(1, &name);
}

void RenderizerGL::queue_deferred_job(DeferredJob job) {
  MutexLock hold(job_mutex);
  deferred_gl_jobs.push_back(std::move(job));
}

// glDeleteBuffers needs the context, which belongs to the main thread, so a buffer released
// elsewhere leaves only its name here for the next flush.
void RenderizerGL::queue_deleted_buffer_name(GLuint name) {
  MutexLock hold(job_mutex);
  deleted_buffer_names.push_back(name);
}

// ---- Shutdown.

bool RenderizerGL::shutdown() {
  if (!initialised) return false;
  release_resources();
  // Platform cursors belong to the video session that closes with the
  // window.
  cursors.clear();
  if (capabilities.fbo_texture_rectangle) {
    // Modes first: their passes hold shaders and name targets.
    modes.clear();
    templates.clear();
    targets.clear();
    current_render_target = -1;
    texture_binding_tag.clear();
  }
  // The main frame buffer set is the renderer's own: nothing else deletes it.
  delete_frame_buffers();
  if (capabilities.shaders) {
    // Materials first: they hold their shaders.
    registered_materials.clear();
    final_composite_id = -1;
    // Shaders are unloaded explicitly because clearing the table only drops its references; a
    // shader still held elsewhere would keep its GL objects.
    shaders.for_each([](uint32_t, const CountedPtr<IShader>& shader) {
      if (shader) shader->unload();
    });
    shaders.clear();
  }
  // Same order as in open_display: the frame context holds a pointer to the draw context and must
  // go first.
  frame_context.reset();
  draw_context.reset();
  current_camera.reset();
  final_composite_material.reset();
  basic_materials[0].reset();
  basic_materials[1].reset();
  last_frame_texture.reset();
  release_all_textures();
  user_primitive_buffer.reset();
  small_buffer.reset();
  skinning_buffer.reset();
  // The cache outlives this shutdown, so every stream and the index buffer are detached to keep it
  // from referring to buffers just released.
  for (int stream = 0; stream < StateCacheGL::kStreams; ++stream) {
    state_cache->set_vertex_buffer(nullptr, stream, 0);
  }
  state_cache->set_index_buffer(nullptr);
  // The context belongs to the window, which outlives the renderer.
  initialised = false;
  return true;
}

// ---- Errors.

GLenum RenderizerGL::check_gl_error(const char* file, int line) {
  GLenum code = glGetError();
  for (const GlErrorText& error : kGlErrors) {
    if (error.code == code) log_message(error.text, kModule, Logger::ERROR_SEVERE, file, line);
  }
  return code;
}

// Checks whichever framebuffer is bound now. Zero means complete, but also that the extension is
// missing, so it does not prove that framebuffers work.
GLenum RenderizerGL::check_framebuffer_status(const char* file, int line) {
  if (!capabilities.framebuffer_object) return 0;
  GLenum status = gl::glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
  if (status == GL_FRAMEBUFFER_COMPLETE_EXT) return 0;
  for (const GlErrorText& error : kFramebufferErrors) {
    if (error.code == status) log_message(error.text, kModule, Logger::ERROR_SEVERE, file, line);
  }
  return status;
}

// The driver may call this from a thread of its own unless synchronous output is enabled, so it
// touches no renderer state and writes straight to stderr.
void APIENTRY RenderizerGL::debug_message_callback(GLenum, GLenum, GLuint, GLenum, GLsizei,
                                                   const GLchar* message, const void*) {
  std::fprintf(stderr, "%s\n", message ? message : "");
}

// ---- Buffers and slots built by later parts of the back end.

CountedPtr<VertexBuffer> RenderizerGL::new_vertex_buffer() {
  return CountedPtr<VertexBuffer>::adopt(new VertexBufferGL(&capabilities, state_cache.get()));
}

CountedPtr<IndexBuffer> RenderizerGL::new_index_buffer() {
  return CountedPtr<IndexBuffer>::adopt(new IndexBufferGL(&capabilities, state_cache.get()));
}

CountedPtr<VertexBuffer> RenderizerGL::get_skinning_buffer(uint32_t vertex_count) {
  // Exactly 32768 vertices still fit. A larger request gets null, and so does any request when the
  // buffer could not be made in open_display, so callers need another path.
  if (vertex_count > kSkinningVertices) return {};
  return skinning_buffer;
}

bool RenderizerGL::can_render_primitives(bool require_vertex_buffer) const {
  return state_cache->can_render_primitives(require_vertex_buffer);
}

// Marked hot: runs for every draw. The linker places hot code together, so
// the draw path takes few instruction-cache lines beside the driver's.
[[gnu::hot]] bool RenderizerGL::fixed_pipeline_in_use() const {
  // Uses the stored setting, so a change of dbg_disable_shaders counts once apply_settings has
  // run, and no variable is looked up by name for each draw.
  return shader_model == 0 || !settings.shaders_enabled;
}

void RenderizerGL::reload_back_end_shaders() {
  shaders.for_each([](uint32_t, const CountedPtr<IShader>& shader) {
    if (shader) shader->reload_if_changed();
  });
}

CountedPtr<IShader> RenderizerGL::new_shader() {
  return g_shader_factory ? g_shader_factory(*this) : CountedPtr<IShader>();
}

CountedPtr<IShader> RenderizerGL::get_shader(int32_t shader_id) {
  return shaders.get(static_cast<uint32_t>(shader_id));
}

int32_t RenderizerGL::register_shader(const CountedPtr<IShader>& shader) {
  return static_cast<int32_t>(shaders.add(shader));
}

CountedPtr<IMaterial> RenderizerGL::new_material(IShader* shader) {
  return g_material_factory ? g_material_factory(shader) : CountedPtr<IMaterial>();
}
CountedPtr<IMaterial> RenderizerGL::get_registered_material(int32_t material_id) {
  return registered_materials.get(static_cast<uint32_t>(material_id));
}

int32_t RenderizerGL::register_material(const CountedPtr<IMaterial>& material) {
  return static_cast<int32_t>(registered_materials.add(material));
}

MaterialParameter* RenderizerGL::get_global_parameter(const char* name) {
  return g_global_finder && name ? g_global_finder(name) : nullptr;
}

void RenderizerGL::bind_light_buffer() {
  TextureMaterialParameter* global =
      MaterialParameter::as_resource(get_global_parameter("LightBuffer"));
  if (!global) return;
  // A negative id means there is no such texture, and the parameter then keeps what it had.
  const int32_t id = get_texture_id("LightBuffer");
  if (id >= 0) global->set_render_target_by_id(id);
}

void RenderizerGL::set_global_texture(const char* name, const CSPTextureHandle& texture) {
  MaterialParameter* global = get_global_parameter(name);
  // A global that no shader has declared yet is created, so the texture can be set before its
  // users are loaded. set_global_vector has no such step and drops the value when the global is
  // missing.
  if (!global && g_global_maker && name) global = g_global_maker(name, kGlobalTextureType, 1);
  if (TextureMaterialParameter* handle = MaterialParameter::as_resource(global)) {
    handle->set_texture(texture.get());
  }
}

void RenderizerGL::set_global_vector(const char* name, float x, float y, float z, float w) {
  if (VectorMaterialParameter* handle = MaterialParameter::as_kind1(get_global_parameter(name))) {
    handle->set_value(Vector4D(x, y, z, w));
  }
}

// A new material of the named shader file; null without the shader.
CountedPtr<IMaterial> RenderizerGL::make_standard_material(const char* shader_name) {
  // Despite its name, get_material returns a shader here. The material is created without one and
  // receives it in initialize; a failure at any step gives null.
  CountedPtr<IShader> shader = get_material(shader_name);
  if (!shader) return {};
  CountedPtr<IMaterial> material = new_material(nullptr);
  if (!material || !material->initialize(shader_name, shader)) return {};
  return material;
}

void RenderizerGL::bind_present_texture() {
  // Needs both the composite material and the main render target, so it returns quietly until both
  // exist. It has to run again whenever either is replaced, as the link is made by texture id.
  if (!final_composite_material || !main_render_target) return;
  const uint32_t id = main_render_target->get_engine_texture_id();
  TextureGL* record = get_texture_gl(id);
  if (!record) return;
  record->description->set_filter_mode(0);
  CountedPtr<IShader> shader = final_composite_material->get_shader();
  MaterialParameter* base =
      final_composite_material->get_parameter(shader->find_material_parameter("texture_base"));
  if (TextureMaterialParameter* texture = MaterialParameter::as_resource(base)) {
    texture->set_texture_by_id(static_cast<int32_t>(id));
  }
}

// Can be run again to rebuild the materials. The old composite entry is removed first, since
// register_material would otherwise leave it in the table beside the new one.
void RenderizerGL::create_standard_materials() {
  if (final_composite_id >= 0)
    registered_materials.remove(static_cast<uint32_t>(final_composite_id));
  final_composite_id = -1;
  final_composite_material = make_standard_material("material.present");
  if (final_composite_material) {
    final_composite_id = register_material(final_composite_material);
    CountedPtr<IShader> shader = final_composite_material->get_shader();
    MaterialParameter* grayscale = final_composite_material->get_parameter(
        shader->find_material_parameter("grayscale_factor"));
    if (FloatMaterialParameter* factor = MaterialParameter::as_kind0(grayscale)) {
      // A factor of zero is the starting value, set before the material is first used to present a
      // frame.
      factor->set_value(0.0f);
    }
    bind_present_texture();
  }
  // Material 0 shows the default texture and material 1 the error texture. One that cannot be made
  // is left null and the loop goes on.
  const uint32_t texture_ids[2] = {get_default_texture_id(), error_texture_id};
  for (int i = 0; i < 2; ++i) {
    basic_materials[i] = make_standard_material("material.basic");
    if (!basic_materials[i]) continue;
    CountedPtr<IShader> shader = basic_materials[i]->get_shader();
    MaterialParameter* base =
        basic_materials[i]->get_parameter(shader->find_material_parameter("texture_base"));
    if (TextureMaterialParameter* texture = MaterialParameter::as_resource(base)) {
      texture->set_texture_by_id(static_cast<int32_t>(texture_ids[i]));
    }
  }
  if (color_correction) {
    color_correction->load();
    color_correction->reset_state();
  }
  // Emitted last, so listeners find the new materials and the reloaded colour correction already
  // in place.
  resources_reset.emit();
}

// ---- Modes, window and viewports.

bool RenderizerGL::set_display_mode(uint32_t width, uint32_t height, uint32_t bpp,
                                    bool fullscreen) {
  // A zero width, height or depth keeps the present one: asking for 0, 0, 32 changes only the
  // colour depth.
  VideoMode mode{width != 0 ? width : display_mode.width,
                 height != 0 ? height : display_mode.height,
                 bpp != 0 ? bpp : display_mode.bits_per_pixel, static_cast<uint8_t>(fullscreen)};
  if (same_mode(mode, display_mode)) {
    set_video_error(VIDEO_ERROR_SAME_MODE, "The video mode is already set");
    return false;
  }
  // No window can have an empty size.
  if (mode.width == 0 || mode.height == 0) {
    set_video_error(VIDEO_ERROR_EMPTY_SIZE, "A video mode needs a width and a height");
    return false;
  }
  // A mode of at least 800 by 600 and 16 bits is listed as a fullscreen mode even when it is now
  // set for a window. The list is sorted again after an addition to keep its order.
  if (mode.width >= 800 && mode.height >= 600 && mode.bits_per_pixel >= 16) {
    VideoMode listed = mode;
    listed.fullscreen = 1;
    bool known = std::any_of(video_modes.begin(), video_modes.end(),
                             [&](const VideoMode& m) { return same_mode(m, listed); });
    if (!known) {
      video_modes.push_back(listed);
      std::sort(video_modes.begin(), video_modes.end(), video_mode_less);
    }
  }
  pop_viewport();
  if (!set_video_mode(static_cast<int>(mode.width), static_cast<int>(mode.height), fullscreen)) {
    set_video_error(VIDEO_ERROR_REFUSED, "The window cannot take the video mode");
    return false;
  }
  glClear(GL_COLOR_BUFFER_BIT);
  display_mode = mode;
  window_resized(mode.width, mode.height);
  // Depth and fullscreen flag are stored again after window_resized, so current_mode holds the
  // requested values whatever the resize did to display_mode.
  display_mode.bits_per_pixel = mode.bits_per_pixel;
  display_mode.fullscreen = mode.fullscreen;
  current_mode = display_mode;
  // Runs a whole frame step, so jobs queued by other threads may execute inside a mode change.
  frame_step();
  end_frame();
  return true;
}

bool RenderizerGL::is_frame_skipped() {
  return is_window_minimized_or_hidden();
}

void RenderizerGL::window_resized(uint32_t width, uint32_t height) {
  // The frame buffers first: relative targets scale by the old size.
  apply_display_size(width, height);
  Renderizer::window_resized(width, height);
  resized_mode = display_mode;
  // The stacked rectangles were made for the old size and are dropped. With the stack empty, the
  // push below cannot take the new rectangle for an unchanged one and skip glViewport.
  viewports.clear();
  gui_projection = false;
  second_2d_mode = false;
  if (!initialised) return;
  set_gui_projection();
  set_window_title(window_title);
  push_viewport(0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height), false, false,
                false);
}

void RenderizerGL::set_window_title(const std::string& title) {
  ::set_window_title(title.c_str());
  // Callers pass window_title itself to apply it again after a resize; assigning a std::string to
  // itself is harmless.
  window_title = title;
}

void RenderizerGL::set_window_shown(bool on) { ::set_window_shown(on); }

void RenderizerGL::center_window() { ::center_window(); }

void RenderizerGL::set_gamma(float value) {
  // The clamped value is stored even without shaders, when there is no Gamma parameter to pass it
  // to.
  settings.gamma = std::clamp(value / kGammaDivisor, kMinGamma, kMaxGamma);
  if (!capabilities.shaders) return;
  if (FloatMaterialParameter* handle = MaterialParameter::as_kind0(get_global_parameter("Gamma"))) {
    handle->set_value(settings.gamma);
  }
}

void RenderizerGL::push_viewport(int32_t x, int32_t y, int32_t width, int32_t height,
                                 bool depth_test, bool clear_depth, bool clear_color) {
  const bool same_rectangle = !viewports.empty() && viewports.back().x == x &&
                              viewports.back().y == y && viewports.back().width == width &&
                              viewports.back().height == height;
  // An unchanged rectangle needs no GL call, but the entry is still pushed below so that each pop
  // matches one push.
  if (!same_rectangle) glViewport(x, y, width, height);
  state_cache->set_server_state(depth_test, kDepthTestState);
  if (clear_depth) state_cache->set_clear_depth(kClearDepth);
  GLbitfield mask =
      (clear_depth ? GL_DEPTH_BUFFER_BIT : 0) | (clear_color ? GL_COLOR_BUFFER_BIT : 0);
  if (mask != 0) {
    // glClear ignores the viewport and obeys the scissor box, so the box limits the clear to this
    // rectangle. The attribute push saves the caller's scissor box and enable flag, and
    // glPopAttrib restores them.
    glPushAttrib(GL_SCISSOR_BIT);
    glEnable(GL_SCISSOR_TEST);
    state_cache->set_clear_color({0, 0, 0, 0});
    glScissor(x, y, width, height);
    if (capabilities.framebuffer_object && frame_buffers[0] != 0) {
      // The main buffers, which the scene is drawn into, get the same
      // clear; the framebuffer of a pass being drawn stays bound.
      state_cache->push_framebuffer();
      state_cache->bind_framebuffer(frame_buffers[0]);
      // Clearing an incomplete framebuffer would raise a GL error, so it is skipped; the clear of
      // the framebuffer bound before still follows.
      if (gl::glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT) {
        glClear(mask);
      }
      state_cache->pop_framebuffer();
    }
    glClear(mask);
    glPopAttrib();
  }
  viewports.push_back({x, y, width, height, depth_test, clear_depth, clear_color});
}

void RenderizerGL::pop_viewport() {
  if (viewports.empty()) return;
  Viewport removed = viewports.back();
  viewports.pop_back();
  // With nothing left on the stack, the viewport falls back to the whole display.
  if (viewports.empty()) {
    glViewport(0, 0, static_cast<GLsizei>(display_mode.width),
               static_cast<GLsizei>(display_mode.height));
    return;
  }
  const Viewport& top = viewports.back();
  // Both entries share a rectangle, so only the depth test can differ and glViewport is not
  // needed.
  if (top.x == removed.x && top.y == removed.y && top.width == removed.width &&
      top.height == removed.height) {
    state_cache->set_server_state(top.depth_test, kDepthTestState);
  } else {
    glViewport(top.x, top.y, top.width, top.height);
  }
}

void RenderizerGL::set_gui_projection() {
  if (display_mode.width == 0 || display_mode.height == 0) return;
  // Window pixels with the origin at the top left, y growing downwards.
  const float w = static_cast<float>(display_mode.width);
  const float h = static_cast<float>(display_mode.height);
  // Column by column, as GL expects, so the last four numbers are the translation. At 800 by 600,
  // pixel (0, 0) maps to (-1, 1), (400, 300) to (0, 0) and (800, 600) to (1, -1). The early return
  // above keeps an empty display from dividing by zero.
  const GLfloat matrix[16] = {2.0f / w, 0, 0, 0, 0, -2.0f / h, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
  state_cache->load_matrix(GL_MODELVIEW, matrix);
  gui_projection = true;
}
