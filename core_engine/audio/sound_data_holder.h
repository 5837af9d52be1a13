#pragma once

class SoundData;

// What the sound manager needs of a SOUND or MUSIC resource entity: the
// bytes to play. The resource types sit above the audio code and implement
// it.
class SoundDataHolder {
 public:
  virtual ~SoundDataHolder() = default;
  virtual SoundData* get_sound_data() = 0;
};
