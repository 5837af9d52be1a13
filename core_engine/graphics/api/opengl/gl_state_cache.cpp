/*
 * Keeps a shadow of OpenGL state and passes a request on when it differs from the shadow, or when
 * the shadow cannot vouch for the context. The reset method gives shadow and context a common
 * starting point, so a context must be current and state changed behind the cache leaves the
 * shadow stale. While a vertex array object is bound, array and buffer shadows describe the
 * default array state, not that object. For a draw, set_vertex_buffer and set_index_buffer only
 * note buffers and mark them dirty, set_draw_range binds what is dirty and records the range, and
 * can_render_primitives tests that range against the buffer sizes.
 */
#include "core_engine/graphics/api/opengl/gl_state_cache.h"

#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/engine3d/types/fog.h"
#include "core_engine/misc/logging/logger.h"

namespace {

const char kModule[] = "GL State Cache";
constexpr float kByteScale = 255.0f;
// Every bit set: no request equals it, so the next one reaches OpenGL.
constexpr GLenum kUnsetEnum = 0xFFFFFFFF;
constexpr int kUnsetInt = -1;

// The position in this table is the index callers pass to set_client_state and the index into
// client_states. The constants below and the literal indices in bind_vertex_array depend on the
// order, so entries cannot be moved on their own.
constexpr GLenum kClientStateEnums[StateCacheGL::kClientStates] = {
    GL_COLOR_ARRAY,
    GL_SECONDARY_COLOR_ARRAY,
    GL_EDGE_FLAG_ARRAY,
    GL_INDEX_ARRAY,
    GL_NORMAL_ARRAY,
    GL_VERTEX_ARRAY,
    GL_TEXTURE_COORD_ARRAY,
    GL_VERTEX_ATTRIB_ARRAY_UNIFIED_NV,
    GL_ELEMENT_ARRAY_UNIFIED_NV};
constexpr int kColorArray = 0;
constexpr int kSecondaryColorArray = 1;
constexpr int kTexCoordArray = 6;
// Indices from here up are accepted as valid by set_client_state but never applied.
constexpr int kFirstUnifiedArray = 7;

// 0 marks the indices that are never applied.
constexpr GLenum kServerStateEnums[StateCacheGL::kServerStates] = {GL_DEPTH_TEST,
                                                                   GL_BLEND,
                                                                   GL_SCISSOR_TEST,
                                                                   GL_LIGHTING,
                                                                   GL_CULL_FACE,
                                                                   GL_FOG,
                                                                   GL_POLYGON_OFFSET_FILL,
                                                                   GL_COLOR_MATERIAL,
                                                                   GL_ALPHA_TEST,
                                                                   GL_STENCIL_TEST,
                                                                   0,
                                                                   0,
                                                                   0,
                                                                   GL_DEPTH_CLAMP};
// Positions in kServerStateEnums, shared with server_states. They have to change together with the
// table.
constexpr int kDepthTest = 0;
constexpr int kBlend = 1;
constexpr int kScissorTest = 2;
constexpr int kCullFace = 4;
constexpr int kFog = 5;
constexpr int kPolygonOffsetFill = 6;
constexpr int kDepthClamp = 13;
// The capabilities that reset disables, in order.
constexpr int kResetServerStates = 10;

constexpr GLenum kTexEnvTargetEnums[StateCacheGL::kTexEnvTargets] = {GL_TEXTURE_ENV,
                                                                     GL_TEXTURE_FILTER_CONTROL};
// Callers name a parameter by its position here, and the same position selects the shadow slot in
// TextureUnit's env table, so reordering changes what existing calls set.
constexpr GLenum kTexEnvParamEnums[StateCacheGL::kTexEnvParams] = {
    GL_TEXTURE_ENV_MODE, GL_TEXTURE_LOD_BIAS, GL_COMBINE_ALPHA,  GL_COMBINE_RGB,
    GL_SOURCE0_RGB,      GL_SOURCE1_RGB,      GL_SOURCE2_RGB,    GL_SOURCE0_ALPHA,
    GL_SOURCE1_ALPHA,    GL_SOURCE2_ALPHA,    GL_OPERAND0_RGB,   GL_OPERAND1_RGB,
    GL_OPERAND2_RGB,     GL_OPERAND0_ALPHA,   GL_OPERAND1_ALPHA, GL_OPERAND2_ALPHA,
    GL_RGB_SCALE,        GL_ALPHA_SCALE};

const StateCacheGL::Rgba8 kWhite{255, 255, 255, 255};
const GLfloat kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

std::array<GLfloat, 4> to_floats(StateCacheGL::Rgba8 color) {
  return {color[0] / kByteScale, color[1] / kByteScale, color[2] / kByteScale,
          color[3] / kByteScale};
}

float unset_float() {
  float value;
  // With all bits set this is a NaN, which compares unequal to every float, itself included, so no
  // alpha reference can match it. The copy through memcpy avoids reading an integer through a
  // float pointer.
  uint32_t bits = 0xFFFFFFFF;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// A component scaled to a byte and cut to its low 8 bits; values no int
// holds (and NaN) give 0 instead of an undefined conversion.
uint8_t to_byte(float component) {
  // Done in double because INT_MAX has no exact float value: it would round up to 2^31 and let
  // through a number that the int conversion cannot hold.
  double scaled = static_cast<double>(component) * kByteScale;
  // Written as a negated "inside the range" test so that NaN, for which both comparisons are
  // false, also ends here.
  if (!(scaled > INT_MIN && scaled < INT_MAX)) return 0;
  // Out-of-range components wrap, they are not clamped: 0.5 gives 127.5 and so 127, 1.5 gives 382
  // and so 126, and -0.5 gives -127 and so 129.
  return static_cast<uint8_t>(static_cast<int>(scaled) & 0xFF);
}

void log_invalid_state() {
  log_message("Invalid server state\n", kModule, Logger::ERROR_MINOR, __FILE__, __LINE__);
}

}  // namespace

// No OpenGL call is made here, so a cache can be built before a context is current. The shadow
// describes the context only once reset has run. The methods read caps without a null test, so it
// must point to a live object for as long as the cache is used.
StateCacheGL::StateCacheGL(const CapabilitiesGL* caps) : caps(caps) {
  // Each cache counts in a range of its own: a reading taken from another
  // cache, even one made at the same address, never matches.
  static std::atomic<uint64_t> next_range{1};
  // The first cache starts at 1 << 40 and the second at 2 << 40, which leaves each 2^40 steps
  // before it would reach the next one's range. The atomic counter keeps the ranges distinct even
  // when caches are built on several threads.
  serial = next_range.fetch_add(1) << 40;
}

StateCacheGL::~StateCacheGL() {
  // Only the references are dropped; no binding is changed here, so destruction itself issues no
  // unbinding calls.
  for (Stream& stream : streams) stream.buffer.reset();
  index_buffer.reset();
}

void StateCacheGL::release_buffers() {
  // A fresh Stream also forgets the offset and the notes about which vertex array object the
  // stream was declared into.
  for (Stream& stream : streams) stream = Stream{};
  index_buffer.reset();
  // The element buffer binding is not touched here. The flag makes the next set_draw_range bind
  // whatever index buffer is set by then, or 0 if there is none.
  index_dirty = true;
}

void StateCacheGL::reset() {
  // A serial read before the reset no longer matches afterwards.
  ++serial;
  draw_state = 0;
  client_states.fill(false);

  for (int i = 0; i < kResetServerStates; ++i) glDisable(kServerStateEnums[i]);
  server_states.fill(false);

  polygon_offset_units = -1.0f;
  polygon_offset_factor = -1.0f;
  // These values match no real request, so the first alpha and blend settings after a reset are
  // sent whatever the context holds.
  alpha_func = kUnsetEnum;
  alpha_ref = unset_float();
  blend_src = kUnsetEnum;
  blend_dst = kUnsetEnum;
  light_model_ambient = {0, 0, 0, 1};
  current_color = kWhite;
  constant_color_allowed = false;
  color_sum = false;
  clear_color = {0, 0, 0, 0};

  for (TextureUnit& unit : units) {
    unit = TextureUnit{};
    unit.name = 0;
    unit.lod_bias = 0.0f;
  }
  // Zero means "not asked yet": texture_units and get_max_texture_image_units query the context
  // when they find it.
  max_texture_units = 0;
  max_texture_image_units = 0;
  enabled_texture_units = 0;
  max_lod_bias = 0.0f;
  lod_bias = 0.0f;
  active_texture = 0;
  client_active_texture = 0;
  // The context follows the shadow units, wherever it was left.
  if (caps->multitexture) {
    gl::glActiveTextureARB(GL_TEXTURE0);
    gl::glClientActiveTextureARB(GL_TEXTURE0);
  }
  // The texture binding and the texture matrix belong to the active unit, so unit 0 has to be
  // selected before these calls.
  glBindTexture(GL_TEXTURE_2D, 0);
  glMatrixMode(GL_TEXTURE);
  glLoadMatrixf(kIdentity);
  glMatrixMode(GL_MODELVIEW);

  release_buffers();
  element_array_buffer = 0;
  array_buffer = 0;
  pixel_pack_buffer = 0;
  pixel_unpack_buffer = 0;
  vertex_array = 0;
  draw_framebuffer = 0;
  read_framebuffer = 0;

  // An error code is no fog mode, so the first send_fog_mode after a reset cannot find a match and
  // is sent.
  fog_mode = GL_INVALID_VALUE;
  fog_density = 0.0f;
  fog_color = {255, 0, 255, 255};
  fog_start = 20000.0f;
  fog_end = 20000.0f;

  matrix_mode = GL_MODELVIEW;
  glMatrixMode(GL_MODELVIEW);

  // Over 255, the 51 and 204 are 0.2 and 0.8, the values OpenGL itself starts with for ambient and
  // diffuse material.
  material_ambient = {51, 51, 51, 255};
  material_diffuse = {204, 204, 204, 255};
  material_specular = {0, 0, 0, 255};
  material_emission = {0, 0, 0, 255};
  material_shininess = 0;
  // The array returned by to_floats is a temporary that lives until the end of the statement, and
  // OpenGL copies the values during the call, so the pointer stays valid long enough.
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, to_floats(material_ambient).data());
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, to_floats(material_diffuse).data());
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, to_floats(material_specular).data());
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, to_floats(material_emission).data());
  // Chooses which material colours follow the current colour once GL_COLOR_MATERIAL is enabled;
  // the loop above has left that capability off.
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);

  point_size = 1.0f;
  line_width = 1.0f;
  glLineWidth(1.0f);
  depth_func = GL_LESS;
  glDepthFunc(GL_LESS);

  program = 0;
  if (caps->shaders) gl::glUseProgramObjectARB(0);
  vertex_program = 0;
  fragment_program = 0;
  if (caps->vertex_program) gl::glBindProgramARB(GL_VERTEX_PROGRAM_ARB, 0);
  if (caps->fragment_program) gl::glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 0);
  // Upper limit for set_lod_bias. Without the extension it stays 0, and set_lod_bias then returns
  // before using it.
  if (caps->texture_lod_bias) glGetFloatv(GL_MAX_TEXTURE_LOD_BIAS, &max_lod_bias);
  glGetIntegerv(GL_MAX_LIGHTS, &max_lights);

  color_mask.fill(true);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  current_color = kWhite;
  // The context's arrays are left as they are: a colour array may still
  // be on.
  current_color_known = false;
  attrib_arrays.fill(false);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  depth_mask = true;
  glDepthMask(GL_TRUE);
  clear_depth = 1.0f;
  glClearDepth(1.0);

  // The stencil values stay unset, so their first requests reach OpenGL.
  clear_stencil = kUnsetInt;
  stencil_mask = kUnsetInt;
  stencil_func = {kUnsetInt, kUnsetInt, kUnsetInt};
  stencil_op = {kUnsetInt, kUnsetInt, kUnsetInt};
  glClearStencil(0);

  wireframe = false;
  two_sided_lighting = false;
  cull_back = true;
  glCullFace(GL_BACK);
  glEnable(GL_NORMALIZE);
  glShadeModel(GL_SMOOTH);

  // White differs from the 51 and 204 shadowed above, so both setters send it, and ambient and
  // diffuse leave reset as white.
  set_material_ambient(kWhite);
  set_material_diffuse(kWhite);
}

