/*
 * Covers Surface, a named part of a Mesh with polyarray levels, texture slots and a material,
 * together with its effects on the owning mesh. Renaming must reach the mesh's name map, hiding a
 * surface sets a flag on the mesh, and a new material must travel on to the render operations that
 * draw the surface. The fixture creates a recording renderer first, because texture slots take
 * their scissor flag from the renderer's textures. Comparison tests change one field at a time to
 * pin down what counts as equal.
 */
#include "core_engine/graphics/engine3d/mesh/surface.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "tests/support/memory_material.h"
#include "tests/support/recording_logger.h"
#include "tests/support/recording_renderizer.h"

namespace {

// A recording renderer holding one texture whose scissor flag is set and
// one whose flag is clear.
class SurfaceTest : public ::testing::Test {
 protected:
  // The factory must be installed before create_renderer is called, because the static_cast relies
  // on "opengl" yielding a RecordingRenderizer.
  void SetUp() override {
    RecordingRenderizer::install_factory();
    renderer.reset(
        static_cast<RecordingRenderizer*>(Renderizer::create_renderer("opengl", 0, nullptr)));
    ASSERT_TRUE(renderer);
    auto texture = CSPTexture::adopt(new Texture());
    texture->set_scissor(true);
    scissor_texture = renderer->add_texture(texture);
    plain_texture = renderer->add_texture(CSPTexture::adopt(new Texture()));
    // Handle 0 is used in the slot tests for a slot without a texture, so the scissor texture must
    // not receive it.
    ASSERT_NE(scissor_texture, 0u);
  }
  void TearDown() override { renderer.reset(); }

  std::unique_ptr<RecordingRenderizer> renderer;
  uint32_t scissor_texture = 0;
  uint32_t plain_texture = 0;
};

CountedPtr<IMaterial> material(const std::string& name) {
  auto m = MemoryMaterial::make(name, {});
  // The returned pointer takes its own reference before m gives up the one it holds, so the
  // material survives the end of this function.
  return CountedPtr<IMaterial>(m.get());
}

CountedPtr<RenderOperation> op(const std::string& name, uint32_t mode = 0) {
  auto o = CountedPtr<RenderOperation>::adopt(new RenderOperation(name, 0, 0, 0, 0, 0));
  o->mode = mode;
  return o;
}

// A render list with the given primary and secondary operations.
CountedPtr<RenderList> list_of(std::vector<CountedPtr<RenderOperation>> primary,
                               std::vector<CountedPtr<RenderOperation>> secondary = {}) {
  auto list = CountedPtr<RenderList>::adopt(new RenderList());
  list->set_operations(std::move(primary));
  list->set_secondary_operations(std::move(secondary));
  return list;
}

// A mesh of surfaces named a, b, c...
CountedPtr<Mesh> mesh_of(int surfaces) {
  auto mesh = CountedPtr<Mesh>::adopt(new Mesh());
  for (int i = 0; i < surfaces; ++i) {
    mesh->add_surface()->set_name(std::string(1, static_cast<char>('a' + i)));
  }
  return mesh;
}

}  // namespace

// A rename removes the old entry and adds the new one, so the map never answers to a former name.
// Renaming to an empty string only removes, since unnamed surfaces are not entered.
TEST_F(SurfaceTest, RenamingKeepsTheMeshsNameMapCurrent) {
  Mesh mesh;
  Surface* s = mesh.add_surface();
  s->set_name("arm");
  EXPECT_EQ(mesh.get_surface_by_name("arm"), s);
  s->set_name("hand");
  EXPECT_EQ(mesh.get_surface_map().find("arm"), nullptr);
  EXPECT_EQ(mesh.get_surface_by_name("arm"), nullptr);
  EXPECT_EQ(mesh.get_surface_by_name("hand"), s);
  s->set_name("");
  EXPECT_EQ(s->get_name(), "");
  // Checked before the lookups by name, because those refill an empty map from the surfaces.
  EXPECT_TRUE(mesh.get_surface_map().empty());
  // The map refills itself from the surfaces, and the unnamed one is not there.
  EXPECT_EQ(mesh.get_surface_by_name(""), nullptr);
  EXPECT_EQ(mesh.get_surface_by_name("hand"), nullptr);
  EXPECT_EQ(mesh.get_surface_map().get_initial_bucket_count(), 25u);
}

