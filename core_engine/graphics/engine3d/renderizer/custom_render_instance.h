#pragma once

#include <atomic>
#include <cstdint>

#include "core_engine/graphics/engine3d/renderizer/instance_render_state.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"

class RenderOperation;
class GeometryChunk;
class Surface;

// One prepared drawable: an operation of a chunk and its render state.
class CustomRenderInstance : public IManagedObject {
 public:
  enum DrawKind : uint32_t {
    DRAW_ORDINARY = 0,
    DRAW_HARDWARE_INSTANCED = 1,
    DRAW_SOFTWARE_INSTANCED = 3,
    DRAW_IMPOSTOR = 11
  };

  CustomRenderInstance(uint32_t kind, uint32_t param);
  ~CustomRenderInstance() override;
  CustomRenderInstance(const CustomRenderInstance&) = delete;
  CustomRenderInstance& operator=(const CustomRenderInstance&) = delete;

  // The same draw kind, parameter, operation, chunk and surface, drawing
  // with a clone of the state.
  CountedPtr<CustomRenderInstance> clone();
  using IManagedObject::clone;

  static uint32_t get_created_count() { return created_count.load(); }
  static uint32_t get_alive_count() { return alive_count.load(); }

  uint64_t key = 0;
  RenderOperation* operation = nullptr;
  GeometryChunk* chunk = nullptr;
  CountedPtr<InstanceRenderState> state;
  uint32_t draw_kind;
  uint32_t draw_param;
  Surface* surface = nullptr;

 private:
  static std::atomic<uint32_t> created_count;
  static std::atomic<uint32_t> alive_count;
};
