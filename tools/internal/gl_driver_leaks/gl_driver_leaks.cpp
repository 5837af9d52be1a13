// Mesa's EGL and software driver (and D-Bus, under X11) keep a few allocations for the life of the
// process that LeakSanitizer counts as leaks once SDL unloads them. The
// libraries are kept loaded, so the reports can name them, and those
// reports are suppressed; leaks of our own code still fail the tests.

#include <dlfcn.h>

#include <initializer_list>

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libEGL_mesa.so\n"
         "leak:libglapi.so\n"
         "leak:libGLdispatch.so\n"
         "leak:swrast_dri.so\n"
         "leak:libLLVM\n"
         "leak:libdbus-1.so\n";
}

namespace {

struct KeepDriverLoaded {
  KeepDriverLoaded() {
    for (const char* name :
         {"libEGL_mesa.so.0", "libglapi.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"}) {
      dlopen(name, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    }
  }
};

const KeepDriverLoaded keep_driver_loaded;

}  // namespace
