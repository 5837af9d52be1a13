// ObjectBody's part layers, part colours and textures, and its dump.
#include <cstdio>
#include <iostream>
#include <ostream>
#include <string>

#include "core_engine/graphics/engine3d/mesh/create_renderable.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/resources/renderables/painting_component.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/texture_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/vector_material_parameter.h"
#include "core_engine/math/vector4d.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "game_engine/objects/body/bindable_object.h"
#include "game_engine/objects/body/body_owner.h"
#include "game_engine/objects/body/object_body.h"

namespace {

// A layer outside 0 to kLayerCount - 1 counts as layer 0: both -1 and kLayerCount land there, so
// the index built from the result stays in range.
int32_t counted_layer(int32_t layer) {
  return layer >= 0 && layer < ObjectBody::kLayerCount ? layer : 0;
}

// Scales each channel from 0..255 to 0..1, the range written to material parameters: 255 becomes
// 1.0 and 51 becomes 0.2.
Vector4D unit_color(const RGBA_Color& c) {
  return {c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f, c.alpha / 255.0f};
}

// Two digits each for red, green, blue and alpha, plus the terminator, fill the nine bytes: 255,
// 128, 0, 255 gives "ff8000ff".
std::string hex(const RGBA_Color& c) {
  char text[9];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", c.red, c.green, c.blue, c.alpha);
  return text;
}

}  // namespace

// Creates the part's record when there is none, so a name that is not on the body gets an entry
// too and its settings wait there until a surface or bound object of that name exists.
ObjectBody::PartLayer& ObjectBody::layer_of(int32_t layer, const std::string& part) {
  return part_layers[part].layers[static_cast<size_t>(counted_layer(layer))];
}

// Looks up without creating an entry; null means that no layers are recorded for the part.
const ObjectBody::PartLayers* ObjectBody::get_part_layers(const std::string& part) const {
  auto found = part_layers.find(part);
  return found == part_layers.end() ? nullptr : &found->second;
}

// Searches mesh 0 only. Null, for a missing mesh, an empty name or an unknown surface, makes the
// callers try the bindable objects next.
Surface* ObjectBody::body_surface(const std::string& part) const {
  Mesh* mesh = get_mesh(0);
  return mesh && !part.empty() ? mesh->get_surface_by_name(part) : nullptr;
}

// Gives back the one material request held for the part, if there is one. The id is copied first
// because erasing the entry ends the iterator.
void ObjectBody::release_held_material(const std::string& part) {
  auto held = held_materials.find(part);
  if (held == held_materials.end()) return;
  const int32_t id = held->second;
  held_materials.erase(held);
  if (ShaderManager* shaders = ShaderManager::get_instance()) shaders->release_material(id);
}

// Applies the recorded layers to the surfaces the mesh has now. Parts without a surface, bound
// objects among them, are passed over but keep their records.
void ObjectBody::rebuild_parts() {
  for (const auto& [part, layers] : part_layers) {
    if (body_surface(part)) rebuild_part(part);
  }
}

