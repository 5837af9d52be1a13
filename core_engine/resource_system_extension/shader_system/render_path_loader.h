#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_engine/graphics/engine3d/renderer/render_pass_description.h"
#include "core_engine/graphics/engine3d/renderizer/render_mode.h"

class TiXmlElement;

// Reads a render path file (XML) and installs its render target templates,
// render targets, pass blocks and render modes in the renderer; removes
// what it installed on reset. A file is checked for every fault that needs
// no renderer before anything installed is removed, so a bad edit keeps
// the render path in use. Main thread only.
class RenderPathLoader {
 public:
  // The renames of one block insert, shared by every pass it produces.
  struct BlockBinding {
    std::unordered_map<std::string, std::string> target_renames;
    std::unordered_map<std::string, std::string> texture_renames;
  };
  using CSPBlockBinding = std::shared_ptr<const BlockBinding>;

  RenderPathLoader();
  ~RenderPathLoader();
  RenderPathLoader(const RenderPathLoader&) = delete;
  RenderPathLoader& operator=(const RenderPathLoader&) = delete;

  // True when a render path was installed; false when the file is unchanged
  // since the last success or cannot be loaded.
  bool load_render_path(const std::string& path);
  // Removes the modes, then the targets, then the templates this loader
  // added. Blocks stay.
  void reset();
  CSPRenderMode get_render_mode(const std::string& mode_name);
  // Templates, then instances, except on the fixed-function pipeline.
  bool read_render_targets(const TiXmlElement& root);

  const std::vector<std::string>& get_created_templates() const { return created_templates; }
  const std::vector<std::string>& get_created_targets() const { return created_targets; }
  const std::vector<std::string>& get_created_modes() const { return created_modes; }
  const std::string& get_name() const { return name; }
  const std::string& get_shader_path() const { return shader_path; }
  bool has_block(const std::string& block_name) const { return blocks.count(block_name) != 0; }

 private:
  void read_templates(const TiXmlElement& list);
  void read_instances(const TiXmlElement& list);
  // Fills `description` from a pass element; `block_name` gets the block of
  // a block insert. False when the pass is unusable.
  bool read_pass(const TiXmlElement& element, RenderPassDescription& description,
                 std::string& block_name);
  // A block or mode as the renderer's pass-list object, or none.
  CSPRenderMode build_pass_list(const TiXmlElement& element);
  // Everything that fails a load without asking the renderer.
  bool check_document(const TiXmlElement& root) const;

  std::unordered_map<std::string, CSPRenderMode> blocks;
  std::vector<std::string> created_templates;
  std::vector<std::string> created_targets;
  std::vector<std::string> created_modes;
  std::string name;
  std::string shader_path;
  std::string last_path;
  int64_t last_modified = 0;
  RenderPassDescription previous_pass;
};
