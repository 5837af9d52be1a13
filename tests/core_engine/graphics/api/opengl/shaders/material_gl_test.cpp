/*
 * Covers the life of an OpenGL material: cloning its parameters from a shader, filling them from
 * records or snapshots, committing them, following shader reloads and being released at shutdown.
 * The shaders are small text files written into the fixture's folder, and most tests start from
 * "kinds", which has one property of each kind. A material holds its own parameter values, whereas
 * the records that drawing reads belong to the shader, so update() has to run before a draw. The
 * fixture's loader serves shaders by name and must be gone before the renderer. Later tests
 * compare reference counts, so the number of handles a test itself holds is part of the expected
 * result.
 */
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/shaders/float_shader_parameter.h"
#include "core_engine/graphics/api/opengl/shaders/int_shader_parameter.h"
#include "core_engine/graphics/api/opengl/shaders/material_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_global_registry.h"
#include "core_engine/graphics/api/opengl/shaders/texture_shader_parameter.h"
#include "core_engine/graphics/api/opengl/shaders/vector_shader_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/block_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/material_snapshot.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/graphics/api/opengl/shaders/renderer_gl_fixture.h"
#include "tests/support/error_capture.h"
#include "tests/support/folder_material_loader.h"
#include "tests/support/recording_logger.h"

namespace {

// Vertices pass through untransformed, so test geometry is given directly in clip space.
const char kVertex[] = "void main() { gl_Position = gl_Vertex; }\n";
const char kFragment[] =
    "uniform vec4 MaterialColor;\nvoid main() { gl_FragColor = MaterialColor; }\n";
// Refers to the files v.vert and c.frag that SetUp writes. It is appended to the property text to
// make a complete shader file.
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

// A null name leaves the key out altogether, which is a different input from an empty name; the
// record test uses both.
DynamicDataStruct element(int32_t type, const char* name) {
  DynamicDataStruct e;
  e.set_int_var("type", type);
  if (name) e.set_str_var("name", name);
  return e;
}

// The elements are taken by value because the setter wants a pointer to a vector that it may
// modify.
DynamicDataStruct record_of(std::vector<DynamicDataStruct> elements) {
  DynamicDataStruct record;
  record.set_dynamic_data_struct_array_var("properties", &elements);
  return record;
}

// The renderer fixture with a shader of every material kind, and the test
// material loader installed over the shader folder.
class MaterialGLTest : public RendererGLFixture {
 protected:
  // A fatal failure in the base SetUp merely returns from that function, so it is asked for here
  // before the renderer is used. The files are written before the loader and the tests look for
  // them.
  void SetUp() override {
    RendererGLFixture::SetUp();
    if (HasFatalFailure()) return;
    write("v.vert", kVertex);
    write("c.frag", kFragment);
    write("kinds.gl", std::string(kProperties) + kTechnique);
    loader = std::make_unique<FolderMaterialLoader>(*renderer, dir());
    renderer->material_loader = loader.get();
  }
  void TearDown() override {
    // Its shaders hold GL objects: gone before the renderer.
    if (renderer) renderer->material_loader = nullptr;
    // The renderer's pointer was cleared just before, so at no point does it refer to a destroyed
    // loader.
    loader.reset();
    RendererGLFixture::TearDown();
  }

  // adopt takes over the reference a new object starts with, while building a CountedPtr from
  // shader.get() adds one. The material thus shares the shader with the caller.
  CountedPtr<MaterialGL> material(const char* name, const CountedPtr<ShaderGL>& shader) {
    auto made = CountedPtr<MaterialGL>::adopt(new MaterialGL());
    EXPECT_TRUE(made->initialize(name, CountedPtr<IShader>(shader.get())));
    return made;
  }
  // Commits the material and draws the shader's first pass over `area`.
  void draw_material(ShaderGL& shader, MaterialGL& m, Area area) {
    // Commits the values to the shader's records, which all materials of that shader share.
    // Updating another material in between would make this draw use the other one's values.
    m.update();
    EXPECT_GE(shader.begin_technique(0), 1);
    if (shader.begin_pass(0, nullptr)) draw(area);
    shader.end_pass(nullptr);
    shader.end_technique();
  }

