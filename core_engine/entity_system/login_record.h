#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The fixed-layout packets of the login exchange, kept in one area: the
// login request (to the login server), the session request (to the game
// server), and the two kinds of answer from the login server. Integers are
// little-endian; every packet starts with the 8-byte framing header (body
// length, sequence, next sequence).
//
// The login request holds the account password for as long as the record
// lives, so that a reconnect without new credentials can use it; the
// record overwrites it with zeros when cleared or destroyed.
class LoginRecord {
 public:
  static constexpr size_t kHeaderSize = 8;
  static constexpr size_t kLoginRequestSize = 136;
  static constexpr size_t kSessionRequestSize = 108;
  static constexpr size_t kFirstAnswerSize = 28;
  static constexpr size_t kSecondAnswerSize = 144;
  static constexpr size_t kSize =
      kLoginRequestSize + kSessionRequestSize + kFirstAnswerSize + kSecondAnswerSize;

  static constexpr size_t kNameFieldSize = 32;
  static constexpr size_t kDigestSize = 16;
  static constexpr size_t kReferrerSize = 4;
  static constexpr size_t kHostFieldSize = 64;
  static constexpr size_t kSessionBlockSize = 64;
  static constexpr size_t kEntityNameFieldSize = 32;
  static constexpr uint8_t kClientKind = 2;
  // The sequence word of the short second answer that lacks the kind field.
  static constexpr uint32_t kShortSecondAnswerMark = 132;

  // First answer results.
  enum Result : uint32_t {
    ACCEPTED = 0,
    USER_NOT_FOUND = 1,
    USER_DISABLED = 2,
    ALREADY_LOGGED_IN = 3,
    DATABASE_ERROR = 4,
    USER_BANNED = 5,
    SERVER_FULL = 6,
    SERVER_NOT_AVAILABLE = 7
  };
  // Second answer kinds.
  enum Kind : uint16_t { REDIRECT = 0, FULL = 6, QUEUE_POSITION = 8 };

  struct Header {
    uint32_t length = 0;
    uint16_t sequence = 0;
    uint16_t next = 0;
  };
  struct FirstAnswer {
    Header header;
    uint32_t result = 0;
  };
  struct SecondAnswer {
    Header header;
    uint16_t kind = 0;
    // At most kHostFieldSize - 1 characters: the field is read within its
    // size whether or not the server ended it.
    std::string host;
    uint16_t port = 0;
    std::array<uint8_t, kSessionBlockSize> session{};
    // The first four bytes of the session block (waiting-queue answers).
    uint32_t queue_position = 0;
  };

  // All zero but the session request's body length.
  LoginRecord();
  ~LoginRecord();
  LoginRecord(const LoginRecord&) = delete;
  LoginRecord& operator=(const LoginRecord&) = delete;

  // Puts the user name and password in the login request, each cut to 32
  // bytes and zero-padded (not terminated at 32 characters); the earlier
  // password is overwritten.
  void set_credentials(const std::string& user, const std::string& password);
  // Null writes zeros.
  void set_hardware_digest(const uint8_t* digest);
  void set_identity_digest(const uint8_t* digest);
  // The first four characters, zero-padded.
  void set_referrer(const std::string& tag);
  // The user name field as text (at most 32 characters).
  std::string get_user_name() const;

  // Fills the header and returns the 136 bytes to send.
  const uint8_t* login_request(uint16_t sequence, uint16_t next);
  // Fills the session request from the redirect's session block and the
  // connection entity's address (the name cut to 31 characters) and returns
  // the 108 bytes to send.
  const uint8_t* session_request(uint16_t sequence, uint16_t next,
                                 const std::array<uint8_t, kSessionBlockSize>& session,
                                 const std::string& entity_name, int32_t entity_instance);

  // Reads an answer from the first `size` bytes of a packet; bytes past the
  // packet (up to the answer's fixed size) count as zero. The record keeps
  // the bytes it read.
  FirstAnswer read_first_answer(const uint8_t* bytes, size_t size);
  SecondAnswer read_second_answer(const uint8_t* bytes, size_t size);
  // The same without a record (the answer's bytes are outside input).
  static FirstAnswer parse_first_answer(const uint8_t* bytes, size_t size);
  static SecondAnswer parse_second_answer(const uint8_t* bytes, size_t size);

  // Overwrites everything with zeros, then presets the session request's
  // body length again.
  void clear();

  const uint8_t* data() const { return bytes_.data(); }

 private:
  static constexpr size_t kLoginOffset = 0;
  static constexpr size_t kSessionOffset = kLoginOffset + kLoginRequestSize;
  static constexpr size_t kFirstAnswerOffset = kSessionOffset + kSessionRequestSize;
  static constexpr size_t kSecondAnswerOffset = kFirstAnswerOffset + kFirstAnswerSize;

  std::array<uint8_t, kSize> bytes_{};
};
