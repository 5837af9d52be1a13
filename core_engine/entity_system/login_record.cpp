/*
 * Writes and reads the login packets by byte offset inside one fixed buffer, so the host's byte
 * order and struct padding play no part. The setters fill in login fields ahead of time;
 * login_request and session_request then complete a packet in place and return a pointer into the
 * buffer, which stays valid as long as the record and shows later changes. Answers are first
 * copied into a zeroed area of their full size, so a short packet can be parsed at fixed offsets.
 */
#include "core_engine/entity_system/login_record.h"

#include <string.h>

#include <algorithm>
#include <cstring>

namespace {
// Lowest byte first: the login body length 136 - 8 = 128 is stored as 80 00 00 00 in hex.
void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
uint32_t get_u32(const uint8_t* p) {
  // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would be
  // shifted into the sign bit.
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t get_u16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Copies at most `field` bytes of the text and zero-fills the rest.
void put_text(uint8_t* p, size_t field, const std::string& text) {
  // A text that fills the field leaves no terminating zero, so readers must limit their search to
  // the field size.
  const size_t n = std::min(field, text.size());
  std::memset(p, 0, field);
  std::memcpy(p, text.data(), n);
}

LoginRecord::Header read_header(const uint8_t* p) {
  LoginRecord::Header h;
  h.length = get_u32(p);
  h.sequence = get_u16(p + 4);
  h.next = get_u16(p + 6);
  return h;
}

// Login request offsets.
constexpr size_t kUserAt = 12;
constexpr size_t kPasswordAt = 44;
constexpr size_t kHardwareAt = 76;
constexpr size_t kReferrerAt = 92;
constexpr size_t kKindAt = 96;
// The kind before it takes one byte, which puts this digest at an odd offset. It ends at 113, and
// the bytes from there to 136 stay zero.
constexpr size_t kIdentityAt = 97;
// Session request offsets.
constexpr size_t kSessionBlockAt = 8;
constexpr size_t kEntityNameAt = 72;
// The fields follow without gaps: 8 + 64 = 72, 72 + 32 = 104, and these four bytes end the packet
// at 108.
constexpr size_t kEntityInstanceAt = 104;
// Second answer offsets.
constexpr size_t kAnswerKindAt = 8;
constexpr size_t kHostAt = 10;
constexpr size_t kPortAt = 74;
constexpr size_t kAnswerSessionAt = 78;
}  // namespace

LoginRecord::LoginRecord() {
  clear();
}

LoginRecord::~LoginRecord() {
  // A plain memset of memory about to die may be optimized away; explicit_bzero is not, so the
  // password really is overwritten.
  explicit_bzero(bytes_.data(), bytes_.size());
}

void LoginRecord::clear() {
  explicit_bzero(bytes_.data(), bytes_.size());
  // The login request's length is not preset here; login_request writes it.
  put_u32(bytes_.data() + kSessionOffset, kSessionRequestSize - kHeaderSize);
}

void LoginRecord::set_credentials(const std::string& user, const std::string& password) {
  uint8_t* request = bytes_.data() + kLoginOffset;
  put_text(request + kUserAt, kNameFieldSize, user);
  explicit_bzero(request + kPasswordAt, kNameFieldSize);
  put_text(request + kPasswordAt, kNameFieldSize, password);
}

void LoginRecord::set_hardware_digest(const uint8_t* digest) {
  uint8_t* p = bytes_.data() + kLoginOffset + kHardwareAt;
  if (digest) {
    std::memcpy(p, digest, kDigestSize);
  } else {
    std::memset(p, 0, kDigestSize);
  }
}

void LoginRecord::set_identity_digest(const uint8_t* digest) {
  uint8_t* p = bytes_.data() + kLoginOffset + kIdentityAt;
  if (digest) {
    std::memcpy(p, digest, kDigestSize);
  } else {
    std::memset(p, 0, kDigestSize);
  }
}

void LoginRecord::set_referrer(const std::string& tag) {
  put_text(bytes_.data() + kLoginOffset + kReferrerAt, kReferrerSize, tag);
}

std::string LoginRecord::get_user_name() const {
  const auto* p = reinterpret_cast<const char*>(bytes_.data() + kLoginOffset + kUserAt);
  return std::string(p, strnlen(p, kNameFieldSize));
}

// Touches only the header, the word at 8 and the kind. Credentials, digests and referrer stay as
// the setters left them, so a reconnect can call this again with new sequence numbers.
const uint8_t* LoginRecord::login_request(uint16_t sequence, uint16_t next) {
  uint8_t* request = bytes_.data() + kLoginOffset;
  put_u32(request, kLoginRequestSize - kHeaderSize);
  put_u16(request + 4, sequence);
  put_u16(request + 6, next);
  put_u32(request + 8, 0);
  request[kKindAt] = kClientKind;
  return request;
}

const uint8_t* LoginRecord::session_request(uint16_t sequence, uint16_t next,
                                            const std::array<uint8_t, kSessionBlockSize>& session,
                                            const std::string& entity_name,
                                            int32_t entity_instance) {
  uint8_t* request = bytes_.data() + kSessionOffset;
  put_u32(request, kSessionRequestSize - kHeaderSize);
  put_u16(request + 4, sequence);
  put_u16(request + 6, next);
  std::memcpy(request + kSessionBlockAt, session.data(), kSessionBlockSize);
  // Always zero-terminated.
  put_text(request + kEntityNameAt, kEntityNameFieldSize,
           entity_name.substr(0, kEntityNameFieldSize - 1));
  // The cast keeps the bit pattern of a negative instance: -1 is sent as four FF bytes.
  put_u32(request + kEntityInstanceAt, static_cast<uint32_t>(entity_instance));
  return request;
}

LoginRecord::FirstAnswer LoginRecord::parse_first_answer(const uint8_t* bytes, size_t size) {
  uint8_t padded[kFirstAnswerSize] = {};
  if (bytes) std::memcpy(padded, bytes, std::min(size, kFirstAnswerSize));
  FirstAnswer answer;
  answer.header = read_header(padded);
  answer.result = get_u32(padded + 8);
  return answer;
}

LoginRecord::SecondAnswer LoginRecord::parse_second_answer(const uint8_t* bytes, size_t size) {
  uint8_t padded[kSecondAnswerSize] = {};
  if (bytes) std::memcpy(padded, bytes, std::min(size, kSecondAnswerSize));
  SecondAnswer answer;
  answer.header = read_header(padded);
  // Reads sequence and next as one word, so the mark matches a sequence of 132 with a next of 0.
  // The short form has its port at 72 and session block at 76; the move brings them to 74 and 78,
  // where the code below expects them.
  if (get_u32(padded + 4) == kShortSecondAnswerMark) {
    // The form without a kind: everything after the header sits two bytes
    // earlier, and the answer is a redirect.
    std::memmove(padded + kHostAt, padded + kAnswerKindAt, kSecondAnswerSize - kHostAt);
    // Written after the move, because in the short form these two bytes held the start of the
    // host.
    put_u16(padded + kAnswerKindAt, REDIRECT);
  }
  answer.kind = get_u16(padded + kAnswerKindAt);
  const auto* host = reinterpret_cast<const char*>(padded + kHostAt);
  answer.host.assign(host, strnlen(host, kHostFieldSize - 1));
  answer.port = get_u16(padded + kPortAt);
  std::memcpy(answer.session.data(), padded + kAnswerSessionAt, kSessionBlockSize);
  // The same bytes as the start of the session block, read as a number. The kind tells the caller
  // which of the two to use.
  answer.queue_position = get_u32(padded + kAnswerSessionAt);
  return answer;
}

LoginRecord::FirstAnswer LoginRecord::read_first_answer(const uint8_t* bytes, size_t size) {
  uint8_t* kept = bytes_.data() + kFirstAnswerOffset;
  // Zeroed first, so that a shorter answer does not keep the tail of an earlier one.
  std::memset(kept, 0, kFirstAnswerSize);
  if (bytes) std::memcpy(kept, bytes, std::min(size, kFirstAnswerSize));
  return parse_first_answer(kept, kFirstAnswerSize);
}

LoginRecord::SecondAnswer LoginRecord::read_second_answer(const uint8_t* bytes, size_t size) {
  uint8_t* kept = bytes_.data() + kSecondAnswerOffset;
  std::memset(kept, 0, kSecondAnswerSize);
  if (bytes) std::memcpy(kept, bytes, std::min(size, kSecondAnswerSize));
  // The parser shifts its own copy, so a short answer stays in the record as it was received.
  return parse_second_answer(kept, kSecondAnswerSize);
}