void StateCacheGL::set_enabled(bool on) {
  enabled = on;
  // Turning the cache on goes through reset because comparisons mean something only when shadow
  // and context start from the same values. Turning it off changes no OpenGL state, and tests that
  // include the enabled flag stop dropping repeats.
  if (on) reset();
}

void StateCacheGL::dump_counters(const Counters& counters) {
  const char* module = "Counters";
  log_message("State changes: " + std::to_string(counters.state_changes), module, Logger::INFO,
              __FILE__, __LINE__);
  log_message("Texture binds: " + std::to_string(counters.texture_binds), module, Logger::INFO,
              __FILE__, __LINE__);
  log_message("Buffer binds: " + std::to_string(counters.buffer_binds), module, Logger::INFO,
              __FILE__, __LINE__);
  log_message("Element buffer binds: " + std::to_string(counters.element_buffer_binds), module,
              Logger::INFO, __FILE__, __LINE__);
}

// Capabilities and arrays.

void StateCacheGL::apply_client_state(bool on, int index) {
  // While the colour array is on, vertices take their colour from it, and drawing with it leaves
  // OpenGL's current colour undefined. The shadow colour is therefore marked unknown on both
  // switches, and constant colours are barred when the array goes on.
  if (index == kColorArray) {
    if (on) constant_color_allowed = false;
    current_color_known = false;
  }
  note_change();
  if (on) {
    glEnableClientState(kClientStateEnums[index]);
  } else {
    glDisableClientState(kClientStateEnums[index]);
  }
  client_states[index] = on;
}

