/*
 * Turns the XML beam list into stored descriptors with materials built beforehand, makes beams
 * from them by name, and turns them back into XML for saving. Loading runs from load through
 * load_text and read_beam to add_descriptor, which fills two structures that belong together: the
 * entries vector and the inherited names index, whose values are positions in that vector. Lookups
 * and saving both go through the index. Entries are therefore only appended or cleared as a whole,
 * since taking one out of the middle would shift the positions after it.
 */
#include "game_engine/fx_system/beam_fx/beam_fx_library.h"

#include <tinyxml.h>

#include "core_engine/misc/logging/logger.h"
#include "game_engine/fx_system/beam_fx/beam_fx.h"
#include "game_engine/fx_system/common/library_file.h"

namespace Effect {

namespace {

const char* const SOURCE = "game_engine/fx_system/beam_fx/beam_fx_library";
const char* const kSystemModule = "FXSystem";

// Leaves the field as it was when the attribute is missing or is not an integer, so the
// descriptor's default survives. A value of -1 becomes 4294967295 and stays that large until
// clamp_counts runs.
void read_count(const TiXmlElement& e, const char* name, uint32_t& field) {
  int value = 0;
  // Negative counts read as unsigned: the clamps bound them.
  if (e.QueryIntAttribute(name, &value) == TIXML_SUCCESS) field = static_cast<uint32_t>(value);
}

// Starts from a default descriptor and overrides what the element supplies. The attribute names
// must match those in write_beam, so a new field has to be added to both or it is lost on a save
// and reload.
BeamDescriptor read_beam(const TiXmlElement& e) {
  BeamDescriptor d;
  // Attribute gives null for a missing name, and a string must not be assigned from null.
  if (const char* name = e.Attribute("name")) d.name = name;
  read_count(e, "step_count", d.step_count);
  read_count(e, "beam_count", d.beam_count);
  LibraryFile::read_real(e, "duration", d.duration);
  LibraryFile::read_real(e, "weight", d.weight);
  LibraryFile::read_real(e, "parabola_height", d.parabola_height);
  LibraryFile::read_real(e, "random_factor", d.random_factor);
  LibraryFile::read_real(e, "begin_random_factor", d.begin_random_factor);
  LibraryFile::read_real(e, "end_random_factor", d.end_random_factor);
  LibraryFile::read_real(e, "source_random_position", d.source_random_position);
  LibraryFile::read_real(e, "target_random_position", d.target_random_position);
  LibraryFile::read_color(e, "color", d.color);
  LibraryFile::read_real(e, "blend_in_time", d.blend_in_time);
  LibraryFile::read_real(e, "blend_out_time", d.blend_out_time);
  LibraryFile::read_int(e, "primary_texture_resource_id", d.primary_texture_resource_id);
  LibraryFile::read_int(e, "secondary_texture_resource_id", d.secondary_texture_resource_id);
  LibraryFile::read_real(e, "tex_primary_uv_tile_factor", d.tex_primary_uv_tile_factor);
  LibraryFile::read_real(e, "tex_primary_uv_speed", d.tex_primary_uv_speed);
  LibraryFile::read_real(e, "tex_primary_uv_start_offset", d.tex_primary_uv_start_offset);
  LibraryFile::read_real(e, "tex_secondary_uv_tile_factor", d.tex_secondary_uv_tile_factor);
  LibraryFile::read_real(e, "tex_secondary_uv_speed", d.tex_secondary_uv_speed);
  LibraryFile::read_real(e, "tex_secondary_uv_start_offset", d.tex_secondary_uv_start_offset);
  LibraryFile::read_real(e, "source_texture_movement_factor", d.source_texture_movement_factor);
  LibraryFile::read_flag(e, "follow_source", d.follow_source);
  LibraryFile::read_flag(e, "follow_target", d.follow_target);
  LibraryFile::read_flag(e, "tex_primary_clamp", d.tex_primary_clamp);
  LibraryFile::read_flag(e, "scale_uv_by_distance", d.scale_uv_by_distance);
  LibraryFile::read_flag(e, "use_secondary_texture", d.use_secondary_texture);
  LibraryFile::read_flag(e, "tex_secondary_clamp", d.tex_secondary_clamp);
  LibraryFile::read_flag(e, "emit_event_after_time", d.emit_event_after_time);
  LibraryFile::read_real(e, "event_after_time", d.event_after_time);
  LibraryFile::read_int(e, "on_impact_launch_res_id", d.on_impact_launch_res_id);
  // The counts reach every reader of the entry bounded.
  d.clamp_counts();
  return d;
}

void write_beam(TiXmlElement& e, const BeamDescriptor& d) {
  auto flag = [&e](const char* name, bool value) { LibraryFile::write_flag(e, name, value); };
  // Takes a double so that the float fields and the unsigned beam_count can share one writer.
  auto set_real = [&e](const char* name, double value) { LibraryFile::write_real(e, name, value); };
  e.SetAttribute("name", d.name);
  e.SetAttribute("step_count", static_cast<int>(d.step_count));
  // Printed as a real but read back by read_count as an integer, so the text has to begin with the
  // whole number.
  set_real("beam_count", d.beam_count);
  set_real("duration", d.duration);
  set_real("weight", d.weight);
  set_real("parabola_height", d.parabola_height);
  set_real("random_factor", d.random_factor);
  set_real("begin_random_factor", d.begin_random_factor);
  set_real("end_random_factor", d.end_random_factor);
  set_real("source_random_position", d.source_random_position);
  set_real("target_random_position", d.target_random_position);
  LibraryFile::write_color(e, "color", d.color);
  set_real("blend_in_time", d.blend_in_time);
  set_real("blend_out_time", d.blend_out_time);
  e.SetAttribute("primary_texture_resource_id", d.primary_texture_resource_id);
  e.SetAttribute("secondary_texture_resource_id", d.secondary_texture_resource_id);
  set_real("tex_primary_uv_tile_factor", d.tex_primary_uv_tile_factor);
  set_real("tex_primary_uv_speed", d.tex_primary_uv_speed);
  set_real("tex_primary_uv_start_offset", d.tex_primary_uv_start_offset);
  set_real("tex_secondary_uv_tile_factor", d.tex_secondary_uv_tile_factor);
  set_real("tex_secondary_uv_speed", d.tex_secondary_uv_speed);
  set_real("tex_secondary_uv_start_offset", d.tex_secondary_uv_start_offset);
  set_real("source_texture_movement_factor", d.source_texture_movement_factor);
  flag("follow_source", d.follow_source);
  flag("follow_target", d.follow_target);
  flag("tex_primary_clamp", d.tex_primary_clamp);
  flag("scale_uv_by_distance", d.scale_uv_by_distance);
  flag("use_secondary_texture", d.use_secondary_texture);
  flag("tex_secondary_clamp", d.tex_secondary_clamp);
  flag("emit_event_after_time", d.emit_event_after_time);
  set_real("event_after_time", d.event_after_time);
  e.SetAttribute("on_impact_launch_res_id", d.on_impact_launch_res_id);
}

}  // namespace

// The virtual load called here is this class's own, even if a further class derives from it. Its
// result is dropped: after a failed load the library still exists, with no entries.
BeamFXLibrary::BeamFXLibrary() : EffectLibrary(kFileName, kLibraryNumber) {
  names.max_load_factor(1.0f);
  load();
}

BeamFXLibrary::~BeamFXLibrary() = default;

bool BeamFXLibrary::load() {
  std::string text;
  if (!LibraryFile::read(kPath, text) || !load_text(text)) {
    log_message(std::string("cannot load ") + kPath, "", Logger::ERROR_SEVERE, SOURCE, __LINE__);
    return false;
  }
  return true;
}

// Parsing comes before the clearing, so a text that does not parse leaves the present entries
// untouched. A text that parses but lacks the beam_library root empties the library and still
// counts as success.
bool BeamFXLibrary::load_text(std::string_view text) {
  TiXmlDocument document;
  if (!LibraryFile::parse(text, document)) return false;
  // Index and entries are cleared together, as an old position would otherwise point into the new
  // list or past its end.
  names.clear();
  entries.clear();
  const TiXmlElement* root = document.FirstChildElement("beam_library");
  if (!root) return true;
  for (const TiXmlElement* e = root->FirstChildElement("beam"); e;
       e = e->NextSiblingElement("beam")) {
    // A beam without a name could never be asked for.
    if (!e->Attribute("name")) continue;
    add_descriptor(read_beam(*e));
  }
  return true;
}

// Walks the index rather than the entries, so replaced and removed beams are left out and the
// elements follow the index's order.
std::string BeamFXLibrary::save_text() const {
  TiXmlDocument document;
  auto* root = new TiXmlElement("beam_library");
  // The document owns the linked element from here on and deletes it, as root does with each beam
  // element below.
  document.LinkEndChild(root);
  for (const auto& [name, position] : names) {
    const BeamDescriptor& d = entries[position].descriptor;
    // Tests the descriptor's own name, not the index key. The two can differ once an editor has
    // renamed a descriptor in place, and write_beam stores the descriptor's name.
    if (d.name == kTestName) continue;
    log_message("    > storing beam '" + name + "'", "", Logger::INFO, SOURCE, __LINE__);
    auto* element = new TiXmlElement("beam");
    write_beam(*element, d);
    root->LinkEndChild(element);
  }
  return LibraryFile::print(document);
}

bool BeamFXLibrary::save() {
  return LibraryFile::write_both(kPath, kLocalCopy, save_text());
}

// The beam comes back set up but not started. On a failed setup the counted pointer goes out of
// scope with the return, so no half-prepared beam reaches the caller.
CSPEffect BeamFXLibrary::create_effect(const std::string& name, IEffect* parent, int32_t id) {
  const BeamLibraryEntry* entry = find_entry(name);
  if (!entry) {
    log_message(" Beam FX Descriptor not found: " + name, kSystemModule, Logger::WARNING, SOURCE,
                __LINE__);
    return {};
  }
  CSPEffect made = BeamFX::create(parent, id);
  // This raw pointer is only a view for calling setup; the counted pointer keeps the beam alive.
  auto* beam = dynamic_cast<BeamFX*>(made.get());
  if (!beam || !beam->setup(&entry->descriptor, entry->material)) {
    log_message(" Beam FX Setup Failed: " + name, kSystemModule, Logger::WARNING, SOURCE, __LINE__);
    return {};
  }
  return made;
}

// The entry is stored even when no material could be made; it then holds null. Appending may move
// the vector's storage, so pointers from find_entry or find_descriptor must not be kept across
// this call.
void BeamFXLibrary::add_descriptor(const BeamDescriptor& descriptor) {
  CountedPtr<IMaterial> material = BeamFX::create_beam_material(descriptor, BeamFX::kUnitFactor);
  entries.push_back({descriptor.name, descriptor, material});
  // The position is taken after the append: adding one name twice to an empty library stores
  // entries 0 and 1 and leaves the name at 1.
  names[descriptor.name] = entries.size() - 1;
}

const BeamLibraryEntry* BeamFXLibrary::find_entry(const std::string& name) const {
  const int64_t position = find_position(name);
  // A negative position means not found and must be tested before the cast, which would turn it
  // into a huge index.
  return position < 0 ? nullptr : &entries[static_cast<size_t>(position)];
}

// Changes made through this pointer reach neither the index key nor the material, and counts are
// not clamped here.
BeamDescriptor* BeamFXLibrary::find_descriptor(const std::string& name) {
  const int64_t position = find_position(name);
  return position < 0 ? nullptr : &entries[static_cast<size_t>(position)].descriptor;
}

// Erasing only the name keeps the other positions valid. An older entry of the same name does not
// come back.
void BeamFXLibrary::remove(const std::string& name) {
  names.erase(name);
}

// Does nothing for an unknown name or an entry without a material. The distance factor keeps the
// unit value given in add_descriptor, because apply_descriptor leaves it out.
void BeamFXLibrary::update_material(const std::string& name) {
  const BeamLibraryEntry* entry = find_entry(name);
  if (entry && entry->material) BeamFX::apply_descriptor(entry->descriptor, entry->material.get());
}

}  // namespace Effect
