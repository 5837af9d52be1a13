#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core_engine/entity_system/login_record.h"

// Input: the bytes of a first answer from the login server, as long as the
// server made it. The reader stays within the bytes it is given, reads what
// is missing as zeros, and reads the same through the record as without it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const LoginRecord::FirstAnswer answer = LoginRecord::parse_first_answer(data, size);
  // Only the first 28 bytes count: more makes no difference.
  std::vector<uint8_t> cut(data, data + std::min(size, LoginRecord::kFirstAnswerSize));
  cut.resize(LoginRecord::kFirstAnswerSize, 0);
  const LoginRecord::FirstAnswer padded = LoginRecord::parse_first_answer(cut.data(), cut.size());
  if (answer.result != padded.result || answer.header.sequence != padded.header.sequence ||
      answer.header.next != padded.header.next || answer.header.length != padded.header.length) {
    std::abort();
  }
  LoginRecord record;
  const LoginRecord::FirstAnswer kept = record.read_first_answer(data, size);
  if (kept.result != answer.result || kept.header.sequence != answer.header.sequence) std::abort();
  return 0;
}
