// An extension library as the handler loads one: "initialize" adds a native
// action provided by an action library of its own, "deinitialize" frees
// that library and tells the program (a function the test binary exports).

#include <cstring>
#include <memory>

#include "game_engine/core/action_handler/action_handler.h"
#include "game_engine/core/action_handler/action_library.h"

extern "C" void orv_test_extension_deinitialized(void* data);

namespace {

void jump(LuaEntity*, Message*) {}

class ExtensionActions : public ActionLibrary {
 public:
  using ActionLibrary::ActionLibrary;
  NativeActionFunction get_function(const char* name) override {
    return name && std::strcmp(name, "jump") == 0 ? &jump : nullptr;
  }
};

std::unique_ptr<ExtensionActions> actions;

}  // namespace

extern "C" void* initialize(ActionHandler* handler, DynamicLibrary*) {
  actions = std::make_unique<ExtensionActions>(*handler);
  ActionLibrary* provider = actions.get();
  handler->add_action("ext_jump", "", 1, 2, 1, 50, 0, ActionInfo::kNativeKind, provider);
  return provider;
}

extern "C" void deinitialize(void* data) {
  actions.reset();
  orv_test_extension_deinitialized(data);
}
