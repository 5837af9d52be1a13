/*
 * Exercises a mesh through its whole life: looking up surfaces, copying, transforming, comparing,
 * measuring, removing surfaces and releasing render lists. Most copy tests start from source_mesh,
 * whose surfaces, influence area and render list refer to one another, so a pointer left aimed at
 * the source shows up. A structural copy first shares vertex data, materials and areas with its
 * source; set_as_copy, transform or write access then gives it its own. Several tests therefore
 * check the source again after changing the copy. Log output is captured by a RecordingLogger
 * created just before the calls of interest.
 */
#include "core_engine/graphics/engine3d/mesh/mesh.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/mesh/clone_render_list.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/engine3d/renderizer/render_list_component.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/polygon_volume.h"
#include "tests/support/memory_material.h"
#include "tests/support/recording_logger.h"

namespace {

// Smallest possible component: its name survives clone() while the address changes, which lets a
// test tell a cloned component from a shared one.
class NamedComponent : public RenderListComponent {
 public:
  explicit NamedComponent(std::string n) : name(std::move(n)) {}
  const std::string& get_component_name() const override { return name; }
  std::unique_ptr<IManagedObject> clone() const override {
    return std::make_unique<NamedComponent>(name);
  }
  std::string name;
};

// Builds the concrete material and hands it out as a counted pointer to the interface, the type
// that set_material is given here.
CountedPtr<IMaterial> material(const std::string& name) {
  auto m = MemoryMaterial::make(name, {});
  return CountedPtr<IMaterial>(m.get());
}

// A surface named `name` with one level holding `points`.
Surface* add_surface(Mesh& mesh, const std::string& name, const std::vector<Vector3D>& points) {
  PolyArray* level = mesh.add_surface_with_polyarray();
  // add_surface_with_polyarray returns the level, not the surface, so the surface is fetched as
  // the last one in the mesh.
  Surface* s = mesh.get_surface(mesh.get_surface_count() - 1);
  s->set_name(name);
  auto positions = level->positions();
  auto normals = level->normals();
  // Every point gets a normal of length one along y, which the transform test relies on to see the
  // effect of scaling.
  for (const auto& p : points) {
    positions->push_back(p);
    normals->push_back({0, 1, 0});
  }
  return s;
}

// The unit box is turned into a polygon volume because the transform test reads the area's
// vertices one by one.
CountedPtr<InfluenceArea> box_area(const std::string& name) {
  BoxVolume box;
  box.set(Vector3D(0, 0, 0), Vector3D(1, 1, 1));
  auto volume = std::make_unique<PolygonVolume>();
  volume->set_from_box(box);
  return CountedPtr<InfluenceArea>::adopt(new InfluenceArea(name, std::move(volume), 4));
}

// An operation named after its surface and pointing at it. The pointer belongs to one particular
// mesh, so copying a list means redirecting it.
CountedPtr<RenderOperation> op_for(Surface* surface) {
  auto o =
      CountedPtr<RenderOperation>::adopt(new RenderOperation(surface->get_name(), 1, 3, 0, 3, 0));
  o->surface = surface;
  return o;
}

// Two textured surfaces, an influence area and one render list with
// operations for both surfaces, a secondary operation and a component.
CountedPtr<Mesh> source_mesh() {
  auto mesh = CountedPtr<Mesh>::adopt(new Mesh(17));
  mesh->set_name("body");
  Surface* a = add_surface(*mesh, "skin", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  Surface* b = add_surface(*mesh, "cloth", {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}});
  a->set_material(material("skin"));
  b->set_material(material("cloth"));
  a->add_texture_slot(0, 0, 1);
  b->add_texture_slot(0, 0, 2);
  mesh->get_writable_influence_areas()->add_area(box_area("hit"));
  auto list = CountedPtr<RenderList>::adopt(new RenderList());
  list->chunk = CountedPtr<GeometryChunk>::adopt(new GeometryChunk(5, mesh.get()));
  list->set_operations({op_for(a), op_for(b)});
  // Refers to the second surface, so a copy that matched secondary operations by their position in
  // the list would pick surface 0 and fail.
  list->set_secondary_operations({op_for(b)});
  list->components.push_back(CountedPtr<RenderListComponent>::adopt(new NamedComponent("paint")));
  // In place of the list that setting the materials built.
  mesh->renderables = {list};
  // Both values differ from those of a new mesh, 1.0 and 0, so a copy that forgot them would be
  // noticed.
  mesh->shared_value = 0.5f;
  mesh->lod_flags = 3;
  return mesh;
}

}  // namespace