void StateCacheGL::set_client_state(bool on, int index) {
  if (index < 0 || index >= kClientStates) {
    log_invalid_state();
    return;
  }
  // The unified-memory arrays act only on cards that detection never reports.
  if (index >= kFirstUnifiedArray) return;
  // With a vertex array object bound the array switches belong to that object, which client_states
  // does not describe, so the request is sent without a comparison.
  if (!enabled || vertex_array != 0) {
    apply_client_state(on, index);
    return;
  }
  if (index == kSecondaryColorArray) {
    if (client_states[index] == on) return;
    // The secondary colour stays in effect after its array goes.
    if (client_states[index] && !on && caps->secondary_color) {
      gl::glSecondaryColor3ubEXT(255, 255, 255);
    }
    // Noted before the capability test, so a repeated request ends at the comparison above even
    // where the extension is missing.
    client_states[index] = on;
    if (!caps->secondary_color) return;
  } else if (index == kTexCoordArray) {
    // Texture-coordinate arrays are per unit: the client-active one's flag.
    bool& flag = units[client_active_texture].texcoord_array;
    // The unit's flag is compared and not client_states, because that entry holds just the last
    // value sent, for whichever unit was active then.
    if (flag == on) return;
    flag = on;
  } else if (client_states[index] == on) {
    return;
  }
  apply_client_state(on, index);
}

void StateCacheGL::set_server_state(bool on, int index) {
  if (index < 0 || index >= kServerStates) {
    log_invalid_state();
    return;
  }
  // Returns before the shadow is written, so without the extension the entry never claims that
  // depth clamp is on.
  if (index == kDepthClamp && !caps->depth_clamp) return;
  if (same(server_states[index], on)) return;
  // Also recorded for the indices whose table entry is 0, which then return without an OpenGL
  // call.
  server_states[index] = on;
  GLenum capability = kServerStateEnums[index];
  if (capability == 0) return;
  note_change();
  if (on) {
    glEnable(capability);
  } else {
    glDisable(capability);
  }
}

void StateCacheGL::set_vertex_attrib_array(int index, bool on) {
  if (!caps->vertex_program || index < 0 || index >= kAttribArrays) return;
  bool bound = vertex_array != 0;
  // The flags in attrib_arrays describe the default array state. With a vertex array object bound
  // the call is always sent, and the flag is left alone below.
  if (!bound && same(attrib_arrays[index], on)) return;
  // Some drivers alias generic arrays with the colour array.
  current_color_known = false;
  note_change();
  if (on) {
    gl::glEnableVertexAttribArrayARB(index);
  } else {
    gl::glDisableVertexAttribArrayARB(index);
  }
  if (!bound) attrib_arrays[index] = on;
}

// Marked hot: runs for every draw. The linker places hot code together, so
// the draw path takes few instruction-cache lines beside the driver's.
[[gnu::hot]] void StateCacheGL::set_color_mask(bool r, bool g, bool b, bool a) {
  // Compared one by one: the array comparison calls memcmp, twice a draw.
  if (enabled && color_mask[0] == r && color_mask[1] == g && color_mask[2] == b &&
      color_mask[3] == a) {
    return;
  }
  std::array<bool, 4> mask{r, g, b, a};
  note_change();
  glColorMask(r, g, b, a);
  color_mask = mask;
}

void StateCacheGL::set_color_sum(bool on) {
  if (!caps->secondary_color || same(color_sum, on)) return;
  note_change();
  if (on) {
    glEnable(GL_COLOR_SUM_EXT);
  } else {
    glDisable(GL_COLOR_SUM_EXT);
  }
  color_sum = on;
}

// Fixed-function state.

void StateCacheGL::set_polygon_offset(float units_value, float factor) {
  // A repeated pair returns before the fill-offset capability is looked at, so the capability
  // follows changes of the pair.
  if (same(polygon_offset_units, units_value) && same(polygon_offset_factor, factor)) return;
  note_change();
  // OpenGL takes the factor first, the reverse of this method's own parameter order.
  glPolygonOffset(factor, units_value);
  polygon_offset_units = units_value;
  polygon_offset_factor = factor;
  // A NaN counts as non-zero.
  set_server_state(!(units_value == 0.0f && factor == 0.0f), kPolygonOffsetFill);
}

void StateCacheGL::set_alpha_func(GLenum func, float ref) {
  if (same(alpha_func, func) && same(alpha_ref, ref)) return;
  note_change();
  glAlphaFunc(func, ref);
  alpha_func = func;
  alpha_ref = ref;
}

void StateCacheGL::set_blend_func(GLenum src, GLenum dst) {
  if (same(blend_src, src) && same(blend_dst, dst)) return;
  note_change();
  glBlendFunc(src, dst);
  blend_src = src;
  blend_dst = dst;
}

void StateCacheGL::set_light_model_ambient(Rgba8 color) {
  if (same(light_model_ambient, color)) return;
  note_change();
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, to_floats(color).data());
  light_model_ambient = color;
}

void StateCacheGL::set_wireframe(bool on) {
  // A plain comparison without the enabled flag, so a repeat is dropped even while the cache is
  // off. The same holds for set_two_sided_lighting and set_cull_face.
  if (wireframe == on) return;
  note_change();
  glPolygonMode(GL_FRONT_AND_BACK, on ? GL_LINE : GL_FILL);
  wireframe = on;
}

void StateCacheGL::set_clear_color(Rgba8 color) {
  if (same(clear_color, color)) return;
  note_change();
  auto c = to_floats(color);
  glClearColor(c[0], c[1], c[2], c[3]);
  clear_color = color;
}

void StateCacheGL::set_clear_depth(float depth) {
  if (same(clear_depth, depth)) return;
  note_change();
  glClearDepth(depth);
  clear_depth = depth;
}

void StateCacheGL::set_clear_stencil(int stencil) {
  if (same(clear_stencil, stencil)) return;
  note_change();
  glClearStencil(stencil);
  clear_stencil = stencil;
}

void StateCacheGL::set_stencil_mask(int mask) {
  if (same(stencil_mask, mask)) return;
  note_change();
  glStencilMask(static_cast<GLuint>(mask));
  stencil_mask = mask;
}

