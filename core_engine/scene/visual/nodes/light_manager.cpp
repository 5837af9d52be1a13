#include "core_engine/scene/visual/nodes/light_manager.h"

#include "core_engine/scene/visual/nodes/light_node.h"

namespace Scene {

namespace {

void write_state(const LightManager::LightList& list, int32_t value) {
  for (LightNode* light : list) light->state = value;
}

}  // namespace

LightManager::LightManager() {
  groups.max_load_factor(1.0f);
}

LightManager::~LightManager() {
  for (auto& watch : watches) watch.second.disconnect();
}

void LightManager::add_light(LightNode* light) {
  if (!light) return;
  if (watches.count(light) != 0) {
    // Filed again, as after its group was set: it moves to the new group.
    unlink(light);
  } else {
    // Only the address is used: the light is mostly gone when this runs.
    watches[light] = light->destroyed.connect([this, light] { forget(light); });
  }
  groups[light->group].push_back(light);
  all_lights.push_back(light);
}

void LightManager::unlink(LightNode* light) {
  all_lights.remove(light);
  for (auto& group : groups) group.second.remove(light);
}

void LightManager::forget(LightNode* light) {
  unlink(light);
  watches.erase(light);
}

const LightManager::LightList* LightManager::get_group(const std::string& name) const {
  auto it = groups.find(name);
  return it == groups.end() ? nullptr : &it->second;
}

void LightManager::set_group_state(int32_t value, const std::string& name) {
  if (name.empty()) {
    write_state(all_lights, value);
    return;
  }
  if (const LightList* group = get_group(name)) write_state(*group, value);
}

}  // namespace Scene
