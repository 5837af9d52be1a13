/*
 * Checks that typed parameter handles write their values into a shader's property records and from
 * there into global records of the same name. A test creates globals first, then builds a shader
 * from source text, so that the property record comes out linked to its global. It then makes a
 * handle on the record, writes through it and reads the values and version counters on both sides.
 * The registry of globals is shared by the whole process, so the fixture empties it after each
 * test.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/shaders/float_shader_parameter.h"
#include "core_engine/graphics/api/opengl/shaders/int_shader_parameter.h"
#include "core_engine/graphics/api/opengl/shaders/matrix_shader_parameter.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_global_registry.h"
#include "core_engine/graphics/api/opengl/shaders/texture_shader_parameter.h"
#include "core_engine/graphics/api/opengl/shaders/vector_shader_parameter.h"
#include "tests/core_engine/graphics/api/opengl/shaders/shader_test_environment.h"

namespace {

// Sixteen consecutive values, so a swapped or lost element shows: starting at 10 gives 10 to 25.
Matrix4D numbered_matrix(float first) {
  Matrix4D m;
  for (int i = 0; i < 16; ++i) m.m[i] = first + static_cast<float>(i);
  return m;
}

// Copies sixteen floats without a check, so the record must be a matrix.
std::vector<float> matrix_of(ShaderPropertyGL* record) {
  const float* m = record->vectors();
  return std::vector<float>(m, m + 16);
}

// Finds the record by name and wraps a new handle in a counted pointer, which the caller then
// owns. The check is an EXPECT because ASSERT cannot be used in a function that returns a value.
template <typename Handle>
CountedPtr<Handle> handle_of(ShaderGL& shader, const std::string& name) {
  ShaderPropertyGL* record = shader.data->find_property(name);
  EXPECT_NE(record, nullptr) << name;
  return CountedPtr<Handle>::adopt(new Handle(shader.data.get(), record));
}

// Shaders built without GL, and the global registry emptied afterwards.
class ShaderParameters : public ::testing::Test {
 protected:
  // A global left behind could be linked to a property of the same name in a later test, as "fog"
  // is used in two of them.
  void TearDown() override { clear_shader_globals(); }
  // Adds one technique with an empty pass, so callers write only the properties. Calling it again
  // puts a new description into the same shader.
  void build(const std::string& properties) {
    ASSERT_TRUE(
        parse_shader_text("test.gl", properties + "technique main\n{\npass\n{\n}\n}\n", &shader));
  }

  // Declared before the shader, so it is set up first and destroyed last.
  ShaderTestEnvironment env;
  ShaderGL shader{"x"};
};

TEST_F(ShaderParameters, MatrixPropertyFollowsTheGlobalOfItsNameInAnyCase) {
  MaterialParameter* global = create_shader_global("WorldMatrix", ShaderPropertyGL::kMatrix);
  ASSERT_NE(global, nullptr);
  ShaderPropertyGL* global_record = find_shader_global_record("WORLDMATRIX");
  ASSERT_NE(global_record, nullptr);
  build("parameter matrix worldmatrix\n{\n}\n");
  auto handle = handle_of<MatrixShaderParameter>(shader, "worldmatrix");
  ShaderPropertyGL* record = handle->get_record();
  // Compares pointers: the property must link to the registry's own record, although the three
  // spellings of the name differ in case.
  EXPECT_EQ(record->global, global_record);

  Matrix4D value = numbered_matrix(10);
  handle->set_value(value);
  std::vector<float> expected(value.m, value.m + 16);
  EXPECT_EQ(matrix_of(record), expected);
  EXPECT_EQ(matrix_of(global_record), expected);
  // One set_value raises the version once on each record it reaches.
  EXPECT_EQ(record->version, 1u);
  EXPECT_EQ(global_record->version, 1u);
  EXPECT_EQ(find_shader_global("worldMATRIX"), global);
}

TEST_F(ShaderParameters, ChainWritesStopAtARecordOfAnotherType) {
  create_shader_global("Fog", ShaderPropertyGL::kFloat);
  create_shader_global("Bias", ShaderPropertyGL::kMatrix);
  build("property float fog\n{\n}\nproperty float bias\n{\n}\n");
  auto fog = handle_of<FloatShaderParameter>(shader, "fog");
  auto bias = handle_of<FloatShaderParameter>(shader, "bias");

  fog->set_value(2.5f);
  EXPECT_EQ(fog->get_record()->float_values[0], 2.5f);
  EXPECT_EQ(find_shader_global_record("fog")->float_values[0], 2.5f);

  ShaderPropertyGL* matrix = find_shader_global_record("bias");
  // The link is made by name even though one side is a float and the other a matrix. The type
  // matters only when a value is passed along.
  EXPECT_EQ(bias->get_record()->global, matrix);
  bias->set_value(4.0f);
  EXPECT_EQ(bias->get_record()->float_values[0], 4.0f);
  // The property took the 4, but the write ended there: the version and all sixteen floats of the
  // matrix are untouched.
  EXPECT_EQ(matrix->version, 0u);
  EXPECT_EQ(matrix_of(matrix), std::vector<float>(16, 0.0f));
}

TEST_F(ShaderParameters, ArrayWritesAreBoundedByEachRecordsCount) {
  // The global holds two elements, the property three.
  create_shader_global("Weights", ShaderPropertyGL::kFloat, 2);
  build("property float[] weights\n{\nsize = 3\n}\n");
  auto handle = handle_of<FloatShaderParameter>(shader, "weights");
  ShaderPropertyGL* record = handle->get_record();
  ShaderPropertyGL* global = find_shader_global_record("Weights");
  const float four[] = {1, 2, 3, 4};

  // Four elements exceed the property's three, so the whole write is refused and not cut short;
  // the version stays 0.
  handle->set_array(4, four);
  EXPECT_EQ(record->float_values, (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(record->version, 0u);
  // Three fit the property but not the global's two, so only the property changes and its version
  // becomes 1.
  handle->set_array(3, four);
  EXPECT_EQ(record->float_values, (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(global->float_values, (std::vector<float>{0, 0}));
  // Two fit both records. The property's third element keeps its old value, and its version
  // becomes 2.
  handle->set_array(2, four);
  EXPECT_EQ(global->float_values, (std::vector<float>{1, 2}));
  // An empty write is ignored, which the unchanged version 2 shows.
  handle->set_array(0, four);
  EXPECT_EQ(record->version, 2u);
  // An array handle writes its kept array again on apply.
  record->float_values = {9, 9, 9};
  handle->apply();
  // The kept array has the two elements of the last effective write, so the third 9 survives.
  EXPECT_EQ(record->float_values, (std::vector<float>{1, 2, 9}));
}

TEST_F(ShaderParameters, HandlesStartFromTheirInitialValues) {
  build(
      "property float f\n{\nvalue = 3\n}\nproperty int i\n{\nvalue = 5\n}\n"
      "property vec4 v\n{\nvalue = {1, 2, 3, 4}\n}\n");
  auto f = handle_of<FloatShaderParameter>(shader, "f");
  // A float handle starts at 1 whatever the source says, so the apply below replaces the 3 in the
  // record with 1.
  EXPECT_EQ(f->get_value(), 1.0f);
  f->apply();
  EXPECT_EQ(f->get_record()->float_values[0], 1.0f);
  auto i = handle_of<IntShaderParameter>(shader, "i");
  // An int handle starts at 0, not at the 5 from the source.
  EXPECT_EQ(i->get_value(), 0);
  auto v = handle_of<VectorShaderParameter>(shader, "v");
  // The vector handle differs from the two above: it starts with the values given in the source.
  Vector4D value = v->get_value();
  EXPECT_EQ(value.x, 1.0f);
  EXPECT_EQ(value.w, 4.0f);
  // The components left out become 0, so the earlier 3 and 4 do not remain.
  v->set_value(5.0f, 6.0f);
  EXPECT_EQ(std::vector<float>(v->get_record()->vectors(), v->get_record()->vectors() + 4),
            (std::vector<float>{5, 6, 0, 0}));
}

TEST_F(ShaderParameters, CreatingGlobals) {
  // An explicit count of 4 makes the global an array with four zeroed elements.
  MaterialParameter* ints = create_shader_global("x", ShaderPropertyGL::kInt, 4);
  ASSERT_NE(ints, nullptr);
  EXPECT_EQ(ints->get_kind(), PARAM_INT);
  ShaderPropertyGL* record = find_shader_global_record("X");
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->is_array);
  EXPECT_EQ(record->count, 4);
  EXPECT_EQ(record->int_values, (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_TRUE(record->enabled);
  EXPECT_TRUE(record->changed);
  EXPECT_FALSE(record->is_property);

  // An unknown type yields null, and nothing is registered under the name.
  EXPECT_EQ(create_shader_global("y", 9), nullptr);
  EXPECT_EQ(find_shader_global("y"), nullptr);

  MaterialParameter* texture = create_shader_global("t", ShaderPropertyGL::kTexture, 3);
  ASSERT_NE(texture, nullptr);
  // A texture global is always single: the requested count of 3 is reduced to 1.
  EXPECT_EQ(find_shader_global_record("t")->count, 1);
  EXPECT_FALSE(find_shader_global_record("t")->is_array);

  // A new global replaces the older one of its name.
  MaterialParameter* again = create_shader_global("X", ShaderPropertyGL::kFloat);
  // Names ignore case, so "X" takes the place of the int array made as "x", and the type changes
  // with it.
  EXPECT_EQ(find_shader_global("x"), again);
  EXPECT_EQ(find_shader_global_record("x")->type, ShaderPropertyGL::kFloat);

  // New globals start out marked as changed; this call resets the mark across the registry,
  // checked here on two entries.
  mark_shader_globals(false);
  EXPECT_FALSE(find_shader_global_record("x")->changed);
  EXPECT_FALSE(find_shader_global_record("t")->changed);
  clear_shader_globals();
  EXPECT_EQ(find_shader_global("x"), nullptr);
}

TEST_F(ShaderParameters, TextureHandleRecords) {
  build("property texture t\n{\nresource = 77\n}\n");
  auto handle = handle_of<TextureShaderParameter>(shader, "t");
  ShaderPropertyGL* record = handle->get_record();

  // An id of -1 means no target: the resource 77 from the source is cleared to 0 along with the
  // id.
  handle->set_render_target_by_id(-1);
  EXPECT_EQ(record->texture_value.resource, 0u);
  EXPECT_EQ(record->texture_value.id, 0u);
  EXPECT_FALSE(record->texture_value.is_render_target);
  EXPECT_FALSE(handle->is_render_target());

  auto loaded = CountedPtr<RecordingRenderizer::Handle>::adopt(new RecordingRenderizer::Handle());
  loaded->texture_id = 12;
  loaded->resource_id = 3400;
  handle->set_texture(loaded.get());
  EXPECT_EQ(record->texture_value.resource, 3400u);
  EXPECT_EQ(record->texture_value.id, 12u);
  EXPECT_EQ(handle->get_texture(), loaded.get());

  // The renderer's default texture (id 0 here) stands in while a texture
  // loads: the records keep naming the previous one.
  auto placeholder =
      CountedPtr<RecordingRenderizer::Handle>::adopt(new RecordingRenderizer::Handle());
  // The matching texture id is what marks this as the placeholder. Its resource id of 1 must not
  // reach the record.
  placeholder->texture_id = env.renderer->get_default_texture_id();
  placeholder->resource_id = 1;
  handle->set_texture(placeholder.get());
  EXPECT_EQ(record->texture_value.resource, 3400u);
  EXPECT_EQ(record->texture_value.id, 12u);
  // The handle itself already holds the placeholder, so handle and record differ on purpose at
  // this point.
  EXPECT_EQ(handle->get_texture(), placeholder.get());

  // Numbers alone are stored without reaching the records.
  handle->set_texture_id(5);
  handle->set_resource(6);
  EXPECT_EQ(record->texture_value.id, 12u);
  // Only apply carries the stored 5 and 6 into the record.
  handle->apply();
  EXPECT_EQ(record->texture_value.id, 5u);
  EXPECT_EQ(record->texture_value.resource, 6u);

  // An id the renderer does not know leaves everything as it was.
  handle->set_texture_by_id(999);
  EXPECT_EQ(handle->get_texture_id(), 5);
}

TEST_F(ShaderParameters, KindsAndViews) {
  build(
      "property float f\n{\n}\nproperty vec4 v\n{\n}\nproperty matrix m\n{\n}\n"
      "property int i\n{\n}\nproperty texture t\n{\n}\n");
  auto f = handle_of<FloatShaderParameter>(shader, "f");
  auto v = handle_of<VectorShaderParameter>(shader, "v");
  auto m = handle_of<MatrixShaderParameter>(shader, "m");
  auto i = handle_of<IntShaderParameter>(shader, "i");
  auto t = handle_of<TextureShaderParameter>(shader, "t");
  // The kinds are written as plain numbers to pin their values; none of these five handles has
  // kind 3.
  EXPECT_EQ(f->get_kind(), 0);
  EXPECT_EQ(v->get_kind(), 1);
  EXPECT_EQ(m->get_kind(), 2);
  EXPECT_EQ(i->get_kind(), 4);
  EXPECT_EQ(t->get_kind(), 5);
  // A view returns the same object when the kind matches and null when it does not, so callers
  // must check the result.
  EXPECT_EQ(MaterialParameter::as_kind2(m.get()), m.get());
  EXPECT_EQ(MaterialParameter::as_kind3(m.get()), nullptr);
  EXPECT_EQ(MaterialParameter::as_kind0(f.get()), f.get());
  EXPECT_EQ(MaterialParameter::as_resource(t.get()), t.get());
  m->set_flag(true);
  EXPECT_TRUE(m->get_flag());
  EXPECT_EQ(m->get_name(), "m");
  EXPECT_TRUE(m->is_property());

  // A clone shares the record; a forgotten record takes no writes.
  auto clone = f->clone_handle();
  clone->set_value(8.0f);
  EXPECT_EQ(f->get_record()->float_values[0], 8.0f);
  // Detaches the clone alone; the original handle keeps its record, which still holds 8
  // afterwards.
  clone->forget_record();
  clone->set_value(9.0f);
  EXPECT_EQ(f->get_record()->float_values[0], 8.0f);
  // The name is read through the record, so it is empty once the record is forgotten.
  EXPECT_EQ(clone->get_name(), "");
}

TEST_F(ShaderParameters, FollowedGlobalOutlivesClearingTheRegistry) {
  create_shader_global("Fog", ShaderPropertyGL::kFloat);
  build("property float fog\n{\n}\n");
  auto fog = handle_of<FloatShaderParameter>(shader, "fog");
  // A plain pointer that is used after the registry is cleared, so something on the shader's side
  // has to keep the global's record alive.
  ShaderPropertyGL* global = fog->get_record()->global;
  ASSERT_NE(global, nullptr);
  clear_shader_globals();
  EXPECT_EQ(find_shader_global("fog"), nullptr);
  // Under ASan a freed global would show here.
  fog->set_value(2.0f);
  // The link still works as well: the write passes through the property to a global that can no
  // longer be found by name.
  EXPECT_EQ(global->float_values[0], 2.0f);
}

TEST_F(ShaderParameters, HandlesKeepTheirDescriptionAlive) {
  build("property float f\n{\n}\n");
  auto f = handle_of<FloatShaderParameter>(shader, "f");
  // Replaces the shader's description, so from here the first one depends on the reference held by
  // the handle.
  build("property float g\n{\n}\n");
  // The first description lives on in the handle.
  f->set_value(3.0f);
  EXPECT_EQ(f->get_record()->float_values[0], 3.0f);
  // The record's owner is the description the handle holds, so keeping the handle keeps the record
  // valid too.
  EXPECT_EQ(f->get_record()->owner, f->get_description_data());
}

}  // namespace
