/*
 * Covers four lookups around material parameters: the index of a shader global by type and name,
 * technique names composed from three numbers, casts from a parameter to the view of its kind, and
 * the forwarding of material registration to the loader. The first three need no renderer.
 * Registration goes through the current renderer's loader, so that test creates a renderer and
 * swaps loaders on it.
 */
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/engine3d/shader_system/shader_globals.h"
#include "core_engine/graphics/engine3d/shader_system/shader_techniques.h"
#include "tests/support/memory_material.h"
#include "tests/support/memory_material_parameters.h"
#include "tests/support/recording_renderizer.h"

namespace {

// Names are matched without regard to case and within one type only: worldoffset is 2 as a vec2 or
// vec4 but -1 as a float. The match covers the full name, as "starsfacto" fails, yet "viewi" is
// accepted as another name for viewinverse. Types with no such global answer -1.
TEST(ShaderGlobals, IndexByTypeAndName) {
  struct Case {
    ShaderPropertyType type;
    const char* name;
    int32_t index;
  };
  const Case cases[] = {
      {PROPERTY_MATRIX, "viewinverse", 2}, {PROPERTY_MATRIX, "VIEWINVERSE", 2},
      {PROPERTY_MATRIX, "viewi", 2},       {PROPERTY_MATRIX, "ShadowMapCascades", 10},
      {PROPERTY_VEC4, "worldoffset", 2},   {PROPERTY_VEC4, "frustumplanes", 24},
      {PROPERTY_VEC2, "worldoffset", 2},   {PROPERTY_VEC3, "playerposition", 2},
      {PROPERTY_FLOAT, "starsfactor", 5},  {PROPERTY_FLOAT, "starsfacto", -1},
      {PROPERTY_FLOAT, "worldoffset", -1}, {static_cast<ShaderPropertyType>(5), "time", -1},
      {PROPERTY_TEXTURE, "time", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(get_shader_global_index(c.type, c.name), c.index);
  }
}

// The name joins a base, a variant and a blending part, and 0 in the second or third place adds no
// text. So (0, 1, 2) reads Forward + Skinning + AdditiveBlending. A number out of range, such as 6
// for the base or -1 for the blending, empties the whole name.
TEST(ShaderTechniques, ComposedNames) {
  EXPECT_EQ(get_technique_name(0, 0, 0), "Forward");
  EXPECT_EQ(get_technique_name(0, 1, 0), "ForwardSkinning");
  EXPECT_EQ(get_technique_name(0, 1, 2), "ForwardSkinningAdditiveBlending");
  EXPECT_EQ(get_technique_name(3, 6, 2), "GBufferInstancingAtlasAdditiveBlending");
  EXPECT_EQ(get_technique_name(6, 0, 0), "");
  EXPECT_EQ(get_technique_name(0, 0, -1), "");
}

// Tries every cast on one parameter of each type and on null. Exactly the cast for the parameter's
// own kind may return it, and the rest return null.
TEST(MaterialParameterCasts, AnswerTheViewOfTheirKindOnly) {
  auto f = CountedPtr<MaterialParameter>::adopt(new MemoryFloatParameter("f", 1));
  auto v = CountedPtr<MaterialParameter>::adopt(new MemoryVectorParameter("v", {1, 2, 3, 4}));
  auto m = CountedPtr<MaterialParameter>::adopt(new MemoryBlockParameter("m"));
  auto b = CountedPtr<MaterialParameter>::adopt(new MemoryByteParameter("b", 1));
  auto i = CountedPtr<MaterialParameter>::adopt(new MemoryIntParameter("i", 1));
  auto t = CountedPtr<MaterialParameter>::adopt(new MemoryTextureParameter("t", 1));
  MaterialParameter* all[] = {f.get(), v.get(), m.get(), b.get(), i.get(), t.get(), nullptr};
  for (MaterialParameter* p : all) {
    // Null gets kind -1, which equals none of the kinds below, so each cast has to answer null for
    // it.
    const int kind = p ? p->get_kind() : -1;
    SCOPED_TRACE(kind);
    EXPECT_EQ(MaterialParameter::as_kind0(p), kind == 0 ? p : nullptr);
    EXPECT_EQ(MaterialParameter::as_kind1(p), kind == 1 ? p : nullptr);
    EXPECT_EQ(MaterialParameter::as_kind2(p), kind == 2 ? p : nullptr);
    EXPECT_EQ(MaterialParameter::as_kind3(p), kind == 3 ? p : nullptr);
    EXPECT_EQ(MaterialParameter::as_kind4(p), kind == 4 ? p : nullptr);
    EXPECT_EQ(MaterialParameter::as_resource(p), kind == 5 ? p : nullptr);
  }
}

// Records which materials are resolved and released, in call order, and answers everything else
// with an empty result. The stored pointers are not owning and serve only for comparison.
class CountingMaterialLoader : public IMaterialLoader {
 public:
  CountedPtr<IShader> get_shader(const char*) override { return {}; }
  CountedPtr<IMaterial> create_material(const char*) override { return {}; }
  CountedPtr<IMaterial> create_texture_material(uint32_t) override { return {}; }
  CountedPtr<IMaterial> create_material_ex(const char*, uint32_t, bool) override { return {}; }
  void resolve_material_textures(IMaterial* m) override { resolved.push_back(m); }
  void release_material_textures(IMaterial* m) override { released.push_back(m); }
  void reload_shaders() override {}
  void clear_materials() override {}
  std::unique_ptr<DynamicBuffer> read_shader_file(const char*) override { return nullptr; }
  bool has_shader_file(const char*) override { return false; }
  std::unique_ptr<DynamicBuffer> read_cache_file(const char*) override { return nullptr; }
  bool write_cache_file(const char*, const DynamicBuffer&) override { return false; }
  bool has_shader_cache() override { return false; }

  std::vector<IMaterial*> resolved, released;
};

TEST(MaterialRegistration, ReachesTheLoaderWhenThereIsOne) {
  RecordingRenderizer::install_factory();
  std::unique_ptr<Renderizer> renderer(Renderizer::create_renderer("opengl", 0, nullptr));
  ASSERT_TRUE(renderer);
  // The temporary handle from make is gone after this statement, so the new handle has to hold a
  // reference of its own to keep the material alive.
  CountedPtr<IMaterial> material(MemoryMaterial::make("m", {}).get());

  // With no loader set, both calls have to return without doing anything.
  renderer->set_material_loader(nullptr);
  IMaterial::register_material(material);
  IMaterial::unregister_material(material.get());

  CountingMaterialLoader loader;
  renderer->set_material_loader(&loader);
  IMaterial::register_material(material);
  // Exactly one entry, so the earlier registration without a loader was not queued up and
  // replayed.
  EXPECT_EQ(loader.resolved, std::vector<IMaterial*>{material.get()});
  EXPECT_TRUE(loader.released.empty());
  IMaterial::unregister_material(material.get());
  EXPECT_EQ(loader.released, std::vector<IMaterial*>{material.get()});
  EXPECT_EQ(loader.resolved.size(), 1u);
  // The loader is declared after the renderer and is destroyed first, so it is detached here to
  // keep the renderer from holding a dangling pointer.
  renderer->set_material_loader(nullptr);
}

}  // namespace
