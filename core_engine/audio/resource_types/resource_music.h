#pragma once

#include <string>

#include "core_engine/audio/sound_data.h"
#include "core_engine/audio/sound_data_holder.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/resource_system/manager/resource_entity.h"

// A MUSIC resource ("resource_MUSIC"): a copy of the compressed file, decoded
// while it plays. The copy outlives the packed resource, which is let go;
// a reload swaps in the new file while streams started before it play the
// old one to its end.
class ResourceMusic : public ResourceEntity, public SoundDataHolder {
 public:
  bool initialize_resource(bool with_errors) override;
  void initialize_dummy() override;
  void on_resource_reloaded() override;

  // From the packed record ("filename", "file_in_buffer").
  bool load_music(const DynamicDataStruct& packed, bool with_errors);

  SoundData* get_sound_data() override { return &data_; }
  const std::string& get_filename() const { return filename_; }

 private:
  std::string filename_;
  SoundData data_;
};