  std::unique_ptr<FolderMaterialLoader> loader;
};

// The name must belong to a vector parameter, as the cast result is used without a null check.
std::array<float, 4> vector_of(MaterialGL& m, const char* name) {
  Vector4D v = MaterialParameter::as_kind1(m.get_parameter(name))->get_value();
  return {v.x, v.y, v.z, v.w};
}

// A parameter's value as text, whatever its kind.
std::string value_text(MaterialParameter* p) {
  // The casts give null for a parameter of another kind, so one branch writes. A vector comes out
  // like "1,0.5,0,1"; a matrix or texture gives an empty string.
  std::ostringstream out;
  if (auto* f = MaterialParameter::as_kind0(p)) out << f->get_value();
  if (auto* v = MaterialParameter::as_kind1(p)) {
    Vector4D x = v->get_value();
    out << x.x << "," << x.y << "," << x.z << "," << x.w;
  }
  if (auto* i = MaterialParameter::as_kind4(p)) out << i->get_value();
  return out.str();
}

// Arrays can be compared with EXPECT_EQ as a whole and are printed element by element on failure.
std::array<float, 4> xyzw(const Vector4D& v) {
  return {v.x, v.y, v.z, v.w};
}

// The material must have handles of its own, in the shader's order and with the shader's names,
// carrying the values from the property blocks.
TEST_F(MaterialGLTest, InitializeClonesTheShadersParametersWithTheirDefaults) {
  CountedPtr<ShaderGL> shader = load("kinds");
  CountedPtr<MaterialGL> m = material("m", shader);
  ASSERT_EQ(m->get_parameter_count(), 5);
  EXPECT_TRUE(m->is_ready());
  for (int32_t i = 0; i < 5; ++i) {
    // Different pointers show that the parameter was cloned and not shared with the shader.
    EXPECT_NE(m->get_parameter(i), shader->get_material_handle(i)) << i;
    EXPECT_EQ(m->get_parameter(i)->get_name(), shader->get_material_handle(i)->get_name());
  }
  EXPECT_EQ(vector_of(*m, "MaterialColor"), xyzw(Vector4D(1, 0.5f, 0, 1)));
  EXPECT_EQ(m->get_parameter("Missing"), nullptr);
  EXPECT_EQ(m->get_shader_name(), "kinds");
  EXPECT_EQ(m->get_priority(), shader->get_priority());

  // Without a shader, initialize fails and leaves the material empty and not ready.
  auto bare = CountedPtr<MaterialGL>::adopt(new MaterialGL());
  EXPECT_FALSE(bare->initialize("bare", CountedPtr<IShader>()));
  EXPECT_FALSE(bare->is_ready());
  EXPECT_EQ(bare->get_parameter_count(), 0);
}

// Each case loads one record element into a fresh material and then checks all three values, so a
// write to the wrong parameter shows up as well as a missing one.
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
  // Takes the element by value and returns it, so calls can be nested to add several keys; the
  // innermost key is set first.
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
  // Components the element type does not cover become zero instead of keeping the default: the
  // colour was 1, 0.5, 0, 1 and ends as 0.25, 0.75, 0, 0.
  cases.push_back({"type 1",
                   with(with(element(1, "MaterialColor"), "value_x", 0.25f), "value_y", 0.75f), "",
                   Vector4D(0.25f, 0.75f, 0, 0), 0.5f, 3});
  cases.push_back({"type 2",
                   with(with(with(element(2, "MaterialColor"), "value_x", 0.25f), "value_y", 0.75f),
                        "value_z", 1),
                   "", Vector4D(0.25f, 0.75f, 1, 0), 0.5f, 3});
  cases.push_back({"type 0", with(element(0, "Gloss"), "value", 0.125f), "", initial, 0.125f, 3});
  cases.push_back({"type 7", int_value(element(7, "Mode"), 9), "", initial, 0.5f, 9});
  // From here on the element does not fit its target, and nothing may change. A wrong kind, an
  // unknown name and an unknown type are passed over silently.
  cases.push_back(
      {"vector at a float", with(element(3, "Gloss"), "value_x", 0.25f), "", initial, 0.5f, 3});
  cases.push_back({"float at a vector", with(element(0, "MaterialColor"), "value", 0.25f), "",
                   initial, 0.5f, 3});
  cases.push_back({"int at a float", int_value(element(7, "Gloss"), 4), "", initial, 0.5f, 3});
  cases.push_back({"texture at an int", int_value(element(6, "Mode"), 4), "", initial, 0.5f, 3});
  cases.push_back({"unknown name", with(element(0, "Nothing"), "value", 2), "", initial, 0.5f, 3});
  cases.push_back({"unknown type", with(element(4, "Gloss"), "value", 2), "", initial, 0.5f, 3});
  // A missing or empty name is the case that is reported, with the material and the shader named
  // in the message.
  cases.push_back({"no name", with(element(0, nullptr), "value", 2),
                   "m: skipping parameter (kinds)\n", initial, 0.5f, 3});
  cases.push_back({"empty name", with(element(0, ""), "value", 2),
                   "m: skipping parameter (kinds)\n", initial, 0.5f, 3});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountedPtr<MaterialGL> m = material("m", shader);
    // Sets the starting values explicitly, so the expected ones do not rest on the defaults in the
    // shader file.
    MaterialParameter::as_kind0(m->get_parameter("Gloss"))->set_value(0.5f);
    MaterialParameter::as_kind4(m->get_parameter("Mode"))->set_value(3);
    // Created right before load() so that it captures that call's output alone.
    ErrorCapture errors;
    m->load(record_of({c.element}));
    EXPECT_EQ(errors.str(), c.expected_error);
    EXPECT_EQ(vector_of(*m, "MaterialColor"), xyzw(c.color));
    EXPECT_FLOAT_EQ(MaterialParameter::as_kind0(m->get_parameter("Gloss"))->get_value(), c.gloss);
    EXPECT_EQ(MaterialParameter::as_kind4(m->get_parameter("Mode"))->get_value(), c.mode);
  }
}

