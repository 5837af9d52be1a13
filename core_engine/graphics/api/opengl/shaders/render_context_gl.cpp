/*
 * Sets up what drawing shares and applies per-object parameter overrides. The constructor
 * registers the global shader variables from a table, looks up the ones it keeps as direct
 * pointers, then builds the screen quad and, where supported, the instancing uniform buffer.
 * During drawing, set_material empties an object's override queue into its material's parameters.
 * pop_camera and finish_passes close what an earlier camera or pass opened, and can be called when
 * nothing is open.
 */
#include "core_engine/graphics/api/opengl/shaders/render_context_gl.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <iostream>
#include <string>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/api/opengl/render_target_gl.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/shaders/float_shader_parameter.h"
#include "core_engine/graphics/api/opengl/shaders/int_shader_parameter.h"
#include "core_engine/graphics/api/opengl/shaders/matrix_shader_parameter.h"
#include "core_engine/graphics/api/opengl/shaders/shader_global_registry.h"
#include "core_engine/graphics/api/opengl/shaders/shader_parameter.h"
#include "core_engine/graphics/api/opengl/shaders/vector_shader_parameter.h"
#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/renderizer/instance_render_state.h"
#include "core_engine/graphics/engine3d/renderizer/parameter_override.h"
#include "core_engine/graphics/engine3d/resources/stream_info.h"
#include "core_engine/graphics/engine3d/shader_system/block_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/counted_byte_array.h"
#include "core_engine/graphics/engine3d/shader_system/texture_material_parameter.h"
#include "core_engine/math/vector4d.h"

