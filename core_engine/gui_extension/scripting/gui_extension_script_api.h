#pragma once

#include <cstddef>
#include <string>

#include <SDL_stdinc.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui_extension/dds_widget.h"
#include "core_engine/gui_extension/localized_text_provider.h"
#include "core_engine/gui_extension/remote_pix_map.h"
#include "core_engine/gui_extension/video_widget.h"

// The longest URL a script may hand a remote picture.
inline constexpr size_t kMaxScriptUrlLength = 2048;

// The loader's cached skin of the name, or null when it has none.
Skin* script_load_skin(const std::string& name);

// Members with steps of their own, named by their Lua member.
// A negative size shows nothing.
void show_packed_dds(DDSWidget* self, Uint8* bytes, int size);
// Only http and https URLs within the length limit are fetched; others are
// logged and leave the widget as it is.
void set_url(RemotePixMap* self, const std::string& url);
