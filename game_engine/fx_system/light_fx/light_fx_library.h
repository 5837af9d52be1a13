#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game_engine/fx_system/interfaces/effect_library.h"
#include "game_engine/fx_system/light_fx/light_descriptor.h"
#include "game_engine/fx_system/light_fx/light_library_entry.h"

namespace Effect {

// The named light descriptors of "scripts/general/light_fx_library.xml"
// (read from the scripts archive first, then the disk), and lights made
// from them by name. Entries are kept in the order of addition; a name added
// again points at the newer entry. Library slot 7. Main thread only.
class LightFXLibrary : public EffectLibrary {
 public:
  static constexpr const char* kFileName = "effects/light_fx_library.xml";
  static constexpr int32_t kLibraryNumber = 7;
  static constexpr const char* kPath = "scripts/general/light_fx_library.xml";
  // The copy written to the working folder.
  static constexpr const char* kLocalCopy = "light_fx_library.xml";
  // Never written.
  static constexpr const char* kTestName = "light_test";

  // Loads at once.
  LightFXLibrary();
  ~LightFXLibrary() override;

  // Replaces every entry by the file's; false (logged) when the file cannot
  // be read or parsed, the old entries kept.
  bool load() override;
  // Every reachable entry but kTestName, to kPath and then kLocalCopy;
  // false when a write failed.
  bool save() override;
  // A light set up from the named descriptor, or null (logged).
  CSPEffect create_effect(const std::string& name, IEffect* parent, int32_t id) override;

  // Reads a library text as load does; false when it does not parse.
  bool load_text(std::string_view text);
  // The document save writes.
  std::string save_text() const;

  void add_descriptor(const LightDescriptor& descriptor);
  // Null for a name not in the index; editors change it in place.
  LightDescriptor* find_descriptor(const std::string& name);
  // Drops the name from the index; the entry stays stored.
  void remove(const std::string& name);
  const std::vector<LightLibraryEntry>& get_entries() const { return entries; }

 private:
  std::vector<LightLibraryEntry> entries;
};

}  // namespace Effect
