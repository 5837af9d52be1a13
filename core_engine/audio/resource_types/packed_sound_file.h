#pragma once

#include <string>

#include "core_engine/audio/sound_data.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

// Reads the packed record of a SOUND or MUSIC resource: the file name and
// the data borrowed from "file_in_buffer" (empty when missing or mistyped).
void read_packed_sound_file(const DynamicDataStruct& packed, std::string& filename,
                            SoundData& data);