// A record gives a texture by resource number, and the test follows how far that number travels
// before and after update().
TEST_F(MaterialGLTest, TextureResourceFromARecordStaysInTheHandle) {
  CountedPtr<ShaderGL> shader = load("kinds");
  CountedPtr<MaterialGL> m = material("m", shader);
  auto* texture = dynamic_cast<TextureShaderParameter*>(m->get_parameter("DiffuseMap"));
  ASSERT_NE(texture, nullptr);
  ShaderPropertyGL* property = texture->get_record();
  ASSERT_NE(property, nullptr);
  ASSERT_NE(property->texture(), nullptr);
  // The version shows whether the shader's record was written, even where the value would look the
  // same.
  const uint32_t version = property->version;
  DynamicDataStruct e = element(6, "DiffuseMap");
  e.set_int_var("value", 17);
  m->load(record_of({e}));
  EXPECT_EQ(texture->get_resource_id(), 17);
  // The resource number is stored without being resolved, so there is no texture id yet and it
  // reads -1.
  EXPECT_EQ(texture->get_texture_id(), -1);
  // Nothing reaches the shader's record before the next update.
  EXPECT_EQ(property->texture()->resource, 0u);
  EXPECT_EQ(property->version, version);
  m->update();
  EXPECT_NE(property->version, version);
}

// Both materials write to the same shader records. Each half must still keep the colour that was
// committed just before it was drawn.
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
  const Pixel green_pixel{0, 255, 0, 255};
  const Pixel blue_pixel{0, 0, 255, 255};
  // Both in one frame, then with the halves swapped.
  struct Case {
    MaterialGL* left;
    MaterialGL* right;
    Pixel left_pixel, right_pixel;
  };
  // The second case swaps sides and drawing order, so a result that depends on which material came
  // last cannot pass twice.
  const Case cases[] = {{green.get(), blue.get(), green_pixel, blue_pixel},
                        {blue.get(), green.get(), blue_pixel, green_pixel}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left->get_name());
    clear_to_black();
    draw_material(*shader, *c.left, Area::LEFT_HALF);
    draw_material(*shader, *c.right, Area::RIGHT_HALF);
    // x 16 and x 48 lie inside the left and the right half, away from the border between them.
    EXPECT_EQ(pixel_at(16, 32), c.left_pixel);
    EXPECT_EQ(pixel_at(48, 32), c.right_pixel);
  }
}

// Follows one material through a rewritten shader file. Values are carried over in the material's
// parameter order until a parameter has changed its kind; from there on the shader's defaults
// apply.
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
  // Names are recorded in the material's order, which need not be the order in the file. The check
  // below depends on this sequence.
  std::vector<std::pair<std::string, std::string>> before;
  for (int32_t i = 0; i < m->get_parameter_count(); ++i) {
    before.emplace_back(m->get_parameter(i)->get_name(), value_text(m->get_parameter(i)));
  }
  // With an unchanged shader an unforced reload has nothing to do and returns false.
  EXPECT_FALSE(m->reload(false));

  // A new parameter, and B becomes an int: the values before B in the
  // material's order are kept, those after it take the shader's.
  write("follow.gl",
        "property float New\n{\n}\nproperty float A\n{\n}\n"
        "property vec4 MaterialColor\n{\n}\nproperty int B\n{\n}\nproperty float C\n{\n}\n" +
            std::string(kTechnique));
  // Two writes in quick succession can get the same file time, so the time is pushed forward to
  // make the change visible.
  touch_ahead("follow.gl", 5);
  ASSERT_TRUE(shader->reload_if_changed());
  // The material is not reloaded by hand: update() has to notice that the shader is newer.
  m->update();
  ASSERT_EQ(m->get_parameter_count(), 5);
  EXPECT_EQ(m->get_modification_time(), shader->get_modification_time());
  bool kept = true;
  int32_t kept_count = 0;
  for (const auto& [name, value] : before) {
    SCOPED_TRACE(name);
    // The position is looked up again by name, because the added parameter can shift the others.
    // An index from the shader is valid in the material too, as both keep the same order.
    int32_t index = shader->find_material_parameter(name.c_str());
    // Cleared before the expected value is chosen, so B itself already takes the shader's value,
    // and it stays cleared for the names that follow. In the order A, MaterialColor, B, C the
    // first two would keep "0.25" and "0,1,0,1".
    if (name == "B") kept = false;
    std::string expected = kept ? value : value_text(shader->get_material_handle(index));
    EXPECT_EQ(value_text(m->get_parameter(index)), expected);
    kept_count += kept;
  }
  // The old 0.5 must not be carried into the int parameter.
  EXPECT_EQ(value_text(m->get_parameter("B")), "0");
  // The material's order puts some parameter before B.
  EXPECT_GT(kept_count, 0);

  // A forced rebuild from the same shader keeps every value.
  std::vector<std::string> now;
  for (int32_t i = 0; i < m->get_parameter_count(); ++i)
    now.push_back(value_text(m->get_parameter(i)));
  // Without force the rebuild is refused again; with it the handles are rebuilt and the values
  // must come through unchanged.
  EXPECT_FALSE(m->reload(false));
  EXPECT_TRUE(m->reload(true));
  for (int32_t i = 0; i < m->get_parameter_count(); ++i) {
    EXPECT_EQ(value_text(m->get_parameter(i)), now[static_cast<size_t>(i)]) << i;
  }
}

