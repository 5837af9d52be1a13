/*
 * Loads light descriptors from the library XML, makes lights from them by name and writes them
 * back. Text goes from load through load_text and read_light to add_descriptor; save takes the way
 * back through save_text and write_light. Two containers must stay in step: entries stores the
 * descriptors in order of addition, and names maps each name to a position in entries. Lookup and
 * saving go through names, so an entry without a name there stays stored but is neither found nor
 * written.
 */
#include "game_engine/fx_system/light_fx/light_fx_library.h"

#include <tinyxml.h>

#include "core_engine/misc/logging/logger.h"
#include "game_engine/fx_system/common/library_file.h"
#include "game_engine/fx_system/light_fx/light_fx.h"

namespace Effect {

namespace {

const char* const SOURCE = "game_engine/fx_system/light_fx/light_fx_library";
const char* const kSystemModule = "FXSystem";

LightDescriptor read_light(const TiXmlElement& e) {
  using F = LibraryFile;
  // Attributes missing from the file leave the defaults, such as a blend_in_duration of 1.
  LightDescriptor d;
  if (const char* name = e.Attribute("name")) d.name = name;
  F::read_flag(e, "loop", d.loop);
  F::read_real(e, "blend_in_duration", d.blend_in_duration);
  F::read_real(e, "main_duration", d.main_duration);
  F::read_real(e, "blend_out_duration", d.blend_out_duration);
  F::read_color(e, "color", d.color);
  F::read_real(e, "range_start", d.range_start);
  F::read_real(e, "range_end", d.range_end);
  F::read_real(e, "intensity", d.intensity);
  // The flicker keys count only beside a texture id.
  int32_t texture = 0;
  if (e.QueryIntAttribute("flickering_texture_resource_id", &texture) == TIXML_SUCCESS) {
    d.flickering_texture_resource_id = texture;
    F::read_real(e, "flickering_speed", d.flickering_speed);
    F::read_real(e, "flickering_offset", d.flickering_offset);
    // An id of 12 flickers; an id of 0 is kept but does not.
    d.flickering = texture > 0;
  }
  return d;
}

void write_light(TiXmlElement& e, const LightDescriptor& d) {
  using F = LibraryFile;
  e.SetAttribute("name", d.name);
  F::write_flag(e, "loop", d.loop);
  F::write_real(e, "blend_in_duration", d.blend_in_duration);
  F::write_real(e, "main_duration", d.main_duration);
  F::write_real(e, "blend_out_duration", d.blend_out_duration);
  F::write_color(e, "color", d.color);
  F::write_real(e, "range_start", d.range_start);
  F::write_real(e, "range_end", d.range_end);
  F::write_real(e, "intensity", d.intensity);
  // Written even when it is -1. The next read then finds the key and takes speed and offset as
  // well, but flickering stays false because -1 is not above 0.
  e.SetAttribute("flickering_texture_resource_id", d.flickering_texture_resource_id);
  F::write_real(e, "flickering_speed", d.flickering_speed);
  F::write_real(e, "flickering_offset", d.flickering_offset);
}

}  // namespace

LightFXLibrary::LightFXLibrary() : EffectLibrary(kFileName, kLibraryNumber) {
  load();
}

LightFXLibrary::~LightFXLibrary() = default;

bool LightFXLibrary::load() {
  std::string text;
  if (!LibraryFile::read(kPath, text) || !load_text(text)) {
    log_message(std::string("cannot load ") + kPath, "", Logger::ERROR_SEVERE, SOURCE, __LINE__);
    return false;
  }
  return true;
}

bool LightFXLibrary::load_text(std::string_view text) {
  TiXmlDocument document;
  // Parsing comes before the clearing, so a text that does not parse leaves the present entries
  // intact.
  if (!LibraryFile::parse(text, document)) return false;
  names.clear();
  entries.clear();
  const TiXmlElement* root = document.FirstChildElement("light_fx_library");
  // A document that parses but lacks this root counts as an empty library, and the old entries are
  // gone by now.
  if (!root) return true;
  for (const TiXmlElement* e = root->FirstChildElement("light"); e;
       e = e->NextSiblingElement("light")) {
    // A light without a name could never be asked for.
    if (!e->Attribute("name")) continue;
    add_descriptor(read_light(*e));
  }
  return true;
}

std::string LightFXLibrary::save_text() const {
  TiXmlDocument document;
  auto* root = new TiXmlElement("light_fx_library");
  // Linking hands ownership over: the document frees the root, and the root frees the light
  // elements linked below.
  document.LinkEndChild(root);
  // Walking names instead of entries writes a name that was added twice once, from its newer
  // entry, and skips removed ones.
  for (const auto& [name, position] : names) {
    const LightDescriptor& d = entries[position].descriptor;
    if (d.name == kTestName) continue;
    log_message("    > storing light '" + name + "'", "", Logger::INFO, SOURCE, __LINE__);
    auto* element = new TiXmlElement("light");
    write_light(*element, d);
    root->LinkEndChild(element);
  }
  return LibraryFile::print(document);
}

bool LightFXLibrary::save() {
  return LibraryFile::write_both(kPath, kLocalCopy, save_text());
}

CSPEffect LightFXLibrary::create_effect(const std::string& name, IEffect* parent, int32_t id) {
  const LightDescriptor* descriptor = find_descriptor(name);
  if (!descriptor) {
    log_message(" Light FX Descriptor not found: " + name, kSystemModule, Logger::WARNING, SOURCE,
                __LINE__);
    return {};
  }
  CSPEffect made = LightFX::create(parent, id);
  auto* light = dynamic_cast<LightFX*>(made.get());
  // setup copies the descriptor, so the light does not depend on the entry afterwards, and later
  // edits to it do not reach lights already made.
  if (!light || !light->setup(descriptor)) {
    log_message(" Light FX Setup Failed: " + name, kSystemModule, Logger::WARNING, SOURCE,
                __LINE__);
    return {};
  }
  return made;
}

void LightFXLibrary::add_descriptor(const LightDescriptor& descriptor) {
  // Adding "a" twice to an empty library leaves entries 0 and 1, with the name pointing at 1.
  // Growth may move the vector, so pointers from find_descriptor must not be held across an
  // addition.
  entries.push_back({descriptor.name, descriptor});
  names[descriptor.name] = entries.size() - 1;
}

LightDescriptor* LightFXLibrary::find_descriptor(const std::string& name) {
  const int64_t position = find_position(name);
  return position < 0 ? nullptr : &entries[static_cast<size_t>(position)].descriptor;
}

void LightFXLibrary::remove(const std::string& name) {
  // Erasing the entry itself would shift the later ones and make their positions in names wrong.
  names.erase(name);
}

}  // namespace Effect