// Brings what is shown for the part in line with its record: picks the top visible layer, copies
// its material, then puts colours, textures and the face back on the copy. Does nothing for a part
// without a record. A surface takes precedence over a bindable object of the same name.
void ObjectBody::rebuild_part(const std::string& part) {
  auto found = part_layers.find(part);
  if (found == part_layers.end()) return;
  Surface* surface = body_surface(part);
  BindableObject* object = surface ? nullptr : bindable_objects.find(part);
  if (!surface && !object) return;

  // The highest visible layer alone decides the look: with layers 0 and 2 visible, top stops at 2;
  // with none visible it ends at -1.
  int32_t top = kLayerCount - 1;
  while (top >= 0 && !found->second.layers[static_cast<size_t>(top)].visible) --top;
  if (top < 0) {
    log_message("No visible layer found in '" + part + "' while updating multimaterials", kModule,
                Logger::WARNING, __FILE__, __LINE__);
    // Marks that the part was hidden here for want of a visible layer, so that a later rebuild
    // knows it may show it again.
    hidden_by_layers.insert(part);
    if (surface) surface->set_visible(false);
    if (object) object->set_visible(false);
    return;
  }
  // Only a part that this method hid is shown again; one hidden by other means stays hidden
  // through a rebuild.
  if (hidden_by_layers.erase(part)) {
    if (surface) surface->set_visible(true);
    if (object) object->set_visible(true);
  }

  const PartLayer& layer = found->second.layers[static_cast<size_t>(top)];
  std::array<RGBA_Color, 2> colors = layer.colors;
  std::array<bool, 2> color_set = layer.color_set;
  // Temporary colours replace both colours, but only while their layer is the top visible one.
  // They go into the local copies, so the layer's own colours survive for a later rebuild.
  if (temp_colors.active && temp_colors.part == part && temp_colors.layer == top) {
    colors = temp_colors.colors;
    color_set = {true, true};
  }

  ShaderManager* shaders = ShaderManager::get_instance();
  CountedPtr<IMaterial> source;
  // An id that is no "MATERIAL" resource counts as none, as for bound
  // objects.
  if (layer.material_id > 0 && shaders && shaders->is_material_resource(layer.material_id)) {
    // This takes a request on the id, which must end in one place: passed on with the material to
    // the bindable object, stored in held_materials, or released below when no copy could be made.
    source = shaders->get_material(layer.material_id);
  }
  // Stays 0 when the id gave no material, so that no request is recorded or released that was
  // never taken.
  const int32_t requested = source ? layer.material_id : 0;

  if (object) {
    // The object keeps the request of its material; without one it shows
    // its mesh's own materials again.
    if (requested > 0) {
      object->set_material(requested, source);
    } else if (!object->get_material()) {
      object->set_material(0, CountedPtr<IMaterial>());
    }
    // A bound object takes the first colour only; the textures, second colour and painting below
    // are for surfaces.
    if (color_set[0]) object->set_color(colors[0]);
    return;
  }

  // Without a usable layer material the part falls back to the one registered under its name.
  if (!source) {
    auto own = registered_materials.find(part);
    if (own != registered_materials.end()) source = own->second;
  }
  // Always a copy: the layer's material is shared by every body using it.
  CountedPtr<IMaterial> combined = source ? source->clone() : CountedPtr<IMaterial>();
  // The old request goes only after the new one was taken above, so rebuilding with an unchanged
  // id never leaves the part without a request in between.
  release_held_material(part);
  if (!combined) {
    // With no copy to show, the surface keeps its present material and the new request is
    // returned. A requested id above 0 implies that shaders is not null.
    if (requested > 0) shaders->release_material(requested);
    return;
  }
  if (requested > 0) held_materials[part] = requested;
  // The layer's first colour, else the part's own tint.
  auto tint = part_tints.find(part);
  // The layer's colour wins over the tint. allows_material_color() must be asked first, because
  // the colour parameter is then written without a further test.
  if ((color_set[0] || tint != part_tints.end()) && combined->allows_material_color()) {
    MaterialParameter::as_kind1(find_parameter(*combined, kMaterialColor))
        ->set_value(unit_color(color_set[0] ? colors[0] : tint->second));
  }
  surface->set_material(combined);
  own_materials[part] = combined;
  // The fresh copy carries the textures of its source, so those set on the part have to be applied
  // again, after the material is on the surface.
  if (auto textures = part_textures.find(part); textures != part_textures.end()) {
    for (const auto& [parameter, texture_id] : textures->second) {
      apply_texture(*surface, false, parameter, texture_id);
    }
  }
  const int32_t column = body_part_index(part);
  // A painting component is created only once a colour needs it. One that exists is visited even
  // when no colour is set, so that the pair of an earlier layer gets cleared. The column is the
  // part, the row is the first or second colour.
  if (column >= 0 && (color_renderable || color_set[0] || color_set[1])) {
    if (PaintingComponent* painting = ensure_color_renderable()) {
      const auto index = static_cast<uint32_t>(column);
      painting->clear_color_pair(index);
      for (uint32_t row = 0; row < 2; ++row) {
        if (color_set[row]) painting->set_color_param_rgba(index, row, colors[row]);
      }
    }
  }
  // Comes last, since the face part has just been given a new material.
  if (part == kFaceSurface) reapply_face();
}

// The owner is told on each call, with the layer already brought into range, but the part is
// rebuilt only when the flag really changes.
void ObjectBody::set_bodypart_visible(int32_t layer, const std::string& part, bool visible) {
  PartLayer& entry = layer_of(layer, part);
  const bool changed = entry.visible != visible;
  entry.visible = visible;
  if (owner) owner->bodypart_visible_changed(counted_layer(layer), part, visible);
  if (changed) rebuild_part(part);
}