void StateCacheGL::set_stencil_func(int func, int ref, int mask) {
  std::array<int, 3> value{func, ref, mask};
  if (same(stencil_func, value)) return;
  note_change();
  glStencilFunc(static_cast<GLenum>(func), ref, static_cast<GLuint>(mask));
  stencil_func = value;
}

void StateCacheGL::set_stencil_op(int fail, int zfail, int zpass) {
  std::array<int, 3> value{fail, zfail, zpass};
  if (same(stencil_op, value)) return;
  note_change();
  glStencilOp(static_cast<GLenum>(fail), static_cast<GLenum>(zfail), static_cast<GLenum>(zpass));
  stencil_op = value;
}

void StateCacheGL::set_depth_mask(bool on) {
  if (same(depth_mask, on)) return;
  note_change();
  glDepthMask(on ? GL_TRUE : GL_FALSE);
  depth_mask = on;
}

void StateCacheGL::set_depth_func(GLenum func) {
  if (same(depth_func, func)) return;
  note_change();
  glDepthFunc(func);
  depth_func = func;
}

void StateCacheGL::set_two_sided_lighting(bool on) {
  if (two_sided_lighting == on) return;
  note_change();
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, on ? 1 : 0);
  two_sided_lighting = on;
}

void StateCacheGL::set_cull_face(bool back) {
  if (cull_back == back) return;
  note_change();
  glCullFace(back ? GL_BACK : GL_FRONT);
  cull_back = back;
}

void StateCacheGL::set_material(GLenum which, Rgba8& shadow, Rgba8 color) {
  // The caller hands in the member that belongs to the given material parameter, so one body
  // serves the four colours. A mismatched pair would corrupt another colour's shadow.
  if (same(shadow, color)) return;
  note_change();
  // With colour material on, the next colour must reach the material again.
  current_color_known = false;
  glMaterialfv(GL_FRONT_AND_BACK, which, to_floats(color).data());
  shadow = color;
}

void StateCacheGL::set_material_ambient(Rgba8 color) {
  set_material(GL_AMBIENT, material_ambient, color);
}

void StateCacheGL::set_material_diffuse(Rgba8 color) {
  set_material(GL_DIFFUSE, material_diffuse, color);
}

void StateCacheGL::set_material_specular(Rgba8 color) {
  set_material(GL_SPECULAR, material_specular, color);
}

void StateCacheGL::set_material_emission(Rgba8 color) {
  set_material(GL_EMISSION, material_emission, color);
}

void StateCacheGL::set_material_shininess(int shininess) {
  if (same(material_shininess, shininess)) return;
  note_change();
  glMateriali(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
  material_shininess = shininess;
}

void StateCacheGL::set_point_size(float size) {
  if (same(point_size, size)) return;
  note_change();
  glPointSize(size);
  point_size = size;
}

void StateCacheGL::set_line_width(float width) {
  if (same(line_width, width)) return;
  note_change();
  glLineWidth(width);
  line_width = width;
}

void StateCacheGL::set_matrix_mode(GLenum mode) {
  if (same(matrix_mode, mode)) return;
  note_change();
  glMatrixMode(mode);
  matrix_mode = mode;
}

[[gnu::hot]] void StateCacheGL::set_color(Rgba8 color) {
  // Without permission the colour is dropped, not kept for later. Enabling the colour array, reset
  // and the return to vertex array 0 all withdraw the permission.
  if (!constant_color_allowed) return;
  // A colour sent again makes the driver validate its state anew for the
  // next draw.
  if (enabled && current_color_known && current_color[0] == color[0] &&
      current_color[1] == color[1] && current_color[2] == color[2] &&
      current_color[3] == color[3]) {
    return;
  }
  note_change();
  glColor4ub(color[0], color[1], color[2], color[3]);
  current_color = color;
  // From here equal colours are skipped, until a change of the colour array, a generic array or a
  // material colour, or the binding of a vertex array object, clears the flag.
  current_color_known = true;
}

[[gnu::hot]] void StateCacheGL::set_color(const float color[4]) {
  // The comparison is made on bytes, so float colours that differ by less than a byte step, such
  // as 0.5 and 0.501 (both 127), count as the same colour.
  set_color(Rgba8{to_byte(color[0]), to_byte(color[1]), to_byte(color[2]), to_byte(color[3])});
}

void StateCacheGL::send_fog_color(Rgba8 color) {
  // No comparison is made here: set_fog compares before calling for a real fog, and sends the
  // placeholder colour each time.
  note_change();
  std::array<GLfloat, 4> floats = to_floats(color);
  glFogfv(GL_FOG_COLOR, floats.data());
  fog_color = color;
}

void StateCacheGL::send_fog_mode(GLenum mode) {
  if (fog_mode == mode) return;
  note_change();
  glFogi(GL_FOG_MODE, static_cast<GLint>(mode));
  fog_mode = mode;
}

void StateCacheGL::send_fog_float(GLenum name, float& shadow, float value) {
  // The caller must pair the parameter name with its own shadow member. A NaN is never equal to
  // its shadow and is sent on every call.
  if (shadow == value) return;
  note_change();
  glFogf(name, value);
  shadow = value;
}

void StateCacheGL::set_fog(bool on, const Engine3D::Fog* fog) {
  // A reference into server_states, so fog switched through set_server_state and fog switched here
  // share one flag.
  bool& fog_enabled = server_states[kFog];
  if (!on) {
    // With the cache off the disable is always sent; with it on, only when fog is noted as
    // enabled.
    if (!enabled || fog_enabled) {
      note_change();
      glDisable(GL_FOG);
      fog_enabled = false;
    }
    return;
  }
  if (fog == nullptr) {
    // A placeholder that is loud on screen: magenta.
    send_fog_mode(GL_EXP);
    fog_density = 0.0f;
    fog_start = 20000.0f;
    fog_end = 20000.0f;
    note_change();
    glFogf(GL_FOG_DENSITY, fog_density);
    send_fog_color(Rgba8{255, 0, 255, 255});
  } else {
    const RGBA_Color& c = fog->get_color();
    Rgba8 color{c.red, c.green, c.blue, c.alpha};
    if (color != fog_color) send_fog_color(color);
    switch (fog->get_mode()) {
      case Engine3D::Fog::FOG_LINEAR:
        send_fog_mode(GL_LINEAR);
        send_fog_float(GL_FOG_START, fog_start, fog->get_start());
        send_fog_float(GL_FOG_END, fog_end, fog->get_end());
        break;
      case Engine3D::Fog::FOG_EXPONENTIAL:
        send_fog_float(GL_FOG_DENSITY, fog_density, fog->get_density());
        send_fog_mode(GL_EXP);
        break;
      default:
        // Any mode other than linear or exponential ends here and takes its density from the fog's
        // second parameter.
        send_fog_float(GL_FOG_DENSITY, fog_density, fog->get_param2());
        send_fog_mode(GL_EXP2);
        break;
    }
  }
  // Fog is enabled after its parameters are sent, and a fog that is already on costs no further
  // enable while the cache is on.
  if (!enabled || !fog_enabled) {
    note_change();
    glEnable(GL_FOG);
    fog_enabled = true;
  }
}

int StateCacheGL::get_max_texture_units() {
  // Asks the context on every call and returns the full count, which may be larger than
  // kTextureUnits; texture_units is the bounded form to use for indexing units.
  glGetIntegerv(GL_MAX_TEXTURE_UNITS, &max_texture_units);
  return max_texture_units;
}

int StateCacheGL::texture_units() {
  if (max_texture_units == 0) get_max_texture_units();
  // Bounded so that loops over the result stay inside the units array: if the context reports 32
  // and kTextureUnits is 16, the result is 16.
  return std::min(max_texture_units, kTextureUnits);
}

int StateCacheGL::get_max_texture_image_units() {
  if (max_texture_image_units == 0) {
    // With fragment programs the image units can outnumber the fixed-function units, so they have
    // a limit of their own. Without them both limits are the same.
    if (caps->fragment_program) {
      glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &max_texture_image_units);
    } else {
      max_texture_image_units = texture_units();
    }
  }
  return max_texture_image_units;
}

