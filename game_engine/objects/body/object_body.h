#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/timers/chronometer.h"
#include "core_engine/misc/timers/frame_timer_event.h"
#include "core_engine/misc/timers/timer_event.h"
#include "game_engine/fx_system/interfaces/c_reference_point.h"
#include "game_engine/objects/body/bindable_object_container.h"

class BindableObject;
class BodyOwner;
class DynamicDataStruct;
class MaterialParameter;
class Mesh;
class ObjectBase;
class ObjectHeadWidget;
class PaintingComponent;
class Skeleton;
class SoundNode;
class Surface;
class WidgetNode;

namespace Scene {
class SceneGraph;
class StaticMeshNode;
class VisibilityVolumeNode;
}  // namespace Scene

// The visible body of a game object: its meshes in the slots of a static
// mesh node, the objects bound to its bones, its scales, the widget over
// its head and the reference points effects start from. The scene graph
// must outlive the body. Main thread only.
class ObjectBody : public sigc::trackable {
 public:
  static constexpr const char* kModule = "ObjectBody";
  static constexpr const char* kGripRight = "grip_right";
  // The surface whose material holds the face, eyes and skin tone.
  static constexpr const char* kFaceSurface = "face";
  static constexpr const char* kHeadBone = "bip01 head";
  static constexpr const char* kSpineBone = "bip01 spine";
  // The centre of a body without spine bone: the biped's root.
  static constexpr const char* kCenterFallbackBone = "bip01";
  static constexpr const char* kAlphaTimerName = "ob_alpha_timer";
  static constexpr uint32_t kAlphaTimerMilliseconds = 40;
  static constexpr const char* kBlinkTimerName = "ob_blink_timer";
  static constexpr uint32_t kBlinkTimerMilliseconds = 100;
  static constexpr const char* kHeadTimerName = "ob_head_timer";
  // How far above the body's box, or above its head bone, the widget node
  // stands.
  static constexpr float kWidgetMargin = 0.25f;
  // The top position's share of the box's height.
  static constexpr float kTopFactor = 1.0f;
  // A blend's limit when none is given, and the factor that turns a limit
  // into the cap of the blend's elapsed fraction.
  static constexpr float kDefaultBlendLimit = 1.0f;
  static constexpr float kBlendLimitScale = 1.0f;
  static constexpr int32_t kLayerCount = 4;
  static constexpr const char* kMaterialColor = "MaterialColor";
  // The colour renderable's entry of the skin tone (part, row).
  static constexpr uint32_t kSkinToneIndex = 4;
  static constexpr uint32_t kSkinToneRow = 0;

  // One of the four material layers of a part.
  struct PartLayer {
    bool visible = false;
    // A "MATERIAL" resource; 0 is the part's own material.
    int32_t material_id = 0;
    std::array<RGBA_Color, 2> colors{RGBA_Color(255, 255, 255, 255),
                                     RGBA_Color(255, 255, 255, 255)};
    std::array<bool, 2> color_set{false, false};
  };
  // A part starts with layer 0 shown on its own material, so it looks as
  // the mesh brought it.
  struct PartLayers {
    PartLayers() { layers[0].visible = true; }
    std::array<PartLayer, kLayerCount> layers;
  };
  // The body's one temporary colour pair, shown instead of the colours of
  // its layer and part.
  struct TempColors {
    bool active = false;
    int32_t layer = 0;
    std::string part;
    std::array<RGBA_Color, 2> colors;
  };

  // Adopts `node` (not deleted with the body) or makes a node of its own,
  // which dies with the body. A body with an owner also gets a widget node
  // and a sound node under its node.
  ObjectBody(Scene::SceneGraph& graph, BodyOwner* owner, Scene::StaticMeshNode* node = nullptr);
  ObjectBody(const ObjectBody&) = delete;
  ObjectBody& operator=(const ObjectBody&) = delete;
  virtual ~ObjectBody();

  // ---- owner ----
  BodyOwner* get_owner() const { return owner; }
  ObjectBase* get_object_base() const;

  // ---- head widget ----
  void set_head_widget_visible(bool visible);
  bool is_head_widget_visible() const;
  ObjectHeadWidget* get_head_widget() const { return head_widget; }
  // The widget goes into the widget node's top widget, which then owns
  // it; without widget node the body only points at it.
  void set_head_widget(ObjectHeadWidget* widget);

