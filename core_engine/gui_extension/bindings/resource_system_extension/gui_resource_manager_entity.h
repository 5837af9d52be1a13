#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/graphics/readers/image.h"
#include "core_engine/gui/resources/gui_resource_manager.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

// The entity "gui_resource_manager": the GUI resource manager answered
// through the texture manager and the resource manager. IMAGE resources are
// asked for once per id and kept while they have users; their packed
// resources are given back as soon as they arrive. Main thread only.
class GUIResourceManagerEntity : public Entity, public GUIResourceManager {
 public:
  // Users of one IMAGE resource and its image once loaded.
  struct ImageEntry {
    int32_t users = 1;
    int32_t resource_id = 0;
    CountedPtr<Image> image;
  };

  // The prefix that names a resource number in get_image.
  static constexpr const char* kResourcePrefix = "resource";

  GUIResourceManagerEntity();
  ~GUIResourceManagerEntity() override;

  // The factory of its entity type.
  static std::unique_ptr<Entity> create();

  // ---- Entity ----
  void register_message_handlers() override;

  // ---- GUIResourceManager ----
  uint32_t get_texture(int32_t resource_id, int32_t priority) override;
  uint32_t get_image(const char* text, int32_t priority) override;
  void release_texture(uint32_t& texture_id) override;
  void request_image(int32_t resource_id) override;
  void release_image(int32_t resource_id) override;
  bool is_image_loaded(int32_t resource_id) override;
  CountedPtr<Image> get_image_texture(int32_t resource_id) override;

  const std::map<int32_t, ImageEntry>& get_entries() const { return entries_; }

 private:
  void on_resource_loaded(Message* msg);
  void on_resource_load_failed(Message* msg);

  std::map<int32_t, ImageEntry> entries_;
};