// Texture units.

void StateCacheGL::set_active_texture(int unit) {
  if (unit < 0 || unit >= kTextureUnits) return;
  // A refused unit leaves active_texture unchanged, and there is no return value. Callers that
  // must know compare active_texture afterwards, as set_enabled_texture_units does.
  if (enabled && unit >= get_max_texture_image_units()) return;
  if (unit != active_texture) {
    note_change();
    gl::glActiveTextureARB(GL_TEXTURE0 + unit);
    // The bias is applied lazily, when a unit becomes active.
    if (units[unit].lod_bias != lod_bias) {
      // The bias acts on the active unit, so it can only be sent after the switch above. A bias
      // changed while a unit is active reaches that unit the next time it is switched to.
      glTexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, lod_bias);
      units[unit].lod_bias = lod_bias;
    }
  }
  active_texture = unit;
}

void StateCacheGL::set_client_active_texture(int unit) {
  if (unit < 0 || unit >= kTextureUnits) return;
  // Texture-coordinate arrays are limited by the fixed-function unit count, not by the image unit
  // count that set_active_texture uses.
  if (enabled && unit >= texture_units()) return;
  if (unit != client_active_texture) {
    note_change();
    gl::glClientActiveTextureARB(GL_TEXTURE0 + unit);
  }
  client_active_texture = unit;
}

void StateCacheGL::enable_texture_2d(bool on) {
  TextureUnit& unit = units[active_texture];
  if (same(unit.enabled, on)) return;
  note_change(2);
  if (!on) {
    // The target that is on may be another than 2D, because bind_texture enables whichever target
    // it is given.
    if (unit.target != 0) glDisable(unit.target);
    // With the target cleared, the next bind_texture on this unit sees a different target, enables
    // it again and sends the bind.
    unit.target = 0;
    unit.name = 0;
  } else {
    if (unit.target != GL_TEXTURE_2D) {
      if (unit.target != 0) glDisable(unit.target);
      glEnable(GL_TEXTURE_2D);
      unit.target = GL_TEXTURE_2D;
    }
    // The count is one past the highest unit switched on here: enabling unit 2 while the count is
    // 1 makes it 3. Disabling does not lower it.
    enabled_texture_units = std::max(enabled_texture_units, active_texture + 1);
  }
  unit.enabled = on;
}

void StateCacheGL::set_enabled_texture_units(int n) {
  n = std::clamp(n, 0, kTextureUnits);
  if (n == enabled_texture_units) return;
  // The active unit is kept if it stays in use. With unit 3 active and n = 2 the method ends on
  // unit 0.
  int return_to = active_texture < n ? active_texture : 0;
  // Copied first because enable_texture_2d can raise enabled_texture_units while the loops run.
  int old_count = enabled_texture_units;
  for (int u = 0; u < old_count; ++u) {
    bool wanted = u < n;
    // Covers both directions: units at n and above are switched off, and a unit below n that was
    // switched off on its own is switched on again. Going from 3 to 1 disables units 1 and 2.
    if (units[u].enabled == wanted) continue;
    set_active_texture(u);
    // A unit the context does not have stays as it is.
    if (active_texture == u) enable_texture_2d(wanted);
  }
  for (int u = old_count; u < n; ++u) {
    if (units[u].enabled) continue;
    set_active_texture(u);
    if (active_texture == u) enable_texture_2d(true);
  }
  set_active_texture(return_to);
  // Overwrites whatever count enable_texture_2d left behind, so the shadow ends at the clamped
  // request.
  enabled_texture_units = n;
  ++serial;
}

void StateCacheGL::set_texcoord_array(bool on, int unit) {
  if (unit < 0 || unit >= kTextureUnits) return;
  if (same(units[unit].texcoord_array, on)) return;
  // OpenGL switches the coordinate array of the client-active unit, so the selection has to come
  // first. It is not restored here.
  set_client_active_texture(unit);
  if (enabled && vertex_array == 0) units[unit].texcoord_array = on;
  note_change();
  if (on) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  } else {
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  client_states[kTexCoordArray] = on;
}

void StateCacheGL::set_texcoord_arrays(int n) {
  int count = texture_units();
  for (int u = 0; u < count; ++u) {
    // The first n units get their array and the rest lose it: with 4 units and n = 2, units 0 and
    // 1 end on, 2 and 3 off. An n above the unit count simply means all of them.
    bool wanted = u < n;
    if (units[u].texcoord_array != wanted) set_texcoord_array(wanted, u);
  }
  // The loop may leave any unit client-active, so selection returns to unit 0.
  set_client_active_texture(0);
}

void StateCacheGL::set_tex_env_bits(int target_index, int param_index, uint32_t bits,
                                    bool is_float) {
  if (target_index < 0 || target_index >= kTexEnvTargets || param_index < 0 ||
      param_index >= kTexEnvParams) {
    return;
  }
  // Integers and floats share one table of raw 32-bit patterns. The integer 1 is 0x00000001 and
  // the float 1.0 is 0x3F800000, so switching a parameter between set_tex_env and
  // set_tex_env_float counts as a change even for equal numbers.
  uint32_t& shadow = units[active_texture].env[target_index][param_index];
  if (same(shadow, bits)) return;
  note_change();
  GLenum target = kTexEnvTargetEnums[target_index];
  GLenum param = kTexEnvParamEnums[param_index];
  if (is_float) {
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    glTexEnvf(target, param, value);
  } else {
    glTexEnvi(target, param, static_cast<GLint>(bits));
  }
  shadow = bits;
}

