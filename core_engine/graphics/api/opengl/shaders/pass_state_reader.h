#pragma once

#include "core_engine/graphics/api/opengl/shaders/pass_description_gl.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

// Fills a pass description from a pass record of the shader parse record
// (its key lines, all strings). Absent keys keep the defaults. Logs the
// reserved pass name and unknown blending modes (module "ShaderGL");
// touches no GL state.
PassDescriptionGL read_pass_states(const DynamicDataStruct& pass_record);