// Index -1 stands for the current level. A new surface has one level without a polyarray, and
// asking for it gives null without a message; asking for a level past the end also gives null but
// logs an error.
TEST_F(SurfaceTest, PolyarrayLevels) {
  Mesh mesh;
  Surface* s = mesh.add_surface();
  RecordingLogger logger;
  EXPECT_EQ(s->get_lod_count(), 1u);
  EXPECT_EQ(s->get_polyarray(-1), nullptr);  // the first level starts empty
  PolyArray* first = s->new_polyarray();
  EXPECT_EQ(s->get_polyarray(-1), first);
  // The polyarray points back to its surface, so whatever creates or copies a level has to set
  // this link.
  EXPECT_EQ(first->owner, s);
  EXPECT_TRUE(logger.take().empty());
  EXPECT_EQ(s->get_polyarray(1), nullptr);
  auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "request for invalid polyarray\n");
  EXPECT_EQ(calls[0].module, "Mesh Surface");
  EXPECT_EQ(calls[0].level, Logger::ERROR_MINOR);

  // Choosing level 2 extends the list from one level to three. The copy goes into that current
  // level and shares its data with first, which stays in level 0.
  s->set_current_lod(2);
  EXPECT_EQ(s->get_lod_count(), 3u);
  s->set_polyarray_copy(*first);
  EXPECT_TRUE(s->get_polyarray(2)->same_data(*first));
  // Shrinking cuts levels from the end, so level 0 survives with the same polyarray.
  s->set_lod_count(1);
  EXPECT_EQ(s->get_polyarray(0), first);
  EXPECT_TRUE(logger.take().empty());
}

// The scissor value of a slot is read from the renderer's texture when the slot is filled: the
// first slot gets 1, and the second, with handle 0, gets 0.
TEST_F(SurfaceTest, TextureSlots) {
  Mesh mesh;
  Surface* s = mesh.add_surface();
  s->add_texture_slot(scissor_texture, 0, 12);
  s->add_texture_slot(0, 4, 13);
  ASSERT_EQ(s->texture_slots.size(), 2u);
  EXPECT_EQ(s->texture_slots[0].scissor, 1);
  EXPECT_EQ(s->texture_slots[0].renderer_texture, scissor_texture);
  EXPECT_FALSE(s->texture_slots[0].has_matrix);
  EXPECT_TRUE(s->texture_slots[0].texture_matrix.is_identity());
  EXPECT_EQ(s->texture_slots[1].scissor, 0);

  // A flag of -1 keeps the existing one, here 4, while 3 replaces it. Both calls read the scissor
  // value anew, so it goes to 1 and back to 0 with the texture.
  s->set_texture(1, scissor_texture, -1);
  EXPECT_EQ(s->get_texture_flag(1), 4);
  EXPECT_EQ(s->texture_slots[1].scissor, 1);
  s->set_texture(1, plain_texture, 3);
  EXPECT_EQ(s->get_texture_flag(1), 3);
  EXPECT_EQ(s->texture_slots[1].scissor, 0);

  RecordingLogger logger;
  // set_texture changed the renderer texture twice but left the texture id at 13. An index without
  // a slot gives id 0 and a message.
  EXPECT_EQ(s->get_texture_id(1), 13);
  EXPECT_EQ(s->get_texture_id(2), 0);
  auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "Trying to get nonexistant texture id 2\n");
  EXPECT_EQ(calls[0].module, "Surface");
  EXPECT_EQ(calls[0].level, Logger::ERROR_MINOR);

  s->set_texture(2, plain_texture, 1);
  calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "Wrong texture index");
  EXPECT_EQ(calls[0].module, "Mesh Surface");
  EXPECT_EQ(calls[0].level, Logger::ERROR_SEVERE);
}