void StateCacheGL::set_tex_env(int target_index, int param_index, int value) {
  set_tex_env_bits(target_index, param_index, static_cast<uint32_t>(value), false);
}

void StateCacheGL::set_tex_env_float(int target_index, int param_index, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  set_tex_env_bits(target_index, param_index, bits, true);
}

void StateCacheGL::bind_texture(int unit, GLuint name, GLenum target) {
  set_active_texture(unit);
  bind_texture(name, target);
}

void StateCacheGL::bind_texture(GLuint name, GLenum target) {
  TextureUnit& unit = units[active_texture];
  // Both have to match: the same name under another target still needs the target switch below.
  if (same(unit.name, name) && same(unit.target, target)) return;
  note_change();
  // The old target goes off before the new one comes on. With several enabled on one unit,
  // fixed-function OpenGL picks by its own precedence, for example cube map over 2D, and a
  // leftover target could hide the new texture.
  if (target != unit.target) {
    if (unit.target != 0) glDisable(unit.target);
    glEnable(target);
    note_change();
  }
  glBindTexture(target, name);
  ++counters.texture_binds;
  unit.name = name;
  unit.target = target;
}

void StateCacheGL::set_texture_matrix(const GLfloat matrix[16], int unit) {
  note_change();
  // The direct call names the unit's matrix itself and leaves the active unit and the matrix mode
  // alone. The other path changes both and does not put them back.
  if (caps->direct_state_access) {
    gl::glMatrixLoadfEXT(GL_TEXTURE0 + unit, matrix);
    return;
  }
  set_active_texture(unit);
  set_matrix_mode(GL_TEXTURE);
  glLoadMatrixf(matrix);
}

void StateCacheGL::set_min_filter(GLint value) {
  // Filters are stored in the texture object bound to this target, not in the unit, so no shadow
  // is kept and every call that finds a target is sent.
  GLenum target = units[active_texture].target;
  // Without an enabled target there is nothing to filter.
  if (target == 0) return;
  note_change();
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, value);
}

void StateCacheGL::set_mag_filter(GLint value) {
  GLenum target = units[active_texture].target;
  if (target == 0) return;
  note_change();
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, value);
}

void StateCacheGL::set_lod_bias(float bias) {
  if (!caps->texture_lod_bias) return;
  // Only stored here; set_active_texture sends it. With a maximum of 4, a request of 6 becomes 4
  // and a request of -1 becomes 0.
  lod_bias = std::clamp(bias, 0.0f, max_lod_bias);
}

// Matrices.

void StateCacheGL::push_matrix(GLenum mode) {
  // This and the matrix methods below take one of two paths. Direct state access names the stack
  // in the call, so matrix_mode stays correct untouched. Otherwise the mode is switched first and
  // stays switched, so code that relies on the mode has to go through set_matrix_mode. Matrices
  // are not shadowed, and each call reaches OpenGL.
  if (caps->direct_state_access) {
    gl::glMatrixPushEXT(mode);
    return;
  }
  set_matrix_mode(mode);
  glPushMatrix();
}

void StateCacheGL::pop_matrix(GLenum mode) {
  if (caps->direct_state_access) {
    gl::glMatrixPopEXT(mode);
    return;
  }
  set_matrix_mode(mode);
  glPopMatrix();
}

void StateCacheGL::load_identity(GLenum mode) {
  if (caps->direct_state_access) {
    gl::glMatrixLoadIdentityEXT(mode);
    return;
  }
  set_matrix_mode(mode);
  glLoadIdentity();
}

void StateCacheGL::scale(GLenum mode, float x, float y, float z) {
  if (caps->direct_state_access) {
    gl::glMatrixScalefEXT(mode, x, y, z);
    return;
  }
  // The factor is multiplied onto the matrix already there, so repeated calls accumulate, unlike
  // load_matrix, which replaces it.
  set_matrix_mode(mode);
  glScalef(x, y, z);
}

void StateCacheGL::translate(GLenum mode, float x, float y, float z) {
  if (caps->direct_state_access) {
    gl::glMatrixTranslatefEXT(mode, x, y, z);
    return;
  }
  set_matrix_mode(mode);
  glTranslatef(x, y, z);
}

void StateCacheGL::mult_matrix(GLenum mode, const GLfloat matrix[16]) {
  if (caps->direct_state_access) {
    gl::glMatrixMultfEXT(mode, matrix);
    return;
  }
  set_matrix_mode(mode);
  glMultMatrixf(matrix);
}

void StateCacheGL::load_matrix(GLenum mode, const GLfloat matrix[16]) {
  if (caps->direct_state_access) {
    gl::glMatrixLoadfEXT(mode, matrix);
    return;
  }
  set_matrix_mode(mode);
  glLoadMatrixf(matrix);
}

// Buffers and vertex arrays.

bool StateCacheGL::bind_buffer_skipped(GLuint bound, GLuint name) const {
  // The shadow names are written only for the default array state, so with a vertex array object
  // bound they say nothing about the current binding and the bind must be sent.
  return enabled && vertex_array == 0 && bound == name;
}

void StateCacheGL::bind_array_buffer(GLuint name) {
  if (!caps->vertex_buffer_object || bind_buffer_skipped(array_buffer, name)) return;
  // While a vertex array object is bound the binding belongs to it.
  if (vertex_array == 0) array_buffer = name;
  ++counters.buffer_binds;
  note_change();
  gl::glBindBufferARB(GL_ARRAY_BUFFER, name);
}

void StateCacheGL::bind_element_buffer(GLuint name) {
  if (!caps->vertex_buffer_object || bind_buffer_skipped(element_array_buffer, name)) return;
  // A vertex array object bound now takes this binding: set_draw_range
  // notes its own.
  index_bound_in = 0;
  if (vertex_array == 0) element_array_buffer = name;
  // Unbinding, with name 0, is left out of this counter, although the OpenGL call is still made.
  if (name != 0) ++counters.element_buffer_binds;
  note_change();
  gl::glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER, name);
}

void StateCacheGL::bind_pixel_pack_buffer(GLuint name) {
  if (!caps->pixel_buffer_object || same(pixel_pack_buffer, name)) return;
  note_change();
  gl::glBindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, name);
  pixel_pack_buffer = name;
}

void StateCacheGL::bind_pixel_unpack_buffer(GLuint name) {
  if (!caps->pixel_buffer_object || same(pixel_unpack_buffer, name)) return;
  note_change();
  gl::glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, name);
  pixel_unpack_buffer = name;
}

