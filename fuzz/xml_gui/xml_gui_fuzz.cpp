// An XML GUI description as a script hands it over (a downloaded or
// script-made text), wrapped in one panel: every widget it asks for is built
// into a Lua table in a state that knows the toolkit's class names, then the
// whole tree is freed, children first, its layout held. The Lua stack must end one table up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui_extension/gui_from_xml.h"
#include "core_engine/misc/config/global_vars.h"
#include "fuzz/support/quiet_stdout.h"
#include "tests/support/gui_lua_classes.h"
#include "tests/support/recording_renderizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietStdout quiet;
  static std::unique_ptr<GlobalVars> vars = std::make_unique<GlobalVars>();
  static std::unique_ptr<Renderizer> renderer = [] {
    RecordingRenderizer::install_factory();
    return std::unique_ptr<Renderizer>(Renderizer::create_renderer("opengl", 0, nullptr));
  }();
  lua_State* L = luaL_newstate();
  register_gui_test_classes(L);
  const std::string text =
      "<panel>" + std::string(reinterpret_cast<const char*>(data), size) + "</panel>";
  std::vector<Widget*> built;
  gui_from_xml_text(L, text, "fuzz", nullptr, &built);
  if (lua_gettop(L) != 1 || !lua_istable(L, 1)) std::abort();
  // Children first, each on its own, with the layout held as a tree's own
  // destruction holds it: laid out after every removal, a box of thousands
  // of children would cost a walk of its children per removal.
  for (Widget* widget : built) {
    if (widget->get_parent() == nullptr) widget->lock_resize();
  }
  for (auto it = built.rbegin(); it != built.rend(); ++it) delete *it;
  lua_close(L);
  // The input ends holding what it began with: libFuzzer checks for leaks
  // after any input that allocated more than it freed.
  static_cast<RecordingRenderizer*>(renderer.get())->clear_calls();
  return 0;
}
