#include <GL/gl.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/shaders/float_shader_parameter.h"
#include "core_engine/graphics/api/opengl/shaders/int_shader_parameter.h"
#include "core_engine/graphics/api/opengl/shaders/material_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_environment.h"
#include "core_engine/graphics/api/opengl/shaders/shader_global_registry.h"
#include "core_engine/graphics/api/opengl/shaders/texture_shader_parameter.h"
#include "core_engine/graphics/api/opengl/shaders/vector_shader_parameter.h"
#include "core_engine/graphics/api/opengl/vertex_buffer_gl.h"
#include "core_engine/graphics/engine3d/resources/stream_info.h"
#include "core_engine/graphics/engine3d/shader_system/block_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/material_snapshot.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/desktop/platform_window.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/support/memory_material_loader.h"
#include "tests/support/recording_logger.h"
#include "tests/support/temp_dir.h"

namespace {

class QuietGlobalVars : public GlobalVars {
 public:
  bool save(const std::string&) override { return true; }
};

struct Vertex {
  float x, y, z;
  float n[3];
  float t[2];
};

const char kVertex[] = "void main() { gl_Position = gl_Vertex; }\n";
const char kFragment[] =
    "uniform vec4 MaterialColor;\nvoid main() { gl_FragColor = MaterialColor; }\n";
const char kTechnique[] =
    "technique main\n{\npass\n{\nvertex_shader = v\nfragment_shader = c\n"
    "depth_test = false\n}\n}\n";
// One material property of every kind.
const char kProperties[] =
    "property float Gloss\n{\nvalue = 0.5\n}\n"
    "property vec4 MaterialColor\n{\nvalue = 1, 0.5, 0, 1\n}\n"
    "property matrix Bend\n{\n}\n"
    "property int Mode\n{\nvalue = 3\n}\n"
    "property texture DiffuseMap\n{\n}\n";

// Captures what the code writes to the standard error stream.
class ErrorCapture {
 public:
  ErrorCapture() : previous(std::cerr.rdbuf(text.rdbuf())) {}
  ~ErrorCapture() { std::cerr.rdbuf(previous); }
  std::string str() const { return text.str(); }

 private:
  std::ostringstream text;
  std::streambuf* previous;
};

DynamicDataStruct element(int32_t type, const char* name) {
  DynamicDataStruct e;
  e.set_int_var("type", type);
  if (name) e.set_str_var("name", name);
  return e;
}

DynamicDataStruct record_of(std::vector<DynamicDataStruct> elements) {
  DynamicDataStruct record;
  record.set_dynamic_data_struct_array_var("properties", &elements);
  return record;
}

// An opened 64 × 64 OpenGL renderer with the shader factories and a shader
// folder in a temporary folder.
class MaterialGLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vars = std::make_unique<QuietGlobalVars>();
    vars->set_int_var("vg_reset_options", 0);
    vars->set_int_var("vg_max_current_shader_model", 4);
    vars->set_int_var("vg_texture_lod", 0);
    std::filesystem::create_directory(dir());
    vars->set_str_var("vg_gl_shader_dir", dir().c_str());
    register_opengl_back_end();
    register_opengl_shaders();
    renderer = dynamic_cast<RenderizerGL*>(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(renderer->open_display(64, 64, 32, false, false));
    ASSERT_TRUE(renderer->get_capabilities().shaders);
    set_shader_capabilities(&renderer->get_capabilities());
    cache = renderer->get_state_cache();
    cache->load_identity(GL_PROJECTION);
    cache->load_identity(GL_MODELVIEW);
    write("v.vert", kVertex);
    write("c.frag", kFragment);
    write("kinds.gl", std::string(kProperties) + kTechnique);
  }
  void TearDown() override {
    quad.reset();
    if (renderer) renderer->material_loader = nullptr;
    clear_shader_globals();
    set_shader_capabilities(nullptr);
    if (Renderizer* r = Renderizer::get_instance()) r->stop_worker();
    RenderizerGL::destroy_instance();
    destroy_window();
    vars.reset();
  }

