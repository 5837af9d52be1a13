// Projectile types and launching on a real effect manager and mesh
// manager: shared and own visuals, replacement in place, the launch
// description, the beam path and the visuals' bounds from meshes that
// arrive through the mesh manager.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_engine/fx_system/common/projectile_visual.h"
#include "tests/game_engine/fx_system/projectile_system/projectile_fixture.h"

namespace projectile_test {
namespace {

using Effect::ProjectileVisual;

// The smallest record used here: it names neither a mesh nor a billboard, so the type's defaults
// fill in the rest.
DynamicDataStruct with_speed(float speed) {
  DynamicDataStruct d;
  d.set_float_var("speed", speed);
  return d;
}

DynamicDataStruct billboard_of(int32_t texture) {
  DynamicDataStruct d = with_speed(1.0f);
  d.set_int_var("billboard", 1);
  // Zero leaves the key out instead of storing 0, so the type falls back to its default texture.
  if (texture != 0) d.set_int_var("texture_id", texture);
  return d;
}

bool empty_box(const BoxVolume& box) {
  // Written with negated comparisons so that an inverted box or one with NaN bounds counts as
  // empty too. Depth is not looked at, since a quad in the x-y plane is flat without being empty.
  return !(box.get_min_x() < box.get_max_x()) || !(box.get_min_y() < box.get_max_y());
}

TEST_F(ProjectileTest, TypesShareMeshVisualsAndReplaceByNameInPlace) {
  // Two types on mesh 500, which must end up on one visual.
  fx->register_projectile_type("arrow", 500, with_speed(1.0f));
  fx->register_projectile_type("bolt", 500, with_speed(2.0f));
  fx->register_projectile_type("spark", true, "unused", billboard_of(41));
  // The record's billboard key wins over the bool: this type passes false and still becomes a
  // billboard. It repeats texture 41 to show that billboards do not share visuals.
  fx->register_projectile_type("ember", false, "", billboard_of(41));
  DynamicDataStruct mesh_type = with_speed(1.0f);
  mesh_type.set_int_var("billboard", 0);
  mesh_type.set_int_var("mesh_id", 500);
  fx->register_projectile_type("stone", false, "", mesh_type);
  DynamicDataStruct no_mesh = with_speed(1.0f);
  // A mesh type without a mesh_id key gets mesh 33003, whereas "zero" below asks for mesh 0
  // explicitly and keeps it.
  no_mesh.set_int_var("billboard", 0);
  fx->register_projectile_type("plain", false, "", no_mesh);
  fx->register_projectile_type("zero", 0, with_speed(1.0f));
  // With no billboard key at all, the type becomes a billboard with texture 33003, even though the
  // bool is false.
  fx->register_projectile_type("default", false, "", with_speed(1.0f));
  // The first name again: one record, at its index, with the new record.
  fx->register_projectile_type("arrow", 501, with_speed(7.0f));

  const Effect::ProjectileTypeTable& types = fx->get_projectile_types();
  struct Case {
    const char* name;
    int32_t index;
    bool billboard;
    int32_t mesh_id;  // -1: a billboard
    int32_t texture;  // -1: a mesh
  };
  const Case cases[] = {
      {"arrow", 0, false, 501, -1}, {"bolt", 1, false, 500, -1},     {"spark", 2, true, -1, 41},
      {"ember", 3, true, -1, 41},   {"stone", 4, false, 500, -1},    {"plain", 5, false, 33003, -1},
      {"zero", 6, false, 0, -1},    {"default", 7, true, -1, 33003},
  };
  // Nine registrations make eight types, because "arrow" was given twice.
  ASSERT_EQ(types.size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(types.find(c.name), c.index);
    const Effect::ProjectileType* type = types.get(c.index);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->billboard, c.billboard);
    ProjectileVisual* visual = types.get_visual(type->visual);
    ASSERT_NE(visual, nullptr);
    EXPECT_EQ(visual->is_billboard(), c.billboard);
    // Zero passes this condition, so the type on mesh 0 is checked as well; only -1 skips it.
    if (c.mesh_id >= 0) EXPECT_EQ(visual->get_mesh_resource_id(), static_cast<uint32_t>(c.mesh_id));
    if (c.texture >= 0) EXPECT_EQ(visual->get_texture_id(), c.texture);
    // No mesh is delivered in this test, yet each visual already has a mesh object: it exists
    // before its data arrives.
    EXPECT_NE(fx->get_projectile_mesh(type->visual), nullptr);
  }
  EXPECT_EQ(types.get(0)->description.get_float_var("speed"), 7.0f);
  // Mesh 500 has one visual; each billboard its own.
  EXPECT_EQ(types.get(1)->visual, types.get(4)->visual);
  EXPECT_NE(types.get(2)->visual, types.get(3)->visual);
  // Replacing "arrow" moved it to a visual for 501 and left the one for 500 to "bolt" and "stone".
  EXPECT_NE(types.get(0)->visual, types.get(1)->visual);
  // Visuals of 500, 41, 41, 33003 (mesh), 0, 33003 (billboard) and 501.
  EXPECT_EQ(types.visual_count(), 7u);
  // Asking by mesh id finds the existing visual and returns its index.
  EXPECT_EQ(fx->get_projectile_visual(500), types.get(1)->visual);
  // The quad of a billboard: from -1 to 1, its texture in slot kind 1.
  Mesh* quad = fx->get_projectile_mesh(types.get(2)->visual);
  ASSERT_EQ(quad->get_surface_count(), 1u);
  ASSERT_EQ(quad->get_surface(0)->texture_slots.size(), 1u);
  EXPECT_EQ(quad->get_surface(0)->get_texture_id(0), 41);
  EXPECT_EQ(quad->get_surface(0)->get_texture_flag(0), ProjectileVisual::kTextureSlot);
  const BoxVolume* box = fx->get_projectile_box(types.get(2)->visual);
  EXPECT_FLOAT_EQ(box->get_min_x(), -1.0f);
  EXPECT_FLOAT_EQ(box->get_max_x(), 1.0f);
  // An index below zero or past the seven visuals gives null, for the mesh and the box alike.
  EXPECT_EQ(fx->get_projectile_mesh(-1), nullptr);
  EXPECT_EQ(fx->get_projectile_box(99), nullptr);
}

TEST_F(ProjectileTest, LaunchWritesTheFlightIntoACopyOfTheTypeRecord) {
  DynamicDataStruct record = with_speed(4.0f);
  // Stored as a float but read back as the integer 9 from the finished projectile.
  record.set_float_var("projectile_type", 9.0f);
  // A record as a script gives it: the keys launching sets, typed otherwise.
  record.set_float_var("mesh_id", 123.0f);
  // Launching has to overwrite this value; if it survived, the description would no longer ask for
  // a projectile and the cast below would give null.
  record.set_str_var("effect_type", "beam_fx");
  fx->register_projectile_type("arrow", 500, record);
  fx->register_projectile_type("spark", true, "", billboard_of(41));
  const int32_t arrow_visual = fx->get_projectile_types().get(0)->visual;
  const int32_t spark_visual = fx->get_projectile_types().get(1)->visual;

  auto source = recording_point(Vector3D(1, 2, 3));
  // The offset is added to the point's place: (1, 2, 3) plus (0, 1, 0) is the start (1, 3, 3) in
  // the cases.
  source->set_relative_position(Vector3D(0, 1, 0));
  CountedPtr<RecordingPoint> target_counted = recording_point(Vector3D(10, 2, 3));
  const Effect::CSPReferencePoint target(target_counted.get());
  struct Case {
    const char* name;
    bool with_source;
    float speed;
    Vector3D start;
    float expected_speed;
    int32_t visual;
    bool billboard;
  };
  const Case cases[] = {
      {"arrow", true, 2.5f, Vector3D(1, 3, 3), 2.5f, arrow_visual, false},
      // Speed 0 or below keeps the record's.
      {"arrow", true, 0.0f, Vector3D(1, 3, 3), 4.0f, arrow_visual, false},
      {"arrow", true, -1.0f, Vector3D(1, 3, 3), 4.0f, arrow_visual, false},
      // Without source: from the origin.
      {"arrow", false, 1.0f, Vector3D(0, 0, 0), 1.0f, arrow_visual, false},
      {"spark", true, 3.0f, Vector3D(1, 3, 3), 3.0f, spark_visual, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.speed));
    const int32_t id = fx->launch(
        c.name,
        c.with_source ? Effect::CSPReferencePoint(source.get()) : Effect::CSPReferencePoint(),
        target, c.speed, 30.0f);
    Effect::ProjectileElement* made = projectile(id);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->get_speed(), c.expected_speed);
    expect_same(made->get_source_position(), c.start);
    // No time has been processed yet, so the projectile still stands at its source.
    expect_same(made->get_position(), c.start);
    EXPECT_EQ(made->get_visual_index(), c.visual);
    EXPECT_EQ(made->is_billboard(), c.billboard);
    EXPECT_EQ(made->get_orientation(), 30.0f);
    // The very same point object, not a copy, so the projectile can follow it when it moves.
    EXPECT_EQ(made->get_target_point().get(), target.get());
    // The billboard's record has no projectile_type key, so these checks are for the mesh type.
    if (!c.billboard) {
      EXPECT_EQ(made->get_projectile_type(), 9);
      // The visual's box.
      EXPECT_EQ(made->get_box().get_min_x(), fx->get_projectile_box(c.visual)->get_min_x());
    }
  }
  // The type's own record is left as it was.
  EXPECT_EQ(fx->get_projectile_types().get(0)->description.get_float_var("mesh_id"), 123.0f);
  EXPECT_FALSE(fx->get_projectile_types().get(0)->description.lookup("reference_point"));

  // By index, in registration order; outside the list -1 with a warning.
  EXPECT_GE(fx->launch(1, source.get(), target, 1.0f, 0.0f), 0);
  // Empties the log, so that each refused launch below can be held to exactly one warning.
  world->logger.take();
  // Two types are registered, which makes 2 the first index past the end.
  for (const int32_t index : {-1, 2, 1000}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(fx->launch(index, source.get(), target, 1.0f, 0.0f), -1);
    EXPECT_EQ(logged("FXManager").size(), 1u);
  }
  // Names are matched by case: "arrow" exists, "Arrow" does not.
  EXPECT_EQ(fx->launch("Arrow", source.get(), target, 1.0f, 0.0f), -1);
  EXPECT_EQ(logged("FXManager"), std::vector<std::string>{"Projectile Type was not found: Arrow"});
  // Comes last because it turns away even known types, by name and by index, and would spoil the
  // launches above.
  fx->set_effects_enabled(false);
  EXPECT_EQ(fx->launch("arrow", source.get(), target, 1.0f, 0.0f), -1);
  EXPECT_EQ(fx->launch(0, source.get(), target, 1.0f, 0.0f), -1);
}

