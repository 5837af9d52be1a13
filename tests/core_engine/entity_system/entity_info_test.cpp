/*
 * Checks how entity addresses and messages hold text in buffers of limited size. The address tests
 * take a name and an instance through parsing, cutting, printing, comparing and hashing. The
 * message tests then put such addresses and a type into messages and follow them through setting,
 * copying, assigning, packing and unpacking. Each test builds its own objects, so the tests can
 * run in any order.
 */
#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/entity_info.h"
#include "core_engine/entity_system/message.h"

namespace {
// Names are cut to 59 characters. The 80-character text stands for an overlong input and the
// 59-character one for what must be left of it, so the two have to keep the same letter.
const std::string k80(80, 'n');
const std::string k59(59, 'n');
}  // namespace

// The split is at the last colon: "a:b:3" gives the name "a:b" and instance 3. Text without a
// colon gives an empty name, not a name with instance 0. The number may have leading blanks or a
// sign and ends at the first other character, so " 42tail" reads as 42. A missing, unreadable or
// overflowing number reads as 0.
TEST(EntityInfoText, ParsesAndCutsToLimits) {
  const struct {
    std::string text;
    std::string name;
    int32_t instance;
  } cases[] = {
      {"abc:12", "abc", 12},
      {"a:b:3", "a:b", 3},
      {"resource_manager:0", "resource_manager", 0},
      {"no colon", "", 0},
      {"", "", 0},
      {"abc:", "abc", 0},
      {"abc:x7", "abc", 0},
      {"abc:-5", "abc", -5},
      {"abc:+5", "abc", 5},
      {"abc: 42tail", "abc", 42},
      {":9", "", 9},
      {"abc:99999999999", "abc", 0},
      {k80 + ":4", k59, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const EntityInfo info(c.text);
    EXPECT_EQ(std::string(info.name), c.name);
    EXPECT_EQ(info.instance, c.instance);
  }
}

// A missing name, whether passed as null or left out, has to become an empty string, so that
// readers of the name need no null check.
TEST(EntityInfoText, TextFormsAndComparisons) {
  const EntityInfo info("resource_manager", 0);
  EXPECT_EQ(info.to_string(), "resource_manager:0");
  std::ostringstream out;
  out << EntityInfo("a:b", -1);
  EXPECT_EQ(out.str(), "a:b:-1");
  // The text form reads back to the same address, colons in the name too.
  EXPECT_EQ(EntityInfo(EntityInfo("a:b", -1).to_string()), EntityInfo("a:b", -1));

  // Both names are the same after the cut, so overlong names that differ only past character 59
  // share one address.
  EXPECT_EQ(EntityInfo(k80.c_str(), 1), EntityInfo(k59.c_str(), 1));
  EXPECT_NE(EntityInfo("x", 1), EntityInfo("x", 2));
  EXPECT_NE(EntityInfo("x", 1), EntityInfo("y", 1));
  EXPECT_TRUE(info == "resource_manager");
  // Comparing with plain text must cut that text as well. Otherwise an address built from an
  // overlong name would not equal the very text it came from.
  EXPECT_TRUE(EntityInfo(k80.c_str(), 0) == k80.c_str());
  EXPECT_TRUE(info != "resource");
  EXPECT_FALSE(info == static_cast<const char*>(nullptr));
  EXPECT_STREQ(EntityInfo(nullptr, 3).name, "");
  EXPECT_STREQ(EntityInfo().name, "");
  EXPECT_EQ(EntityInfo().instance, 0);
}

// Names are compared and hashed a word at a time: every length around the
// word edges, a difference at every place, and the bytes a longer name left
// behind the terminator, which must not count.
TEST(EntityInfoText, ComparesAndHashesNamesOfEveryLength) {
  // The lengths run past the limit of 59 to 62, so names that fit, fill the buffer exactly and get
  // cut are all covered.
  for (size_t length = 0; length <= 62; ++length) {
    SCOPED_TRACE(length);
    std::string name;
    for (size_t i = 0; i < length; ++i) name.push_back(static_cast<char>('a' + i % 26));
    const EntityInfo fresh(name.c_str(), 5);
    // Filling the buffer with 'z' first leaves old bytes behind the new terminator. If the
    // comparison or the hash read whole words without masking them, this object would differ from
    // the fresh one.
    EntityInfo reused(std::string(70, 'z').c_str(), 5);
    reused.set_name(name.c_str());
    EXPECT_EQ(reused, fresh);
    EXPECT_EQ(reused.hash(), fresh.hash());
    EXPECT_NE(EntityInfo(name.c_str(), 6), fresh);

    // Changes are made only within the characters that are kept, since one beyond the cut would
    // leave the addresses equal.
    const size_t kept = length < EntityInfo::kMaxNameLength ? length : EntityInfo::kMaxNameLength;
    for (size_t at = 0; at < kept; ++at) {
      std::string other = name;
      other[at] = 'Z';
      EXPECT_NE(EntityInfo(other.c_str(), 5), fresh) << at;
    }
    // One character more or less.
    EXPECT_EQ(EntityInfo((name + "q").c_str(), 5) == fresh, length >= EntityInfo::kMaxNameLength);
    // Dropping a character goes unnoticed only if the longer name was being cut. At length 60 both
    // sides end up with 59 characters and are equal; at length 59 it is 58 against 59 and they
    // differ.
    if (length > 0) {
      EXPECT_EQ(EntityInfo(name.substr(0, length - 1).c_str(), 5) == fresh,
                length > EntityInfo::kMaxNameLength);
    }
  }
  // Hashes spread over names that differ in one place.
  std::vector<uint64_t> hashes;
  // Only the low four bits are kept, giving 16 possible values. The 64 similar names must reach at
  // least nine of them, which a hash with weak low bits would miss.
  for (int n = 0; n < 64; ++n) {
    hashes.push_back(EntityInfo(("entity_" + std::to_string(n)).c_str(), 0).hash() & 15);
  }
  std::sort(hashes.begin(), hashes.end());
  EXPECT_GT(std::unique(hashes.begin(), hashes.end()) - hashes.begin(), 8);
}

// The length of the type is reported separately from its text, so it is checked after each way of
// changing the type: set, copied, assigned, cleared with null, and set from itself.
TEST(MessageFields, TypesAndNamesAreCutToTheirLimits) {
  Message msg;
  msg.set_type(std::string(200, 't'));
  EXPECT_EQ(std::string(msg.get_type()), std::string(127, 't'));
  EXPECT_EQ(msg.get_type_length(), 127u);
  const Message copied(msg);
  EXPECT_EQ(copied.get_type_length(), 127u);
  msg.set_type(static_cast<const char*>(nullptr));
  EXPECT_STREQ(msg.get_type(), "");
  EXPECT_EQ(msg.get_type_length(), 0u);
  Message assigned;
  assigned = copied;
  EXPECT_EQ(assigned.get_type_length(), 127u);
  // A message given its own type keeps it.
  assigned.set_type(assigned.get_type() + 120);
  // The source pointed into the message's own buffer, 120 characters into a type of 127, so 7
  // characters remain. Clearing the buffer before reading the source would lose them.
  EXPECT_EQ(std::string(assigned.get_type()), std::string(7, 't'));
  EXPECT_EQ(assigned.get_type_length(), 7u);
  EXPECT_FALSE(msg.is_type(nullptr));
  EXPECT_TRUE(msg.is_type(""));
  msg.set_type("ping");
  EXPECT_TRUE(msg.is_type("ping"));
  EXPECT_FALSE(msg.is_type("Ping"));
  EXPECT_FALSE(msg.is_type("pin"));

  msg.set_sender_name(k80);
  msg.set_recipient(k80.c_str(), 7);
  EXPECT_EQ(std::string(msg.get_sender_name()), k59);
  EXPECT_EQ(std::string(msg.get_recipient_name()), k59);
  EXPECT_EQ(msg.get_recipient_instance(), 7);

  // The packed form cuts overlong names that come from outside.
  std::vector<uint8_t> bytes;
  Message plain;
  plain.set_type("t");
  plain.pack(bytes);
  const std::string longer = k80;
  // The first nine packed bytes come before the sender's name and are kept as they are. A longer
  // sender is then spliced in by hand, because the setters would cut it before it could be packed.
  std::vector<uint8_t> patched(bytes.begin(), bytes.begin() + 4 + 4 + 1);
  const uint32_t length = static_cast<uint32_t>(longer.size());
  // The length is written lowest byte first, so 80 becomes the bytes 80, 0, 0, 0.
  for (int i = 0; i < 4; ++i) patched.push_back(static_cast<uint8_t>(length >> (8 * i)));
  patched.insert(patched.end(), longer.begin(), longer.end());
  // An unset sender packs as a four-byte length and the nine characters of "no_sender", 13 bytes
  // in all. The untouched rest of the message therefore starts at byte 9 + 13 = 22.
  const size_t old_sender_bytes = 4 + std::string("no_sender").size();
  patched.insert(patched.end(), bytes.begin() + 9 + old_sender_bytes, bytes.end());
  Message back;
  ASSERT_TRUE(back.unpack(patched.data(), static_cast<uint32_t>(patched.size())));
  EXPECT_EQ(std::string(back.get_sender_name()), k59);
  EXPECT_EQ(back.get_sender_instance(), -1);
  EXPECT_STREQ(back.get_type(), "t");
  EXPECT_EQ(back.get_type_length(), 1u);
}

// Addresses and types are copied only up to their terminators, in a fixed
// short copy or a whole one: every length on both sides of the cut, copied
// over buffers that held longer text, comes out whole and packs alike.
TEST(MessageFields, CopiesKeepNamesAndTypesOfEveryLength) {
  for (const size_t name_length : {0, 1, 15, 22, 23, 24, 25, 31, 58, 59}) {
    for (const size_t type_length : {0, 1, 30, 31, 32, 33, 127}) {
      SCOPED_TRACE(std::to_string(name_length) + " " + std::to_string(type_length));
      const std::string sender(name_length, 's');
      const std::string recipient(name_length, 'r');
      const std::string type(type_length, 't');
      Message original;
      original.set_type(type);
      original.set_sender(sender.c_str(), -4);
      original.set_recipient(recipient.c_str(), 11);

      // The address starts with the longest name possible, so a copy that failed to end the text
      // properly would show leftover 'n' characters.
      EntityInfo address(k59.c_str(), 3);
      address.copy_short(original.sender);
      EXPECT_EQ(std::string(address.name), sender);
      EXPECT_EQ(address.instance, -4);
      EXPECT_EQ(address, original.sender);
      EXPECT_EQ(address.hash(), original.sender.hash());

      Message assigned;
      // The target holds the longest type and names before the assignment, while the copy
      // constructed below starts from nothing. Both must pack to the same bytes as the original.
      assigned.set_type(std::string(127, 'x'));
      assigned.set_sender(k59.c_str(), 1);
      assigned.set_recipient(k59.c_str(), 2);
      assigned = original;
      const Message copied(original);
      std::vector<uint8_t> want;
      original.pack(want);
      // The cast gives both list elements the same pointer type, without which the list's type
      // could not be deduced.
      for (const Message* m : {&copied, static_cast<const Message*>(&assigned)}) {
        EXPECT_EQ(std::string(m->get_type()), type);
        EXPECT_EQ(m->get_type_length(), type_length);
        EXPECT_EQ(std::string(m->get_sender_name()), sender);
        EXPECT_EQ(std::string(m->get_recipient_name()), recipient);
        EXPECT_EQ(m->get_sender_instance(), -4);
        EXPECT_EQ(m->get_recipient_instance(), 11);
        EXPECT_EQ(m->sender, original.sender);
        EXPECT_EQ(m->recipient.hash(), original.recipient.hash());
        std::vector<uint8_t> got;
        m->pack(got);
        EXPECT_EQ(got, want);
      }
    }
  }
}
