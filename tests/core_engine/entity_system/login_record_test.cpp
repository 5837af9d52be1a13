/*
 * Checks the byte layout of the login and session requests that a LoginRecord builds, and how the
 * two answers are read back. Both requests share one buffer, the session request right after the
 * login request. Each message opens with eight bytes: a length, then two 16 bit words, low byte
 * first. The offsets in the tests count from the start of the message.
 */
#include "core_engine/entity_system/login_record.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Takes an explicit size because a full field has no terminator to stop at.
std::string text_at(const uint8_t* p, size_t size) {
  return std::string(reinterpret_cast<const char*>(p), size);
}

}  // namespace

TEST(LoginRecord, FieldsFillTheirWholeWidthWithoutATerminatorAndLongerTextIsCut) {
  LoginRecord record;
  const std::string user(32, 'u');
  // Both texts are 40 characters long for fields of 32, at bytes 12 to 43 and 44 to 75.
  record.set_credentials(user + "overflow", std::string(40, 'p'));
  const uint8_t* request = record.login_request(0x1234, 0xBEEF);
  EXPECT_EQ(text_at(request + 12, 32), user);
  EXPECT_EQ(text_at(request + 44, 32), std::string(32, 'p'));
  // The field after the password (the hardware digest) is untouched.
  EXPECT_EQ(request[76], 0);
  EXPECT_EQ(record.get_user_name(), user);
  EXPECT_EQ(request[4] | request[5] << 8, 0x1234);
  EXPECT_EQ(request[6] | request[7] << 8, 0xBEEF);

  // A shorter password leaves no byte of the longer one behind.
  record.set_credentials("ann", "pw");
  request = record.login_request(0, 0);
  EXPECT_EQ(text_at(request + 44, 32), std::string("pw") + std::string(30, '\0'));
  EXPECT_EQ(record.get_user_name(), "ann");
}

TEST(LoginRecord, ClearZeroesThePasswordAndKeepsTheSessionLength) {
  LoginRecord record;
  record.set_credentials("ann", "secret");
  // Puts nonzero words in the header, so that clear() has more than the credentials to erase.
  record.login_request(1, 2);
  record.clear();
  const uint8_t* all = record.data();
  for (size_t i = 0; i < LoginRecord::kSize; ++i) {
    // The session request's body length (100) sits right after the login request.
    if (i == LoginRecord::kLoginRequestSize) {
      EXPECT_EQ(all[i], 100);
      continue;
    }
    ASSERT_EQ(all[i], 0) << i;
  }
}

TEST(LoginRecord, SessionRequestCarriesTheBlockAndATerminatedName) {
  LoginRecord record;
  std::array<uint8_t, 64> session{};
  for (size_t i = 0; i < session.size(); ++i) session[i] = static_cast<uint8_t>(i + 1);
  const uint8_t* request = record.session_request(0, 7, session, std::string(40, 'n'), -2);
  EXPECT_EQ(request[0], 100);
  EXPECT_TRUE(std::equal(session.begin(), session.end(), request + 8));
  EXPECT_EQ(text_at(request + 72, 31), std::string(31, 'n'));
  // Unlike the login fields, this 32 byte name gives up its last byte to the terminator, so 31
  // characters remain.
  EXPECT_EQ(request[103], 0);
  // -2 is stored as FE FF FF FF in bytes 104 to 107, which ends the message: 8 header bytes plus a
  // body of 100.
  EXPECT_EQ(request[104], 0xFE);
  EXPECT_EQ(request[107], 0xFF);
}

TEST(LoginRecord, AnswersShorterThanTheirFormReadAsZeroPadded) {
  // Only the lowest byte of the result is present; the rest reads as zero, giving 5.
  const Bytes first = {20, 0, 0, 0, 3, 0, 9, 0, 5};
  const LoginRecord::FirstAnswer a = LoginRecord::parse_first_answer(first.data(), first.size());
  EXPECT_EQ(a.header.length, 20u);
  EXPECT_EQ(a.header.sequence, 3);
  EXPECT_EQ(a.header.next, 9);
  EXPECT_EQ(a.result, 5u);
  const LoginRecord::FirstAnswer none = LoginRecord::parse_first_answer(nullptr, 0);
  EXPECT_EQ(none.result, 0u);

  Bytes second(12, 0);
  second[8] = 8;
  second[10] = 'h';
  const LoginRecord::SecondAnswer b =
      LoginRecord::parse_second_answer(second.data(), second.size());
  EXPECT_EQ(b.kind, 8);
  EXPECT_EQ(b.host, "h");
  EXPECT_EQ(b.queue_position, 0u);
}

TEST(LoginRecord, AHostWithoutTerminatorIsReadWithinItsField) {
  Bytes answer(144, 0);
  // Fills all 64 bytes of the host, yet 63 characters come back: the last byte is not read as
  // text.
  std::fill(answer.begin() + 10, answer.begin() + 74, 'x');
  answer[74] = 0x39;
  answer[75] = 0x30;
  // Byte 78 begins both the queue position and the session block, so both read 42.
  answer[78] = 42;
  const LoginRecord::SecondAnswer b =
      LoginRecord::parse_second_answer(answer.data(), answer.size());
  EXPECT_EQ(b.host, std::string(63, 'x'));
  EXPECT_EQ(b.port, 0x3039);
  EXPECT_EQ(b.queue_position, 42u);
  EXPECT_EQ(b.session[0], 42);
}

// The form without a kind field: its fields sit two bytes earlier.
TEST(LoginRecord, ASecondAnswerMarkedShortIsARedirectWithShiftedFields) {
  Bytes answer(142, 0);
  answer[4] = 132;
  const std::string host = "10.0.0.7";
  std::copy(host.begin(), host.end(), answer.begin() + 8);
  // 0x10 then 0x27 is 0x2710, which is 10000. The port sits at 72 here instead of 74.
  answer[72] = 0x10;
  answer[73] = 0x27;
  answer[76] = 0xAB;
  const LoginRecord::SecondAnswer b =
      LoginRecord::parse_second_answer(answer.data(), answer.size());
  EXPECT_EQ(b.kind, LoginRecord::REDIRECT);
  EXPECT_EQ(b.host, host);
  EXPECT_EQ(b.port, 10000);
  EXPECT_EQ(b.session[0], 0xAB);

  // Any other sequence word keeps the kind where it is.
  answer[4] = 131;
  // Bytes 8 and 9 held the start of the host in the short form; now they are read as the kind.
  answer[8] = 6;
  answer[9] = 0;
  EXPECT_EQ(LoginRecord::parse_second_answer(answer.data(), answer.size()).kind, 6);
}
