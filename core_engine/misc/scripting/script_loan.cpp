/*
 * Searches this thread's loans from the innermost outward, skipping those already released.
 */
#include "core_engine/misc/scripting/script_loan.h"

ScriptLoan* ScriptLoan::take_released(const void* object) {
  for (ScriptLoan* loan = innermost_; loan; loan = loan->outer_) {
    if (loan->object_ == object && !loan->released_) {
      loan->released_ = true;
      return loan;
    }
  }
  return nullptr;
}
