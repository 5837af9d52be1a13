#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/render_pass_gl.h"
#include "core_engine/graphics/api/opengl/render_path_gl.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/renderer/render_pass_description.h"
#include "core_engine/graphics/engine3d/renderer/render_path_enums.h"

// Builds a render path of GL passes from `descriptions`, registers it with
// the renderer under `name`, keeps it in `paths` and makes it `set`'s path.
// Answers the passes in order.
inline std::vector<CSPRenderPassGL> add_gl_render_path(
    RenderizerGL& renderer, RenderListSet& set, std::vector<CSPRenderMode>& paths,
    const std::string& name, const std::vector<RenderPassDescription>& descriptions) {
  CSPRenderMode mode = renderer.new_render_pass_list();
  auto* path = dynamic_cast<RenderPathGL*>(mode.get());
  EXPECT_NE(path, nullptr);
  std::vector<CSPRenderPassGL> made;
  if (!path) return made;
  path->set_description(descriptions, name);
  for (uint32_t i = 0; i < descriptions.size(); ++i) {
    CSPRenderPass base = renderer.new_render_pass();
    CSPRenderPassGL pass(dynamic_cast<RenderPassGL*>(base.get()));
    EXPECT_TRUE(pass && pass->init(descriptions[i], nullptr, -1));
    path->set_pass(i, base);
    made.push_back(pass);
  }
  renderer.add_render_path_object(name, mode);
  paths.push_back(mode);
  set.render_path = name;
  return made;
}

// One scene pass into the window's main buffers, cleared.
inline RenderPassDescription scene_pass_description() {
  RenderPassDescription d;
  d.name = "scene";
  d.usage = RENDER_SCENE;
  d.depth_target = "default";
  d.color_targets = {"default", "none", "none", "none"};
  d.clear_flags = RenderPassDescription::CLEAR_COLOR | RenderPassDescription::CLEAR_DEPTH;
  return d;
}