TEST(Mesh, NewMeshDefaults) {
  Mesh mesh(-1);
  EXPECT_EQ(mesh.get_surface_count(), 0u);
  EXPECT_EQ(mesh.shared_value, 1.0f);
  EXPECT_EQ(mesh.lod_flags, 0u);
  EXPECT_EQ(mesh.render_flags, 0u);
  EXPECT_EQ(mesh.no_atlas_drawsets, 0);
  // Reading the areas doesn't create them; source_mesh gets its own through the writable accessor.
  EXPECT_EQ(mesh.get_influence_areas(), nullptr);
  EXPECT_TRUE(mesh.renderables.empty());
  EXPECT_EQ(mesh.get_resource_id(), -1);
}

TEST(Mesh, SurfaceLookupsAndName) {
  Mesh mesh;
  add_surface(mesh, "a", {});
  RecordingLogger logger;
  // The mesh has one surface, so index 1 is just past the end: the result is null and one severe
  // error is logged.
  EXPECT_EQ(mesh.get_surface(1), nullptr);
  auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "Request of nonexistent surface\n");
  EXPECT_EQ(calls[0].module, "Mesh");
  EXPECT_EQ(calls[0].level, Logger::ERROR_SEVERE);

  mesh.set_name("rock");
  EXPECT_EQ(mesh.get_name(), "rock");
  mesh.set_name("");
  EXPECT_EQ(mesh.get_name(), "");
  // A null name is accepted and clears the name, just as an empty string does.
  mesh.set_name(nullptr);
  EXPECT_EQ(mesh.get_name(), "");
}

TEST(Mesh, CopyStructureSharesUntilMadeOwn) {
  auto source = source_mesh();
  // These raw pointers record which objects the source held before the copy, so that later checks
  // can compare identity as well as content. They stay valid as long as the source keeps its list.
  RenderList* source_list = source->renderables[0].get();
  const std::vector<RenderOperation*> source_ops = {source_list->operations[0].get(),
                                                    source_list->operations[1].get()};
  RenderOperation* source_secondary = source_list->secondary_operations[0].get();

  Mesh copy;
  copy.copy_structure(*source);
  ASSERT_EQ(copy.get_surface_count(), 2u);
  EXPECT_EQ(copy.get_name(), "body");
  EXPECT_EQ(copy.shared_value, 0.5f);
  EXPECT_EQ(copy.lod_flags, 3u);
  // The resource id is taken over too, although the copy was constructed without one.
  EXPECT_EQ(copy.get_resource_id(), 17);
  EXPECT_EQ(copy.get_surface_by_name("cloth"), copy.get_surface(1));
  for (uint32_t i = 0; i < 2; ++i) {
    // At this stage the copy has surfaces of its own, but their vertex data is still the source's.
    EXPECT_TRUE(
        copy.get_surface(i)->get_polyarray()->same_data(*source->get_surface(i)->get_polyarray()));
    EXPECT_EQ(copy.get_surface(i)->get_material().get(),
              source->get_surface(i)->get_material().get());
  }
  EXPECT_EQ(copy.get_influence_areas(), source->get_influence_areas());
  EXPECT_TRUE(copy.equals(*source));

  // The render list: a clone on the shared chunk pointing at the copy.
  ASSERT_EQ(copy.renderables.size(), 1u);
  RenderList& list = *copy.renderables[0];
  EXPECT_NE(&list, source_list);
  EXPECT_EQ(list.chunk.get(), source_list->chunk.get());
  ASSERT_EQ(list.operation_count, 2u);
  ASSERT_EQ(list.secondary_operation_count, 1u);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_NE(list.operations[i].get(), source_ops[i]);
    // Operation i must point at the copy's surface i; one still pointing at the source's surface
    // would draw the wrong mesh.
    EXPECT_EQ(list.operations[i]->surface, copy.get_surface(i));
    EXPECT_EQ(list.operations[i]->owner_list, &list);
    EXPECT_EQ(list.operations[i]->name, source_ops[i]->name);
    EXPECT_EQ(list.operations[i]->skeleton, nullptr);
  }
  EXPECT_EQ(list.secondary_operations[0]->surface, copy.get_surface(1));
  EXPECT_EQ(list.secondary_operations[0]->owner_list, &list);
  ASSERT_EQ(list.components.size(), 1u);
  EXPECT_NE(list.components[0].get(), source_list->components[0].get());
  EXPECT_EQ(list.components[0]->get_component_name(), "paint");
  ASSERT_EQ(list.items[0].size(), 2u);
  // The sorted items refer to operations as well and must follow the clone's, not the source's.
  EXPECT_EQ(list.items[0][1]->operation, list.operations[1].get());

  // The source's list is as it was.
  EXPECT_EQ(source_list->operation_count, 2u);
  EXPECT_EQ(source_list->operations[0].get(), source_ops[0]);
  EXPECT_EQ(source_list->operations[1].get(), source_ops[1]);
  EXPECT_EQ(source_list->secondary_operations[0].get(), source_secondary);
  EXPECT_EQ(source_ops[0]->owner_list, source_list);
  EXPECT_EQ(source_secondary->owner_list, source_list);
  EXPECT_EQ(source_ops[1]->surface, source->get_surface(1));
  EXPECT_EQ(source_list->components.size(), 1u);

  // set_as_copy: own materials and vertex data.
  copy.set_as_copy();
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_FALSE(
        copy.get_surface(i)->get_polyarray()->same_data(*source->get_surface(i)->get_polyarray()));
    EXPECT_NE(copy.get_surface(i)->get_material().get(),
              source->get_surface(i)->get_material().get());
  }
  // The clone is released; the new list draws the copy's own surfaces with
  // their own materials.
  RenderList* rebuilt = copy.get_renderable(0);
  ASSERT_NE(rebuilt, nullptr);
  // The component "paint" was on the released clone, and the rebuilt list starts without any.
  EXPECT_TRUE(rebuilt->components.empty());
  ASSERT_EQ(rebuilt->operation_count, 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(rebuilt->operations[i]->surface, copy.get_surface(i));
    EXPECT_EQ(rebuilt->operations[i]->material.get(), copy.get_surface(i)->get_material().get());
  }

  // Write access to the areas gives the copy its own.
  InfluenceAreas* own = copy.get_writable_influence_areas();
  EXPECT_NE(own, source->get_influence_areas());
  EXPECT_EQ(own->get_area_count(), 1u);
  // A second request returns the same object, so the areas are duplicated only on the first write
  // access and earlier changes aren't lost.
  EXPECT_EQ(copy.get_writable_influence_areas(), own);
}

