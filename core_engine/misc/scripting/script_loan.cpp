#include "core_engine/misc/scripting/script_loan.h"

#include "core_engine/misc/scripting/script_object_watch.h"

namespace {

thread_local ScriptLoan* innermost_loan = nullptr;

}  // namespace

ScriptLoan::ScriptLoan(lua_State* L, const void* object, const char* type)
    : state_(L), object_(object), type_(type), outer_(innermost_loan) {
  innermost_loan = this;
}

ScriptLoan::~ScriptLoan() {
  // Loans nest like the calls that make them.
  innermost_loan = outer_;
}

void ScriptLoan::end(lua_State* also) {
  if (released_) return;
  released_ = true;
  script_forget_in_other_states(object_, type_, state_, also);
}

ScriptLoan* ScriptLoan::take_released(const void* object) {
  for (ScriptLoan* loan = innermost_loan; loan; loan = loan->outer_) {
    if (loan->object_ == object && !loan->released_) {
      loan->released_ = true;
      return loan;
    }
  }
  return nullptr;
}