  std::string dir() const { return temp.file("shaders"); }
  std::string path(const std::string& name) const { return dir() + "/" + name; }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(path(name), std::ios::binary) << text;
  }
  // File times are whole seconds: a rewritten file is dated ahead instead
  // of waiting.
  void touch_ahead(const std::string& name, int seconds) {
    struct timespec times[2] = {};
    times[0].tv_sec = time(nullptr) + seconds;
    times[1].tv_sec = times[0].tv_sec;
    ASSERT_EQ(utimensat(AT_FDCWD, path(name).c_str(), times, 0), 0);
  }
  CountedPtr<ShaderGL> load(const std::string& name) {
    CountedPtr<IShader> made = renderer->new_shader();
    CountedPtr<ShaderGL> shader(dynamic_cast<ShaderGL*>(made.get()));
    EXPECT_TRUE(shader && shader->load(name.c_str()));
    return shader;
  }
  CountedPtr<MaterialGL> material(const char* name, const CountedPtr<ShaderGL>& shader) {
    auto made = CountedPtr<MaterialGL>::adopt(new MaterialGL());
    EXPECT_TRUE(made->initialize(name, CountedPtr<IShader>(shader.get())));
    return made;
  }
  std::array<int, 4> draw(ShaderGL& shader, MaterialGL& m) {
    if (!quad) {
      const Vertex v[3] = {{-1, -1, 0, {0, 0, 1}, {0, 0}},
                           {3, -1, 0, {0, 0, 1}, {0, 0}},
                           {-1, 3, 0, {0, 0, 1}, {0, 0}}};
      CountedPtr<VertexBuffer> made = renderer->new_vertex_buffer();
      quad = dynamic_cast<VertexBufferGL*>(made.get());
      StreamInfo info;
      info.element_size = 32;
      info.vertex_count = 3;
      info.kind = 2;
      EXPECT_TRUE(quad && quad->init(info, v, 0));
    }
    m.update();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_GE(shader.begin_technique(0), 1);
    if (shader.begin_pass(0, nullptr)) {
      cache->set_vertex_buffer(quad.get(), 0, 0);
      cache->set_draw_range(0, 0, 3, 0, 0);
      glDrawArrays(GL_TRIANGLES, 0, 3);
      cache->set_vertex_buffer(nullptr, 0, 0);
    }
    shader.end_pass(nullptr);
    shader.end_technique();
    unsigned char p[4] = {};
    glReadBuffer(GL_BACK);
    glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
  }

  ManualClock clock;
  CentralTimer timer{""};
  RecordingLogger logger;
  TempDir temp;
  std::unique_ptr<QuietGlobalVars> vars;
  RenderizerGL* renderer = nullptr;
  StateCacheGL* cache = nullptr;
  CountedPtr<VertexBufferGL> quad;
};

std::array<float, 4> vector_of(MaterialGL& m, const char* name) {
  Vector4D v = MaterialParameter::as_kind1(m.get_parameter(name))->get_value();
  return {v.x, v.y, v.z, v.w};
}

// A parameter's value as text, whatever its kind.
std::string value_text(MaterialParameter* p) {
  std::ostringstream out;
  if (auto* f = MaterialParameter::as_kind0(p)) out << f->get_value();
  if (auto* v = MaterialParameter::as_kind1(p)) {
    Vector4D x = v->get_value();
    out << x.x << "," << x.y << "," << x.z << "," << x.w;
  }
  if (auto* i = MaterialParameter::as_kind4(p)) out << i->get_value();
  return out.str();
}

std::array<float, 4> xyzw(const Vector4D& v) {
  return {v.x, v.y, v.z, v.w};
}

TEST_F(MaterialGLTest, InitializeClonesTheShadersParametersWithTheirDefaults) {
  CountedPtr<ShaderGL> shader = load("kinds");
  CountedPtr<MaterialGL> m = material("m", shader);
  ASSERT_EQ(m->get_parameter_count(), 5);
  EXPECT_TRUE(m->is_ready());
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_NE(m->get_parameter(i), shader->get_material_handle(i)) << i;
    EXPECT_EQ(m->get_parameter(i)->get_name(), shader->get_material_handle(i)->get_name());
  }
  EXPECT_EQ(vector_of(*m, "MaterialColor"), xyzw(Vector4D(1, 0.5f, 0, 1)));
  EXPECT_EQ(m->get_parameter("Missing"), nullptr);
  EXPECT_EQ(m->get_shader_name(), "kinds");
  EXPECT_EQ(m->get_priority(), shader->get_priority());

  auto bare = CountedPtr<MaterialGL>::adopt(new MaterialGL());
  EXPECT_FALSE(bare->initialize("bare", CountedPtr<IShader>()));
  EXPECT_FALSE(bare->is_ready());
  EXPECT_EQ(bare->get_parameter_count(), 0);
}