// Stores the id as given; rebuild_part decides whether it names a material, and an id of 0 or less
// means none. Setting the same id again still rebuilds.
void ObjectBody::set_bodypart_material(int32_t layer, const std::string& part,
                                       int32_t material_id) {
  layer_of(layer, part).material_id = material_id;
  if (owner) owner->bodypart_material_changed(counted_layer(layer), part, material_id);
  rebuild_part(part);
}

// The owner hears of the change first, whichever way it is then applied. Index 0 of which means
// the first colour, any other value the second.
void ObjectBody::set_bodypart_material_color(int32_t layer, const std::string& part, int32_t which,
                                             const RGBA_Color& color, bool flag) {
  if (owner) {
    owner->bodypart_material_color_changed(counted_layer(layer), part, which, color, flag);
  }
  // A bindable object with a remembered colour is coloured directly, and its layer record stays as
  // it was.
  if (remembered_colors.count(part) && bindable_objects.find(part)) {
    set_bindable_object_color(part, color, flag);
    return;
  }
  PartLayer& entry = layer_of(layer, part);
  const size_t index = which == 0 ? 0 : 1;
  entry.colors[index] = color;
  entry.color_set[index] = true;
  rebuild_part(part);
}

// One part at a time has temporary colours, so setting them on another part ends them on the
// previous one.
void ObjectBody::set_bodypart_material_tempcolors(int32_t layer, const std::string& part,
                                                  const RGBA_Color& first,
                                                  const RGBA_Color& second) {
  // Copied before temp_colors is overwritten, since the part that loses its colours must be
  // rebuilt below.
  const std::string left = temp_colors.active ? temp_colors.part : std::string();
  temp_colors.active = true;
  temp_colors.layer = counted_layer(layer);
  temp_colors.part = part;
  temp_colors.colors = {first, second};
  // Makes sure that a record exists; without one rebuild_part would return at once.
  part_layers[part];
  if (owner) owner->bodypart_tempcolors_changed(temp_colors.layer, part, first, second);
  // By now temp_colors names the new part, so this rebuild gives the previous one its layer's own
  // colours back.
  if (!left.empty() && left != part) rebuild_part(left);
  rebuild_part(part);
}

// Tints a surface directly when its material takes a colour, and keeps the tint for later
// rebuilds, where a layer's first colour goes before it. With remember_only, or a material that
// takes no colour, the colour is only noted. Parts without a surface go to the bindable objects.
void ObjectBody::set_bodypart_color(const std::string& part, const RGBA_Color& color,
                                    bool remember_only) {
  if (Surface* surface = body_surface(part)) {
    if (!remember_only && surface->get_material() &&
        surface->get_material()->allows_material_color()) {
      part_tints[part] = color;
      if (CountedPtr<IMaterial> own = own_material(*surface)) {
        MaterialParameter::as_kind1(find_parameter(*own, kMaterialColor))
            ->set_value(unit_color(color));
      }
    } else {
      remembered_colors[part] = color;
    }
  } else if (bindable_objects.find(part)) {
    set_bindable_object_color(part, color, false);
  }
}

// Turns the resource id into a texture id and returns that, while the owner is given the resource
// id. A resource id below 1, or no texture manager, yields 0, which clears the part's textures.
int32_t ObjectBody::set_bodypart_texture(const std::string& part, const std::string& parameter,
                                         int32_t texture_resource_id) {
  TextureManager* textures = TextureManager::get_singleton_instance();
  const int32_t texture_id =
      texture_resource_id >= 1 && textures
          ? static_cast<int32_t>(textures->get_texture(texture_resource_id, 0))
          : 0;
  set_bodypart_texture_id(part, parameter, texture_id);
  if (owner) owner->bodypart_texture_changed(part, parameter, texture_resource_id);
  return texture_id;
}

void ObjectBody::set_bodypart_texture_id(const std::string& part, const std::string& parameter,
                                         int32_t texture_id) {
  Surface* surface = body_surface(part);
  const bool bound = surface == nullptr;
  if (!surface) {
    BindableObject* object = bindable_objects.find(part);
    Mesh* mesh = object ? object->get_mesh() : nullptr;
    // A bound object is represented by the first surface of its mesh.
    surface = mesh && mesh->get_surface_count() > 0 ? mesh->get_surface(0) : nullptr;
  }
  if (!surface) return;
  if (texture_id < 1) {
    // An id below 1 drops all textures of the part, not just the one for this parameter. The
    // rebuild then starts from the layer's material again, for which the part needs a record.
    part_textures.erase(part);
    part_layers[part];
    rebuild_part(part);
    return;
  }
  // Kept, so that the next rebuild of a surface part shows it again.
  if (!bound) part_textures[part][parameter] = texture_id;
  apply_texture(*surface, bound, parameter, texture_id);
}