// The second shader declares the same five properties in another order, so values have to find
// their new places by name, not by position.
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
  // The flag is the one thing about a matrix parameter that this test expects to be carried over.
  MaterialParameter::as_kind2(m->get_parameter("Bend"))->set_flag(true);
  MaterialParameter::as_kind4(m->get_parameter("Mode"))->set_value(11);
  // Just a number to carry over; no such resource has to exist.
  MaterialParameter::as_resource(m->get_parameter("DiffuseMap"))->set_resource(23);
  m->set_shader(CountedPtr<IShader>(second.get()));
  EXPECT_EQ(m->get_shader_name(), "other");
  ASSERT_EQ(m->get_parameter_count(), 5);
  for (int32_t i = 0; i < 5; ++i) {
    // After the change the material follows the new shader's order.
    EXPECT_EQ(m->get_parameter(i)->get_name(), second->get_material_handle(i)->get_name());
  }
  EXPECT_FLOAT_EQ(MaterialParameter::as_kind0(m->get_parameter("Gloss"))->get_value(), 0.125f);
  EXPECT_EQ(vector_of(*m, "MaterialColor"), xyzw(Vector4D(1, 2, 3, 4)));
  EXPECT_TRUE(MaterialParameter::as_kind2(m->get_parameter("Bend"))->get_flag());
  EXPECT_EQ(MaterialParameter::as_kind4(m->get_parameter("Mode"))->get_value(), 11);
  EXPECT_EQ(MaterialParameter::as_resource(m->get_parameter("DiffuseMap"))->get_resource_id(), 23);
}

// A clone shares the shader with its source but has separate parameters, and it is handed to the
// loader once.
TEST_F(MaterialGLTest, CloneGivesEqualValuesInItsOwnHandles) {
  CountedPtr<ShaderGL> shader = load("kinds");
  CountedPtr<MaterialGL> m = material("m", shader);
  MaterialParameter::as_kind1(m->get_parameter("MaterialColor"))->set_value(Vector4D(0, 1, 0, 1));
  MaterialParameter::as_kind4(m->get_parameter("Mode"))->set_value(6);
  // Set before cloning so that the check below can tell a copied flag from a fresh material's
  // state.
  m->set_modified(true);
  CountedPtr<IMaterial> copy = m->clone();
  ASSERT_EQ(loader->resolved.size(), 1u);
  EXPECT_EQ(loader->resolved[0], copy.get());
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
  // Writing 1 into the copy must leave the source at 6, which proves that the values are not
  // shared.
  MaterialParameter::as_kind4(gl->get_parameter("Mode"))->set_value(1);
  EXPECT_EQ(MaterialParameter::as_kind4(m->get_parameter("Mode"))->get_value(), 6);
}

}  // namespace

namespace {

// A property with a GlobalVar line follows a configuration variable. Setting the variable has to
// reach both materials without a call on either.
TEST_F(MaterialGLTest, LinkedConfigurationVariableUpdatesEveryMaterialOfTheShader) {
  write("linked.gl",
        "property float Fog\n{\nGlobalVar = fog_density\n}\nproperty float Other\n{\n}\n" +
            std::string(kTechnique));
  CountedPtr<ShaderGL> shader = load("linked");
  CountedPtr<MaterialGL> first = material("first", shader);
  CountedPtr<MaterialGL> second = material("second", shader);
  // Set after the materials exist, so the value can arrive only through the change notification.
  vars->set_float_var("fog_density", 0.25f);
  for (MaterialGL* m : {first.get(), second.get()}) {
    SCOPED_TRACE(m->get_name());
    auto* fog = dynamic_cast<FloatShaderParameter*>(m->get_parameter("Fog"));
    ASSERT_NE(fog, nullptr);
    EXPECT_FLOAT_EQ(fog->get_value(), 0.25f);
    // Other has no link and no value in the file, and keeps its default of 1.
    EXPECT_FLOAT_EQ(MaterialParameter::as_kind0(m->get_parameter("Other"))->get_value(), 1.0f);
  }
  // Committed: the shader's record holds the value.
  ASSERT_NE(shader->get_material_handle(shader->find_material_parameter("Fog")), nullptr);
  auto* record = dynamic_cast<FloatShaderParameter*>(first->get_parameter("Fog"))->get_record();
  ASSERT_NE(record, nullptr);
  EXPECT_FLOAT_EQ(record->floats()[0], 0.25f);

  // A material gone is no longer called.
  first.reset();
  // The first material is destroyed by now. A connection left over from it would be called here on
  // a dead object.
  vars->set_float_var("fog_density", 0.5f);
  EXPECT_FLOAT_EQ(MaterialParameter::as_kind0(second->get_parameter("Fog"))->get_value(), 0.5f);
}

}  // namespace

