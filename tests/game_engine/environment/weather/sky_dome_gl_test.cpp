// The sky dome over the real mesh, shader and resource managers: its layers'
// vertex colours by height, the wait for a mesh still loading, the re-set-up
// after a renderer reset, and the dome drawn through the sky renderer's pass.
#include "game_engine/environment/weather/sky_dome.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/renderizer/instance_render_state.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "game_engine/environment/weather/sky_body.h"
#include "tests/game_engine/environment/weather/sky_gl_fixture.h"

namespace sky_dome_gl_test {

using sky_gl::kBandRows;
using sky_gl::kDomeRows;

const RGBA_Color kBright(200, 120, 40, 255);
const RGBA_Color kLower(10, 60, 110, 255);
const RGBA_Color kZenith(30, 40, 230, 255);

// The colours of the layer mesh's first surface at height y, one per
// vertex there (the stored mesh need not share its vertices).
std::vector<RGBA_Color> colours_at(const SkyLayer& layer, float y) {
  std::vector<RGBA_Color> out;
  if (!layer.mesh || layer.mesh->get_surface_count() == 0) return out;
  PolyArray* poly = layer.mesh->get_surface(0)->get_polyarray();
  auto positions = poly->positions();
  auto colours = poly->colors(0);
  EXPECT_EQ(positions->size(), colours->size());
  for (size_t i = 0; i < positions->size() && i < colours->size(); ++i) {
    if ((*positions)[i].y == y) out.push_back((*colours)[i]);
  }
  return out;
}

// Every vertex at each height has that row's colour.
void expect_rows(const SkyLayer& layer, const std::vector<float>& heights,
                 const std::vector<RGBA_Color>& want) {
  ASSERT_EQ(heights.size(), want.size());
  for (size_t r = 0; r < heights.size(); ++r) {
    SCOPED_TRACE(heights[r]);
    const std::vector<RGBA_Color> got = colours_at(layer, heights[r]);
    ASSERT_FALSE(got.empty());
    for (const RGBA_Color& c : got) {
      EXPECT_EQ(c, want[r]) << int(c.red) << " " << int(c.green) << " " << int(c.blue) << " "
                            << int(c.alpha);
    }
  }
}

class SkyDomeGLThreads : public sky_gl::SkyGLTest {
 protected:
  std::unique_ptr<SkyDome> make_dome() {
    auto made = std::make_unique<SkyDome>("SkyDome");
    made->set_bright_horizon_color(kBright);
    made->set_lower_horizon_color(kLower);
    made->set_zenith_color(kZenith);
    return made;
  }
  // Until the mesh manager has announced the three meshes.
  bool layers_in(SkyDome& d) {
    return run_until([&d] {
      return d.get_layer(SkyLayer::DOME).ready && d.get_layer(SkyLayer::STARS).ready &&
             d.get_layer(SkyLayer::CLOUDS).ready;
    });
  }
  void render(SkyDome& d) {
    d.render(*set);
    renderer->end_frame();
  }
};

TEST_F(SkyDomeGLThreads, NamesPrioritiesAndRendererColours) {
  EXPECT_EQ(SkyDome().get_name(), "Default SkyDome");
  std::unique_ptr<SkyDome> d = make_dome();
  EXPECT_EQ(d->get_name(), "SkyDome");
  EXPECT_EQ(d->get_influencer().get_name(), "SkyDome");
  EXPECT_EQ(d->get_layer(SkyLayer::DOME).mesh_id, sky_gl::kDome);
  EXPECT_EQ(d->get_layer(SkyLayer::STARS).mesh_id, sky_gl::kStars);
  EXPECT_EQ(d->get_layer(SkyLayer::CLOUDS).mesh_id, sky_gl::kClouds);
  EXPECT_EQ(d->clouds_state.render_value, 12u);
  d->set_clouds_color(RGBA_Color(1, 2, 3, 4));
  EXPECT_EQ(renderer->sky_colors[0], kBright);
  EXPECT_EQ(renderer->sky_colors[1], kLower);
  EXPECT_EQ(renderer->sky_colors[2], kZenith);
  EXPECT_EQ(renderer->sky_colors[3], RGBA_Color(1, 2, 3, 4));
  SkyBody* sun = d->add_body("sun");
  EXPECT_EQ(sun->render_priority, 11);
  EXPECT_EQ(d->get_body("sun"), sun);
}

TEST_F(SkyDomeGLThreads, CloudTexturesNeedTheCloudsMaterial) {
  std::unique_ptr<SkyDome> d = make_dome();
  ASSERT_TRUE(layers_in(*d));
  Surface* clouds = d->get_layer(SkyLayer::CLOUDS).mesh->get_surface(0);
  ASSERT_FALSE(clouds->get_material());
  d->set_cloud_textures(true, 41, 42);
  EXPECT_FALSE(d->blend_clouds);
  EXPECT_EQ(d->cloud_texture, 0);

  clouds->set_material(shaders->create_material("material.basic"));
  ASSERT_TRUE(clouds->get_material());
  d->set_cloud_textures(true, 41, 42);
  EXPECT_TRUE(d->blend_clouds);
  EXPECT_EQ(d->cloud_texture, 42);
  EXPECT_EQ(d->cloud_texture_to_blend, 41);
}

TEST_F(SkyDomeGLThreads, LayersGiveTheirMeshesBack) {
  {
    std::unique_ptr<SkyDome> d = make_dome();
    ASSERT_TRUE(layers_in(*d));
    for (int32_t id : {sky_gl::kDome, sky_gl::kStars, sky_gl::kClouds}) {
      ASSERT_EQ(meshes->get_entries().count(id), 1u);
      EXPECT_EQ(meshes->get_entries().at(id)->use_count, 1);
    }
  }
  for (int32_t id : {sky_gl::kDome, sky_gl::kStars, sky_gl::kClouds}) {
    EXPECT_EQ(meshes->get_entries().count(id), 0u) << id;
  }
}

TEST_F(SkyDomeGLThreads, LayerWaitsForItsMeshThenColoursByHeight) {
  std::unique_ptr<SkyDome> d = make_dome();
  SkyLayer& dome = d->get_layer(SkyLayer::DOME);
  Mesh* placeholder = dome.mesh;
  ASSERT_NE(placeholder, nullptr);
  ASSERT_FALSE(dome.ready);
  render(*d);
  EXPECT_TRUE(dome.needs_setup);
  EXPECT_EQ(sky->get_list(0)->instances.size(), 0u);

  ASSERT_TRUE(layers_in(*d));
  EXPECT_TRUE(dome.ready);
  // The manager fills the mesh it handed out.
  EXPECT_EQ(dome.mesh, placeholder);

  // The stream stays red first under either colour order: the vertex
  // buffer takes the back end's byte order (drawn below with order 2).
  for (int32_t order : {0, 2}) {
    SCOPED_TRACE(order);
    renderer->color_order = order;
    d->get_layer(SkyLayer::DOME).mark_for_setup();
    render(*d);
    EXPECT_FALSE(dome.needs_setup);
    // Rows -1, -0.01, 0, 0.1, 0.3, 1: below 0 B, 0 to T A, above T C.
    expect_rows(dome, kDomeRows, {kLower, kLower, kBright, kBright, kZenith, kZenith});
  }
  // The technique of the dome layer, on both paths.
  RenderList* list = dome.mesh->get_renderable(0);
  ASSERT_NE(list, nullptr);
  for (uint32_t path : {0u, 1u}) {
    ASSERT_FALSE(list->items[path].empty());
    EXPECT_EQ(list->items[path][0]->state->technique_name, "atmosphere");
  }
}

TEST_F(SkyDomeGLThreads, StarsAndCloudsFadeInTheBandAboveTheHorizon) {
  std::unique_ptr<SkyDome> d = make_dome();
  ASSERT_TRUE(layers_in(*d));
  renderer->color_order = 2;
  renderer->star_visibility = 1.0f;
  d->set_star_color(RGBA_Color(255, 255, 255, 128));
  const RGBA_Color clouds(250, 180, 90, 200);
  d->set_clouds_color(clouds);
  render(*d);

  // Rows -0.3, 0, 0.05, 0.1 (the band's top), 0.5.
  auto grey = [](int g) { return RGBA_Color(g, g, g, g); };
  expect_rows(d->get_layer(SkyLayer::STARS), kBandRows,
              {grey(0), grey(0), grey(38), grey(127), grey(127)});

  const SkyLayer& cloud_layer = d->get_layer(SkyLayer::CLOUDS);
  auto cloud = [](int a) { return RGBA_Color(250, 180, 90, a); };
  expect_rows(cloud_layer, kBandRows, {cloud(0), cloud(0), cloud(76), cloud(200), cloud(200)});
  // Whatever the clouds colour's alpha, the band keeps 76.
  d->set_clouds_color(RGBA_Color(250, 180, 90, 10));
  render(*d);
  expect_rows(cloud_layer, kBandRows, {cloud(0), cloud(0), cloud(76), cloud(10), cloud(10)});

  // The clouds' second texture coordinates are their first.
  PolyArray* poly = cloud_layer.mesh->get_surface(0)->get_polyarray();
  ASSERT_GE(poly->get_texcoord_set_count(), 2u);
  auto first = poly->texcoords(0);
  auto second = poly->texcoords(1);
  ASSERT_EQ(first->size(), second->size());
  for (size_t i = 0; i < first->size(); ++i) {
    EXPECT_EQ((*first)[i].x, (*second)[i].x);
    EXPECT_EQ((*first)[i].y, (*second)[i].y);
  }
}

TEST_F(SkyDomeGLThreads, ColourChangesAndRendererResetAskForANewSetUp) {
  std::unique_ptr<SkyDome> d = make_dome();
  ASSERT_TRUE(layers_in(*d));
  renderer->star_visibility = 1.0f;
  render(*d);
  SkyLayer& dome = d->get_layer(SkyLayer::DOME);
  SkyLayer& stars = d->get_layer(SkyLayer::STARS);
  ASSERT_FALSE(dome.needs_setup);
  ASSERT_FALSE(stars.needs_setup);
  // The same colour again asks for nothing; the star colour always does.
  d->set_bright_horizon_color(kBright);
  d->set_zenith_color(kZenith);
  EXPECT_FALSE(dome.needs_setup);
  d->set_star_color(RGBA_Color(255, 255, 255, 255));
  EXPECT_TRUE(stars.needs_setup);
  d->set_zenith_color(kBright);
  EXPECT_TRUE(dome.needs_setup);
  render(*d);
  EXPECT_FALSE(dome.needs_setup);

  renderer->resources_reset.emit();
  EXPECT_TRUE(dome.needs_setup);
  EXPECT_TRUE(stars.needs_setup);
  EXPECT_TRUE(d->get_layer(SkyLayer::CLOUDS).needs_setup);
  // Without shaders nothing is set up.
  const int32_t model = renderer->shader_model;
  renderer->shader_model = 0;
  render(*d);
  EXPECT_TRUE(dome.needs_setup);
  renderer->shader_model = model;
  render(*d);
  EXPECT_FALSE(dome.needs_setup);
}

TEST_F(SkyDomeGLThreads, RenderStepFillsTheSkyListsByPriority) {
  std::unique_ptr<SkyDome> d = make_dome();
  ASSERT_TRUE(layers_in(*d));
  struct Case {
    int water_lod;
    float stars;
    bool blend;
    size_t normal;
    size_t reflected;
    const char* clouds_technique;
    const char* reflection_technique;
  };
  const std::vector<Case> cases = {
      {0, 0.0f, false, 2, 0, "CloudsNormal", nullptr},
      {1, 0.0f, false, 2, 2, "CloudsNormal", "CloudsNormalReflection"},
      {1, 0.5f, true, 3, 3, "BlendClouds", "BlendCloudsReflection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.water_lod);
    vars->set_int_var("vg_water_lod", c.water_lod);
    renderer->star_visibility = c.stars;
    d->blend_clouds = c.blend;
    d->render(*set);
    const auto& normal = sky->get_list(0)->instances;
    const auto& reflected = sky->get_list(1)->instances;
    ASSERT_EQ(normal.size(), c.normal);
    ASSERT_EQ(reflected.size(), c.reflected);
    // Dome first at 9, then stars and clouds at 11.
    EXPECT_EQ(normal.front()->state->priority, 9u);
    EXPECT_EQ(normal.back()->state->priority, 11u);
    EXPECT_EQ(normal.back()->state->technique_variant, 8);
    EXPECT_EQ(normal.back()->state->technique_name, c.clouds_technique);
    if (c.reflection_technique) {
      EXPECT_EQ(reflected.back()->state->technique_name, c.reflection_technique);
    }
    renderer->end_frame();
  }
}

TEST_F(SkyDomeGLThreads, DomeDrawnFromZenithToHorizon) {
  std::unique_ptr<SkyDome> d = make_dome();
  ASSERT_TRUE(layers_in(*d));
  // The back end's vertex colours are blue first.
  ASSERT_EQ(renderer->color_order, 2);
  const auto fill = [&](RenderListSet& lists) { d->render(lists); };
  // The first frame sets the layers up.
  ASSERT_EQ(draw(fill), static_cast<GLenum>(GL_NO_ERROR));
  ASSERT_EQ(draw(fill), static_cast<GLenum>(GL_NO_ERROR));
  // Window row 63 is y 0.97, row 33 y 0.05 (between the horizon and T),
  // row 5 y -0.84.
  for (int x : {2, 32, 61}) {
    SCOPED_TRACE(x);
    EXPECT_TRUE(near_colour(pixel(x, 63), kZenith)) << pixel(x, 63)[0] << " " << pixel(x, 63)[2];
    EXPECT_TRUE(near_colour(pixel(x, 60), kZenith));
    EXPECT_TRUE(near_colour(pixel(x, 33), kBright)) << pixel(x, 33)[0] << " " << pixel(x, 33)[2];
    EXPECT_TRUE(near_colour(pixel(x, 5), kLower));
  }

  vars->set_int_var("vg_hide_sky", 1);
  ASSERT_EQ(draw(fill), static_cast<GLenum>(GL_NO_ERROR));
  const RGBA_Color clear(kClear[0], kClear[1], kClear[2]);
  int other = 0;
  for (int y = 0; y < sky_gl::kSize; ++y) {
    for (int x = 0; x < sky_gl::kSize; ++x) other += !near_colour(pixel(x, y), clear);
  }
  EXPECT_EQ(other, 0);
}

}  // namespace sky_dome_gl_test