TEST_F(MaterialGLTest, RecordElementsWriteOnlyThroughAHandleOfTheirOwnKind) {
  CountedPtr<ShaderGL> shader = load("kinds");
  struct Case {
    const char* what;
    DynamicDataStruct element;
    std::string expected_error;
    Vector4D color;
    float gloss;
    int32_t mode;
  };
  auto with = [](DynamicDataStruct e, const char* key, float v) {
    e.set_float_var(key, v);
    return e;
  };
  auto int_value = [](DynamicDataStruct e, int32_t v) {
    e.set_int_var("value", v);
    return e;
  };
  const Vector4D initial(1, 0.5f, 0, 1);
  DynamicDataStruct type3 = element(3, "MaterialColor");
  type3 =
      with(with(with(with(type3, "value_x", 1), "value_y", 0.5f), "value_z", 0.25f), "value_w", 1);
  std::vector<Case> cases;
  cases.push_back({"type 3", type3, "", Vector4D(1, 0.5f, 0.25f, 1), 0.5f, 3});
  cases.push_back({"type 1",
                   with(with(element(1, "MaterialColor"), "value_x", 0.25f), "value_y", 0.75f), "",
                   Vector4D(0.25f, 0.75f, 0, 0), 0.5f, 3});
  cases.push_back({"type 2",
                   with(with(with(element(2, "MaterialColor"), "value_x", 0.25f), "value_y", 0.75f),
                        "value_z", 1),
                   "", Vector4D(0.25f, 0.75f, 1, 0), 0.5f, 3});
  cases.push_back({"type 0", with(element(0, "Gloss"), "value", 0.125f), "", initial, 0.125f, 3});
  cases.push_back({"type 7", int_value(element(7, "Mode"), 9), "", initial, 0.5f, 9});
  cases.push_back(
      {"vector at a float", with(element(3, "Gloss"), "value_x", 0.25f), "", initial, 0.5f, 3});
  cases.push_back({"float at a vector", with(element(0, "MaterialColor"), "value", 0.25f), "",
                   initial, 0.5f, 3});
  cases.push_back({"int at a float", int_value(element(7, "Gloss"), 4), "", initial, 0.5f, 3});
  cases.push_back({"texture at an int", int_value(element(6, "Mode"), 4), "", initial, 0.5f, 3});
  cases.push_back({"unknown name", with(element(0, "Nothing"), "value", 2), "", initial, 0.5f, 3});
  cases.push_back({"unknown type", with(element(4, "Gloss"), "value", 2), "", initial, 0.5f, 3});
  cases.push_back({"no name", with(element(0, nullptr), "value", 2),
                   "m: skipping parameter (kinds)\n", initial, 0.5f, 3});
  cases.push_back({"empty name", with(element(0, ""), "value", 2),
                   "m: skipping parameter (kinds)\n", initial, 0.5f, 3});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountedPtr<MaterialGL> m = material("m", shader);
    MaterialParameter::as_kind0(m->get_parameter("Gloss"))->set_value(0.5f);
    MaterialParameter::as_kind4(m->get_parameter("Mode"))->set_value(3);
    ErrorCapture errors;
    m->load(record_of({c.element}));
    EXPECT_EQ(errors.str(), c.expected_error);
    EXPECT_EQ(vector_of(*m, "MaterialColor"), xyzw(c.color));
    EXPECT_FLOAT_EQ(MaterialParameter::as_kind0(m->get_parameter("Gloss"))->get_value(), c.gloss);
    EXPECT_EQ(MaterialParameter::as_kind4(m->get_parameter("Mode"))->get_value(), c.mode);
  }
}

