#pragma once

#include <memory>

#include <string>

#include "core_engine/entity_system/entity.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/resource_system/manager/resource_entity.h"
#include "core_engine/resource_system/resource.h"

// A TEXT resource ("resource_TEXT"): a record of localised texts, one per
// variable. Its description names it as prefix "_" category (the prefix is
// the language).
class ResourceText : public ResourceEntity {
 public:
  ResourceText();
  ~ResourceText() override;

  // The factory of its entity type.
  static std::unique_ptr<Entity> create();

  // Always succeeds.
  bool initialize_resource(bool dependencies_failed) override;
  void initialize_dummy() override;

  // The reading proper: shares the packed resource's record and splits the
  // description at its first "_" (without one, both parts are all of it).
  void load_text(const Resource& packed);

  const DynamicDataStruct& get_record() const { return record_; }
  std::string get_prefix() const { return prefix_; }
  std::string get_category() const { return category_; }

 private:
  DynamicDataStruct record_;
  std::string prefix_;
  std::string category_;
};
