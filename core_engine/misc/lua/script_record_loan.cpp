/*
 * Counts live guards per record address in one mutex-protected map for the whole process, which
 * constructors raise, destructors lower and the two queries read.
 */
#include "core_engine/misc/lua/script_record_loan.h"

#include <mutex>
#include <unordered_map>

namespace {

struct Loans {
  std::mutex mutex;
  std::unordered_map<const void*, size_t> counts;
};

Loans& loans() {
  // Never freed, so guards that end during static destruction still find it.
  static Loans* l = new Loans;
  return *l;
}

}  // namespace

ScriptRecordLoan::ScriptRecordLoan(const DynamicDataStruct* record) : record(record) {
  if (!record) return;
  Loans& l = loans();
  std::lock_guard<std::mutex> hold(l.mutex);
  ++l.counts[record];
}

ScriptRecordLoan::~ScriptRecordLoan() {
  if (!record) return;
  Loans& l = loans();
  std::lock_guard<std::mutex> hold(l.mutex);
  auto found = l.counts.find(record);
  // With two guards on one record, the first to end leaves 1 and the second erases the entry, so
  // presence alone means lent.
  if (found != l.counts.end() && --found->second == 0) l.counts.erase(found);
}

bool ScriptRecordLoan::is_lent(const void* address) {
  if (!address) return false;
  Loans& l = loans();
  std::lock_guard<std::mutex> hold(l.mutex);
  return l.counts.count(address) != 0;
}

size_t ScriptRecordLoan::lent_count() {
  Loans& l = loans();
  std::lock_guard<std::mutex> hold(l.mutex);
  return l.counts.size();
}
