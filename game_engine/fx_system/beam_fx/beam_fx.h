#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/custom_render_instance.h"
#include "core_engine/graphics/engine3d/renderizer/geometry_chunk.h"
#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/renderizer/instance_render_state.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/math/vector4d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "game_engine/fx_system/beam_fx/beam_descriptor.h"
#include "game_engine/fx_system/beam_fx/beam_vertex.h"
#include "game_engine/fx_system/interfaces/effect_base.h"

class FloatMaterialParameter;
class IntMaterialParameter;
class VectorMaterialParameter;

namespace Effect {

// One to eight animated ribbons from a source to a target reference point
// for a limited time. The ribbon mesh is built once per start and carries
// only beam index, offset axis, side and step; the "effect.beams" shader
// places every vertex between the beam's end points from the material's
// parameters. Each drawn frame the beam updates its clock and followed end
// points and queues itself in the manager's beam renderer, which copies
// the geometry of all beams into shared buffers. After a set time the beam
// may launch an impact effect at the target, once. Effect type "beam_fx".
// Main thread only.
class BeamFX : public EffectBase {
 public:
  static constexpr const char* kType = "beam_fx";
  static constexpr const char* kShaderName = "effect.beams";
  static constexpr const char* kOperationName = "beam_fx";
  static constexpr const char* kImpactBone = "Bip01 Spine";
  // The distance factor of a beam that does not scale by its length; also
  // the scale of the normalisations.
  static constexpr float kUnitFactor = 1.0f;
  // Added to every length before it divides.
  static constexpr float kEpsilon = 1e-6f;
  // Manager milliseconds per beam time unit.
  static constexpr float kMillisecondsPerUnit = 1000.0f;
  // Arc height per unit of beam length and parabola_height.
  static constexpr float kArcFactor = 1.0f;
  // The bounds: the centre's weight (also the box's upper corner factor),
  // the lower corner factor and the vertical margin of the extent.
  static constexpr float kCentreWeight = 0.5f;
  static constexpr float kLowerCornerFactor = -0.5f;
  static constexpr float kVerticalMargin = 1.0f;
  // What the shortest beam length starts from at each start.
  static constexpr float kNoLength = 9999999.0f;

  explicit BeamFX(IEffect* parent = nullptr, int32_t id = -1);
  ~BeamFX() override;

  // The creator filed under kType.
  static CSPEffect create(IEffect* parent, int32_t id);

  // ---- IEffect ----
  // The defaults, overridden by every record key present, then setup.
  bool load(const DynamicDataStruct& description) override;
  using EffectBase::load;
  // Beams cannot start at a single point: logged, and false.
  bool start(const CSPReferencePoint& point, const DynamicDataStruct* description,
             float offset) override;
  bool start_between(const CSPReferencePoint& source, const CSPReferencePoint& target) override;
  bool process(float elapsed) override;
  bool is_finished() override;
  void stop_emitting_and_die() override;
  // A beam of the same descriptor with a copy of the render instance (its
  // own render state), of the material and of the vertex list; the rest is
  // built when it starts.
  CSPEffect clone(IEffect* parent, int32_t id) override;
  void reload() override;
  void draw(float elapsed, CustomRenderList& camera, const Matrix4D* camera_matrix,
            const Matrix4D& world) override;

  // ---- beams ----
  // False for null. Copies the descriptor, clamps its counts and takes
  // `material`, or makes one with the unit distance factor.
  bool setup(const BeamDescriptor* descriptor, const CountedPtr<IMaterial>& material);
  // A new material of "effect.beams" with the descriptor's parameters;
  // null (logged) without that shader.
  static CountedPtr<IMaterial> create_beam_material(const BeamDescriptor& descriptor,
                                                    float distance_factor);
  // The descriptor's parameters on an existing material, all but the
  // distance factor.
  static void apply_descriptor(const BeamDescriptor& descriptor, IMaterial* material);

  // Material parameters by name; a name the material lacks is logged and
  // changes nothing, as does a parameter of another kind.
  static void set_float_parameter(IMaterial* material, const char* name, float value);
  static void set_texture_parameter(IMaterial* material, const char* name, int32_t resource_id);
  // Red, green, blue, alpha.
  static void set_color_parameter(IMaterial* material, const char* name, const Vector4D& color);
  static void set_vector_parameter(IMaterial* material, const char* name, const Vector4D& value);

  const BeamDescriptor& get_descriptor() const { return descriptor; }
  float get_elapsed() const { return elapsed; }
  float get_shortest_length() const { return shortest_length; }
  bool is_impact_launched() const { return impact_launched; }
  const std::vector<BeamVertex>& get_vertices() const { return vertices; }
  const std::vector<uint16_t>& get_indices() const { return indices; }
  GeometryChunk* get_chunk() const { return chunk.get(); }
  RenderOperation* get_operation() const { return operation.get(); }
  CustomRenderInstance* get_render_instance() const { return render_instance.get(); }
  InstanceRenderState* get_render_state() const { return render_state.get(); }
  IMaterial* get_material() const { return material.get(); }
  const Vector3D& get_source_position() const { return source_position; }
  const Vector3D& get_target_position() const { return target_position; }
  const Vector3D& get_start_point(uint32_t beam) const { return start_points[beam]; }
  const Vector3D& get_end_point(uint32_t beam) const { return end_points[beam]; }
  const Vector4D& get_rotations() const { return rotations; }
  // The TechniqueID of the descriptor's texture flags.
  static int32_t technique_of(const BeamDescriptor& descriptor);

 private:
  BeamFX(const BeamFX& source, IEffect* parent, int32_t id);

  static void apply(const BeamDescriptor& descriptor, IMaterial* material,
                    const float* distance_factor);
  // Appends the two ribbons of beam `beam` over `steps`.
  void append_ribbon(uint32_t beam, const Vector3D& axis, const std::vector<float>& steps);
  void build_render_objects();
  void cache_parameters();
  void update_bounds();
  void update_rotations();
  void upload_end_points();
  Vector3D random_offset(float radius) const;

  BeamDescriptor descriptor;
  // duration as set up: each start multiplies this one by its distance
  // factor.
  float base_duration = 0.0f;
  float elapsed = 0.0f;
  CountedPtr<GeometryChunk> chunk;
  CountedPtr<RenderOperation> operation;
  CountedPtr<CustomRenderInstance> render_instance;
  CountedPtr<InstanceRenderState> render_state;
  CountedPtr<IMaterial> material;
  IntMaterialParameter* technique_parameter = nullptr;
  FloatMaterialParameter* time_parameter = nullptr;
  VectorMaterialParameter* source_parameter = nullptr;
  VectorMaterialParameter* target_parameter = nullptr;
  VectorMaterialParameter* rotations_parameter = nullptr;
  std::vector<uint16_t> indices;
  std::vector<BeamVertex> vertices;
  CSPReferencePoint source;
  CSPReferencePoint target;
  Vector3D source_position;
  Vector3D centre;
  Vector3D target_position;
  std::array<Vector3D, BeamDescriptor::kMaxBeams> end_points{};
  std::array<Vector3D, BeamDescriptor::kMaxBeams> start_points{};
  Vector4D rotations{0.0f, 0.0f, 0.0f, 0.0f};
  bool impact_launched = false;
  float shortest_length = kNoLength;
};

}  // namespace Effect
