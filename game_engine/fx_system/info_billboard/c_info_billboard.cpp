/*
 * Turns a description record into a text that hangs in the world and faces the camera until its
 * life runs out. start reads the settings, finds the anchor, loads the modifiers, builds the mesh
 * and attaches a node to the scene. After that process adds to the age, while draw hands the age
 * gained since the previous draw to the modifiers and queues the mesh. The colour in own_state
 * links the two classes: modifiers write it and the queued batch is drawn with it. Reading has to
 * come before mesh building, because text, colour, font and scales are used there.
 */
#include "game_engine/fx_system/info_billboard/c_info_billboard.h"

#include <algorithm>
#include <cmath>

#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/renderizer/i_shader.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/texture_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/vector_material_parameter.h"
#include "core_engine/gui_extension/bindings/engine3d/gui_mesh.h"
#include "core_engine/gui_extension/bindings/engine3d/text_renderer.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "game_engine/fx_system/common/material_parameters.h"
#include "game_engine/fx_system/interfaces/i_fx_manager.h"

namespace Effect {

namespace {

const char* const SOURCE = "game_engine/fx_system/info_billboard/c_info_billboard";
// Problems in the modifier list are logged under these three names and not under kModule, so a log
// filter on kModule misses them.
const char* const kListModule = "ParticleEmitterTemplate";
const char* const kTypeModule = "SimpleParticleEmitter";
const char* const kCreationModule = "Emitter Creation";

float read_number(const DynamicDataStruct& d, const char* key, float fallback) {
  return InfoBillboardModifier::read_number(d, key, fallback);
}

// A missing channel counts as 255, so a description without colour keys gives opaque white.
uint8_t read_byte(const DynamicDataStruct& d, const char* key) {
  return InfoBillboardModifier::read_byte(d, key, 255);
}

// Reads through float, then clamps before the cast, because converting an out-of-range float to an
// integer is undefined. Fractions are cut: 12.9 becomes 12.
int32_t read_integer(const DynamicDataStruct& d, const char* key, int32_t fallback) {
  const float value = read_number(d, key, static_cast<float>(fallback));
  return static_cast<int32_t>(std::clamp(value, -2.0e9f, 2.0e9f));
}

}  // namespace

CInfoBillboard::CInfoBillboard(IEffect* parent, int32_t id)
    : EffectBase(parent, id), own_state(CountedPtr<MaterialState>::adopt(new MaterialState)) {
  // Drawn in its colour, after the opaque scene.
  own_state->color_enabled = true;
  own_state->transparent = true;
  own_state->render_value = kRenderValue;
  own_state->color = color;
  material_state = own_state;
  // With a side of 1 the box runs from -0.5 to 0.5 on each axis around the origin, until
  // build_text_mesh measures the real text.
  const Vector3D half(0.5f * kInitialBoxSide, 0.5f * kInitialBoxSide, 0.5f * kInitialBoxSide);
  box.set(Vector3D() - half, half);
}

CInfoBillboard::~CInfoBillboard() = default;

CSPEffect CInfoBillboard::create(IEffect* parent, int32_t id) {
  return CSPEffect::adopt(new CInfoBillboard(parent, id));
}

// Fails at once without a description; otherwise the answer is that of attach_node. A missing text
// is no failure: it is logged and the placeholder is shown in its place.
bool CInfoBillboard::start(const CSPReferencePoint&, const DynamicDataStruct* description, float) {
  if (!description) return false;
  const DynamicDataStruct& d = *description;
  const DynamicDataStruct::Var* given = d.lookup("text");
  if (given && given->type() == DynamicDataStruct::T_STRING) {
    text = given->c_str();
  } else {
    text = kMissingText;
    log_message("Init Fail: Text Was not found.\n", kModule, Logger::WARNING, SOURCE, __LINE__);
  }
  color = RGBA_Color(read_byte(d, "color_r"), read_byte(d, "color_g"), read_byte(d, "color_b"),
                     read_byte(d, "color_a"));
  own_state->color = color;
  total_time_live = read_number(d, "total_time_live", kDefaultLifeMs);
  scale_factor = read_number(d, "scale_factor", 1.0f);
  // Looked up first so that an absent key keeps the font's default id; a negative id becomes 0.
  if (d.lookup("font_id"))
    font.id = static_cast<uint32_t>(std::max(0, read_integer(d, "font_id", 0)));
  // scaling is baked into the vertices once, while scale_factor goes into the matrix at every
  // draw. The two multiply: scaling 2 with scale_factor 0.5 shows the text at its unscaled size.
  scaling = read_number(d, "scaling", 1.0f);
  read_font(d);

  // The key holds the address of a CSPReferencePoint, not of the point itself. The cast from void
  // cannot check this, so whoever fills the record must keep to it.
  auto* anchor = static_cast<CSPReferencePoint*>(read_local_pointer(d, "reference_point"));
  if (anchor && *anchor) {
    reference_point = *anchor;
  } else {
    // Without a ready point, a new one is loaded from this same description, so the anchor keys
    // stand beside the text keys.
    reference_point = CSPReferencePoint::adopt(new CReferencePoint());
    reference_point->load(d);
  }
  // Taken before build_text_mesh, which centres the box on it.
  box_centre = reference_point->get_position(0);

  read_modifiers(d);
  build_text_mesh();

  Scene::Node* parent = nullptr;
  Scene::StaticMeshNode* anchor_node = reference_point->get_node();
  // The parent is the root of the anchor's tree, not the anchor node, which fits node anchors
  // answering positions relative to that root.
  if (anchor_node && anchor_node->get_tree()) parent = anchor_node->get_tree();
  // An anchor with no node, or with a node outside a tree, falls back to the manager's scene
  // graph. If that is missing too, attach_node receives a null parent.
  if (!parent) {
    IFXManager* manager = IFXManager::get_instance();
    Scene::ClientSceneGraph* graph = manager ? manager->get_scene_graph() : nullptr;
    if (graph) parent = graph->get_root_node();
  }
  return attach_node(parent, true, nullptr, true, true);
}

// Without a "font" record the font stays as it is, and a missing size, border or spacing keeps the
// style's present value.
void CInfoBillboard::read_font(const DynamicDataStruct& d) {
  const DynamicDataStruct::Var* record = d.lookup("font");
  if (!record || record->type() != DynamicDataStruct::T_DDS) return;
  DynamicDataStruct f(DynamicDataStruct::Var(*record).dds());
  if (const DynamicDataStruct::Var* name = f.lookup("name");
      name && name->type() == DynamicDataStruct::T_STRING) {
    font.set_font(std::string(name->c_str()));
  }
  FontStyle& style = font.style;
  style.size = read_integer(f, "size", style.size);
  // For these four switches presence alone counts: "outline" with the value 0 still turns the
  // outline on.
  if (f.lookup("outline")) style.outline = 1;
  if (f.lookup("bold")) style.bold = 1;
  if (f.lookup("shadow")) style.shadow = 1;
  if (f.lookup("antialias")) style.antialias = 1;
  style.outline_width = read_number(f, "border", style.outline_width);
  style.spacing = read_integer(f, "spacing", style.spacing);
}

// A bad entry is logged and skipped, and the rest still load. Clearing first keeps a second start
// from doubling the list, and the order kept here is the order in which draw applies the
// modifiers.
void CInfoBillboard::read_modifiers(const DynamicDataStruct& d) {
  modifiers.clear();
  const DynamicDataStruct::Var* list = d.lookup("modifiers");
  if (!list || list->type() != DynamicDataStruct::T_DDS) return;
  // A handle of its own to walk: walking needs one that is not const.
  DynamicDataStruct view(DynamicDataStruct::Var(*list).dds());
  modifiers.reserve(view.get_var_count());
  for (auto it = view.begin(); it != view.end(); ++it) {
    if (it->type() != DynamicDataStruct::T_DDS) {
      log_message("Invalid Type On Modifier List", kListModule, Logger::WARNING, SOURCE, __LINE__);
      continue;
    }
    const DynamicDataStruct& member = it->dds();
    const DynamicDataStruct::Var* type = member.lookup("type");
    if (!type) {
      log_message("Modifier haven't type parameter", kListModule, Logger::WARNING, SOURCE,
                  __LINE__);
      continue;
    }
    CSPInfoBillboardModifier modifier = InfoBillboardModifier::create(type->c_str());
    if (!modifier) {
      log_message("Unknow Modifier Type\n", kTypeModule, Logger::WARNING, SOURCE, __LINE__);
      continue;
    }
    if (!modifier->load_for(*this, member)) {
      log_message("El modifier del emisor no expone con todos atributos\n", kCreationModule,
                  Logger::ERROR_MINOR, SOURCE, __LINE__);
      continue;
    }
    modifiers.push_back(modifier);
  }
}

void CInfoBillboard::build_text_mesh() {
  billboard_matrix = IDENTITY;
  text_mesh = CountedPtr<GUIMesh>::adopt(new GUIMesh());
  // Centred on the anchor, y up as the world is.
  TextRenderer::get_instance()->draw_text(0.0f, 0.0f, 0.0f, 1.0f, *text_mesh, text, color, 255,
                                          font, true, true);
  // Scaled before measuring, so the extent below already includes scaling; scale_factor is missing
  // from the vertices and is multiplied in separately.
  Matrix4D scale;
  scale.load_scale(scaling, scaling, scaling);
  text_mesh->transform(scale);
  BoxVolume extent;
  text_mesh->compute_bounding_box(extent);
  // A cube, since the text turns with the camera. A text of 4 by 1 by 0 with scale_factor 2 gives
  // 4 * 2 * 1.5 = 12, so the box reaches 6 from its centre. An extent below 1 counts as 1, and
  // fabs keeps a negative factor from turning the box inside out.
  const float side =
      std::max({extent.get_max_x() - extent.get_min_x(), extent.get_max_y() - extent.get_min_y(),
                extent.get_max_z() - extent.get_min_z(), kInitialBoxSide}) *
      std::fabs(scale_factor) * kBoxFactor;
  const Vector3D half(0.5f * side, 0.5f * side, 0.5f * side);
  box.set(box_centre - half, box_centre + half);

  Renderizer* renderizer = Renderizer::get_instance();
  for (uint32_t i = 0; i < text_mesh->get_surface_count(); ++i) {
    Surface* surface = text_mesh->get_surface(i);
    if (!surface) continue;
    surface->flag_one = true;
    // Each surface gets a material of its own because the glyph texture set below belongs to the
    // surface. Without a renderer or material the surface is left as the text renderer made it.
    CountedPtr<IMaterial> material =
        renderizer ? renderizer->create_material(kMaterialName) : CountedPtr<IMaterial>();
    if (!material) continue;
    if (auto* p =
            MaterialParameter::as_kind1(MaterialParameters::find(*material, "MaterialColor"))) {
      // Brings channels from 0..255 to 0..1, so 51 becomes 0.2. This keeps the starting colour;
      // later changes by modifiers go through own_state.
      constexpr float k = 1.0f / 255.0f;
      p->set_value(Vector4D(color.red * k, color.green * k, color.blue * k, color.alpha * k));
    }
    if (auto* p =
            MaterialParameter::as_resource(MaterialParameters::find(*material, "texture_base"))) {
      const int32_t glyphs = surface->texture_slots.empty()
                                 ? -1
                                 : static_cast<int32_t>(surface->texture_slots[0].renderer_texture);
      p->set_texture_by_id(glyphs);
    }
    surface->set_material(material);
  }
  // Comes last, when the vertices are scaled and the materials are in place.
  text_mesh->release_renderables();
  text_mesh->create_renderable();
}

// Answers true even past the end of life; the end is reported by is_finished. Movement and colour
// wait for the next draw.
bool CInfoBillboard::process(float elapsed) {
  age += elapsed;
  return true;
}

// A life span of zero or less is finished from the start, as the age begins at 0.
bool CInfoBillboard::is_finished() {
  return dead || age >= total_time_live;
}

void CInfoBillboard::draw(float, CustomRenderList& camera, const Matrix4D* camera_matrix,
                          const Matrix4D& world) {
  if (dead || !text_mesh) return;
  // Measured from the age, not from the elapsed argument: two process calls of 16 ms between draws
  // give 32, and a second draw without process gives 0, so the text does not move twice.
  const float delta = age - previous_age;
  previous_age = age;
  // Colour modifiers each overwrite the drawn colour, so the last one in the list wins, while the
  // steps of several "fly" modifiers add up.
  for (const CSPInfoBillboardModifier& modifier : modifiers) modifier->apply(delta, *this);
  // Facing the camera: its rotation, the node's place.
  if (camera_matrix) {
    billboard_matrix.set_spherical_billboard(IDENTITY, world, camera_matrix);
  } else {
    billboard_matrix = world;
  }
  // The matrix is set anew above at each draw, so the factor does not build up from frame to
  // frame.
  billboard_matrix.scale(scale_factor, scale_factor, scale_factor);
  camera.render_batch(*text_mesh, billboard_matrix, 0, own_state.get());
}

}  // namespace Effect