  // ---- meshes ----
  // The slot takes a copy of the mesh (none for null); the visibility
  // volume, the mesh's materials and the overriding colour are brought up
  // to date and the bound objects placed again.
  void set_mesh(Mesh* mesh, int32_t slot = 0);
  // The node's mesh of that slot (an empty one once set to none); null for
  // a slot never set.
  Mesh* get_mesh(int32_t slot = 0) const;
  // A copy of the body mesh joined with the meshes of every bound object,
  // their bones remapped onto the body's skeleton (bones it lacks land on
  // its root bone). Null without body mesh. The caller owns it.
  std::unique_ptr<Mesh> get_complete_mesh() const;
  // Moves the node by the change of offset.
  void set_mesh_offset(const Vector3D& offset);
  const Vector3D& get_mesh_offset() const { return mesh_offset; }
  void set_bip_scale(float value);
  // The box around every slot's mesh into the visibility volume, and the
  // widget node above it (following "bip01 head" every frame when the
  // skeleton has it).
  void update_visibility_volume();
  // The node's world position raised by the body mesh's height; (0, 0, 0)
  // without mesh or surfaces.
  Vector3D get_top_position();
  // The body's own parts as the last set_mesh found them.
  const std::map<std::string, CountedPtr<IMaterial>>& get_registered_materials() const {
    return registered_materials;
  }

  // ---- colour and alpha overrides, blends, blink and flash ----
  // The alpha override of the body and every bound object; neither does
  // anything while a blend runs.
  void set_overriding_alpha(uint8_t alpha);
  void reset_overriding_alpha();
  uint8_t get_overriding_alpha() const { return overriding_alpha; }
  // Stores the colour and shows it on the body and every bound object;
  // reset stores opaque white, gives it to the bound objects and switches
  // the body's override off.
  void set_overriding_color(const RGBA_Color& color);
  void reset_overriding_color();
  const RGBA_Color& get_overriding_color() const { return overriding_color; }
  // Fades the body and its bound objects in or out over `duration` ms, no
  // further than the limit lets the elapsed fraction go; a new call
  // restarts the blend. A fade in first shows the owner's node, the body
  // and the bound objects when the owner's node is hidden.
  void alpha_blend_in(int32_t duration, float limit = kDefaultBlendLimit);
  void alpha_blend_out(int32_t duration, float limit = kDefaultBlendLimit);
  // Ends the running blend at once.
  void stop_alpha_blend();
  bool is_blending() const { return blending; }
  // 3 × count − 1 steps of the blink timer (a count below 1 counts as 1),
  // the flash on at odd steps still to run and off at even ones and at the
  // last; nothing while a blink runs.
  void blink(int32_t count, const RGBA_Color& color);
  bool is_blinking() const { return blink_timer.is_started(); }
  // The flash in the colour over an opaque white colour override.
  void flash_on(const RGBA_Color& color);
  // Flash and colour override off; the stored overriding colour stays.
  void flash_off();

  // ---- face, eyes and skin ----
  // The id modulo 4 (4 or more is logged first) into the "FaceID" or
  // "EyeID" parameter of the face surface's material, and stored; nothing
  // is stored without that surface or parameter. The material is copied
  // for this body before its first change, so bodies sharing it keep
  // their own faces.
  void set_face_id(uint32_t id);
  uint32_t get_face_id() const { return face_id; }
  void set_eye_id(uint32_t id);
  uint32_t get_eye_id() const { return eye_id; }
  // Into "SkinTone" of the same material (when it has it), stored, and
  // into the body's colour renderable, made on the body mesh when missing.
  void set_skin_tone(const RGBA_Color& color);
  const RGBA_Color& get_skin_tone() const { return skin_tone; }
  // The painting colours on the body mesh's render lists: the skin tone and
  // the shown layer's colours of each character part (its column, the row
  // the colour's number); null until needed or while the mesh cannot be
  // drawn.
  PaintingComponent* get_color_renderable() const { return color_renderable.get(); }