TEST(Mesh, TransformLeavesTheSourcesAreasAndPoints) {
  auto source = source_mesh();
  Mesh copy(source.get());
  // The areas are still shared here, so transform has to give the copy its own before moving any
  // point.
  EXPECT_EQ(copy.get_influence_areas(), source->get_influence_areas());
  Matrix4D m;
  // Together these two calls map x to 2x + 10, so the vertex at x = 1 ends up at 12.
  m.load_translate(10, 0, 0);
  m.scale(2, 2, 2);
  copy.transform(m);

  const auto& source_points =
      static_cast<PolygonVolume&>(*source->get_influence_areas()->get_area(0)->volume)
          .get_vertices();
  const auto& copy_points =
      static_cast<PolygonVolume&>(*copy.get_influence_areas()->get_area(0)->volume).get_vertices();
  ASSERT_EQ(source_points.size(), copy_points.size());
  for (size_t i = 0; i < source_points.size(); ++i) {
    EXPECT_EQ(copy_points[i].x, source_points[i].x * 2 + 10);
  }
  EXPECT_LE(source_points[0].x, 1.0f);
  // The copy's vertices moved, the source's did not.
  EXPECT_EQ(copy.get_surface(0)->get_polyarray()->positions()->data()[1].x, 12.0f);
  EXPECT_EQ(source->get_surface(0)->get_polyarray()->positions()->data()[1].x, 1.0f);
  // Normals by the 3x3 part only, not renormalised.
  EXPECT_EQ(copy.get_surface(0)->get_polyarray()->normals()->data()[0].y, 2.0f);
  // Moving the vertices also releases the render list that the copy had taken from the source.
  EXPECT_EQ(copy.get_renderable(0), nullptr);
}

// This constructor does three steps in one: copy the structure, separate the vertex data, then
// apply the matrix. Without the separation, the shift from y = 0 to y = 5 would reach the source
// as well.
TEST(Mesh, BodyConstructorCopiesMakesOwnAndTransforms) {
  auto source = source_mesh();
  Matrix4D m;
  m.load_translate(0, 5, 0);
  Mesh body(*source, m);
  EXPECT_FALSE(
      body.get_surface(0)->get_polyarray()->same_data(*source->get_surface(0)->get_polyarray()));
  EXPECT_EQ(body.get_surface(0)->get_polyarray()->positions()->data()[0].y, 5.0f);
  EXPECT_EQ(source->get_surface(0)->get_polyarray()->positions()->data()[0].y, 0.0f);
}