TEST_F(MaterialGLTest, TextureResourceFromARecordStaysInTheHandle) {
  CountedPtr<ShaderGL> shader = load("kinds");
  CountedPtr<MaterialGL> m = material("m", shader);
  DynamicDataStruct e = element(6, "DiffuseMap");
  e.set_int_var("value", 17);
  m->load(record_of({e}));
  auto* texture = dynamic_cast<TextureShaderParameter*>(m->get_parameter("DiffuseMap"));
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->get_resource_id(), 17);
  EXPECT_EQ(texture->get_texture_id(), -1);
  // Nothing reaches the shader's record before the next update.
  ShaderPropertyGL* property = texture->get_record();
  ASSERT_NE(property, nullptr);
  ASSERT_NE(property->texture(), nullptr);
  EXPECT_EQ(property->texture()->resource, 0u);
}

TEST_F(MaterialGLTest, TwoMaterialsOfOneShaderDrawTheirOwnColours) {
  CountedPtr<ShaderGL> shader = load("kinds");
  auto color_record = [](float r, float g, float b) {
    DynamicDataStruct e = element(3, "MaterialColor");
    e.set_float_var("value_x", r);
    e.set_float_var("value_y", g);
    e.set_float_var("value_z", b);
    e.set_float_var("value_w", 1);
    return record_of({e});
  };
  CountedPtr<MaterialGL> green = material("green", shader);
  CountedPtr<MaterialGL> blue = material("blue", shader);
  green->load(color_record(0, 1, 0));
  blue->load(color_record(0, 0, 1));
  EXPECT_EQ(draw(*shader, *green), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(draw(*shader, *blue), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(draw(*shader, *green), (std::array<int, 4>{0, 255, 0, 255}));
}

TEST_F(MaterialGLTest, ReloadedShaderKeepsValuesUpToTheFirstChangedKind) {
  write("follow.gl",
        "property float A\n{\n}\nproperty vec4 MaterialColor\n{\n}\nproperty float B\n{\n}\n"
        "property float C\n{\n}\n" +
            std::string(kTechnique));
  CountedPtr<ShaderGL> shader = load("follow");
  CountedPtr<MaterialGL> m = material("m", shader);
  MaterialParameter::as_kind0(m->get_parameter("A"))->set_value(0.25f);
  MaterialParameter::as_kind1(m->get_parameter("MaterialColor"))->set_value(Vector4D(0, 1, 0, 1));
  MaterialParameter::as_kind0(m->get_parameter("B"))->set_value(0.5f);
  MaterialParameter::as_kind0(m->get_parameter("C"))->set_value(0.75f);
  std::vector<std::pair<std::string, std::string>> before;
  for (int32_t i = 0; i < m->get_parameter_count(); ++i) {
    before.emplace_back(m->get_parameter(i)->get_name(), value_text(m->get_parameter(i)));
  }
  EXPECT_FALSE(m->reload(false));

  // A new parameter, and B becomes an int: the values before B in the
  // material's order are kept, those after it take the shader's.
  write("follow.gl",
        "property float New\n{\n}\nproperty float A\n{\n}\n"
        "property vec4 MaterialColor\n{\n}\nproperty int B\n{\n}\nproperty float C\n{\n}\n" +
            std::string(kTechnique));
  touch_ahead("follow.gl", 5);
  ASSERT_TRUE(shader->reload_if_changed());
  m->update();
  ASSERT_EQ(m->get_parameter_count(), 5);
  EXPECT_EQ(m->get_modification_time(), shader->get_modification_time());
  bool kept = true;
  int32_t kept_count = 0;
  for (const auto& [name, value] : before) {
    SCOPED_TRACE(name);
    int32_t index = shader->find_material_parameter(name.c_str());
    if (name == "B") kept = false;
    std::string expected = kept ? value : value_text(shader->get_material_handle(index));
    EXPECT_EQ(value_text(m->get_parameter(index)), expected);
    kept_count += kept;
  }
  EXPECT_EQ(value_text(m->get_parameter("B")), "0");
  // The material's order puts some parameter before B.
  EXPECT_GT(kept_count, 0);

  // A forced rebuild from the same shader keeps every value.
  std::vector<std::string> now;
  for (int32_t i = 0; i < m->get_parameter_count(); ++i)
    now.push_back(value_text(m->get_parameter(i)));
  EXPECT_FALSE(m->reload(false));
  EXPECT_TRUE(m->reload(true));
  for (int32_t i = 0; i < m->get_parameter_count(); ++i) {
    EXPECT_EQ(value_text(m->get_parameter(i)), now[static_cast<size_t>(i)]) << i;
  }
}

TEST_F(MaterialGLTest, ChangingTheShaderCarriesValuesAndTheMatrixFlag) {
  CountedPtr<ShaderGL> first = load("kinds");
  write("other.gl",
        "property texture DiffuseMap\n{\n}\nproperty matrix Bend\n{\n}\n"
        "property vec4 MaterialColor\n{\n}\nproperty float Gloss\n{\n}\n"
        "property int Mode\n{\n}\n" +
            std::string(kTechnique));
  CountedPtr<ShaderGL> second = load("other");
  CountedPtr<MaterialGL> m = material("m", first);
  MaterialParameter::as_kind0(m->get_parameter("Gloss"))->set_value(0.125f);
  MaterialParameter::as_kind1(m->get_parameter("MaterialColor"))->set_value(Vector4D(1, 2, 3, 4));
  MaterialParameter::as_kind2(m->get_parameter("Bend"))->set_flag(true);
  MaterialParameter::as_kind4(m->get_parameter("Mode"))->set_value(11);
  MaterialParameter::as_resource(m->get_parameter("DiffuseMap"))->set_resource(23);
  m->set_shader(CountedPtr<IShader>(second.get()));
  EXPECT_EQ(m->get_shader_name(), "other");
  ASSERT_EQ(m->get_parameter_count(), 5);
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(m->get_parameter(i)->get_name(), second->get_material_handle(i)->get_name());
  }
  EXPECT_FLOAT_EQ(MaterialParameter::as_kind0(m->get_parameter("Gloss"))->get_value(), 0.125f);
  EXPECT_EQ(vector_of(*m, "MaterialColor"), xyzw(Vector4D(1, 2, 3, 4)));
  EXPECT_TRUE(MaterialParameter::as_kind2(m->get_parameter("Bend"))->get_flag());
  EXPECT_EQ(MaterialParameter::as_kind4(m->get_parameter("Mode"))->get_value(), 11);
  EXPECT_EQ(MaterialParameter::as_resource(m->get_parameter("DiffuseMap"))->get_resource_id(), 23);
}

TEST_F(MaterialGLTest, CloneGivesEqualValuesInItsOwnHandles) {
  CountedPtr<ShaderGL> shader = load("kinds");
  CountedPtr<MaterialGL> m = material("m", shader);
  MaterialParameter::as_kind1(m->get_parameter("MaterialColor"))->set_value(Vector4D(0, 1, 0, 1));
  MaterialParameter::as_kind4(m->get_parameter("Mode"))->set_value(6);
  m->set_modified(true);
  MemoryMaterialLoader loader;
  renderer->material_loader = &loader;
  CountedPtr<IMaterial> copy = m->clone();
  ASSERT_EQ(loader.resolved.size(), 1u);
  EXPECT_EQ(loader.resolved[0], copy.get());
  renderer->material_loader = nullptr;
  auto* gl = dynamic_cast<MaterialGL*>(copy.get());
  ASSERT_NE(gl, nullptr);
  EXPECT_EQ(gl->get_name(), "m");
  EXPECT_EQ(gl->get_shader().get(), shader.get());
  EXPECT_EQ(gl->get_serial(), m->get_serial());
  EXPECT_TRUE(gl->is_modified());
  ASSERT_EQ(gl->get_parameter_count(), m->get_parameter_count());
  EXPECT_NE(gl->get_parameter(1), m->get_parameter(1));
  EXPECT_EQ(vector_of(*gl, "MaterialColor"), xyzw(Vector4D(0, 1, 0, 1)));
  EXPECT_EQ(MaterialParameter::as_kind4(gl->get_parameter("Mode"))->get_value(), 6);
  MaterialParameter::as_kind4(gl->get_parameter("Mode"))->set_value(1);
  EXPECT_EQ(MaterialParameter::as_kind4(m->get_parameter("Mode"))->get_value(), 6);
}

}  // namespace