TEST_F(ProjectileTest, BeamNamesGoToTheBeamLibraryEvenWithATypeOfThatName) {
  auto library = std::make_unique<CarriedLibrary>();
  // Taken before the move below hands the library to the manager, which keeps it alive while the
  // test reads its names.
  CarriedLibrary* beams = library.get();
  fx->set_library(Effect::FXManager::kBeamLibrary, std::move(library));
  // A projectile type of the same name, so the launch has a real choice and the beam library must
  // win.
  fx->register_projectile_type("ice_beam", 500, with_speed(1.0f));
  auto source = recording_point();
  auto target = recording_point(Vector3D(5, 0, 0));
  const int32_t id = fx->launch("ice_beam", source.get(), target.get(), 1.0f, 0.0f);
  ASSERT_GE(id, 0);
  // A projectile element would fail this cast, so a non-null result proves which path was taken.
  auto* beam = dynamic_cast<CarriedEffect*>(fx->get_effect(id));
  ASSERT_NE(beam, nullptr);
  // The beam is started between its two points, and plain start is not called as well.
  EXPECT_EQ(beam->events, std::vector<std::string>{"start_between"});
  EXPECT_EQ(beams->names, std::vector<std::string>{"ice_beam"});
  // The beam path's own refusals: no target.
  EXPECT_EQ(fx->launch("ice_beam", source.get(), Effect::CSPReferencePoint(), 1.0f, 0.0f), -1);
}