namespace {

// One row of the table below; `count` is the number of array elements, 1 for a plain variable.
struct GlobalEntry {
  const char* name;
  int32_t type;
  int32_t count;
};

// Type codes handed to create_shader_global. The constructor later casts some of the created
// variables to their concrete classes, so a row's code has to match the class expected there.
constexpr int32_t kFloat = 0;
constexpr int32_t kVector = 3;
constexpr int32_t kMatrix = 4;
constexpr int32_t kTexture = 6;
constexpr int32_t kInt = 7;

// The handles are exposed in this order, so a row inserted in the middle shifts the index of each
// one after it.
constexpr GlobalEntry kGlobals[] = {
    {"WorldMatrix", kMatrix, 1},
    {"ViewMatrix", kMatrix, 1},
    {"InvViewMatrix", kMatrix, 1},
    {"InvProjMatrix", kMatrix, 1},
    {"PlayerPosition", kVector, 1},
    {"WorldOffset", kVector, 1},
    {"Time", kFloat, 1},
    {"ColorFilter", kVector, 1},
    {"Gamma", kFloat, 1},
    {"BloomColor0", kVector, 1},
    {"BloomColor1", kVector, 1},
    {"BloomColor2", kVector, 1},
    {"BloomColor3", kVector, 1},
    {"WorldGlobalLightDirection", kVector, 2},
    {"PointLight", kVector, 10},
    {"PointLightColor", kVector, 10},
    {"PointLightActiveCount", kInt, 1},
    {"CameraPosition", kVector, 1},
    {"FrustumPlanes", kVector, 1},
    {"ViewportPixelSize", kVector, 1},
    {"DepthLinearizationParams", kVector, 1},
    {"OverrideColor", kVector, 1},
    {"fOutputAlpha", kFloat, 1},
    {"UseAtlasPainting", kFloat, 1},
    {"ShadowMapGen", kMatrix, 1},
    {"ShadowMapCascades", kMatrix, 4},
    {"CascadeSMParams", kVector, 4},
    {"CascadeShadowOffsetBias", kVector, 4},
    {"CascadeShadowNormalBias", kVector, 4},
    {"ShadowMapDepthBias", kFloat, 4},
    {"TerrainShadowDepthBias", kFloat, 4},
    {"TerrainShadowDepthBiasGeneration", kFloat, 1},
    {"ShadowMapTex", kTexture, 1},
    {"ShadowMapActive", kInt, 1},
    {"SkyParameters", kVector, 4},
    {"FogParameters", kVector, 2},
    {"LightBuffer", kTexture, 1},
    {"InstancingData", kVector, 4},
};

// Format 1: position, colour bytes, two texture coordinate pairs.
struct QuadVertex {
  float position[3];
  uint8_t color[4];
  float unit0[2];
  float unit1[2];
};
// 12 bytes of position, 4 of colour and twice 8 of texture coordinates make 32 without padding.
// The array is handed over as raw memory, so the layout has to stay exactly that of the vertex
// format.
static_assert(sizeof(QuadVertex) == 32);

// A strip over the viewport; unit 0 runs from 0 to 1 across it.
constexpr QuadVertex kQuad[4] = {
    {{-1.0f, 1.0f, 0.5f}, {0, 0, 0, 0}, {0.0f, 1.0f}, {0.0f, 0.0f}},
    {{-1.0f, -1.0f, 0.5f}, {0, 0, 0, 0}, {0.0f, 0.0f}, {0.0f, 0.0f}},
    {{1.0f, 1.0f, 0.5f}, {0, 0, 0, 0}, {1.0f, 1.0f}, {0.0f, 0.0f}},
    {{1.0f, -1.0f, 0.5f}, {0, 0, 0, 0}, {1.0f, 0.0f}, {0.0f, 0.0f}},
};
constexpr uint32_t kQuadFormat = 1;
constexpr uint32_t kStaticUsage = 4;

// Untinted.
const Vector4D kInitialColorFilter(1.0f, 1.0f, 1.0f, 1.0f);

// The array elements an override carries: its source's bytes, when they
// hold `count` elements of `element_size` bytes.
const uint8_t* array_data(const ParameterOverride& o, size_t element_size) {
  // Three vectors of 16 bytes need a block of at least 48 bytes; a longer one is accepted and its
  // tail ignored. A missing source, one of another class or a short one gives null, and the caller
  // then leaves the parameter's value unchanged.
  const auto* block = dynamic_cast<const CountedByteArray*>(o.source.get());
  if (!block || block->bytes.size() < size_t{o.count} * element_size) return nullptr;
  return block->bytes.data();
}

template <typename T>
std::vector<T> read_array(const uint8_t* data, uint8_t count) {
  // Copying bytes avoids reading them through a T pointer, for which they may not be aligned. The
  // caller must have checked the length, as array_data does.
  std::vector<T> values(count);
  std::memcpy(values.data(), data, sizeof(T) * count);
  return values;
}

// Writes one override into a parameter whose kind set_material has already matched. For numbers, a
// count of 1 takes the value stored in the override, a larger count takes the array from its
// source, and 0 changes nothing. A parameter that is not of the expected class is left alone.
void apply_override(const ParameterOverride& o, MaterialParameter* p) {
  auto* shader_parameter = dynamic_cast<ShaderParameter*>(p);
  // An array longer than the parameter is dropped before its source is read.
  if (o.count > 1 && (!shader_parameter || o.count > shader_parameter->get_count())) return;
  switch (o.kind) {
    case ParameterOverride::FLOAT: {
      auto* f = dynamic_cast<FloatShaderParameter*>(p);
      if (!f || o.count == 0) break;
      if (o.count == 1) {
        f->set_value(o.float_value);
      } else if (const uint8_t* data = array_data(o, sizeof(float))) {
        std::vector<float> values = read_array<float>(data, o.count);
        f->set_array(o.count, values.data());
      }
      break;
    }
    case ParameterOverride::VECTOR: {
      auto* v = dynamic_cast<VectorShaderParameter*>(p);
      if (!v || o.count == 0) break;
      if (o.count == 1) {
        v->set_value(
            Vector4D(o.vector_value[0], o.vector_value[1], o.vector_value[2], o.vector_value[3]));
      } else if (const uint8_t* data = array_data(o, 4 * sizeof(float))) {
        std::vector<Vector4D> values;
        // Each vector is built from four floats, so nothing depends on how Vector4D is laid out in
        // memory. Element 2 starts at byte 32.
        for (uint8_t i = 0; i < o.count; ++i) {
          float c[4];
          std::memcpy(c, data + size_t{i} * sizeof(c), sizeof(c));
          values.emplace_back(c[0], c[1], c[2], c[3]);
        }
        v->set_array(o.count, values.data());
      }
      break;
    }
    case ParameterOverride::INT: {
      auto* n = dynamic_cast<IntShaderParameter*>(p);
      if (!n || o.count == 0) break;
      if (o.count == 1) {
        n->set_value(o.int_value);
      } else if (const uint8_t* data = array_data(o, sizeof(int32_t))) {
        std::vector<int32_t> values = read_array<int32_t>(data, o.count);
        n->set_array(o.count, values.data());
      }
      break;
    }
    case ParameterOverride::MATRIX_FLAG:
      // Carries just the flag; no matrix values travel with an override.
      if (auto* m = MaterialParameter::as_kind2(p)) m->set_flag(o.flag != 0);
      break;
    case ParameterOverride::TEXTURE:
      if (auto* t = MaterialParameter::as_resource(p)) t->set_texture(o.texture.get());
      break;
    default:
      break;
  }
}

}  // namespace