// Surface 0 stays visible throughout, so surface 1 alone decides the mesh flag. Showing it again
// has to clear the flag, not just leave it set from before.
TEST_F(SurfaceTest, HidingTheOnlyHiddenSurfaceSetsAndClearsTheMeshFlag) {
  auto mesh = mesh_of(2);
  EXPECT_FALSE(mesh->any_surface_hidden);
  mesh->get_surface(1)->set_visible(false);
  EXPECT_TRUE(mesh->any_surface_hidden);
  mesh->get_surface(1)->set_visible(true);
  EXPECT_FALSE(mesh->any_surface_hidden);
}

// The two comparisons differ in strictness. same_settings looks at the texture id and the matrix,
// while the slot operator also looks at scissor and kind; the renderer texture counts in neither.
// A slot with kind 7 therefore has the same settings but is not equal.
TEST_F(SurfaceTest, SlotComparisons) {
  struct Case {
    const char* what;
    void (*change)(TextureSlot&);
    bool same_settings;
    bool equal;
  };
  // The last row changes the matrix while has_matrix stays false, so the matrix is compared even
  // when the slot does not claim to have one.
  const Case cases[] = {
      {"renderer texture", [](TextureSlot& t) { t.renderer_texture = 99; }, true, true},
      {"scissor", [](TextureSlot& t) { t.scissor = 1; }, true, false},
      {"kind", [](TextureSlot& t) { t.kind = 7; }, true, false},
      {"texture id", [](TextureSlot& t) { t.texture_id = 7; }, false, false},
      {"has matrix", [](TextureSlot& t) { t.has_matrix = true; }, false, false},
      {"matrix", [](TextureSlot& t) { t.texture_matrix.m[13] = 0.5f; }, false, false},
  };
  for (const Case& c : cases) {
    Mesh mesh;
    Surface* a = mesh.add_surface();
    Surface* b = mesh.add_surface();
    a->add_texture_slot(0, 1, 5);
    b->add_texture_slot(0, 1, 5);
    c.change(b->texture_slots[0]);
    EXPECT_EQ(a->same_settings(*b), c.same_settings) << c.what;
    EXPECT_EQ(a->texture_slots[0] == b->texture_slots[0], c.equal) << c.what;
    EXPECT_EQ(a->texture_slots[0] != b->texture_slots[0], !c.equal) << c.what;
  }
}

// Each row changes one thing that must make two otherwise equal surfaces differ, whichever side is
// asked. A field added to the comparison needs a row here.
TEST_F(SurfaceTest, SettingsThatSameSettingsCompares) {
  struct Case {
    const char* what;
    void (*change)(Surface&);
  };
  const Case cases[] = {
      {"flag one", [](Surface& s) { s.flag_one = true; }},
      {"visible", [](Surface& s) { s.visible = false; }},
      {"slot count", [](Surface& s) { s.add_texture_slot(0, 0, 0); }},
      {"word one", [](Surface& s) { s.extra_word_one = 1; }},
      {"flag two", [](Surface& s) { s.flag_two = true; }},
      {"value one", [](Surface& s) { s.value_one = 1.0f; }},
      {"value two NaN", [](Surface& s) { s.value_two = std::nanf(""); }},
      {"word two", [](Surface& s) { s.extra_word_two = 1; }},
      {"two sided", [](Surface& s) { s.two_sided = true; }},
      {"lod", [](Surface& s) { s.set_current_lod(1); }},
      {"colour", [](Surface& s) { s.colour = 0xFF0000FFu; }},
      {"has colour", [](Surface& s) { s.has_colour = true; }},
      {"byte one", [](Surface& s) { s.extra_byte_one = 1; }},
      {"byte two", [](Surface& s) { s.extra_byte_two = 1; }},
      {"material", [](Surface& s) { s.set_material(material("other")); }},
  };
  for (const Case& c : cases) {
    Mesh mesh;
    Surface* a = mesh.add_surface();
    Surface* b = mesh.add_surface();
    // Checked before the change, so that a false result afterwards can only come from the field
    // that was changed.
    EXPECT_TRUE(a->same_settings(*b)) << c.what;
    c.change(*b);
    EXPECT_FALSE(a->same_settings(*b)) << c.what;
    EXPECT_FALSE(b->same_settings(*a)) << c.what;
  }
}