namespace {

TEST_F(MaterialGLTest, LinkedConfigurationVariableUpdatesEveryMaterialOfTheShader) {
  write("linked.gl",
        "property float Fog\n{\nGlobalVar = fog_density\n}\nproperty float Other\n{\n}\n" +
            std::string(kTechnique));
  CountedPtr<ShaderGL> shader = load("linked");
  CountedPtr<MaterialGL> first = material("first", shader);
  CountedPtr<MaterialGL> second = material("second", shader);
  vars->set_float_var("fog_density", 0.25f);
  for (MaterialGL* m : {first.get(), second.get()}) {
    SCOPED_TRACE(m->get_name());
    auto* fog = dynamic_cast<FloatShaderParameter*>(m->get_parameter("Fog"));
    ASSERT_NE(fog, nullptr);
    EXPECT_FLOAT_EQ(fog->get_value(), 0.25f);
    EXPECT_FLOAT_EQ(MaterialParameter::as_kind0(m->get_parameter("Other"))->get_value(), 1.0f);
  }
  // Committed: the shader's record holds the value.
  ASSERT_NE(shader->get_material_handle(shader->find_material_parameter("Fog")), nullptr);
  auto* record = dynamic_cast<FloatShaderParameter*>(first->get_parameter("Fog"))->get_record();
  ASSERT_NE(record, nullptr);
  EXPECT_FLOAT_EQ(record->floats()[0], 0.25f);

  // A material gone is no longer called.
  first.reset();
  vars->set_float_var("fog_density", 0.5f);
  EXPECT_FLOAT_EQ(MaterialParameter::as_kind0(second->get_parameter("Fog"))->get_value(), 0.5f);
}

}  // namespace