// Surfaces made by add_surface have no material. set_as_copy must get past that and report it with
// one warning naming the mesh and the surface.
TEST(Mesh, SetAsCopyWarnsOfSurfacesWithoutMaterial) {
  Mesh mesh;
  mesh.set_name("tree");
  add_surface(mesh, "bark", {{0, 0, 0}});
  RecordingLogger logger;
  mesh.set_as_copy();
  auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "Mesh::set_as_copy(), no material (0) in mesh tree surface bark");
  EXPECT_EQ(calls[0].module, "");
  EXPECT_EQ(calls[0].level, Logger::WARNING);
}

TEST(Mesh, EqualsLogsTheFirstDifference) {
  auto source = source_mesh();
  Mesh same;
  same.copy_from(*source);
  EXPECT_TRUE(same.equals(*source));
  EXPECT_EQ(same.get_surface_by_name("skin"), same.get_surface(0));

  RecordingLogger logger;
  Mesh fewer;
  add_surface(fewer, "skin", {});
  EXPECT_FALSE(fewer.equals(*source));
  // differs runs the comparison again and logs again. The two checks on `fewer` therefore give the
  // first two of the three messages, and the one for `changed` is at index 2.
  EXPECT_TRUE(fewer.differs(*source));
  Mesh changed;
  changed.copy_from(*source);
  // A single differing flag on one surface is enough to make the meshes unequal.
  changed.get_surface(1)->flag_one = true;
  EXPECT_FALSE(changed.equals(*source));
  auto calls = logger.take();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].message, "Different number of surfaces\n");
  EXPECT_EQ(calls[0].module, "Mesh");
  EXPECT_EQ(calls[0].level, Logger::WARNING);
  EXPECT_EQ(calls[2].message, "Surface 1 not equal\n");
  EXPECT_EQ(calls[2].module, "Mesh");
}

TEST(Mesh, BoundingBoxSkipsHiddenSurfacesAndTheSphereCountsThem) {
  Mesh mesh;
  add_surface(mesh, "shown", {{1, 1, 1}, {2, 3, 2}});
  add_surface(mesh, "hidden", {{10, 10, 10}})->set_visible(false);
  BoxVolume box;
  mesh.compute_bounding_box(box);
  EXPECT_EQ(box.get_min_x(), 1.0f);
  EXPECT_EQ(box.get_min_y(), 1.0f);
  EXPECT_EQ(box.get_max_x(), 2.0f);
  EXPECT_EQ(box.get_max_y(), 3.0f);
  // The size is maximum minus minimum, (2,3,2) - (1,1,1), and the offset is the minimum corner
  // negated. The hidden point at 10 affects neither.
  EXPECT_TRUE(mesh.box_size.cmp({1, 2, 1}));
  EXPECT_TRUE(mesh.box_offset.cmp({-1, -1, -1}));

  Vector3D centre;
  float radius = 0;
  mesh.compute_bounding_sphere(centre, radius);
  // The hidden point (10,10,10) counts here. The centre is halfway between it and the origin, and
  // the radius is the distance to either, the square root of 3 * 25.
  EXPECT_TRUE(centre.cmp({5, 5, 5}));
  EXPECT_FLOAT_EQ(radius, std::sqrt(75.0f));

  Mesh empty;
  BoxVolume none;
  // The box starts with other values to show that a mesh without surfaces resets it to zero
  // instead of leaving it untouched.
  none.set(Vector3D(4, 4, 4), Vector3D(5, 5, 5));
  empty.compute_bounding_box(none);
  EXPECT_EQ(none.get_min_x(), 0.0f);
  EXPECT_EQ(none.get_max_y(), 0.0f);
}