namespace {

// Tells when it is destroyed.
class WatchedMaterial : public MaterialGL {
 public:
  // Keeps a reference to the caller's flag and writes to it in the destructor, so the flag has to
  // outlive the material.
  explicit WatchedMaterial(bool& flag) : gone(flag) {}
  ~WatchedMaterial() override { gone = true; }

 private:
  bool& gone;
};

// The renderer's register owns a reference of its own: a material with no other holder lives until
// shutdown and then goes.
TEST_F(MaterialGLTest, RegisteredMaterialsAreHeldUntilShutdown) {
  CountedPtr<ShaderGL> shader = load("kinds");
  bool gone = false;
  int32_t id = -1;
  {
    // The inner block drops the local reference, which leaves the registration as the one keeping
    // the material alive.
    auto watched = CountedPtr<MaterialGL>::adopt(new WatchedMaterial(gone));
    watched->initialize("watched", CountedPtr<IShader>(shader.get()));
    id = renderer->register_material(CountedPtr<IMaterial>(watched.get()));
  }
  // A material made from a null shader still exists and can be registered, though it has no
  // parameters and is not ready.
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
  // An id far beyond those handed out gives null.
  EXPECT_EQ(renderer->get_registered_material(bare_id + 1000).get(), nullptr);
  EXPECT_EQ(renderer->get_registered_material_count(), 2);

  // Called explicitly so that the release can be observed while the flag is still in scope.
  EXPECT_TRUE(renderer->shutdown());
  EXPECT_TRUE(gone);
  EXPECT_EQ(renderer->get_registered_material_count(), 0);
}

TEST_F(MaterialGLTest, LoaderKeepsProgramBinariesInItsCacheFolder) {
  const std::string cache_dir = temp.file("cache");
  std::filesystem::create_directory(cache_dir);
  FolderMaterialLoader cached(*renderer, dir(), cache_dir);
  // Replaces the fixture's loader with a local one that has a cache folder.
  renderer->material_loader = &cached;
  CountedPtr<IShader> shader = cached.get_shader("kinds");
  ASSERT_TRUE(shader);
  // The second request returns the same shader object.
  EXPECT_EQ(cached.get_shader("kinds").get(), shader.get());
  EXPECT_GT(cached.reads, 0);
  // Put back before the possible skip below, because the local loader is destroyed when the test
  // returns.
  renderer->material_loader = loader.get();
  // Program binaries depend on the driver. What holds without them has been checked above, so
  // skipping here loses just the file checks.
  if (!renderer->get_capabilities().get_program_binary) {
    GTEST_SKIP() << "the driver keeps no program binaries";
  }
  const std::string file = cached.cache_path(path("kinds.gl"));
  ASSERT_TRUE(std::filesystem::is_regular_file(file));
  EXPECT_GT(std::filesystem::file_size(file), 0u);
  EXPECT_NE(cached.read_cache_file(path("kinds.gl").c_str()), nullptr);
}

// Counts references around a shutdown to prove that the renderer keeps neither materials nor
// shaders once it is closed.
TEST_F(MaterialGLTest, ShutdownLetsGoOfTheLoadersMaterialsAndShaders) {
  CountedPtr<IMaterial> made = renderer->create_material("kinds");
  ASSERT_NE(dynamic_cast<MaterialGL*>(made.get()), nullptr);
  ASSERT_EQ(loader->shaders.count("kinds"), 1u);
  CountedPtr<IShader> shader = loader->shaders["kinds"];
  EXPECT_EQ(made->get_shader().get(), shader.get());
  EXPECT_EQ(made->get_parameter_count(), 5);
  // A name without a shader file gives null instead of an empty material.
  EXPECT_EQ(renderer->create_material("missing").get(), nullptr);
  CountedPtr<IMaterial> copy = made->clone();
  ASSERT_EQ(loader->resolved, std::vector<IMaterial*>{copy.get()});
  // Removes the loader's own hold on the materials, so the counts below speak of the renderer and
  // this test.
  loader->clear_materials();
  renderer->register_shader(shader);
  renderer->register_material(made);
  renderer->register_material(copy);

  EXPECT_TRUE(renderer->shutdown());
  EXPECT_EQ(renderer->get_registered_material_count(), 0);
  EXPECT_EQ(renderer->get_draw_context(), nullptr);
  // One reference each is left: the test's own.
  EXPECT_EQ(made->get_ref_count(), 1);
  EXPECT_EQ(copy->get_ref_count(), 1);
  // The materials hold the shader as well, so they have to go before its count is read.
  made.reset();
  copy.reset();
  // This test and the loader.
  EXPECT_EQ(shader->ref_count, 2);
}

}  // namespace