// The copy shares the material with its source and compares equal to it, but its polyarrays belong
// to the copy: their owner is the new surface. The copied name must also appear in the map of the
// mesh that holds the copy.
TEST_F(SurfaceTest, CopyFromGivesAnEqualSurface) {
  Mesh source;
  Surface* s = source.add_surface();
  s->set_name("torso");
  s->new_polyarray()->positions()->push_back({1, 2, 3});
  // Adds a second level and then returns to level 0, so that the copy has to carry over both
  // levels and the current one.
  s->set_current_lod(1);
  s->new_polyarray();
  s->set_current_lod(0);
  s->add_texture_slot(scissor_texture, 2, 40);
  s->set_material(material("skin"));
  s->colour = 0x80102030u;
  s->has_colour = true;
  s->flag_two = true;
  s->value_one = -10.0f;

  Mesh other;
  Surface* copy = other.add_surface();
  copy->copy_from(*s);
  EXPECT_TRUE(copy->equals(*s));
  EXPECT_TRUE(copy->same_settings(*s));
  EXPECT_EQ(copy->get_name(), "torso");
  EXPECT_EQ(other.get_surface_by_name("torso"), copy);
  EXPECT_EQ(copy->get_material().get(), s->get_material().get());
  EXPECT_EQ(copy->get_polyarray(0)->owner, copy);
  EXPECT_EQ(copy->colour, 0x80102030u);

  RecordingLogger logger;
  // Level 0 is current in the copy as in its source, so this puts an empty polyarray in place of
  // the one holding a vertex.
  copy->new_polyarray();
  EXPECT_FALSE(copy->equals(*s));
  auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "Polyarrays not equal\n");
  // The copy now has one level against two. Its level 0 still differs as well, yet the only
  // message is about the levels, so their number is compared first.
  copy->set_lod_count(1);
  EXPECT_FALSE(copy->equals(*s));
  calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "Different lod levels\n");
}

// Clearing the slots also drops the texture coordinate sets of the polyarray, here from two to
// none, so that slots and sets stay in step.
TEST_F(SurfaceTest, ClearTexturesLeavesNoSetAndNoSlot) {
  Mesh mesh;
  Surface* s = mesh.add_surface();
  PolyArray* level = s->new_polyarray();
  level->set_texcoord_set_count(2);
  s->add_texture_slot(0, 0, 1);
  s->add_texture_slot(0, 0, 2);
  s->clear_textures();
  EXPECT_TRUE(s->texture_slots.empty());
  EXPECT_EQ(level->get_texcoord_set_count(), 0u);
}

