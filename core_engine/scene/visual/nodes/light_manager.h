#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

#include <sigc++/sigc++.h>

namespace Scene {

class LightNode;

// Files a scene's light nodes in a list of all lights and in named groups
// so that a whole group can be switched at once. It never owns the lights:
// a light leaves its lists when it is destroyed, and only then, so lights
// may move about the tree.
class LightManager {
 public:
  using LightList = std::list<LightNode*>;

  LightManager();
  ~LightManager();
  LightManager(const LightManager&) = delete;
  LightManager& operator=(const LightManager&) = delete;

  // Files the light under its group, making the group's list when new; a
  // light filed before moves to the group it names now.
  void add_light(LightNode* light);
  // Null for a group no light was filed under.
  const LightList* get_group(const std::string& name) const;
  // Writes state on every light of the group, or on every light for an
  // empty name; an unknown group changes nothing.
  void set_group_state(int32_t value, const std::string& name);

  const LightList& get_all_lights() const { return all_lights; }

 private:
  void unlink(LightNode* light);
  void forget(LightNode* light);

  LightList all_lights;
  std::unordered_map<std::string, LightList> groups;
  // Each filed light's destroyed signal, connected to forget.
  std::unordered_map<LightNode*, sigc::connection> watches;
};

}  // namespace Scene