namespace {

// Global shader variables are reached by name through the renderer. The test checks the parameter
// side and then the record that the shaders read.
TEST_F(MaterialGLTest, RendererSlotsReachTheGlobalShaderVariables) {
  ASSERT_NE(create_shader_global("BloomColor2", 3), nullptr);
  ASSERT_NE(create_shader_global("Gamma", 0), nullptr);
  MaterialParameter* bloom = renderer->get_global_parameter("bloomcolor2");
  ASSERT_NE(bloom, nullptr);
  // Names are matched without regard to case and lead to the same object.
  EXPECT_EQ(renderer->get_global_parameter("BLOOMCOLOR2"), bloom);
  EXPECT_EQ(renderer->get_global_parameter("Missing"), nullptr);

  renderer->set_global_vector("BloomColor2", 0.25f, 0.5f, 0.75f, 1);
  ShaderPropertyGL* record = find_shader_global_record("BloomColor2");
  ASSERT_NE(record, nullptr);
  ASSERT_NE(record->vectors(), nullptr);
  EXPECT_EQ((std::array<float, 4>{record->vectors()[0], record->vectors()[1], record->vectors()[2],
                                  record->vectors()[3]}),
            (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1}));
  // Setting a vector on an unknown name is ignored and does not create the global, unlike the
  // texture setter further down.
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
  // The last value asked for was 0, so this is the lower end of the range: 0 is raised to 0.5.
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
  // The texture id is signed on the parameter side, where -1 stands for no texture, hence the
  // cast.
  EXPECT_EQ(cube->get_texture_id(), static_cast<int32_t>(renderer->get_error_texture_id()));
  ShaderPropertyGL* cube_record = find_shader_global_record("DetailCube");
  ASSERT_NE(cube_record, nullptr);
  ASSERT_NE(cube_record->texture(), nullptr);
  EXPECT_EQ(cube_record->texture()->id, renderer->get_error_texture_id());
}

}  // namespace

namespace {

// Takes a snapshot of one material, passes it through its raw bytes and applies it to two others:
// one with the same shader and one whose kinds differ.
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
    // The matrix has an entry of its own that holds no value.
    if (captured.get_entry_kind(i) == PARAM_BLOCK) {
      EXPECT_EQ(captured.get_entry_value(i), nullptr);
    }
  }

  auto loaded = CountedPtr<MaterialSnapshot>::adopt(new MaterialSnapshot());
  // Loading from the captured bytes tests the stored form and not just a copy of the object.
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
  // Empties the log, so the count below covers update_from alone.
  logger.take();
  other->update_from(loaded);
  int warnings = 0;
  for (const RecordingLogger::Call& call : logger.take()) warnings += call.level == Logger::WARNING;
  // Gloss and Mode account for the two. Bend and DiffuseMap, which the swapped shader lacks, must
  // not add a warning.
  EXPECT_EQ(warnings, 2);
  EXPECT_EQ(vector_of(*other, "MaterialColor"), xyzw(Vector4D(0.25f, 0.5f, 0.75f, 1)));
  // The int 7 is not converted to float; Mode keeps the default of 1.
  EXPECT_FLOAT_EQ(MaterialParameter::as_kind0(other->get_parameter("Mode"))->get_value(), 1.0f);
}

}  // namespace

