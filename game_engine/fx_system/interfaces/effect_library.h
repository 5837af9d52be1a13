#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "game_engine/fx_system/interfaces/i_effect.h"

namespace Effect {

// Base of the manager's effect libraries (beams, lights, trails): named
// descriptors read from and written to an XML file, and effects made from
// them by name. The base keeps the library's file name and slot number
// (both informational) and the index from descriptor name to entry
// position that every library keeps beside its entries.
class EffectLibrary {
 public:
  using NameIndex = std::unordered_map<std::string, size_t>;

  EffectLibrary(std::string file_name, int32_t library_number);
  virtual ~EffectLibrary();
  EffectLibrary(const EffectLibrary&) = delete;
  EffectLibrary& operator=(const EffectLibrary&) = delete;

  // Slot order: load, save, create_effect, then the name iteration.
  virtual bool load() = 0;
  // False when the library could not be written.
  virtual bool save() = 0;
  // A new effect of the named descriptor with `parent` and manager id
  // `id`, or null.
  virtual CSPEffect create_effect(const std::string& name, IEffect* parent, int32_t id) = 0;
  NameIndex::const_iterator begin() const { return names.begin(); }
  NameIndex::const_iterator end() const { return names.end(); }

  const std::string& get_file_name() const { return file_name; }
  int32_t get_library_number() const { return library_number; }
  // The entry position of a name, or -1.
  int64_t find_position(const std::string& name) const;

 protected:
  NameIndex names;

 private:
  std::string file_name;
  int32_t library_number;
};

}  // namespace Effect
