#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game_engine/fx_system/interfaces/effect_library.h"
#include "game_engine/fx_system/trail_fx/trail_fx_descriptor.h"

namespace Effect {

// The named trail descriptors of "scripts/general/trail_library.xml" (read
// from the scripts archive first, then the disk), and trails made from them
// by name. Descriptors are kept in the order of addition; a name added
// again points at the newer one, the older stays stored but unreachable
// until the next load. Library slot 6. Main thread only.
class TrailFXLibrary : public EffectLibrary {
 public:
  static constexpr const char* kFileName = "effects/trail_fx_library.xml";
  static constexpr int32_t kLibraryNumber = 6;
  static constexpr const char* kPath = "scripts/general/trail_library.xml";
  // The copy written to the working folder.
  static constexpr const char* kLocalCopy = "trail_library.xml";
  // Never written.
  static constexpr const char* kTestName = "trail_test";

  // Loads at once.
  TrailFXLibrary();
  ~TrailFXLibrary() override;

  // Replaces every descriptor by the file's; false (logged) when the file
  // cannot be read or parsed, the old descriptors kept.
  bool load() override;
  // Every reachable descriptor but kTestName, to kPath and then
  // kLocalCopy; false when a write failed.
  bool save() override;
  // A trail set up from the named descriptor, or null (logged).
  CSPEffect create_effect(const std::string& name, IEffect* parent, int32_t id) override;
  // The same, as the trail itself.
  CSPEffect create(const std::string& name, IEffect* parent, int32_t id);

  // Reads a library text as load does; false when it does not parse.
  bool load_text(std::string_view text);
  // The document save writes.
  std::string save_text() const;

  // Stores the descriptor, its step count clamped, under its name.
  void add_descriptor(const TrailFXDescriptor& descriptor);
  // Null for a name not in the index.
  const TrailFXDescriptor* find(const std::string& name) const;
  // Each stored descriptor with a copy of its key.
  const std::vector<std::pair<std::string, TrailFXDescriptor>>& get_descriptors() const {
    return descriptors;
  }

 private:
  std::vector<std::pair<std::string, TrailFXDescriptor>> descriptors;
};

}  // namespace Effect