namespace {

// Values in the snapshot need not be aligned for their type, as names of varying length come
// before them. Copying the bytes avoids an unaligned read through a cast pointer.
template <typename T>
T read_at(const uint8_t* p) {
  T value{};
  std::memcpy(&value, p, sizeof(T));
  return value;
}

// Fixes the byte layout of a snapshot: where the tables and the values begin, how entries are
// ordered by kind, and what the matrix leaves behind.
TEST_F(MaterialGLTest, SnapshotEntriesGoFloatVectorIntTextureWithTheMatrixCountedOnly) {
  // The kinds in the reverse of the snapshot's order.
  write("reversed.gl",
        "property texture DiffuseMap\n{\n}\nproperty int Mode\n{\n}\n"
        "property matrix Bend\n{\n}\nproperty vec4 MaterialColor\n{\n}\n"
        "property float Gloss\n{\n}\n" +
            std::string(kTechnique));
  CountedPtr<ShaderGL> shader = load("reversed");
  CountedPtr<MaterialGL> m = material("m", shader);
  MaterialParameter::as_kind0(m->get_parameter("Gloss"))->set_value(0.125f);
  MaterialParameter::as_kind1(m->get_parameter("MaterialColor"))
      ->set_value(Vector4D(0.25f, 0.5f, 0.75f, 1));
  MaterialParameter::as_kind4(m->get_parameter("Mode"))->set_value(7);
  MaterialParameter::as_resource(m->get_parameter("DiffuseMap"))->set_resource(42);
  ASSERT_EQ(m->get_parameter_count(), 5);
  // The material's own order is not already the snapshot's.
  std::vector<std::string> material_order;
  for (int32_t i = 0; i < 5; ++i) material_order.push_back(m->get_parameter(i)->get_name());
  const std::vector<std::string> entry_order = {"Gloss", "MaterialColor", "Mode", "DiffuseMap"};
  std::vector<std::string> without_matrix = material_order;
  std::erase(without_matrix, "Bend");
  // If the two orders already agreed, the test could not tell sorting from plain copying.
  ASSERT_NE(without_matrix, entry_order);

  MaterialSnapshot snapshot;
  ASSERT_TRUE(snapshot.capture(*m));
  const uint8_t* data = snapshot.get_data();
  ASSERT_NE(data, nullptr);
  const size_t name_length = std::string("reversed").size();
  // The kind bytes begin after the fixed part and the shader name, here 8 characters.
  const size_t kinds_at = MaterialSnapshot::kMinimumSize + name_length;
  const size_t n = 5;
  size_t names_size = 0;
  // Each name takes one more byte for its terminator. Bend is included although its entry has no
  // name: 6 + 14 + 5 + 11 + 5 = 41 bytes.
  for (const std::string& name : material_order) names_size += name.size() + 1;
  // Each of the n entries has a kind byte and a four-byte name offset, which makes 5 * n = 25.
  // With 8 for the shader name and 41 for the parameter names, the values begin 74 bytes after the
  // fixed part.
  const uint32_t v = static_cast<uint32_t>(kinds_at + 5 * n + names_size);
  EXPECT_EQ(snapshot.get_header().value_offset, v);
  EXPECT_EQ(snapshot.get_header().entry_count, n);
  // The values take 4 bytes for the float, 16 for the vector and 4 each for the int and the
  // texture, 28 in all. The matrix adds nothing.
  EXPECT_EQ(snapshot.get_size(), v + 4 + 16 + 4 + 4);
  ASSERT_EQ(snapshot.get_entry_count(), n);

  struct Entry {
    MaterialParameterKind kind;
    size_t value_at;
  };
  // Offsets are relative to the start of the values: the vector follows the 4-byte float, the int
  // comes at 4 + 16 = 20 and the texture at 24.
  const Entry entries[] = {
      {PARAM_FLOAT, 0}, {PARAM_VECTOR, 4}, {PARAM_INT, 20}, {PARAM_TEXTURE, 24}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(entry_order[i]);
    ASSERT_NE(snapshot.get_entry_name(i), nullptr);
    EXPECT_EQ(std::string(snapshot.get_entry_name(i)), entry_order[i]);
    EXPECT_EQ(data[kinds_at + i], entries[i].kind);
    EXPECT_EQ(snapshot.get_entry_value(i), data + v + entries[i].value_at);
  }
  const uint8_t* values = data + v;
  EXPECT_EQ(read_at<float>(values), 0.125f);
  EXPECT_EQ(read_at<float>(values + 4), 0.25f);
  EXPECT_EQ(read_at<float>(values + 8), 0.5f);
  EXPECT_EQ(read_at<float>(values + 12), 0.75f);
  EXPECT_EQ(read_at<float>(values + 16), 1.0f);
  EXPECT_EQ(read_at<int32_t>(values + 20), 7);
  EXPECT_EQ(read_at<int32_t>(values + 24), 42);
  // The matrix's place: the last kind byte and name offset stay zero.
  EXPECT_EQ(data[kinds_at + 4], 0);
  // The name offsets follow the n kind bytes, so the fifth one is at kinds_at + 5 + 16. Its zero
  // is what makes the entry's name read as null.
  EXPECT_EQ(read_at<uint32_t>(data + kinds_at + n + 4 * 4), 0u);
  EXPECT_EQ(snapshot.get_entry_name(4), nullptr);
  EXPECT_EQ(snapshot.get_entry_value(4), nullptr);
}

}  // namespace