TEST(Mesh, RemovingSurfacesRenumbersAndReleasesTheRenderables) {
  Mesh mesh;
  // Only a and c get a texture slot, so b and d are removed and c moves from index 2 to 1. Its
  // stored surface_index has to follow.
  add_surface(mesh, "a", {})->add_texture_slot(0, 0, 1);
  add_surface(mesh, "b", {});
  add_surface(mesh, "c", {})->add_texture_slot(0, 0, 3);
  add_surface(mesh, "d", {});
  mesh.remove_untextured_surfaces();
  ASSERT_EQ(mesh.get_surface_count(), 2u);
  EXPECT_EQ(mesh.get_surface(1)->get_name(), "c");
  EXPECT_EQ(mesh.get_surface(1)->surface_index, 1u);
  EXPECT_EQ(mesh.get_surface_by_name("b"), nullptr);

  struct Case {
    const char* what;
    uint32_t index;
    uint32_t left;
  };
  // An index out of range removes nothing, yet the unlocked render lists are released all the
  // same.
  const Case cases[] = {{"in range", 0, 1}, {"out of range", 5, 2}};
  for (const Case& c : cases) {
    Mesh m;
    add_surface(m, "a", {});
    add_surface(m, "b", {});
    auto unlocked = CountedPtr<RenderList>::adopt(new RenderList());
    auto locked = CountedPtr<RenderList>::adopt(new RenderList());
    // A locked list survives the release and keeps its position; the released one leaves a null
    // slot in front of it.
    locked->locked = 1;
    m.renderables = {unlocked, locked};
    m.remove_surface(c.index);
    EXPECT_EQ(m.get_surface_count(), c.left) << c.what;
    EXPECT_EQ(m.get_renderable(0), nullptr) << c.what;
    EXPECT_EQ(m.get_renderable(1), locked.get()) << c.what;
    EXPECT_EQ(m.get_surface(0)->surface_index, 0u) << c.what;
  }
  Mesh by_name;
  add_surface(by_name, "a", {});
  add_surface(by_name, "b", {});
  by_name.remove_surface_by_name("a");
  ASSERT_EQ(by_name.get_surface_count(), 1u);
  EXPECT_EQ(by_name.get_surface(0)->get_name(), "b");
  EXPECT_EQ(by_name.get_surface(0)->surface_index, 0u);
}

TEST(Mesh, RenderableLockFlags) {
  Mesh mesh;
  // The second slot is empty on purpose: setting flags, clearing them and releasing must all cope
  // with a null entry.
  mesh.renderables = {CountedPtr<RenderList>::adopt(new RenderList()), {}};
  mesh.set_renderable_flags();
  // The flags just set lock the list, so this release has no effect on it; the one after clearing
  // them does.
  mesh.release_renderables();
  ASSERT_NE(mesh.get_renderable(0), nullptr);
  EXPECT_EQ(mesh.get_renderable(0)->locked, 1);
  mesh.clear_renderable_flags();
  mesh.release_renderables();
  EXPECT_EQ(mesh.get_renderable(0), nullptr);
  // Past the end of the two slots the answer is null, the same as for a released one.
  EXPECT_EQ(mesh.get_renderable(5), nullptr);
}

TEST(CloneRenderList, LeavesTheSourceAsItWas) {
  auto source = CountedPtr<RenderList>::adopt(new RenderList());
  source->chunk = CountedPtr<GeometryChunk>::adopt(new GeometryChunk(5, nullptr));
  source->flags = RenderList::FLAG_BLOB;
  // The numbers 1 to 10 are all different, so a field copied from the wrong place would show:
  // primitive_count comes first and is 1, base_vertex_index comes last and is 5.
  auto a = CountedPtr<RenderOperation>::adopt(new RenderOperation("a", 1, 2, 3, 4, 5));
  auto b = CountedPtr<RenderOperation>::adopt(new RenderOperation("b", 6, 7, 8, 9, 10));
  source->set_operations({a});
  source->set_secondary_operations({b});
  source->components.push_back(CountedPtr<RenderListComponent>::adopt(new NamedComponent("x")));

  auto clone = clone_render_list(*source);
  EXPECT_EQ(clone->chunk.get(), source->chunk.get());
  EXPECT_EQ(clone->flags, RenderList::FLAG_BLOB);
  ASSERT_EQ(clone->operation_count, 1u);
  ASSERT_EQ(clone->secondary_operation_count, 1u);
  EXPECT_NE(clone->operations[0].get(), a.get());
  EXPECT_EQ(clone->operations[0]->primitive_count, 1u);
  EXPECT_EQ(clone->operations[0]->base_vertex_index, 5u);
  EXPECT_EQ(clone->secondary_operations[0]->name, "b");
  EXPECT_EQ(clone->operations[0]->owner_list, clone.get());
  // Components aren't carried over by clone_render_list itself, although a mesh copied with
  // copy_structure does end up with clones of them.
  EXPECT_TRUE(clone->components.empty());

  EXPECT_EQ(source->operation_count, 1u);
  EXPECT_EQ(source->secondary_operation_count, 1u);
  EXPECT_EQ(source->operations[0].get(), a.get());
  // Putting operations in a list sets their owner_list, so cloning must not place the source's own
  // operations in the new list even briefly without restoring this.
  EXPECT_EQ(a->owner_list, source.get());
  EXPECT_EQ(b->owner_list, source.get());
  EXPECT_EQ(source->components.size(), 1u);
  // Source list and the test's own references.
  EXPECT_EQ(a->ref_count, 2);
}
