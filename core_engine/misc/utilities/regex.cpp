#include "core_engine/misc/utilities/regex.h"

#include <tcl.h>

#include <cstring>
#include <mutex>

namespace {
// Tcl keeps per-thread allocation caches; hand them back when a thread that
// used the engine ends.
struct TclThreadRelease {
  ~TclThreadRelease() { Tcl_FinalizeThread(); }
};

void init_tcl() {
  static std::once_flag once;
  std::call_once(once, [] { Tcl_FindExecutable(nullptr); });
  thread_local TclThreadRelease release;
  (void)release;
}
}  // namespace

regex::regex(const char* pattern) {
  init_tcl();
  if (!pattern) pattern = "";
  Tcl_Obj* obj = Tcl_NewStringObj(pattern, static_cast<int>(std::strlen(pattern)));
  Tcl_IncrRefCount(obj);
  compiled = obj;
  // The compiled expression lives in the pattern object's internal form.
  status = Tcl_GetRegExpFromObj(nullptr, obj, TCL_REG_BASIC) ? 0 : 1;
}

regex::~regex() {
  if (compiled) Tcl_DecrRefCount(static_cast<Tcl_Obj*>(compiled));
}

bool regex::match(const char* text) {
  if (status != 0 || !text) return false;
  init_tcl();
  auto* pattern = static_cast<Tcl_Obj*>(compiled);
  Tcl_RegExp re = Tcl_GetRegExpFromObj(nullptr, pattern, TCL_REG_BASIC);
  if (!re) return false;
  Tcl_Obj* subject = Tcl_NewStringObj(text, static_cast<int>(std::strlen(text)));
  Tcl_IncrRefCount(subject);
  int rc = Tcl_RegExpExecObj(nullptr, re, subject, 0, 10, 0);
  Tcl_DecrRefCount(subject);
  // Only a real match counts; an engine failure (-1) is no match.
  return rc == 1;
}