// The order matters: the globals must be registered before they can be found by name, and the
// buffer calls at the end need a current OpenGL context.
RenderContextGL::RenderContextGL(RenderizerGL* owner, StateCacheGL* cache)
    : renderer(owner), state_cache(cache) {
  // Shader model 0 leaves no bones to the hardware. This changes the renderer's own setting, so
  // whoever reads it there sees it too.
  if (renderer && renderer->shader_model == 0) renderer->max_hardware_bones = 0;
  for (const GlobalEntry& entry : kGlobals) {
    globals.push_back(create_shader_global(entry.name, entry.type, entry.count));
  }
  // These lookups give null when the name is missing or the variable has another class, so the
  // pointers depend on the names and types in the table.
  world_matrix_global = dynamic_cast<MatrixShaderParameter*>(find_shader_global("WorldMatrix"));
  override_color_global = dynamic_cast<VectorShaderParameter*>(find_shader_global("OverrideColor"));
  atlas_global = dynamic_cast<FloatShaderParameter*>(find_shader_global("UseAtlasPainting"));
  if (auto* color_filter = MaterialParameter::as_kind1(find_shader_global("ColorFilter"))) {
    color_filter->set_value(kInitialColorFilter);
  }
  create_screen_quad();
  // Without this capability uniform_buffer stays 0, which the destructor takes as nothing to
  // delete.
  if (renderer && renderer->get_capabilities().bindable_uniform) {
    gl::glGenBuffersARB(1, &uniform_buffer);
    gl::glBindBufferARB(GL_UNIFORM_BUFFER_EXT, uniform_buffer);
    // The null data pointer reserves the storage and leaves its contents undefined until matrices
    // are written.
    gl::glBufferDataARB(GL_UNIFORM_BUFFER_EXT, RenderContextGL::kUniformBufferBytes, nullptr,
                        GL_DYNAMIC_DRAW);
    gl::glBindBufferARB(GL_UNIFORM_BUFFER_EXT, 0);
  }
}

void RenderContextGL::create_screen_quad() {
  // The old quad goes first, so after a failure there is none instead of a stale one. The new
  // buffer is kept only once its initialisation has succeeded.
  screen_quad.reset();
  if (!renderer) return;
  CountedPtr<VertexBuffer> made = renderer->create_vertex_buffer();
  if (made && made->init(StreamInfo(kQuadFormat, 4, kStaticUsage), kQuad, 0)) {
    screen_quad = std::move(made);
  }
}

RenderContextGL::~RenderContextGL() {
  // The buffer is unbound before it is deleted, and both calls need the OpenGL context to be still
  // current.
  if (uniform_buffer != 0) {
    gl::glBindBufferARB(GL_UNIFORM_BUFFER_EXT, 0);
    gl::glDeleteBuffersARB(1, &uniform_buffer);
  }
  clear_shader_globals();
}

// Marked hot: runs for every draw. The linker places hot code together, so
// the draw path takes few instruction-cache lines beside the driver's.
[[gnu::hot]] void RenderContextGL::set_material(IShader*, IMaterial* material,
                                                InstanceRenderState* parameters) {
  // Returning here leaves the queue as it was: overrides are consumed only when there is a
  // material to receive them.
  if (!renderer || !renderer->get_capabilities().shaders || !material || !parameters) return;
  auto& queue = parameters->parameter_overrides;
  while (!queue.empty()) {
    // Taken off the queue before any check, so each `continue` below still consumes its entry and
    // the loop is sure to end.
    CountedPtr<ParameterOverride> next = std::move(queue.front());
    queue.pop_front();
    if (!next) continue;
    MaterialParameter* p = material->get_parameter(next->parameter_index);
    // An index the material does not know is dropped without a message, unlike a kind mismatch.
    if (!p) continue;
    // Two separate enumerations are compared by number, so their values must stay in step; a kind
    // added to one needs the same number in the other.
    if (static_cast<int32_t>(p->get_kind()) != static_cast<int32_t>(next->kind)) {
      std::cerr << p->get_name() << ": type mismatch" << std::endl;
      continue;
    }
    apply_override(*next, p);
    // Runs for each override that passed the checks, even when apply_override left the value
    // unchanged. Two overrides of one parameter are both applied, and the later one stands.
    p->apply();
  }
}

void RenderContextGL::pop_camera() {
  // The flag pairs each pop with one push: a second call does nothing instead of taking matrices
  // that belong to someone else.
  if (!camera_pushed || !state_cache) return;
  state_cache->pop_matrix(GL_PROJECTION);
  state_cache->pop_matrix(GL_MODELVIEW);
  camera_pushed = false;
}

void RenderContextGL::finish_passes() {
  if (!current_pass || !renderer) return;
  // The cache may have no entry for the id, or an entry holding no target, hence the two tests.
  // Resolving happens while the pass is still begun, before end().
  if (const CSPRenderTargetGL* entry =
          renderer->get_target_cache().get(current_pass->get_target_id(1))) {
    if (*entry) (*entry)->resolve();
  }
  current_pass->end();
  // Released after end(), which still needs the pass. Setting the flag back to true keeps an
  // incomplete framebuffer of this pass from counting against the next one.
  current_pass.reset();
  current_pass_complete = true;
}
