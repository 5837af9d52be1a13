/*
 * Gives the shader code one place to ask about the renderer and the machine. Setters store a
 * capability record and optional overrides in file-level variables, and the getters read those on
 * every call, falling back to the renderer singleton, the config variables, the operating system
 * or OpenGL. Nothing is cached, so a later change shows at the next call.
 */
#include "core_engine/graphics/api/opengl/shaders/shader_gl_environment.h"

#include <GL/gl.h>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/platform/system_identity.h"

namespace {

// Borrowed, never freed here: the record must outlive its use, or be replaced by null first.
const CapabilitiesGL* g_capabilities = nullptr;
std::optional<std::pair<int32_t, int32_t>> g_os_version;
std::optional<std::string> g_vendor;

}  // namespace

void set_shader_capabilities(const CapabilitiesGL* capabilities) {
  g_capabilities = capabilities;
}

// The fallback is a function-local static, so the returned reference stays valid and callers need
// no null check.
const CapabilitiesGL& shader_capabilities() {
  static const CapabilitiesGL none;
  return g_capabilities ? *g_capabilities : none;
}

bool has_shader_capabilities() {
  return g_capabilities != nullptr;
}

int32_t current_shader_model() {
  Renderizer* renderer = Renderizer::get_instance();
  return renderer ? renderer->shader_model : 0;
}

IMaterialLoader* current_material_loader() {
  Renderizer* renderer = Renderizer::get_instance();
  return renderer ? renderer->material_loader : nullptr;
}

std::string shader_directory() {
  std::string dir;
  // The client registers the variable; until then its default holds, a
  // relative folder that the shader source can serve.
  if (!GlobalVars::read_locked_string("vg_gl_shader_dir", dir)) return "shaders/glsl";
  return dir;
}

void set_preamble_os_version(std::optional<std::pair<int32_t, int32_t>> version) {
  g_os_version = version;
}

void set_preamble_vendor(std::optional<std::string> vendor) {
  g_vendor = std::move(vendor);
}

std::pair<int32_t, int32_t> preamble_os_version() {
  if (g_os_version) return *g_os_version;
  int32_t major = 0;
  int32_t minor = 0;
  get_os_version(&major, &minor, nullptr);
  return {major, minor};
}

// An override wins even without a context. Otherwise glGetString needs a current context and may
// return null, which must not reach the std::string constructor.
std::optional<std::string> preamble_vendor() {
  if (g_vendor) return g_vendor;
  if (!g_capabilities) return std::nullopt;
  const GLubyte* text = glGetString(GL_VENDOR);
  if (!text) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(text));
}