namespace {

// Readiness is asked of the textures at the time of the call, so exchanging the placeholder is
// enough to change the answer.
TEST_F(MaterialGLTest, NotReadyWhileATextureParameterHoldsAPlaceholder) {
  CountedPtr<ShaderGL> shader = load("kinds");
  CountedPtr<MaterialGL> m = material("m", shader);
  CSPTextureHandle loading = renderer->new_texture_record();
  ASSERT_NE(loading.get(), nullptr);
  // The test rests on a new record not being ready, so this is settled first.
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

// Creates the standard materials twice and checks which textures they use, that the second set
// replaces the first, and that a resize and a shutdown are followed.
TEST_F(MaterialGLTest, StandardMaterialsComeFromTheLoadersShaders) {
  // The file gives the factor a value of 0.75 so that the 0 expected later can be seen to come
  // from the renderer.
  write("material.present.gl",
        "property float grayscale_factor\n{\nvalue = 0.75\n}\n"
        "property texture texture_base\n{\n}\n" +
            std::string(kTechnique));
  write("material.basic.gl", "property texture texture_base\n{\n}\n" + std::string(kTechnique));
  // The standard materials of each run, held here to see who else holds
  // them.
  std::vector<CountedPtr<IMaterial>> runs[2];
  for (auto& run : runs) {
    renderer->create_standard_materials();
    // Building the counted pointers from raw ones adds a reference, which keeps the first run's
    // materials alive for inspection after they are replaced.
    run.emplace_back(renderer->get_final_composite_material());
    run.emplace_back(renderer->get_basic_material(0));
    run.emplace_back(renderer->get_basic_material(1));
    // Still one after the second run: creating the materials again must not pile up registrations.
    EXPECT_EQ(renderer->get_registered_material_count(), 1);
  }
  // The loader made each shader once, from the folder.
  ASSERT_EQ(loader->shaders.size(), 2u);
  ASSERT_TRUE(loader->shaders.count("material.present") && loader->shaders.count("material.basic"));
  EXPECT_NE(dynamic_cast<ShaderGL*>(loader->shaders["material.basic"].get()), nullptr);

  // Basic material 0 uses the default texture and basic material 1 the error texture.
  const uint32_t ids[2] = {renderer->get_default_texture_id(), renderer->get_error_texture_id()};
  for (int r = 0; r < 2; ++r) {
    SCOPED_TRACE(r);
    IMaterial* present = runs[r][0].get();
    ASSERT_NE(present, nullptr);
    EXPECT_NE(dynamic_cast<MaterialGL*>(present), nullptr);
    EXPECT_EQ(present->get_shader().get(), loader->shaders["material.present"].get());
    // Parameter 0 is the factor and parameter 1 the texture, in the order of the property blocks.
    EXPECT_FLOAT_EQ(MaterialParameter::as_kind0(present->get_parameter(0))->get_value(), 0.0f);
    // The final composite samples the main colour texture, unfiltered.
    const uint32_t main_texture = renderer->get_main_render_target()->get_engine_texture_id();
    auto* present_base = MaterialParameter::as_resource(present->get_parameter(1));
    ASSERT_NE(present_base, nullptr);
    EXPECT_EQ(present_base->get_texture_id(), static_cast<int32_t>(main_texture));
    EXPECT_EQ(renderer->get_texture_gl(main_texture)->description->get_filter_mode(), 0u);
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      IMaterial* basic = runs[r][static_cast<size_t>(i) + 1].get();
      ASSERT_NE(basic, nullptr);
      EXPECT_EQ(basic->get_shader().get(), loader->shaders["material.basic"].get());
      auto* base = MaterialParameter::as_resource(basic->get_parameter(0));
      ASSERT_NE(base, nullptr);
      EXPECT_EQ(base->get_texture_id(), static_cast<int32_t>(ids[i]));
    }
  }
  // The second run replaced the first: nobody else holds those.
  for (const CountedPtr<IMaterial>& replaced : runs[0]) {
    EXPECT_NE(replaced.get(), runs[1][0].get());
    // The one reference left is the one held in runs.
    EXPECT_EQ(replaced->get_ref_count(), 1);
  }

  // Rebuilt main buffers bring a new texture id, which the final composite
  // follows.
  const uint32_t before_resize = renderer->get_main_render_target()->get_engine_texture_id();
  // The new size forces new main buffers; runs[1] still holds the current material, so its texture
  // id can be compared directly.
  renderer->window_resized(96, 80);
  const uint32_t after_resize = renderer->get_main_render_target()->get_engine_texture_id();
  EXPECT_NE(after_resize, before_resize);
  EXPECT_EQ(MaterialParameter::as_resource(runs[1][0]->get_parameter(1))->get_texture_id(),
            static_cast<int32_t>(after_resize));

  EXPECT_TRUE(renderer->shutdown());
  EXPECT_EQ(renderer->get_final_composite_material(), nullptr);
  EXPECT_EQ(renderer->get_basic_material(0), nullptr);
  EXPECT_EQ(renderer->get_basic_material(1), nullptr);
  EXPECT_EQ(renderer->get_registered_material_count(), 0);
  // After shutdown the renderer has let go of the second set too, and this vector is the sole
  // holder.
  for (const CountedPtr<IMaterial>& released : runs[1]) EXPECT_EQ(released->get_ref_count(), 1);
}

}  // namespace
