#include "core_engine/gui/widgets/pop_up_base.h"

#include <memory>

#include <sigc++/sigc++.h>

#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/utilities/application_loop.h"

namespace {

constexpr int32_t kKeyEscape = 27;
// Window::center on both axes.
constexpr int32_t kCenterBoth = 2;

}  // namespace

PopUpBase::PopUpBase() : Window(true) {
  get_max_med_button()->hide();
  get_min_button()->hide();
  set_center_on_show(true);
  set_dockable(false);
  allow_resize(false);
  change_priority(kPriority);
  close.connect([this](Window*) { done = true; });
  input.connect([this](Event* event) { return key_handler(event); });
}

bool PopUpBase::key_handler(Event* event) {
  if (event == nullptr || event->type != KEY || event->key.code != kKeyEscape) return false;
  close.emit(this);
  return true;
}

void PopUpBase::iterate_until_okey() {
  done = false;
  cancelled = false;
  Widget* previous = poll_focus();
  if (previous == nullptr) previous = get_toplevel();
  // Both may be destroyed by whatever runs in a frame; the flags live outside
  // them so that the loop never reads a freed widget.
  const auto gone = std::make_shared<bool>(false);
  const auto previous_gone = std::make_shared<bool>(previous == nullptr);
  sigc::connection watch = destroyed.connect([gone](Widget*) { *gone = true; });
  sigc::connection previous_watch;
  if (previous != nullptr) {
    previous_watch =
        previous->destroyed.connect([previous_gone](Widget*) { *previous_gone = true; });
  }
  get_modal();
  grab_focus();
  before_loop_hook();
  center(kCenterBoth);
  while (!*gone && !done && !cancelled) {
    ApplicationLoop* loop = get_main_loop_holder();
    if (loop == nullptr) {
      log_message("No application loop to run the pop-up\n", "Pop Up Base", Logger::ERROR_MINOR,
                  __FILE__, __LINE__);
      break;
    }
    // A quit request waits until the pop-up is answered, unless asked not to.
    if (loop->run_frame() && end_on_quit) break;
  }
  if (*gone) {
    if (!*previous_gone) previous_watch.disconnect();
    return;
  }
  watch.disconnect();
  after_loop_hook();
  release_modal();
  if (!*previous_gone) {
    previous_watch.disconnect();
    previous->grab_focus();
  }
  config_widget("Pop Up Base");
}