// An empty parameter name replaces the whole material by one made from the texture; a name sets
// that one texture parameter in the surface's own copy.
void ObjectBody::apply_texture(Surface& surface, bool bound, const std::string& parameter,
                               int32_t texture_id) {
  if (parameter.empty()) {
    ShaderManager* shaders = ShaderManager::get_instance();
    CountedPtr<IMaterial> made =
        shaders ? shaders->create_texture_material(static_cast<uint32_t>(texture_id))
                : CountedPtr<IMaterial>();
    if (!made) return;
    surface.set_material(made);
    // The surface was found by the part's name, so its own name is the right key here.
    if (!bound) own_materials[surface.get_name()] = made;
    return;
  }
  if (!surface.get_material()) return;
  // A bound object's surface material is shared as well: it gets a copy.
  CountedPtr<IMaterial> own = bound ? surface.get_material()->clone() : own_material(surface);
  if (!own) return;
  if (bound) surface.set_material(own);
  MaterialParameter* found = find_parameter(*own, parameter.c_str());
  // A parameter that does not come back as a texture parameter leaves the texture unset.
  if (TextureMaterialParameter* texture = MaterialParameter::as_resource(found)) {
    texture->set_texture_by_id(texture_id);
  }
}

void ObjectBody::dump(bool wide) const {
  dump(std::cout, wide);
}

// Collects names from the mesh, the bindable objects and the layer records into a set, so each
// part is listed once and in sorted order. The short form leaves out hidden layers, materials,
// bones and the overrides.
void ObjectBody::dump(std::ostream& out, bool wide) const {
  std::set<std::string> parts;
  if (Mesh* mesh = get_mesh(0)) {
    for (uint32_t i = 0; i < mesh->get_surface_count(); ++i) {
      if (!mesh->get_surface(i)->get_name().empty()) parts.insert(mesh->get_surface(i)->get_name());
    }
  }
  for (const auto& [name, object] : bindable_objects.get_entries()) parts.insert(name);
  for (const auto& [name, layers] : part_layers) parts.insert(name);

  out << "ObjectBody parts: " << parts.size() << "\n";
  for (const std::string& part : parts) {
    BindableObject* object = bindable_objects.find(part);
    out << "  " << part << (object ? " (BINDABLE)" : "");
    if (Surface* surface = body_surface(part)) {
      out << (surface->visible ? "" : " hidden");
      if (wide && surface->get_material())
        out << " material '" << surface->get_material()->get_name() << "'";
    } else if (!object) {
      // The name comes from a layer record alone, with neither surface nor bound object.
      out << " (not on the body)";
    }
    if (object && wide) out << " bone '" << object->get_bone_name() << "'";
    out << "\n";
    const PartLayers* layers = get_part_layers(part);
    if (!layers) continue;
    for (int32_t i = 0; i < kLayerCount; ++i) {
      const PartLayer& layer = layers->layers[static_cast<size_t>(i)];
      if (!wide && !layer.visible) continue;
      out << "    layer " << i << ": " << (layer.visible ? "visible" : "hidden") << ", material "
          << layer.material_id << ", colors " << hex(layer.colors[0]) << " " << hex(layer.colors[1])
          << "\n";
    }
  }
  if (temp_colors.active) {
    out << "  temporary colors: '" << temp_colors.part << "' layer " << temp_colors.layer << " "
        << hex(temp_colors.colors[0]) << " " << hex(temp_colors.colors[1]) << "\n";
  }
  if (wide) {
    // The cast makes alpha print as a number; a one-byte value would come out as a character.
    out << "  overriding color " << hex(overriding_color) << (color_override ? " on" : " off")
        << ", alpha " << static_cast<int>(overriding_alpha) << (alpha_override ? " on" : " off")
        << ", skin tone " << hex(skin_tone) << ", face " << face_id << ", eyes " << eye_id << "\n";
  }
  out.flush();
}
