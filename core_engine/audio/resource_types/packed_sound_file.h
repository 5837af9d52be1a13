#pragma once

#include <string>

#include "core_engine/audio/sound_data.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

// Reads the packed record of a SOUND or MUSIC resource: the file name and a
// copy of "file_in_buffer" (empty when missing or mistyped). Copied, so that
// the sound's bytes outlive the packed resource, which a reload replaces.
void read_packed_sound_file(const DynamicDataStruct& packed, std::string& filename,
                            SoundData& data);