namespace {

// Tells when it is destroyed.
class WatchedMaterial : public MaterialGL {
 public:
  explicit WatchedMaterial(bool& flag) : gone(flag) {}
  ~WatchedMaterial() override { gone = true; }

 private:
  bool& gone;
};

TEST_F(MaterialGLTest, RegisteredMaterialsAreHeldUntilShutdown) {
  CountedPtr<ShaderGL> shader = load("kinds");
  bool gone = false;
  int32_t id = -1;
  {
    auto watched = CountedPtr<MaterialGL>::adopt(new WatchedMaterial(gone));
    watched->initialize("watched", CountedPtr<IShader>(shader.get()));
    id = renderer->register_material(CountedPtr<IMaterial>(watched.get()));
  }
  CountedPtr<IMaterial> bare = renderer->new_material(nullptr);
  ASSERT_NE(bare.get(), nullptr);
  EXPECT_FALSE(bare->is_ready());
  EXPECT_EQ(bare->get_parameter_count(), 0);
  int32_t bare_id = renderer->register_material(bare);
  EXPECT_NE(id, bare_id);
  EXPECT_FALSE(gone);
  ASSERT_NE(renderer->get_registered_material(id).get(), nullptr);
  EXPECT_EQ(renderer->get_registered_material(id)->get_name(), "watched");
  EXPECT_EQ(renderer->get_registered_material(bare_id).get(), bare.get());
  EXPECT_EQ(renderer->get_registered_material(bare_id + 1000).get(), nullptr);
  EXPECT_EQ(renderer->get_registered_material_count(), 2);

  EXPECT_TRUE(renderer->shutdown());
  EXPECT_TRUE(gone);
  EXPECT_EQ(renderer->get_registered_material_count(), 0);
}

}  // namespace

