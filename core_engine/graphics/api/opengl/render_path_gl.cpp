/*
 * Holds a list of pass descriptions and a parallel list of passes made from them. Setting
 * descriptions empties the passes to null entries of the same count, which set_pass then fills by
 * index.
 */
#include "core_engine/graphics/api/opengl/render_path_gl.h"

void RenderPathGL::set_description(const RenderPassList& list) {
  set_description(list.passes, list.name);
}

void RenderPathGL::set_description(const std::vector<RenderPassDescription>& list,
                                   const std::string& list_name) {
  // A caller may hand in this object's own list, which then needs no copy.
  if (&list != &descriptions) descriptions = list;
  name = list_name;
  clear_passes();
  passes.resize(descriptions.size());
}

void RenderPathGL::set_pass(uint32_t index, const CSPRenderPass& pass) {
  if (index >= passes.size()) return;
  passes[index] = pass;
}

CSPRenderPass RenderPathGL::get_pass(uint32_t index) const {
  return index < passes.size() ? passes[index] : CSPRenderPass();
}

void RenderPathGL::clear_passes() {
  // Released one by one from the front, as the list is emptied.
  std::vector<CSPRenderPass> old;
  old.swap(passes);
}

std::unique_ptr<IManagedObject> RenderPathGL::clone() const {
  auto copy = std::make_unique<RenderPathGL>();
  copy->descriptions = descriptions;
  copy->name = name;
  for (const CSPRenderPass& pass : passes) {
    const auto* gl_pass = dynamic_cast<const RenderPassGL*>(pass.get());
    // A null pass, or one that is not a RenderPassGL, becomes a null entry, so indices still match
    // the descriptions.
    copy->passes.push_back(gl_pass ? CSPRenderPass(gl_pass->clone_pass().get()) : CSPRenderPass());
  }
  return copy;
}
