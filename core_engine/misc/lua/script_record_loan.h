#pragma once

#include <cstddef>

class DynamicDataStruct;

// Lends a record's address to scripts for the guard's life: while it lives,
// the global get_vars accepts that address as a light userdata. Native code
// that hands a record to a script by address (for the length of one call
// into Lua) makes one of these around the call; any other light userdata,
// such as the address of a data block that came from a packet, is refused.
// Loans nest; the address is withdrawn when its last guard goes.
class ScriptRecordLoan {
 public:
  explicit ScriptRecordLoan(const DynamicDataStruct* record);
  ~ScriptRecordLoan();
  ScriptRecordLoan(const ScriptRecordLoan&) = delete;
  ScriptRecordLoan& operator=(const ScriptRecordLoan&) = delete;

  static bool is_lent(const void* address);
  // Addresses lent now (each counted once).
  static size_t lent_count();

 private:
  const DynamicDataStruct* record;
};