  // ---- part layers, colours and textures ----
  // Parts are the body mesh's surfaces and the bound objects, by name; a
  // layer outside 0 to 3 is layer 0. Settings are kept for a name the body
  // lacks and apply once it has it. Each call is passed on to the owner.
  // The part's combined material is rebuilt: the topmost shown layer's
  // material, copied for this body, with the layer's first colour as its
  // "MaterialColor" and both colours in the colour renderable; with no
  // layer shown the part is hidden.
  void set_bodypart_visible(int32_t layer, const std::string& part, bool visible);
  void set_bodypart_material(int32_t layer, const std::string& part, int32_t material_id);
  // Colour 0 for `which` 0, colour 1 for any other value. A bound object
  // with a remembered colour takes the colour as set_bindable_object_color
  // instead. The flag is only passed on.
  void set_bodypart_material_color(int32_t layer, const std::string& part, int32_t which,
                                   const RGBA_Color& color, bool flag);
  // Replaces the temporary pair; the part it left gets its own colours back.
  void set_bodypart_material_tempcolors(int32_t layer, const std::string& part,
                                        const RGBA_Color& first, const RGBA_Color& second);
  // Null for a name never given.
  const PartLayers* get_part_layers(const std::string& part) const;
  const TempColors& get_temp_colors() const { return temp_colors; }
  // A surface: "MaterialColor" of its material (copied for this body) when
  // not remember only and the material allows it, else remembered for the
  // name. A bound object: set_bindable_object_color.
  void set_bodypart_color(const std::string& part, const RGBA_Color& color, bool remember_only);
  // The texture manager's texture of the resource (none below 1) through
  // set_bodypart_texture_id; passed on; gives the texture id.
  int32_t set_bodypart_texture(const std::string& part, const std::string& parameter,
                               int32_t texture_resource_id);
  // The surface of the name, or the first surface of the bound object of
  // the name: from id 1 a material made for the texture (empty parameter)
  // or the texture in that parameter of its material, kept through later
  // rebuilds of a surface part; below 1 the part's textures are dropped and
  // its combined material is rebuilt.
  void set_bodypart_texture_id(const std::string& part, const std::string& parameter,
                               int32_t texture_id);
  // The parts, their layers and the bound objects, to standard output.
  void dump(bool wide = false) const;
  void dump(std::ostream& out, bool wide) const;

  // ---- scales ----
  // Components not above 0 count as 1.
  void set_scale(const Vector3D& base);
  void set_scale(float base);
  // The stored base, which callers may write.
  Vector3D& get_scale() { return base_scale; }
  // The base (components not above 0 as 1) times every added factor.
  Vector3D get_final_scale() const;
  void add_scale(float factor);
  void reset_scales();

  // ---- parts and bones ----
  // Nothing when the body mesh has no surface of that name.
  void set_body_part_visible(const std::string& part, bool visible);
  bool is_found_body_part(const std::string& part) const;
  static bool is_bone_in_object(const ObjectBody* body, const std::string& bone);

  // ---- reference points ----
  // A point on the body from a copy of the description, with "object_body"
  // and "static_mesh_node" set to this body's; empty when it cannot be set
  // up.
  Effect::CSPReferencePoint get_reference_point(const DynamicDataStruct& description);
  // "bone_name" only for a non-null bone.
  Effect::CSPReferencePoint get_reference_point(const char* bone, float x = 0.0f, float y = 0.0f,
                                                float z = 0.0f);
  Effect::CSPReferencePoint get_bone_reference_point(const char* bone = kGripRight);
  // On "bip01 spine", else on the fallback bone, else on the node.
  Effect::CSPReferencePoint get_center_reference_point(float x = 0.0f, float y = 0.0f,
                                                       float z = 0.0f);
  void kill_effects();

  // ---- bound objects ----
  // Binds the mesh under the name at the bone (empty: the bone named like
  // the mesh's root bone), or gives the bound object the new mesh; then
  // applies what is remembered for the name.
  void set_bindable_object(const std::string& name, Mesh* mesh, const std::string& bone);
  // With forget, what is remembered for the name goes too.
  void remove_bindable_object(const std::string& name, bool forget);
  void set_bindable_object_visible(const std::string& name, bool visible);
  void set_bindable_object_scale(const std::string& name, float factor);
  // Remembered, and applied to a bound object unless the alpha is 0. The
  // flag is not used.
  void set_bindable_object_color(const std::string& name, const RGBA_Color& color, bool flag);
  // Opaque black without such object.
  RGBA_Color get_bindable_object_color(const std::string& name) const;
  // A non-zero id that is not a "MATERIAL" resource is ignored.
  void set_bindable_object_material(const std::string& name, int32_t material_id,
                                    bool remember_only);
  // Every bound object at its bone again, after the skeleton moved.
  void place_bindable_objects();
  BindableObjectContainer& get_bindable_objects() { return bindable_objects; }

  // The skeleton of the body mesh; null without.
  Skeleton* get_skeleton() const;