void StateCacheGL::bind_vertex_array(GLuint name, bool) {
  // Asking for the object already bound does nothing, so the full restore below runs on a change
  // to 0, not on each request for 0.
  if (!caps->vertex_array_object || same(vertex_array, name)) return;
  note_change();
  gl::glBindVertexArray(name);
  vertex_array = name;
  if (name != 0) {
    // Its arrays, colours among them, are unknown here.
    current_color_known = false;
    // The element buffer binding is part of a vertex array object, so the next set_draw_range has
    // to bind the index buffer into this one.
    index_dirty = true;
    return;
  }
  // Notes made for the object just left must not match in the default state, where the array
  // pointers are different ones.
  for (int stream : {0, 1}) streams[stream] = Stream{};

  // Back in the default array state, which earlier drawing may have left
  // anywhere: set it to a known state directly (not counted).
  element_array_buffer = 0;
  array_buffer = 0;
  constant_color_allowed = false;
  current_color = kWhite;
  // Known: the colour arrays go off below.
  current_color_known = true;
  glColor4ub(255, 255, 255, 255);
  gl::glBindBufferARB(GL_ARRAY_BUFFER, 0);
  gl::glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER, 0);
  // These go to OpenGL without a comparison, and the shadow is written along with each call, so
  // the two agree afterwards even if they did not before.
  for (int index : {kCullFace, kDepthTest, kScissorTest}) {
    glDisable(kServerStateEnums[index]);
    server_states[index] = false;
  }
  glEnable(GL_BLEND);
  server_states[kBlend] = true;
  // Colour, normal, edge flag, index and secondary colour arrays. The vertex array is switched on
  // below, and the texture-coordinate array has to be switched off per unit in the loop.
  for (int index : {0, 4, 2, 3, 1}) {
    glDisableClientState(kClientStateEnums[index]);
    client_states[index] = false;
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  client_states[5] = true;

  int count = texture_units();
  for (int u = 0; u < count; ++u) {
    // The units are selected directly and not through set_active_texture, whose comparison could
    // skip a switch that the context still needs.
    gl::glActiveTextureARB(GL_TEXTURE0 + u);
    gl::glClientActiveTextureARB(GL_TEXTURE0 + u);
    if (caps->texture_3d) glDisable(GL_TEXTURE_3D);
    glDisable(GL_TEXTURE_CUBE_MAP);
    glDisable(GL_TEXTURE_RECTANGLE_ARB);
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    set_unset_unit(units[u]);
  }
  // No unit has texturing on any more.
  enabled_texture_units = 0;
  client_states[kTexCoordArray] = false;
  if (caps->vertex_program) {
    for (int i = 0; i < kAttribArrays; ++i) {
      // From here attrib_arrays matches the context again, which the comparison in
      // set_vertex_attrib_array needs once no vertex array object is bound.
      gl::glDisableVertexAttribArrayARB(i);
      attrib_arrays[i] = false;
    }
  }
  // The loop ends on the last unit, so the context is brought back to unit 0 before the shadows
  // are set to 0.
  gl::glActiveTextureARB(GL_TEXTURE0);
  gl::glClientActiveTextureARB(GL_TEXTURE0);
  active_texture = 0;
  client_active_texture = 0;
}

// Programs and framebuffers.

[[gnu::hot]] bool StateCacheGL::use_program(uint64_t handle) {
  // True is returned as well when shaders are missing and nothing is bound, so the result does not
  // show that the program is in use. The two program binders below behave the same way.
  if (!caps->shaders || same(program, handle)) return true;
  ++counters.program_binds;
  note_change();
  gl::glUseProgramObjectARB(static_cast<GLhandleARB>(handle));
  program = handle;
  return true;
}

bool StateCacheGL::bind_vertex_program(GLuint name) {
  if (!caps->vertex_program || same(vertex_program, name)) return true;
  ++counters.program_binds;
  note_change();
  gl::glBindProgramARB(GL_VERTEX_PROGRAM_ARB, name);
  vertex_program = name;
  return true;
}

bool StateCacheGL::bind_fragment_program(GLuint name) {
  if (!caps->fragment_program || same(fragment_program, name)) return true;
  ++counters.program_binds;
  note_change();
  gl::glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, name);
  fragment_program = name;
  return true;
}

void StateCacheGL::bind_framebuffer(GLuint name) {
  if (!caps->framebuffer_object) return;
  // The shadow is noted but not compared, so each request reaches OpenGL.
  draw_framebuffer = name;
  note_change();
  // With the blit extension only the draw binding moves and the read binding stays. Without it
  // there is a single target that serves both.
  gl::glBindFramebufferEXT(caps->framebuffer_blit ? GL_DRAW_FRAMEBUFFER_EXT : GL_FRAMEBUFFER_EXT,
                           name);
}

void StateCacheGL::bind_read_framebuffer(GLuint name) {
  if (!caps->framebuffer_object || !caps->framebuffer_blit) return;
  read_framebuffer = name;
  note_change();
  gl::glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, name);
}

void StateCacheGL::push_framebuffer() {
  // The stack grows in blocks, so pushes rarely allocate.
  constexpr size_t kBlock = 170;
  // Asks for room only when the stack is full, so the capacity grows by a fixed step, from 0 to at
  // least 170 and then to at least 340, and is kept when entries are popped.
  if (framebuffer_stack.size() == framebuffer_stack.capacity()) {
    framebuffer_stack.reserve(framebuffer_stack.capacity() + kBlock);
  }
  // Remains 0, the default framebuffer, if the query stores nothing.
  GLint binding = 0;
  // Read from the context and not from draw_framebuffer, so a framebuffer bound without this cache
  // is restored as well.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &binding);
  framebuffer_stack.push_back(binding);
}

void StateCacheGL::pop_framebuffer() {
  // A pop without a matching push is ignored and leaves the binding as it is.
  if (framebuffer_stack.empty()) return;
  GLint binding = framebuffer_stack.back();
  // The entry goes even where framebuffer objects are missing, so pushes and pops stay paired.
  framebuffer_stack.pop_back();
  if (caps->framebuffer_object) bind_framebuffer(static_cast<GLuint>(binding));
}

[[gnu::hot]] bool StateCacheGL::stream_declared(const Stream& slot, const VertexBufferGL* vb,
                                                uint32_t offset) const {
  // Each condition stands for something that makes the kept declaration unusable: no object to
  // hold it, a pending change, another object, another buffer or another offset. The base vertex
  // is not tested here, because set_draw_range compares it once the new base is known.
  if (!enabled || vertex_array == 0 || slot.dirty || slot.declared_in != vertex_array ||
      slot.buffer.get() != vb || slot.offset != offset) {
    return false;
  }
  // A dynamic buffer is declared again for every draw, and a buffer without
  // its name yet points at client memory.
  return vb && !vb->is_dynamic() && vb->get_name() != 0 && vb->get_name() == slot.declared_name;
}

