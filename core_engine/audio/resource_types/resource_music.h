#pragma once

#include <string>

#include "core_engine/audio/sound_data.h"
#include "core_engine/audio/sound_data_holder.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/resource_system/manager/resource_entity.h"

// A MUSIC resource ("resource_MUSIC"): the file stays compressed inside the
// packed resource, which the music holds for its whole life, and is decoded
// while it plays.
class ResourceMusic : public ResourceEntity, public SoundDataHolder {
 public:
  bool initialize_resource(bool with_errors) override;
  void initialize_dummy() override;

  // From the packed record, which must outlive the music.
  bool load_music(const DynamicDataStruct& packed, bool with_errors);

  SoundData* get_sound_data() override { return &data_; }
  const std::string& get_filename() const { return filename_; }

 private:
  std::string filename_;
  SoundData data_;
};