namespace {

TEST_F(MaterialGLTest, RendererSlotsReachTheGlobalShaderVariables) {
  ASSERT_NE(create_shader_global("BloomColor2", 3), nullptr);
  ASSERT_NE(create_shader_global("Gamma", 0), nullptr);
  MaterialParameter* bloom = renderer->get_global_parameter("bloomcolor2");
  ASSERT_NE(bloom, nullptr);
  EXPECT_EQ(renderer->get_global_parameter("BLOOMCOLOR2"), bloom);
  EXPECT_EQ(renderer->get_global_parameter("Missing"), nullptr);

  renderer->set_global_vector("BloomColor2", 0.25f, 0.5f, 0.75f, 1);
  ShaderPropertyGL* record = find_shader_global_record("BloomColor2");
  ASSERT_NE(record, nullptr);
  ASSERT_NE(record->vectors(), nullptr);
  EXPECT_EQ((std::array<float, 4>{record->vectors()[0], record->vectors()[1], record->vectors()[2],
                                  record->vectors()[3]}),
            (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1}));
  renderer->set_global_vector("Missing", 1, 1, 1, 1);
  EXPECT_EQ(renderer->get_global_parameter("Missing"), nullptr);

  // Clamped to the renderer's range, and written to the global.
  for (float asked : {1.5f, 100.0f, 0.0f}) {
    renderer->set_gamma(asked);
    EXPECT_FLOAT_EQ(
        MaterialParameter::as_kind0(renderer->get_global_parameter("Gamma"))->get_value(),
        renderer->get_settings().gamma)
        << asked;
  }
  EXPECT_FLOAT_EQ(renderer->get_settings().gamma, 0.5f);

  // A texture global that does not exist yet is made (open_display has
  // made "ColorCorrectionCube" already).
  EXPECT_EQ(renderer->get_global_parameter("DetailCube"), nullptr);
  CSPTextureHandle texture = renderer->get_texture_handle(renderer->get_error_texture_id());
  ASSERT_NE(texture.get(), nullptr);
  renderer->set_global_texture("DetailCube", texture);
  auto* cube = dynamic_cast<TextureShaderParameter*>(renderer->get_global_parameter("DetailCube"));
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(cube->get_texture(), texture.get());
  EXPECT_EQ(cube->get_texture_id(), static_cast<int32_t>(renderer->get_error_texture_id()));
  ShaderPropertyGL* cube_record = find_shader_global_record("DetailCube");
  ASSERT_NE(cube_record, nullptr);
  ASSERT_NE(cube_record->texture(), nullptr);
  EXPECT_EQ(cube_record->texture()->id, renderer->get_error_texture_id());
}

}  // namespace

namespace {

TEST_F(MaterialGLTest, SnapshotsCarryEveryKindButTheMatrixBetweenMaterials) {
  CountedPtr<ShaderGL> shader = load("kinds");
  CountedPtr<MaterialGL> source = material("source", shader);
  MaterialParameter::as_kind0(source->get_parameter("Gloss"))->set_value(0.125f);
  MaterialParameter::as_kind1(source->get_parameter("MaterialColor"))
      ->set_value(Vector4D(0.25f, 0.5f, 0.75f, 1));
  MaterialParameter::as_kind4(source->get_parameter("Mode"))->set_value(7);
  MaterialParameter::as_resource(source->get_parameter("DiffuseMap"))->set_resource(42);

  MaterialSnapshot captured;
  ASSERT_TRUE(captured.capture(*source));
  const MaterialSnapshot::Header& header = captured.get_header();
  EXPECT_EQ(header.entry_count, 5);  // The matrix counts, without a value.
  EXPECT_EQ(header.float_count, 1);
  EXPECT_EQ(header.vector_count, 1);
  EXPECT_EQ(header.byte_count, 0);
  EXPECT_EQ(header.int_count, 1);
  EXPECT_EQ(header.texture_count, 1);
  for (size_t i = 0; i < captured.get_entry_count(); ++i) {
    if (captured.get_entry_kind(i) == PARAM_BLOCK) {
      EXPECT_EQ(captured.get_entry_value(i), nullptr);
    }
  }

  auto loaded = CountedPtr<MaterialSnapshot>::adopt(new MaterialSnapshot());
  ASSERT_TRUE(loaded->load(captured.get_size(), captured.get_data()));
  CountedPtr<MaterialGL> same = material("same", shader);
  same->update_from(loaded);
  EXPECT_FLOAT_EQ(MaterialParameter::as_kind0(same->get_parameter("Gloss"))->get_value(), 0.125f);
  EXPECT_EQ(vector_of(*same, "MaterialColor"), xyzw(Vector4D(0.25f, 0.5f, 0.75f, 1)));
  EXPECT_EQ(MaterialParameter::as_kind4(same->get_parameter("Mode"))->get_value(), 7);
  EXPECT_EQ(MaterialParameter::as_resource(same->get_parameter("DiffuseMap"))->get_resource_id(),
            42);

  // Another shader whose Gloss is a vector and Mode a float: one warning
  // each, the rest applies.
  write(
      "swapped.gl",
      "property vec4 Gloss\n{\n}\nproperty float Mode\n{\n}\nproperty vec4 MaterialColor\n{\n}\n" +
          std::string(kTechnique));
  CountedPtr<ShaderGL> swapped = load("swapped");
  CountedPtr<MaterialGL> other = material("other", swapped);
  logger.take();
  other->update_from(loaded);
  int warnings = 0;
  for (const RecordingLogger::Call& call : logger.take()) warnings += call.level == Logger::WARNING;
  EXPECT_EQ(warnings, 2);
  EXPECT_EQ(vector_of(*other, "MaterialColor"), xyzw(Vector4D(0.25f, 0.5f, 0.75f, 1)));
  EXPECT_FLOAT_EQ(MaterialParameter::as_kind0(other->get_parameter("Mode"))->get_value(), 1.0f);
}

}  // namespace