// How set_material finds its operations depends on the shape of the render lists, so each block
// builds a new mesh with a different shape. Checking the neighbouring operations for an empty
// material shows that nothing else was touched.
TEST_F(SurfaceTest, SetMaterialReachesTheOperationsOfItsSurface) {
  // As many operations as surfaces: primary operation surface_index.
  {
    auto mesh = mesh_of(3);
    mesh->renderables.push_back(list_of({op("a"), op("b"), op("c")}, {op("a")}));
    auto m = material("m");
    mesh->get_surface(1)->set_material(m);
    RenderList& list = *mesh->renderables[0];
    EXPECT_EQ(list.operations[1]->material.get(), m.get());
    EXPECT_FALSE(list.operations[0]->material);
    EXPECT_FALSE(list.operations[2]->material);
    EXPECT_EQ(mesh->get_surface(1)->get_material().get(), m.get());
  }
  // A second render list: its first primary and secondary operations named
  // like the surface.
  {
    auto mesh = mesh_of(3);
    mesh->renderables.push_back(list_of({op("a"), op("b"), op("c")}));
    // In both halves "b" stands at positions 1 and 2. Position 2 staying without a material shows
    // that the search ends at the first match.
    mesh->renderables.push_back(list_of({op("c"), op("b"), op("b")}, {op("a"), op("b"), op("b")}));
    auto m = material("m");
    mesh->get_surface(1)->set_material(m);
    EXPECT_EQ(mesh->renderables[0]->operations[1]->material.get(), m.get());
    RenderList& second = *mesh->renderables[1];
    EXPECT_FALSE(second.operations[0]->material);
    EXPECT_EQ(second.operations[1]->material.get(), m.get());
    EXPECT_FALSE(second.operations[2]->material);
    EXPECT_FALSE(second.secondary_operations[0]->material);
    EXPECT_EQ(second.secondary_operations[1]->material.get(), m.get());
    EXPECT_FALSE(second.secondary_operations[2]->material);
  }
  // One list whose operations 1 and 2 open secondary groups.
  {
    auto mesh = mesh_of(3);
    // The secondary names match no surface, so only the position can link them. Surface 1 reaches
    // secondary operation 1 and surface 2 reaches 2: the index is the surface's own, not the
    // number of groups opened before it, which would be 0 for surface 1.
    mesh->renderables.push_back(list_of({op("a"), op("b", RenderOperation::MODE_SECONDARY_GROUP),
                                         op("c", RenderOperation::MODE_SECONDARY_GROUP)},
                                        {op("x"), op("y"), op("z")}));
    RenderList& list = *mesh->renderables[0];
    auto m2 = material("two");
    auto m1 = material("one");
    // Surface 2 is set before surface 1, so the second call must neither depend on the order nor
    // overwrite what the first one placed.
    mesh->get_surface(2)->set_material(m2);
    mesh->get_surface(1)->set_material(m1);
    EXPECT_FALSE(list.secondary_operations[0]->material);
    EXPECT_EQ(list.secondary_operations[1]->material.get(), m1.get());
    EXPECT_EQ(list.secondary_operations[2]->material.get(), m2.get());
  }
}

// With two operations for three surfaces, positions no longer tell which operation draws which
// surface. A plain list is given up by the mesh, while a blob list stays and its operations keep
// their empty material; the surface takes the material in both cases.
TEST_F(SurfaceTest, SetMaterialWithUnequalCountsDropsTheRenderables) {
  struct Case {
    const char* what;
    uint32_t flags;
    bool kept;
  };
  const Case cases[] = {{"plain list", 0, false}, {"blob list", RenderList::FLAG_BLOB, true}};
  for (const Case& c : cases) {
    auto mesh = mesh_of(3);
    mesh->renderables.push_back(list_of({op("a"), op("b")}));
    mesh->renderables[0]->flags = c.flags;
    // Kept as a raw pointer for the identity check. The mesh may have released the list by then,
    // so its operations are read only in the case where it was kept.
    RenderList* list = mesh->renderables[0].get();
    auto m = material("m");
    mesh->get_surface(0)->set_material(m);
    EXPECT_EQ(mesh->get_renderable(0) == list, c.kept) << c.what;
    EXPECT_EQ(mesh->get_surface(0)->get_material().get(), m.get()) << c.what;
    if (c.kept) {
      EXPECT_FALSE(list->operations[0]->material) << c.what;
    }
  }
  // Without a render list only the surface takes the material.
  auto bare = mesh_of(1);
  auto m = material("m");
  bare->get_surface(0)->set_material(m);
  EXPECT_EQ(bare->get_surface(0)->get_material().get(), m.get());
  EXPECT_TRUE(bare->renderables.empty());
}