  // ---- fields that scripts read and write ----
  ObjectHeadWidget* head_widget = nullptr;
  Scene::StaticMeshNode* static_mesh_node = nullptr;
  WidgetNode* widget_node = nullptr;
  SoundNode* sound_node = nullptr;
  RGBA_Color overriding_color{255, 255, 255, 255};
  bool color_override = false;
  uint8_t overriding_alpha = 255;
  bool alpha_override = false;
  bool blending = false;
  RGBA_Color skin_tone{255, 255, 255, 255};
  uint32_t face_id = 0;
  uint32_t eye_id = 0;
  Vector3D base_scale{1.0f, 1.0f, 1.0f};
  std::vector<float> scale_factors;
  sigc::signal<void> kill_effects_signal;
  // Emitted first thing in the destructor: points on the body forget it.
  sigc::signal<void> destroying;

  TimerEvent alpha_timer{kAlphaTimerName, kAlphaTimerMilliseconds, kAlphaTimerMilliseconds};
  TimerEvent blink_timer{kBlinkTimerName, kBlinkTimerMilliseconds, kBlinkTimerMilliseconds};
  // Steps of the running blink still to come.
  int32_t blink_steps = 0;
  RGBA_Color blink_color{255, 255, 255, 255};

 private:
  void node_destroyed();
  static MaterialParameter* find_parameter(const IMaterial& material, const char* name);
  PartLayer& layer_of(int32_t layer, const std::string& part);
  Surface* body_surface(const std::string& part) const;
  // The body's own copy of the surface's material, made on first need;
  // null without material.
  CountedPtr<IMaterial> own_material(Surface& surface);
  void rebuild_part(const std::string& part);
  void apply_texture(Surface& surface, bool bound, const std::string& parameter,
                     int32_t texture_id);
  void rebuild_parts();
  void release_held_material(const std::string& part);
  // Face, eyes and skin into the face material again, after it was rebuilt.
  void reapply_face();
  // Made on the body mesh's render lists when missing; null while the mesh
  // has none.
  PaintingComponent* ensure_color_renderable();
  void update_color_renderable();
  void widget_node_destroyed();
  void sound_node_destroyed();
  void volume_destroyed();
  void head_widget_destroyed();
  // The part materials of the body mesh, by surface name.
  void register_mesh_materials();
  void apply_overriding_color();
  // The alpha override on the body's render state and every bound object.
  void apply_alpha();
  void set_flash(bool on, const RGBA_Color& color);
  void start_blend(bool fade_in, int32_t duration, float limit);
  // One step of the blend; the alpha timer's work.
  void alpha_step();
  void end_blend();
  // Writes the face material's parameter of that name through `write`;
  // false without face surface, material or parameter.
  template <typename Write>
  bool write_face_parameter(const char* name, Write&& write);
  uint32_t checked_face_id(const char* what, uint32_t id) const;
  // One step of the blink; the blink timer's work.
  void blink_step();
  // The owner's node, the body's and every bound object's.
  void set_nodes_visible(bool visible);
  void apply_final_scale();
  // Places the widget node at the head bone; the head timer's work.
  void follow_head();

  Scene::SceneGraph& graph;
  BodyOwner* owner;
  bool owns_node = false;
  Scene::VisibilityVolumeNode* visibility_volume = nullptr;
  Vector3D mesh_offset;
  // Height of the widget node above the body's node, from the box.
  float widget_height = 0.0f;
  bool blend_in = false;
  int64_t blend_duration = 0;
  float blend_cap = 1.0f;
  Chronometer blend_clock;
  FrameTimerEvent head_timer{kHeadTimerName, 1, 1};
  BindableObjectContainer bindable_objects;
  std::map<std::string, RGBA_Color> remembered_colors;
  std::map<std::string, int32_t> remembered_materials;
  std::map<std::string, CountedPtr<IMaterial>> registered_materials;
  // Materials of the body mesh's surfaces copied for this body, by name.
  std::map<std::string, CountedPtr<IMaterial>> own_materials;
  std::map<std::string, PartLayers> part_layers;
  TempColors temp_colors;
  // The material request each surface part's combined material holds.
  std::map<std::string, int32_t> held_materials;
  // What a rebuild of a surface part keeps: its textures by parameter name
  // ("" for a material made for the texture) and its tint.
  std::map<std::string, std::map<std::string, int32_t>> part_textures;
  std::map<std::string, RGBA_Color> part_tints;
  // Parts hidden because no layer was shown.
  std::set<std::string> hidden_by_layers;
  CountedPtr<PaintingComponent> color_renderable;
  bool skin_tone_set = false;
};
