/*
 * Reads trail descriptors from an XML text, keeps them by name, writes them back and builds trails
 * from them. Loading turns each trail element into a descriptor and stores it through
 * add_descriptor; the names index then maps a name to a position in the descriptor vector, and
 * lookups and saving go through that index. Because it holds positions, names and descriptors must
 * be cleared and grown together. A pointer from find lasts only until the next add or load, since
 * both can move or destroy the vector's elements.
 */
#include "game_engine/fx_system/trail_fx/trail_fx_library.h"

#include <tinyxml.h>

#include "core_engine/misc/logging/logger.h"
#include "game_engine/fx_system/common/library_file.h"
#include "game_engine/fx_system/trail_fx/trail_fx.h"

namespace Effect {

namespace {

const char* const SOURCE = "game_engine/fx_system/trail_fx/trail_fx_library";
const char* const kSystemModule = "FXSystem";

// Starts from the struct's defaults and gives each attribute its own field to replace. A missing
// name leaves the empty string, and such an entry is still stored. The clamp at the end turns a
// max_step_count of 1 into 2 and one of 40000 into 32768.
TrailFXDescriptor read_trail(const TiXmlElement& e) {
  TrailFXDescriptor d;
  if (const char* name = e.Attribute("name")) d.name = name;
  LibraryFile::read_real(e, "duration", d.duration);
  LibraryFile::read_real(e, "uv_speed", d.uv_speed);
  LibraryFile::read_int(e, "texture_resource_id", d.texture_resource_id);
  LibraryFile::read_color(e, "color", d.color);
  LibraryFile::read_real(e, "emit_distance_far", d.emit_distance_far);
  LibraryFile::read_real(e, "emit_distance_near", d.emit_distance_near);
  LibraryFile::read_real(e, "step_time", d.step_time);
  LibraryFile::read_real(e, "blend_time_start", d.blend_time_start);
  LibraryFile::read_real(e, "blend_time_range", d.blend_time_range);
  LibraryFile::read_int(e, "max_step_count", d.max_step_count);
  LibraryFile::read_int(e, "max_vertex_count", d.max_vertex_count);
  LibraryFile::read_flag(e, "reset_uv_on_event_show", d.reset_uv_on_event_show);
  // Every reader of the descriptor sees a ring that 16-bit indices reach.
  d.clamp_counts();
  return d;
}

void write_trail(TiXmlElement& e, const TrailFXDescriptor& d) {
  e.SetAttribute("name", d.name);
  LibraryFile::write_real(e, "duration", d.duration);
  LibraryFile::write_real(e, "uv_speed", d.uv_speed);
  e.SetAttribute("texture_resource_id", d.texture_resource_id);
  LibraryFile::write_color(e, "color", d.color);
  LibraryFile::write_real(e, "emit_distance_far", d.emit_distance_far);
  LibraryFile::write_real(e, "emit_distance_near", d.emit_distance_near);
  LibraryFile::write_real(e, "step_time", d.step_time);
  LibraryFile::write_real(e, "blend_time_start", d.blend_time_start);
  LibraryFile::write_real(e, "blend_time_range", d.blend_time_range);
  e.SetAttribute("max_step_count", d.max_step_count);
  e.SetAttribute("max_vertex_count", d.max_vertex_count);
  LibraryFile::write_flag(e, "reset_uv_on_event_show", d.reset_uv_on_event_show);
}

}  // namespace

TrailFXLibrary::TrailFXLibrary() : EffectLibrary(kFileName, kLibraryNumber) {
  load();
}

TrailFXLibrary::~TrailFXLibrary() = default;

bool TrailFXLibrary::load() {
  std::string text;
  if (!LibraryFile::read(kPath, text) || !load_text(text)) {
    log_message(std::string("cannot load ") + kPath, "", Logger::ERROR_SEVERE, SOURCE, __LINE__);
    return false;
  }
  return true;
}

bool TrailFXLibrary::load_text(std::string_view text) {
  TiXmlDocument document;
  // Parsing comes before the clearing, so a text that fails to parse leaves the library untouched.
  if (!LibraryFile::parse(text, document)) return false;
  names.clear();
  descriptors.clear();
  const TiXmlElement* root = document.FirstChildElement("trail_library");
  // A text that parses but has no trail_library root empties the library and still counts as
  // loaded.
  if (!root) return true;
  for (const TiXmlElement* e = root->FirstChildElement("trail"); e;
       e = e->NextSiblingElement("trail")) {
    add_descriptor(read_trail(*e));
  }
  return true;
}

std::string TrailFXLibrary::save_text() const {
  TiXmlDocument document;
  // TinyXML frees linked elements together with their document, so neither new here has a matching
  // delete.
  auto* root = new TiXmlElement("trail_library");
  document.LinkEndChild(root);
  // Walking the index instead of the vector leaves out shadowed entries: with "a" added at
  // positions 0 and 1, only position 1 is written.
  for (const auto& [name, position] : names) {
    if (name == kTestName) continue;
    log_message("    > storing trail '" + name + "'", "", Logger::INFO, SOURCE, __LINE__);
    auto* element = new TiXmlElement("trail");
    write_trail(*element, descriptors[position].second);
    root->LinkEndChild(element);
  }
  return LibraryFile::print(document);
}

bool TrailFXLibrary::save() {
  if (LibraryFile::write_both(kPath, kLocalCopy, save_text())) return true;
  log_message(std::string("cannot save ") + kPath, "", Logger::ERROR_SEVERE, SOURCE, __LINE__);
  return false;
}

CSPEffect TrailFXLibrary::create_effect(const std::string& name, IEffect* parent, int32_t id) {
  return create(name, parent, id);
}

CSPEffect TrailFXLibrary::create(const std::string& name, IEffect* parent, int32_t id) {
  const TrailFXDescriptor* descriptor = find(name);
  if (!descriptor) {
    log_message(" Trail FX Descriptor not found: " + name, kSystemModule, Logger::WARNING, SOURCE,
                __LINE__);
    return {};
  }
  CSPEffect made = TrailFX::create(parent, id);
  auto* trail = dynamic_cast<TrailFX*>(made.get());
  // A null effect from TrailFX::create ends up here as well, since dynamic_cast passes null
  // through.
  if (!trail || !trail->setup(descriptor)) {
    log_message(" Trail FX Setup Failed: " + name, kSystemModule, Logger::WARNING, SOURCE,
                __LINE__);
    return {};
  }
  return made;
}

// Clamps again for callers that bring a descriptor of their own instead of one from read_trail.
void TrailFXLibrary::add_descriptor(const TrailFXDescriptor& descriptor) {
  TrailFXDescriptor stored = descriptor;
  stored.clamp_counts();
  descriptors.emplace_back(stored.name, stored);
  // The last position belongs to the entry just pushed, so the push has to come first. Assigning
  // over a known name moves it to the newer entry.
  names[stored.name] = descriptors.size() - 1;
}

const TrailFXDescriptor* TrailFXLibrary::find(const std::string& name) const {
  const int64_t position = find_position(name);
  return position < 0 ? nullptr : &descriptors[static_cast<size_t>(position)].second;
}

}  // namespace Effect
