#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game_engine/fx_system/beam_fx/beam_descriptor.h"
#include "game_engine/fx_system/beam_fx/beam_library_entry.h"
#include "game_engine/fx_system/common/library_file.h"
#include "game_engine/fx_system/interfaces/effect_library.h"

namespace Effect {

// The named beam descriptors of "scripts/general/beam_library.xml" (read
// from the scripts archive first, then the disk), and ready-to-start beams
// made from them by name. Entries are kept in the order of addition; a name
// added again points at the newer entry, the older one stays stored but
// unreachable until the next load. Library slot 4. Main thread only.
class BeamFXLibrary : public EffectLibrary {
 public:
  static constexpr const char* kFileName = "effects/beam_fx_library.xml";
  static constexpr int32_t kLibraryNumber = 4;
  static constexpr const char* kPath = "scripts/general/beam_library.xml";
  // The copy written to the working folder.
  static constexpr const char* kLocalCopy = "beam_library.xml";
  // Never written.
  static constexpr const char* kTestName = "beam_test";
  // Library files larger than this are refused.
  static constexpr size_t kMaxFileBytes = LibraryFile::kMaxFileBytes;

  // Loads at once.
  BeamFXLibrary();
  ~BeamFXLibrary() override;

  // Replaces every entry by the file's; false (logged) when the file cannot
  // be read or parsed, the old entries kept.
  bool load() override;
  // Every reachable entry but kTestName, to kPath and then kLocalCopy;
  // false when a write failed.
  bool save() override;
  // A beam set up from the named descriptor and its material, or null
  // (logged).
  CSPEffect create_effect(const std::string& name, IEffect* parent, int32_t id) override;

  // Reads a library text as load does; false when it does not parse.
  bool load_text(std::string_view text);
  // The document save writes.
  std::string save_text() const;

  void add_descriptor(const BeamDescriptor& descriptor);
  // Null for a name not in the index. Editors change the descriptor in
  // place, then call update_material.
  BeamDescriptor* find_descriptor(const std::string& name);
  const BeamLibraryEntry* find_entry(const std::string& name) const;
  // Drops the name from the index; the entry stays stored.
  void remove(const std::string& name);
  // Applies the named descriptor to its entry's material again.
  void update_material(const std::string& name);
  const std::vector<BeamLibraryEntry>& get_entries() const { return entries; }

 private:
  std::vector<BeamLibraryEntry> entries;
};

}  // namespace Effect
