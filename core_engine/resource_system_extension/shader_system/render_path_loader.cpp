/*
 * Turns a render path XML document into render targets, pass blocks and render modes registered
 * with the renderer. A load parses the text, checks the document, drops what the previous load
 * registered, then creates templates, targets, blocks and modes in that order, because later kinds
 * refer to earlier ones by name. Blocks and modes go through the same builder, which flattens
 * inserted blocks into one pass list and then ties shaders and textures to each pass. The loader
 * remembers the names it registered, so a reset removes those and leaves other renderer entries
 * alone. The last pass's targets and viewport are also kept as state, for passes that ask to go on
 * with them.
 */
#include "core_engine/resource_system_extension/shader_system/render_path_loader.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string_view>
#include <utility>

#include <tinyxml.h>

#include "core_engine/graphics/engine3d/renderer/render_pass_list.h"
#include "core_engine/graphics/engine3d/renderer/render_path_enums.h"
#include "core_engine/graphics/engine3d/renderer/render_target_template.h"
#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/renderizer/i_shader.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/engine3d/shader_system/texture_material_parameter.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/xml/xml_parser.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"

namespace {

const char* const kModule = "RenderPathLoader";
const char* const kLoadModule = "load_render_path";
const char* const kSource =
    "core_engine/resource_system_extension/shader_system/render_path_loader";
const char* const kBlockUsage = "render_pass_block";

// The line comes in as an argument because __LINE__ expands where it is written; used in here it
// would give the same line for every message.
void log_at(const std::string& text, const char* module, int level, int line) {
  log_message(text, module, level, kSource, line);
}

// The attribute's text, or null when absent.
const char* text_of(const TiXmlElement& element, const char* attribute) {
  // The returned text belongs to the element's document, so anything that outlives the load is
  // copied into a std::string.
  return element.Attribute(attribute);
}

// Leaves `value` unchanged when the attribute is absent or not a number.
void read_int(const TiXmlElement& element, const char* attribute, int& value) {
  element.QueryIntAttribute(attribute, &value);
}

bool read_float(const TiXmlElement& element, const char* attribute, float& value) {
  return element.QueryFloatAttribute(attribute, &value) == TIXML_SUCCESS;
}

// An absent attribute and one that is not a number both end in the fallback, since the read leaves
// the preset value alone.
int int_or(const TiXmlElement& element, const char* attribute, int fallback) {
  int value = fallback;
  read_int(element, attribute, value);
  return value;
}

// A size of the render path file against the screen's: 0 is the screen's,
// -n the screen's divided by n (in 64 bits: the most negative int cannot
// be negated in 32).
uint32_t resolve_size(int value, uint32_t screen) {
  if (value == 0) return screen;
  // With a screen width of 1920, -2 gives 960 and -4 gives 480. The division drops the remainder,
  // so a divisor larger than the screen gives 0.
  if (value < 0)
    return static_cast<uint32_t>(static_cast<int64_t>(screen) / -static_cast<int64_t>(value));
  return static_cast<uint32_t>(value);
}

bool file_modification_time(const std::string& path, int64_t& seconds) {
  struct stat status {};
  // An empty path counts as not on disk, and `seconds` is then left as the caller set it.
  if (path.empty() || ::stat(path.c_str(), &status) != 0) return false;
  seconds = static_cast<int64_t>(status.st_mtime);
  return true;
}

bool read_disk_file(const std::string& path, std::string& text) {
  // Binary mode keeps the bytes as stored. An empty file still counts as read, which leaves
  // refusing it to the parser.
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

int32_t current_shader_model() {
  Renderizer* renderer = Renderizer::get_instance();
  // Without a renderer the model is 0, the same value that makes read_render_targets skip its work
  // and check_document refuse blocks that ask for a higher model.
  return renderer ? renderer->shader_model : 0;
}

}  // namespace

RenderPathLoader::RenderPathLoader() = default;

RenderPathLoader::~RenderPathLoader() {
  reset();
}

CSPRenderMode RenderPathLoader::get_render_mode(const std::string& mode_name) {
  Renderizer* renderer = Renderizer::get_instance();
  return renderer ? renderer->get_render_mode(mode_name) : CSPRenderMode();
}

// Works from the names noted during the load, in the reverse of the order of creation: modes,
// targets, templates. Without a renderer the lists are just emptied, which lets the destructor run
// after the renderer has gone. The blocks are not touched, so blocks of an earlier load can still
// be inserted by a later document.
void RenderPathLoader::reset() {
  if (Renderizer* renderer = Renderizer::get_instance()) {
    for (const std::string& mode : created_modes) renderer->remove_render_mode(mode);
    for (const std::string& target : created_targets) renderer->remove_render_target(target);
    for (const std::string& entry : created_templates) {
      renderer->remove_render_target_template(entry);
    }
  }
  created_modes.clear();
  created_targets.clear();
  created_templates.clear();
}

// Returns true only when a document was read and applied. False covers both an unchanged file and
// a failure, so a caller cannot tell the two apart by the result.
bool RenderPathLoader::load_render_path(const std::string& path) {
  int64_t modified = 0;
  const bool on_disk = file_modification_time(path, modified);
  // The same path with the same or an older time counts as unchanged. A path that is not on disk
  // has no time to compare, so it is read again at each call.
  if (on_disk && path == last_path && modified <= last_modified) return false;

  TiXmlDocument document;
  ShaderManager* manager = ShaderManager::get_instance();
  // The shader manager's copy comes first and the disk file is read only when there is none. A
  // packed copy that does not parse ends the load without trying the disk.
  std::unique_ptr<DynamicBuffer> packed =
      manager ? manager->read_shader_file(path.c_str()) : nullptr;
  if (packed) {
    const std::string_view text(reinterpret_cast<const char*>(packed->data), packed->size);
    const XmlParseResult parsed = parse_xml(text, document);
    // The view points into this buffer, so it may be freed only after parsing.
    packed.reset();
    if (parsed.refusal != XmlRefusal::NONE) {
      log_at("Packed XML Render Path load FAILED: " + path, kLoadModule, Logger::ERROR_SEVERE,
             __LINE__);
      return false;
    }
  } else {
    std::string text;
    if (!read_disk_file(path, text) || parse_xml(text, document).refusal != XmlRefusal::NONE) {
      log_at("XML Render Path load FAILED: " + path, kLoadModule, Logger::ERROR_SEVERE, __LINE__);
      return false;
    }
  }

  const TiXmlElement* root = document.FirstChildElement();
  // Checked before the reset, so a document refused here leaves the current render path in place.
  // The check also guarantees the attributes and the render_modes element that are used below
  // without a null test.
  if (!root || !check_document(*root)) return false;

  reset();
  name = text_of(*root, "name");
  shader_path = text_of(*root, "shader_path");

  read_render_targets(*root);

  if (const TiXmlElement* list = root->FirstChildElement("render_pass_blocks")) {
    for (const TiXmlElement* block = list->FirstChildElement(kBlockUsage); block;
         block = block->NextSiblingElement(kBlockUsage)) {
      CSPRenderMode built = build_pass_list(*block);
      if (!built) return false;
      // Stored at once, so the next block in the list can insert this one. A block with a known
      // name replaces the older one, while modes already built keep the passes they copied.
      blocks[text_of(*block, "name")] = built;
    }
  }

  const TiXmlElement* modes = root->FirstChildElement("render_modes");
  Renderizer* renderer = Renderizer::get_instance();
  for (const TiXmlElement* mode = modes->FirstChildElement("render_mode"); mode;
       mode = mode->NextSiblingElement("render_mode")) {
    CSPRenderMode built = build_pass_list(*mode);
    // A mode that cannot be built is left out and the others still load, unlike a block, whose
    // failure ends the load. A built mode is known to have a name, because build_pass_list returns
    // nothing without one.
    if (!built || !renderer) continue;
    const std::string mode_name = text_of(*mode, "name");
    renderer->add_render_path_object(mode_name, built);
    created_modes.push_back(mode_name);
  }

  // Noted only at the end, so a file whose load failed is read again next time even if it has not
  // changed. A path without a disk file stores 0.
  last_modified = on_disk ? modified : 0;
  last_path = path;
  return true;
}

// Reads without changing anything. Blocks are checked down to their passes, but of the modes only
// the enclosing element is required; faults inside a mode show up when it is built.
bool RenderPathLoader::check_document(const TiXmlElement& root) const {
  if (std::string_view(root.Value()) != "render_path") return false;
  if (!text_of(root, "name") || !text_of(root, "shader_path")) return false;
  if (!root.FirstChildElement("render_modes")) return false;
  const TiXmlElement* list = root.FirstChildElement("render_pass_blocks");
  if (!list) return true;
  const int32_t model = current_shader_model();
  std::set<std::string, std::less<>> known;
  // Blocks of earlier loads count as known, matching the map that build_pass_list looks in.
  for (const auto& entry : blocks) known.insert(entry.first);
  for (const TiXmlElement* block = list->FirstChildElement(kBlockUsage); block;
       block = block->NextSiblingElement(kBlockUsage)) {
    const char* block_name = text_of(*block, "name");
    // One block above the current shader model refuses the whole document: with model 2, a block
    // that asks for 3 is enough.
    if (!block_name || int_or(*block, "min_shader_model", 0) > model) return false;
    for (const TiXmlElement* pass = block->FirstChildElement("pass"); pass;
         pass = pass->NextSiblingElement("pass")) {
      const char* pass_name = text_of(*pass, "name");
      const char* usage = text_of(*pass, "usage");
      if (!pass_name || !usage) return false;
      const std::string_view kind(usage);
      if (kind == kBlockUsage) {
        const char* inserted = text_of(*pass, "block");
        if (!inserted || known.find(std::string_view(inserted)) == known.end()) return false;
      } else if (kind == "scale") {
        if (!text_of(*pass, "render_target_src") || !text_of(*pass, "render_target_dst")) {
          return false;
        }
      }
    }
    // Added after its own passes were checked, so a new block can insert only blocks that come
    // before it and never itself.
    known.insert(block_name);
  }
  return true;
}

// Instances are created from templates, so templates are read first, and a document without a
// template list has its instances ignored as well.
bool RenderPathLoader::read_render_targets(const TiXmlElement& root) {
  if (current_shader_model() == 0) return true;
  const TiXmlElement* templates = root.FirstChildElement("render_target_templates");
  if (!templates) return true;
  read_templates(*templates);
  if (const TiXmlElement* instances = root.FirstChildElement("render_target_instances")) {
    read_instances(*instances);
  }
  return true;
}

void RenderPathLoader::read_templates(const TiXmlElement& list) {
  Renderizer* renderer = Renderizer::get_instance();
  if (!renderer) return;
  const uint32_t screen_width = renderer->current_mode.width;
  const uint32_t screen_height = renderer->current_mode.height;
  for (const TiXmlElement* element = list.FirstChildElement("render_target"); element;
       element = element->NextSiblingElement("render_target")) {
    const char* template_name = text_of(*element, "name");
    const char* usage = text_of(*element, "usage");
    const char* format = text_of(*element, "format");
    if (!template_name || !usage || !format) continue;
    const int width = int_or(*element, "width", 0);
    const int height = int_or(*element, "height", 0);
    RenderTargetTemplate record;
    record.is_depth = std::string_view(usage) == "depth" ? 1 : 0;
    record.format = render_target_format_from_string(format);
    record.mip_levels = static_cast<uint32_t>(int_or(*element, "mip_levels", 1));
    record.is_texture = int_or(*element, "is_texture", 1) == 1;
    record.is_shadowmap = int_or(*element, "is_shadowmap", 0) == 1;
    record.is_multisample = int_or(*element, "is_multisample", 0) == 1;
    // One size below 1 is enough to make the template screen-relative, and a positive size beside
    // it is kept. On a 1920 by 1080 screen, width 0 and height 256 give 1920 by 256.
    if (width < 1 || height < 1) {
      record.width = resolve_size(width, screen_width);
      record.height = resolve_size(height, screen_height);
      record.screen_relative = true;
    } else {
      record.width = static_cast<uint32_t>(width);
      record.height = static_cast<uint32_t>(height);
    }
    // A template the renderer already has wins over the document's, and is not noted, so reset
    // will not remove an entry this loader did not add.
    if (renderer->find_render_target_template(template_name) >= 0) continue;
    renderer->add_render_target_template(template_name, record);
    created_templates.emplace_back(template_name);
  }
}

void RenderPathLoader::read_instances(const TiXmlElement& list) {
  Renderizer* renderer = Renderizer::get_instance();
  if (!renderer) return;
  for (const TiXmlElement* element = list.FirstChildElement("instance"); element;
       element = element->NextSiblingElement("instance")) {
    const char* target_name = text_of(*element, "name");
    const char* template_name = text_of(*element, "template");
    if (!target_name || !template_name) continue;
    // A name that already has a texture id keeps its present target. It is not noted either, so
    // reset leaves it to whoever added it.
    if (renderer->get_texture_id(target_name) != -1) continue;
    CSPRenderTarget target = renderer->new_render_target();
    if (!target) continue;
    const int32_t index = renderer->find_render_target_template(template_name);
    if (index < 0) {
      log_at(std::string("Render target descriptor not found: ") + template_name, kModule,
             Logger::WARNING, __LINE__);
      continue;
    }
    if (!target->create(renderer->get_render_target_template(index), target_name)) {
      log_at(std::string("Error creating render target: ") + target_name, kModule, Logger::WARNING,
             __LINE__);
      continue;
    }
    renderer->add_render_target(target_name, target);
    created_targets.emplace_back(target_name);
  }
}

// Fills one description from a pass element; false makes build_pass_list drop the whole list.
// Attributes that are absent keep the description's defaults, and a render_target without name or
// type is passed over.
bool RenderPathLoader::read_pass(const TiXmlElement& element, RenderPassDescription& description,
                                 std::string& block_name) {
  const char* pass_name = text_of(element, "name");
  const char* usage = text_of(element, "usage");
  if (!pass_name || !usage) return false;
  description.name = pass_name;
  description.usage = render_pass_type_from_string(usage);
  if (std::string_view(usage) == kBlockUsage) {
    const char* block = text_of(element, "block");
    if (!block) return false;
    block_name = block;
    // An inserting pass ends here without touching previous_pass, so a later pass that keeps its
    // targets goes on from the last ordinary pass before the block, not from the block's own
    // passes.
    return true;
  }

  if (const char* sort = text_of(element, "sort")) description.sort = render_sort_from_string(sort);
  if (const char* custom = text_of(element, "custom_renderer")) {
    description.custom_renderer = custom;
    description.has_custom_renderer = true;
  }
  description.custom_parameter = int_or(element, "custom_parameter", description.custom_parameter);
  // These flags are on only for exactly 1, so "2" or "true" reads as off. keep_render_targets
  // differs: any number but 0 turns it on.
  description.occlusion_query = int_or(element, "occlusion_query", 0) == 1;
  description.disable_alpha_write = int_or(element, "disable_alpha_write", 0) == 1;
  description.output_alpha = int_or(element, "output_alpha", 0) == 1;
  description.timer_query = int_or(element, "timer_query", 0) == 1;
  description.keep_render_targets = int_or(element, "keep_render_targets", 0) != 0;

  if (!description.keep_render_targets) {
    // Cleared first, so that no target or viewport of an older pass can reach a later one through
    // this record.
    previous_pass = RenderPassDescription();
    for (const TiXmlElement* target = element.FirstChildElement("render_target"); target;
         target = target->NextSiblingElement("render_target")) {
      const char* target_name = text_of(*target, "name");
      const char* type = text_of(*target, "type");
      if (!target_name || !type) continue;
      const std::string_view kind(type);
      if (kind == "depth") {
        // The accepted types are "depth" and "color0" to "color3". The last digit is the index, so
        // "color2" fills color_targets[2], while "color4" is ignored.
        description.depth_target = target_name;
      } else if (kind.size() == 6 && kind.substr(0, 5) == "color" && kind[5] >= '0' &&
                 kind[5] <= '3') {
        description.color_targets[static_cast<size_t>(kind[5] - '0')] = target_name;
      }
    }
    previous_pass.depth_target = description.depth_target;
    previous_pass.color_targets = description.color_targets;
  } else {
    description.depth_target = previous_pass.depth_target;
    description.color_targets = previous_pass.color_targets;
  }

  if (const TiXmlElement* viewport = element.FirstChildElement("viewport")) {
    read_int(*viewport, "width", description.viewport[0]);
    read_int(*viewport, "height", description.viewport[1]);
    read_int(*viewport, "pos_x", description.viewport[2]);
    read_int(*viewport, "pos_y", description.viewport[3]);
  }
  if (!description.keep_render_targets) {
    previous_pass.viewport = description.viewport;
  } else {
    // A pass that keeps its targets takes the earlier viewport too, which replaces values read
    // from its own viewport element just above.
    description.viewport = previous_pass.viewport;
  }

  if (description.usage == SCALE) {
    const char* destination = text_of(element, "render_target_dst");
    const char* source = text_of(element, "render_target_src");
    // check_document made this test for passes inside blocks; for passes written directly in a
    // mode it happens here first.
    if (!destination || !source) return false;
    description.scale_destination = destination;
    description.scale_source = source;
  }

  // A flag is set only when its value could be read, so an element with a missing or unreadable
  // value asks for no clear. The colour needs all four components: r, g and b without a leave it
  // out.
  uint32_t clear = 0;
  if (const TiXmlElement* depth = element.FirstChildElement("clear_depth")) {
    if (read_float(*depth, "value", description.clear_depth))
      clear |= RenderPassDescription::CLEAR_DEPTH;
  }
  if (const TiXmlElement* stencil = element.FirstChildElement("clear_stencil")) {
    if (stencil->QueryIntAttribute("value", &description.clear_stencil) == TIXML_SUCCESS) {
      clear |= RenderPassDescription::CLEAR_STENCIL;
    }
  }
  if (const TiXmlElement* color = element.FirstChildElement("clear_color")) {
    float rgba[4] = {};
    if (read_float(*color, "r", rgba[0]) && read_float(*color, "g", rgba[1]) &&
        read_float(*color, "b", rgba[2]) && read_float(*color, "a", rgba[3])) {
      description.clear_color = {rgba[0], rgba[1], rgba[2], rgba[3]};
      clear |= RenderPassDescription::CLEAR_COLOR;
    }
  }
  description.clear_flags = clear;

  const TiXmlElement* shader = element.FirstChildElement("shader");
  // Texture bindings are read only for a pass with a shader element, because they name parameters
  // of that shader.
  if (!shader) return true;
  const char* shader_name = text_of(*shader, "name");
  const char* technique = text_of(*shader, "technique");
  description.shader = shader_name ? shader_name : "";
  description.technique = technique ? technique : "";
  for (const TiXmlElement* texture = element.FirstChildElement("texture"); texture;
       texture = texture->NextSiblingElement("texture")) {
    const char* parameter = text_of(*texture, "parameter");
    if (!parameter) continue;
    const char* source = text_of(*texture, "buffer");
    // The source is taken from "buffer", then "name", then "texture", and the first one present
    // wins.
    if (!source) source = text_of(*texture, "name");
    if (!source) source = text_of(*texture, "texture");
    description.add_texture_binding(parameter, source ? source : "");
  }
  return true;
}

// Works in two stages. The first reads the pass elements into plain descriptions, with inserted
// blocks expanded in place; the second creates one render pass per description and resolves its
// shader and textures. An empty result means the list cannot be used: a block then ends the load,
// a mode is skipped.
CSPRenderMode RenderPathLoader::build_pass_list(const TiXmlElement& element) {
  Renderizer* renderer = Renderizer::get_instance();
  if (!renderer) return {};
  const char* list_name = text_of(element, "name");
  if (!list_name) return {};
  const int32_t model = renderer->shader_model;
  if (int_or(element, "min_shader_model", 0) > model) return {};

  std::vector<RenderPassDescription> descriptions;
  // Runs parallel to `descriptions`: every description pushed gets one entry here, null for a pass
  // that did not come from a block. The second stage indexes both with the same number.
  std::vector<CSPBlockBinding> bindings;
  for (const TiXmlElement* pass = element.FirstChildElement("pass"); pass;
       pass = pass->NextSiblingElement("pass")) {
    RenderPassDescription description;
    std::string block_name;
    if (!read_pass(*pass, description, block_name)) return {};
    if (std::string_view(text_of(*pass, "usage")) == kBlockUsage) {
      // One binding is shared by all passes of this insertion, so inserting the same block twice
      // can rename its inputs differently each time.
      auto binding = std::make_shared<BlockBinding>();
      for (const TiXmlElement* bind = pass->FirstChildElement(); bind;
           bind = bind->NextSiblingElement()) {
        const std::string_view kind(bind->Value());
        const char* from = text_of(*bind, "from");
        const char* to = text_of(*bind, "to");
        if (!from || !to) continue;
        if (kind == "bind_texture") {
          binding->texture_renames[from] = to;
        } else if (kind == "bind_render_target") {
          binding->target_renames[from] = to;
        }
      }
      auto found = blocks.find(block_name);
      // A mode can still name an unknown block at this point, as check_document looks only at the
      // passes of blocks.
      if (found == blocks.end()) return {};
      const CSPRenderMode& block = found->second;
      for (uint32_t i = 0; i < block->pass_count(); ++i) {
        CSPRenderPass inner = block->get_pass(i);
        if (!inner) continue;
        // The renames work on a copy, which leaves the stored block unchanged for its next
        // insertion.
        RenderPassDescription copy = inner->get_description();
        auto rename = [&binding](std::string& target) {
          // Each target is looked up once, so renames do not chain: with a to b and b to c, a
          // target named a becomes b.
          auto mapped = binding->target_renames.find(target);
          if (mapped != binding->target_renames.end()) target = mapped->second;
        };
        rename(copy.depth_target);
        for (std::string& target : copy.color_targets) rename(target);
        descriptions.push_back(std::move(copy));
        bindings.push_back(binding);
      }
      continue;
    }
    // Under shader model 0 a pass is kept only if both its depth target and its first colour
    // target are "default". A skipped pass adds to neither vector, so they stay in step.
    if (model == 0 &&
        (description.depth_target != "default" || description.color_targets[0] != "default")) {
      log_at("Cannot set pass on fixed function pipeline" + description.name, "", Logger::WARNING,
             __LINE__);
      continue;
    }
    descriptions.push_back(std::move(description));
    bindings.emplace_back();
  }

  RenderPassList list;
  list.name = list_name;
  // Copied rather than moved, because the second stage still reads `descriptions`.
  list.passes = descriptions;
  CSPRenderMode mode = renderer->new_render_pass_list();
  if (!mode) return {};
  mode->set_description(list);

  ShaderManager* manager = ShaderManager::get_instance();
  for (size_t index = 0; index < descriptions.size(); ++index) {
    CSPRenderPass pass = renderer->new_render_pass();
    if (!pass) continue;
    RenderPassDescription copy = descriptions[index];
    CountedPtr<IShader> shader;
    CountedPtr<IMaterial> material;
    int32_t technique = 0;
    // A pass without a shader, or with "none", is still created, with a null shader and technique
    // 0.
    if (!copy.shader.empty() && copy.shader != "none") {
      if (manager) shader = manager->get_shader(copy.shader.c_str());
      if (shader) material = shader->get_default_material();
      if (!shader || !material) {
        log_at(
            std::string(log_color_codes[Logger::LIGHT_RED]) + "Shader " + copy.shader + " failed",
            kModule, Logger::INFO, __LINE__);
        // A named shader that cannot be had drops the whole list, not just this pass.
        return {};
      }
      technique = shader->find_technique(copy.technique.c_str());
      if (technique == -1) {
        log_at("Technique <" + copy.technique + "> not found in shader " + copy.shader, kModule,
               Logger::WARNING, __LINE__);
      }
    }
    const CSPBlockBinding& binding = bindings[index];
    // The copy's sources change as renames apply; walk the original list.
    for (const TextureBinding& input : descriptions[index].texture_bindings) {
      std::string source = input.source;
      if (binding) {
        auto mapped = binding->texture_renames.find(source);
        // Texture renames are applied here rather than while expanding, and both the stored
        // description and the name used for the lookups below must change together.
        if (mapped != binding->texture_renames.end()) {
          copy.replace_texture_source(source, mapped->second);
          source = mapped->second;
        }
      }
      const int32_t id = renderer->get_texture_id(source);
      MaterialParameter* parameter = nullptr;
      if (shader && material) {
        const int32_t slot = shader->find_material_parameter(input.parameter.c_str());
        if (slot >= 0) parameter = material->get_parameter(slot);
      }
      // A binding that finds no parameter is logged and skipped, and the pass is still built.
      // Without a shader that holds for each of its bindings.
      if (!parameter) {
        log_at("Parameter <" + input.parameter + "> not found in shader " + copy.shader, kModule,
               Logger::WARNING, __LINE__);
        continue;
      }
      TextureMaterialParameter* texture = MaterialParameter::as_resource(parameter);
      if (!texture) {
        log_at("Parameter <" + input.parameter + "> is not a texture", kModule, Logger::WARNING,
               __LINE__);
        continue;
      }
      // The name has no texture id, so it is tried as a render target. If that fails too, the
      // parameter keeps what it had.
      if (id == -1) {
        if (CSPRenderTarget target = renderer->get_render_target(source)) {
          texture->set_render_target(target.get(), false);
        }
        continue;
      }
      CSPRenderTarget record = renderer->get_texture_record(static_cast<uint32_t>(id));
      if (!record) log_at("RT is Null", kModule, Logger::WARNING, __LINE__);
      texture->set_render_target(record.get(), true);
    }
    pass->init(copy, shader.get(), technique);
    // Placed by index, so a pass that could not be created does not shift later ones away from
    // their descriptions in the list given to the mode.
    mode->set_pass(static_cast<uint32_t>(index), pass);
  }
  return mode;
}