TEST_F(ProjectileTest, MeshVisualsTakeTheirBoundsWhenTheMeshIsLoaded) {
  // Mesh 600 is loaded before its visual is made; 601 arrives after.
  Mesh* held = meshes->get_mesh(600);
  deliver_mesh(600, 2.0f);
  ASSERT_TRUE(meshes->is_really_loaded(600));
  fx->register_projectile_type("loaded", 600, with_speed(1.0f));
  ProjectileVisual* loaded =
      fx->get_projectile_types().get_visual(fx->get_projectile_types().get(0)->visual);
  ASSERT_NE(loaded, nullptr);
  // Loading filled the existing object in place, so the pointer from before the delivery is still
  // the right one.
  EXPECT_EQ(loaded->get_mesh(), held);
  // No frame runs after registration: a visual on a loaded mesh is prepared at once.
  EXPECT_TRUE(loaded->is_prepared());
  EXPECT_FALSE(empty_box(loaded->get_box()));
  EXPECT_FLOAT_EQ(loaded->get_box().get_max_x(), 2.0f);
  EXPECT_NE(held->get_renderable(0), nullptr);

  fx->register_projectile_type("later", 601, with_speed(1.0f));
  ProjectileVisual* later =
      fx->get_projectile_types().get_visual(fx->get_projectile_types().get(1)->visual);
  ASSERT_NE(later, nullptr);
  EXPECT_FALSE(later->is_prepared());
  EXPECT_TRUE(empty_box(later->get_box()));
  // The visual is not touched or registered again; the delivery alone prepares it and replaces the
  // empty box with one from -3 to 3.
  deliver_mesh(601, 3.0f);
  EXPECT_TRUE(later->is_prepared());
  EXPECT_FLOAT_EQ(later->get_box().get_max_x(), 3.0f);
  EXPECT_FLOAT_EQ(later->get_box().get_min_y(), -3.0f);
  EXPECT_NE(later->get_mesh()->get_renderable(0), nullptr);
  // Gives back the mesh that get_mesh handed out at the start of the test.
  meshes->release_mesh(600);
}

}  // namespace
}  // namespace projectile_test
