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

// Back-references send the engine to its backtracking matcher, which has no
// bound on its work and never ends on some tiny inputs ("\(\)*\1" against
// "a"); a leading "***" switches the engine out of basic syntax into one with
// back-references and lookahead. Refusing both keeps every match on the
// engine's automata. Escapes are read in pairs, so an escaped backslash before
// a digit is no back-reference; inside a bracket expression this may refuse a
// harmless pattern, never miss one.
bool needs_backtracking(const char* pattern) {
  if (std::strncmp(pattern, "***", 3) == 0) return true;
  for (const char* p = pattern; *p; ++p) {
    if (*p != '\\') continue;
    if (p[1] >= '1' && p[1] <= '9') return true;
    if (p[1]) ++p;
  }
  return false;
}
}  // namespace

regex::regex(const char* pattern) {
  init_tcl();
  if (!pattern) pattern = "";
  if (needs_backtracking(pattern)) return;  // status stays nonzero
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
  // Only the whole match is asked for, so the engine need not work out where
  // each group matched. (Asking for none misses matches of grouped patterns.)
  int rc = Tcl_RegExpExecObj(nullptr, re, subject, 0, 1, 0);
  Tcl_DecrRefCount(subject);
  // Only a real match counts; an engine failure (-1) is no match.
  return rc == 1;
}