[[gnu::hot]] void StateCacheGL::set_vertex_buffer(VertexBufferGL* vb, int stream, uint32_t offset) {
  if (stream < 0 || stream >= kStreams) return;
  Stream& slot = streams[stream];
  // In the default array state the same buffer at the same offset needs no new declaration. The
  // dirty flag is left as it is, so a bind still pending is not lost.
  if (enabled && vertex_array == 0 && slot.buffer.get() == vb && slot.offset == offset) return;
  // The same static buffer asked for draw after draw: the vertex array
  // object it was declared into is still bound. Stream 1 is declared into
  // whichever object is bound, so it is declared again every time.
  if (stream == 0 && stream_declared(slot, vb, offset)) return;
  // The slot holds a counted reference, so the buffer stays alive until another replaces it or the
  // stream is cleared. Nothing is bound until set_draw_range.
  slot.buffer = vb;
  slot.offset = offset;
  slot.dirty = true;
}

[[gnu::hot]] void StateCacheGL::set_index_buffer(IndexBufferGL* ib) {
  // With a vertex array object bound, the same pointer is not enough: index_bound_in must show
  // that set_draw_range bound it into this very object and that no bind_element_buffer call has
  // come since.
  if (enabled && index_buffer.get() == ib &&
      (vertex_array == 0 || (!index_dirty && index_bound_in == vertex_array))) {
    return;
  }
  index_buffer = ib;
  index_dirty = true;
}

[[gnu::hot]] void StateCacheGL::set_draw_range(uint32_t base, uint32_t range_start,
                                               uint32_t num_vertices, uint32_t start_index,
                                               uint32_t num_indices) {
  // A declaration kept in a vertex array object holds its base vertex.
  if (streams[0].declared_in != 0 && streams[0].declared_base != base) streams[0].dirty = true;
  if (streams[0].dirty || streams[1].dirty) {
    // Without a first stream the array buffer is unbound, so that array pointers set afterwards
    // refer to client memory and not to an offset in an old buffer.
    if (!streams[0].buffer) {
      bind_array_buffer(0);
    } else {
      // Hold the buffers: binding may end in a release elsewhere.
      CountedPtr<VertexBufferGL> first = streams[0].buffer;
      // The base vertex is folded into the declaration: a stream offset of 100 with a base of 40
      // is declared from vertex 140. That is why a changed base marks the stream dirty above.
      if (streams[0].dirty) first->bind(streams[0].offset + base, 0);
      CountedPtr<VertexBufferGL> second = streams[1].buffer;
      if (second && streams[1].dirty) second->bind(streams[1].offset + base, 1);
    }
    Stream& declared = streams[0];
    if (declared.dirty) {
      // Records where this declaration lives, for stream_declared to compare later. A value of 0
      // means that no vertex array object holds it.
      declared.declared_in = declared.buffer ? vertex_array : 0;
      // Read after the bind above, so a name the buffer gained by then is the one recorded. If the
      // buffer changes its name later, stream_declared no longer matches.
      declared.declared_name = declared.buffer ? declared.buffer->get_name() : 0;
      declared.declared_base = base;
    }
    for (Stream& stream : streams) stream.dirty = false;
  }
  if (index_dirty) {
    bind_element_buffer(index_buffer ? index_buffer->get_name() : 0);
    index_dirty = false;
    // Has to follow bind_element_buffer, which sets it to 0. In the opposite order
    // set_index_buffer would never recognise the binding inside a vertex array object.
    index_bound_in = vertex_array;
  }
  // Keeps the range for can_render_primitives, which therefore judges the latest set_draw_range
  // call and has to be asked after it.
  buffers.m_nStartIndex = start_index;
  buffers.m_nBaseVertexIndex = base;
  buffers.m_nNumVertices = num_vertices;
  buffers.m_nNumIndices = num_indices;
  buffers.m_nRangeStart = range_start;
}

[[gnu::hot]] bool StateCacheGL::can_render_primitives(bool require_vertex_buffer) const {
  constexpr const char* kRangeModule = "StateCacheGL::can_render_primitives";
  auto refuse = [&](const char* why) {
    log_message(why, kRangeModule, Logger::WARNING, __FILE__, __LINE__);
    return false;
  };
  const VertexBufferGL* vb = streams[0].buffer.get();
  if (vb == nullptr) {
    // A missing vertex buffer is refused only on request. Otherwise the second stream and the
    // index range are still tested.
    if (require_vertex_buffer) return refuse("Vertex buffer NULL");
  } else {
    if (!vb->is_valid()) return refuse("!vb->is_valid()");
    // In 64 bits, so that a sum past 2^32 cannot wrap into range. The
    // stream's own first vertex (a chunk over a shared buffer) counts too.
    const uint64_t base = uint64_t{streams[0].offset} + buffers.m_nBaseVertexIndex;
    // The end is exclusive: with offset 100, base 40 and 60 vertices the sum is 200, which fits a
    // buffer of 200 vertices, while 61 vertices give 201 and are refused.
    if (base + buffers.m_nNumVertices > vb->get_desc().vertex_count) {
      return refuse(
          "buffers.m_nBaseVertexIndex + buffers.m_nNumVertices > "
          "vb->get_desc().get_vertex_count()");
    }
    // The range an indexed draw declares must lie inside the buffer too.
    if (base + buffers.m_nRangeStart + buffers.m_nNumVertices > vb->get_desc().vertex_count) {
      return refuse(
          "buffers.m_nBaseVertexIndex + buffers.m_nRangeStart + buffers.m_nNumVertices > "
          "vb->get_desc().get_vertex_count()");
    }
  }
  // The second stream is read from its own offset over the same vertices.
  if (const VertexBufferGL* second = streams[1].buffer.get()) {
    // The first operand is widened before the additions, so the whole sum is carried out in 64
    // bits, as for the first stream.
    const uint64_t end = uint64_t{streams[1].offset} + buffers.m_nBaseVertexIndex +
                         buffers.m_nRangeStart + buffers.m_nNumVertices;
    if (end > second->get_desc().vertex_count) {
      return refuse("second stream range outside its vertex buffer");
    }
  }
  const IndexBufferGL* ib = index_buffer.get();
  // Start 30 with 6 indices ends at 36 and fits a buffer of 36. The index values themselves are
  // not read, so the vertex tests above rely on the range the caller gave. Without an index buffer
  // there is nothing to test.
  if (ib != nullptr &&
      uint64_t{buffers.m_nStartIndex} + buffers.m_nNumIndices > ib->get_descriptor().index_count) {
    return refuse(
        "buffers.m_nStartIndex + buffers.m_nNumIndices > "
        "ib->get_descriptor().get_index_count()");
  }
  return true;
}
