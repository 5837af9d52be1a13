#pragma once

#include <vector>

#include "core_engine/graphics/api/opengl/render_pass_gl.h"
#include "core_engine/graphics/api/opengl/shaders/material_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl.h"
#include "core_engine/graphics/engine3d/renderer/render_pass_description.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"

// What the draw context's tests make the same way: materials of shader
// files and passes into the "scene" colour target.
class DrawContextTestBase : public OpenRendererTest {
 protected:
  void TearDown() override {
    loaded.clear();
    OpenRendererTest::TearDown();
  }

  // A material of a shader file, its shader kept until the test ends.
  CountedPtr<MaterialGL> material_of(const char* name) {
    CountedPtr<IShader> made = renderer->new_shader();
    CountedPtr<ShaderGL> shader(dynamic_cast<ShaderGL*>(made.get()));
    EXPECT_TRUE(shader && shader->load(name)) << name;
    loaded.push_back(shader);
    auto material = CountedPtr<MaterialGL>::adopt(new MaterialGL());
    EXPECT_TRUE(material->initialize(name, CountedPtr<IShader>(shader.get())));
    return material;
  }

  CSPRenderPassGL make_pass(const RenderPassDescription& description) {
    CSPRenderPass made = renderer->new_render_pass();
    CSPRenderPassGL pass(dynamic_cast<RenderPassGL*>(made.get()));
    EXPECT_TRUE(pass && pass->init(description, nullptr, -1));
    return pass;
  }
  // A scene pass into "scene" that clears it to black.
  CSPRenderPassGL scene_pass() {
    RenderPassDescription description;
    description.name = "scene";
    description.depth_target = "";
    description.color_targets = {"scene", "none", "none", "none"};
    description.clear_flags = RenderPassDescription::CLEAR_COLOR;
    return make_pass(description);
  }

  std::vector<CountedPtr<ShaderGL>> loaded;
};