namespace {

TEST_F(MaterialGLTest, NotReadyWhileATextureParameterHoldsAPlaceholder) {
  CountedPtr<ShaderGL> shader = load("kinds");
  CountedPtr<MaterialGL> m = material("m", shader);
  CSPTextureHandle loading = renderer->new_texture_record();
  ASSERT_NE(loading.get(), nullptr);
  ASSERT_FALSE(loading->is_ready());
  CSPTextureHandle error = renderer->get_texture_handle(renderer->get_error_texture_id());
  ASSERT_TRUE(error && error->is_ready());
  auto* texture = MaterialParameter::as_resource(m->get_parameter("DiffuseMap"));
  texture->set_texture(loading.get());
  EXPECT_FALSE(m->is_ready());
  texture->set_texture(error.get());
  EXPECT_TRUE(m->is_ready());
}

}  // namespace

namespace {

TEST_F(MaterialGLTest, StandardMaterialsComeFromTheLoadersShaders) {
  write("material.present.gl", "property float grayscale_factor\n{\n}\n" + std::string(kTechnique));
  write("material.basic.gl", "property texture texture_base\n{\n}\n" + std::string(kTechnique));
  MemoryMaterialLoader loader;
  loader.shaders["material.present"] = CountedPtr<IShader>(load("material.present").get());
  loader.shaders["material.basic"] = CountedPtr<IShader>(load("material.basic").get());
  renderer->material_loader = &loader;

  renderer->create_standard_materials();
  IMaterial* present = renderer->get_final_composite_material();
  ASSERT_NE(present, nullptr);
  EXPECT_EQ(present->get_shader_name(), "material.present");
  EXPECT_FLOAT_EQ(MaterialParameter::as_kind0(present->get_parameter(0))->get_value(), 0.0f);
  EXPECT_EQ(renderer->get_registered_material_count(), 1);
  const uint32_t ids[2] = {renderer->get_default_texture_id(), renderer->get_error_texture_id()};
  IMaterial* first[2] = {};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    first[i] = renderer->get_basic_material(i);
    ASSERT_NE(first[i], nullptr);
    EXPECT_EQ(first[i]->get_shader_name(), "material.basic");
    auto* base = MaterialParameter::as_resource(first[i]->get_parameter(0));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->get_texture_id(), static_cast<int32_t>(ids[i]));
  }

  // A second run replaces them; the replaced ones are released (LSan).
  renderer->create_standard_materials();
  EXPECT_NE(renderer->get_basic_material(0), nullptr);
  EXPECT_NE(renderer->get_final_composite_material(), nullptr);
  EXPECT_EQ(renderer->get_registered_material_count(), 1);

  renderer->material_loader = nullptr;
  EXPECT_TRUE(renderer->shutdown());
  EXPECT_EQ(renderer->get_final_composite_material(), nullptr);
  EXPECT_EQ(renderer->get_basic_material(0), nullptr);
  EXPECT_EQ(renderer->get_registered_material_count(), 0);
}

}  // namespace
