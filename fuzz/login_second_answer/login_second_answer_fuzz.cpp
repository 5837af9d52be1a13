#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core_engine/entity_system/login_record.h"

// Input: the bytes of a second answer from the login server, as long as the
// server made it. The host text is read within its field whether or not it
// ends there; what is missing reads as zeros; the record reads the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const LoginRecord::SecondAnswer answer = LoginRecord::parse_second_answer(data, size);
  if (answer.host.size() >= LoginRecord::kHostFieldSize) std::abort();
  if (answer.host.find('\0') != std::string::npos) std::abort();
  std::vector<uint8_t> cut(data, data + std::min(size, LoginRecord::kSecondAnswerSize));
  cut.resize(LoginRecord::kSecondAnswerSize, 0);
  const LoginRecord::SecondAnswer padded = LoginRecord::parse_second_answer(cut.data(), cut.size());
  if (answer.kind != padded.kind || answer.host != padded.host || answer.port != padded.port ||
      answer.session != padded.session || answer.queue_position != padded.queue_position) {
    std::abort();
  }
  LoginRecord record;
  const LoginRecord::SecondAnswer kept = record.read_second_answer(data, size);
  if (kept.kind != answer.kind || kept.host != answer.host || kept.session != answer.session) {
    std::abort();
  }
  return 0;
}
