#pragma once

#include <cstdint>

class DynamicDataStruct;

namespace Scene {
class ClientSceneGraph;
}

namespace Effect {

class IEffect;

// What effects ask of the effect manager. The manager implements it and
// publishes itself as the process-wide instance; effects reach it only
// through get_instance, which is null while no manager exists.
class IFXManager {
 public:
  IFXManager() = default;
  // Withdraws this manager when it is still the published one.
  virtual ~IFXManager();
  IFXManager(const IFXManager&) = delete;
  IFXManager& operator=(const IFXManager&) = delete;

  // Incremented once per manager tick that updates effects.
  virtual uint32_t get_tick_counter() const = 0;
  // Null for negative or unknown ids.
  virtual IEffect* get_effect(int32_t id) const = 0;
  // Creates an effect from a description with `parent` (may be null);
  // its id, or -1.
  virtual int32_t add_effect(const DynamicDataStruct& description, IEffect* parent) = 0;
  virtual bool are_effects_enabled() const = 0;
  // Where effect nodes are created; null until set.
  virtual Scene::ClientSceneGraph* get_scene_graph() const = 0;

  static IFXManager* get_instance() { return instance; }
  // Publishes `manager` when no instance exists; false otherwise.
  static bool publish(IFXManager* manager);
  // Clears the instance when it is `manager`.
  static void withdraw(IFXManager* manager);

 private:
  static IFXManager* instance;
};

}  // namespace Effect
