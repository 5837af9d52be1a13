/*
 * Checks the life of a Message from creation to destruction: defaults, copying and detaching,
 * packing to bytes and back, printing, and the process-wide count and tracked list that reveal
 * leaks. The helpers build a message with data in each packed part and turn messages into bytes or
 * text that can be compared exactly. Fixture tests compare the message count before and after the
 * test body, so each must free what it makes and clear life and in_queue first, unless the
 * complaint is the point. Tests that write dump files move to a temporary working folder first.
 * The thread tests use no fixture and compare the count themselves.
 */
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/message.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"
#include "tests/support/recording_logger.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_folder_guard.h"

using DDS = DynamicDataStruct;

namespace {

// Reads in binary, so newlines are compared as they were written. A file that cannot be opened
// gives an empty string, which then fails the text checks.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string long_form(const Message& msg, const std::string& prefix = "") {
  std::ostringstream out;
  msg.print(prefix, out);
  return out.str();
}

// pack appends to its vector, so starting from an empty one yields exactly one record.
std::vector<uint8_t> packed(const Message& msg) {
  std::vector<uint8_t> bytes;
  msg.pack(bytes);
  return bytes;
}

// An attachment with a value, counting how many of its kind are alive.
struct Attachment : IManagedObject {
  explicit Attachment(int v, int* alive_count) : value(v), alive(alive_count) { ++*alive; }
  // A copy has to count itself, because the destructor takes one off for copies too; without this,
  // freeing a clone would leave alive one too low.
  Attachment(const Attachment& other)
      : IManagedObject(other), value(other.value), alive(other.alive) {
    ++*alive;
  }
  ~Attachment() override { --*alive; }
  std::unique_ptr<IManagedObject> clone() const override {
    return std::make_unique<Attachment>(*this);
  }
  int value;
  // Borrowed: the counter must outlive every attachment that points to it, so the tests declare it
  // before the messages and pointers that hold them.
  int* alive;
};

// One that cannot be copied: the base's clone.
struct Unclonable : IManagedObject {};

// Hands a new object to a CountedPtr that holds exactly one reference. A message that takes the
// same object adds its own, so ref_count then reads 2.
template <typename T, typename... Args>
CountedPtr<T> make_counted(Args&&... args) {
  return CountedPtr<T>::adopt(std::make_unique<T>(std::forward<Args>(args)...).release());
}

// A message with something in every part that packing keeps.
void fill(Message& msg) {
  msg.set_type("resource_loaded");
  msg.set_sender("resource", 7);
  msg.set_recipient("texture_manager", 0);
  msg.set_int_var("id", 7);
  msg.set_str_var("name", "stone.dds");
  // This local is gone when fill returns, yet the tests read and pack "pos" afterwards, so the
  // message has to hold the nested body by itself.
  DDS nested;
  nested.set_double_var("x", 0.5);
  msg.set_dynamic_data_struct_var("pos", &nested);
  msg.metadata.set_int_var("request", 3);
  msg.metadata.set_str_var("__message_type", "request_resource_load");
}

// Takes the message count before the test body and expects it again afterwards. The body's locals
// are already destroyed when TearDown runs, so a difference means that a message was leaked or
// counted wrongly.
class MessageTest : public testing::Test {
 protected:
  void SetUp() override { start = Message::get_message_count(); }
  void TearDown() override { EXPECT_EQ(Message::get_message_count(), start); }

  RecordingLogger logger;
  int32_t start = 0;
};

}  // namespace

TEST_F(MessageTest, NewMessageDefaults) {
  Message msg;
  EXPECT_EQ(Message::get_message_count(), start + 1);
  EXPECT_STREQ(msg.get_type(), "");
  EXPECT_EQ(msg.sender, EntityInfo("no_sender", -1));
  EXPECT_EQ(msg.recipient, EntityInfo("no_recipient", -1));
  EXPECT_EQ(msg.life, 0);
  EXPECT_EQ(msg.priority, Message::NORMAL);
  EXPECT_EQ(msg.options, Message::MO_NO_OPTIONS);
  EXPECT_FALSE(msg.in_queue);
  EXPECT_EQ(msg.dispatch_watch, nullptr);
  EXPECT_TRUE(msg.empty());
  EXPECT_TRUE(msg.metadata.empty());
  EXPECT_EQ(msg.get_attachment(), nullptr);
  EXPECT_FALSE(msg.is_from_network());

  DDS payload;
  payload.set_int_var("x", 1);
  const Message with_payload(payload);
  EXPECT_EQ(with_payload.get_int_var("x"), 1);
  // The two messages count; the plain payload struct does not.
  EXPECT_EQ(Message::get_message_count(), start + 2);
}

TEST_F(MessageTest, CopiesShareRecordsAndStartWithoutLife) {
  int alive = 0;
  Message original;
  fill(original);
  original.life = 3;
  original.priority = Message::URGENT;
  original.options = Message::MO_WAIT_FOR_RECIPIENT | Message::MO_DROP_IF_NO_HANDLER;
  original.in_queue = true;
  auto attachment = make_counted<Attachment>(5, &alive);
  original.set_attachment(attachment.get());
  EXPECT_EQ(attachment->ref_count, 2);

  Message copied(original);
  Message assigned;
  assigned.life = 2;
  // The temporary pointer dies at the end of this statement, leaving assigned as the only holder.
  // Copying over it must therefore free this attachment, and alive drops from 2 to 1.
  assigned.set_attachment(make_counted<Attachment>(9, &alive).get());
  EXPECT_EQ(alive, 2);
  EXPECT_TRUE(assigned.copy(original));
  // The attachment assigned over was released.
  EXPECT_EQ(alive, 1);

  for (const Message* m : {&copied, &assigned}) {
    EXPECT_STREQ(m->get_type(), "resource_loaded");
    EXPECT_EQ(m->sender, original.sender);
    EXPECT_EQ(m->recipient, original.recipient);
    EXPECT_EQ(m->priority, Message::URGENT);
    EXPECT_EQ(m->options, original.options);
    EXPECT_TRUE(*m == original);
    EXPECT_TRUE(m->metadata == original.metadata);
    EXPECT_EQ(m->get_attachment(), attachment.get());
    EXPECT_FALSE(m->in_queue);
  }
  // life stays with the message object and is not copied: a new copy starts at 0, and a message
  // copied over keeps the 2 it had.
  EXPECT_EQ(copied.life, 0);
  EXPECT_EQ(assigned.life, 2);
  // One reference each for the local pointer, original, copied and assigned.
  EXPECT_EQ(attachment->ref_count, 4);
  // A message destroyed with in_queue set or life above zero logs a crash-level error, so both are
  // cleared before the locals go.
  original.in_queue = false;
  original.life = 0;
  assigned.life = 0;
}

TEST_F(MessageTest, NetworkOriginMarkTravelsWithCopiesButNotInBytes) {
  Message marked;
  fill(marked);
  marked.set_from_network(true);
  Message unmarked;
  fill(unmarked);

  // Each case makes or fills a message in one way and returns its mark. The last one marks the
  // receiver first and unpacks bytes of an unmarked message, showing that unpack does not touch
  // the flag.
  const struct {
    const char* how;
    std::function<bool()> marked_after;
  } cases[] = {
      {"copy construction", [&] { return Message(marked).is_from_network(); }},
      {"copy",
       [&] {
         Message m;
         m.copy(marked);
         return m.is_from_network();
       }},
      {"assignment",
       [&] {
         Message m;
         m = marked;
         return m.is_from_network();
       }},
      {"unpack leaves it",
       [&] {
         Message m;
         m.set_from_network(true);
         const auto bytes = packed(unmarked);
         EXPECT_TRUE(m.unpack(bytes.data(), static_cast<uint32_t>(bytes.size())));
         return m.is_from_network();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    EXPECT_TRUE(c.marked_after());
  }
  EXPECT_FALSE(Message().is_from_network());
  Message from_bytes;
  const auto bytes = packed(marked);
  ASSERT_TRUE(from_bytes.unpack(bytes.data(), static_cast<uint32_t>(bytes.size())));
  EXPECT_FALSE(from_bytes.is_from_network());
  // Unpacking marks the records as read from bytes; the flag is another thing.
  EXPECT_TRUE(from_bytes.is_from_bytes());
  // Equal bytes for a marked and an unmarked message: the mark leaves no trace in a record, so a
  // receiver has to set it itself.
  EXPECT_EQ(packed(marked), packed(unmarked));
  // Copying an unmarked message over a marked one clears the mark.
  Message m(marked);
  m = unmarked;
  EXPECT_FALSE(m.is_from_network());
}

TEST_F(MessageTest, PackedRecordRoundTrip) {
  Message msg;
  fill(msg);
  // These three are given values other than their defaults, so that finding defaults in the
  // unpacked message proves the record leaves them out.
  msg.life = 4;
  msg.priority = Message::URGENT;
  msg.options = Message::MO_RETURN_IF_NO_RECIPIENT;
  const auto bytes = packed(msg);
  // Tag, then the type's length and bytes, little-endian.
  ASSERT_GE(bytes.size(), 8u);
  // "resource_loaded" has 15 characters, hence 15, 0, 0, 0 after the four tag bytes.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8),
            (std::vector<uint8_t>{'M', 'S', 'G', '1', 15, 0, 0, 0}));

  Message back;
  ASSERT_TRUE(back.unpack(bytes.data(), static_cast<uint32_t>(bytes.size())));
  EXPECT_STREQ(back.get_type(), "resource_loaded");
  EXPECT_EQ(back.sender, EntityInfo("resource", 7));
  EXPECT_EQ(back.recipient, EntityInfo("texture_manager", 0));
  EXPECT_TRUE(back == msg);
  EXPECT_TRUE(back.metadata == msg.metadata);
  EXPECT_TRUE(back.is_from_bytes());
  EXPECT_TRUE(back.metadata.is_from_bytes());
  EXPECT_TRUE(back.get_dynamic_data_struct_var("pos").is_from_bytes());
  // What the record does not carry keeps its defaults.
  EXPECT_EQ(back.life, 0);
  EXPECT_EQ(back.priority, Message::NORMAL);
  EXPECT_EQ(back.options, Message::MO_NO_OPTIONS);
  msg.life = 0;

  // Appends: a second record after the first reads back on its own.
  std::vector<uint8_t> two = bytes;
  msg.pack(two);
  Message second;
  // Both records have the same size, so bytes.size() serves as the offset of the second and as its
  // length. The change of life from 4 to 0 between the two makes no difference to the bytes.
  ASSERT_TRUE(second.unpack(two.data() + bytes.size(), static_cast<uint32_t>(bytes.size())));
  EXPECT_TRUE(second == msg);
}

TEST_F(MessageTest, UnpackRefusesCutAndForeignRecords) {
  Message msg;
  msg.set_type("ping");
  msg.set_sender("a", 1);
  msg.set_recipient("bb", 2);
  msg.metadata.set_int_var("m", 1);
  // Two entries of one size, so the entry boundaries are known whatever
  // their order: 4 + 1 name, 1 type, 4 value.
  msg.set_int_var("x", 1);
  msg.set_int_var("y", 2);
  const auto bytes = packed(msg);
  // Offsets of the part ends: 4 tag + 4 length + 4 for "ping" = 12. Sender and recipient are each
  // a length, a name and a 4-byte instance, ending at 21 and 31. The metadata is a length and one
  // 10-byte entry, ending at 45, and two payload entries bring the record to 65 bytes.
  const uint32_t type_end = 8 + 4;
  const uint32_t sender_end = type_end + 4 + 1 + 4;
  const uint32_t recipient_end = sender_end + 4 + 2 + 4;
  const uint32_t metadata_end = recipient_end + 4 + 10;
  ASSERT_EQ(bytes.size(), metadata_end + 20u);

  // The metadata has its length in front, but the payload simply runs to the end of the buffer. A
  // cut that falls exactly between payload entries is therefore accepted as a shorter message, at
  // 45 bytes with no entry and at 55 with one, while a cut anywhere else is refused.
  const struct {
    const char* where;
    uint32_t size;
    bool ok;
    uint32_t payload_entries;
  } cases[] = {
      {"empty", 0, false, 0},
      {"inside the tag", 3, false, 0},
      {"before the type's length", 4, false, 0},
      {"inside the type", type_end - 1, false, 0},
      {"inside the sender's name", type_end + 4, false, 0},
      {"inside the sender's instance", sender_end - 2, false, 0},
      {"inside the recipient", recipient_end - 1, false, 0},
      {"inside the metadata's length", recipient_end + 2, false, 0},
      {"inside the metadata", metadata_end - 1, false, 0},
      {"after the metadata", metadata_end, true, 0},
      {"inside the first payload entry", metadata_end + 5, false, 0},
      {"after the first payload entry", metadata_end + 10, true, 1},
      {"inside the second payload entry", metadata_end + 19, false, 1},
      {"whole", metadata_end + 20, true, 2},
  };
  logger.take();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    Message back;
    // Whatever unpack writes to standard output is swallowed; the checks below go by the logger.
    testing::internal::CaptureStdout();
    EXPECT_EQ(back.unpack(bytes.data(), c.size), c.ok);
    testing::internal::GetCapturedStdout();
    // A refusal does not roll back: cut inside the second entry, unpack returns false but the
    // first entry is already in the message. A caller must go by the result, not by whether the
    // message is empty.
    EXPECT_EQ(back.get_var_count(), c.payload_entries);
    // A refusal logs one line saying why.
    const auto calls = logger.take();
    EXPECT_EQ(calls.size(), c.ok ? 0u : 1u);
    for (const auto& call : calls) {
      EXPECT_EQ(call.level, Logger::ERROR_MINOR);
      EXPECT_EQ(call.module, "Message");
      // Searching backwards from position 0 can match only at the start, so this tests for a
      // prefix.
      EXPECT_EQ(call.message.rfind("Refused a packed message: ", 0), 0u);
    }
  }

  const auto refused = [](std::vector<uint8_t> b) {
    Message back;
    return !back.unpack(b.data(), static_cast<uint32_t>(b.size()));
  };
  auto foreign = bytes;
  // Turns the tag's 'M' into 'L'.
  foreign[0] ^= 1;
  EXPECT_TRUE(refused(foreign));
  auto long_sender = bytes;
  // The low byte of the length goes from 1 to 255, while only 49 bytes follow the length field.
  long_sender[type_end] = 0xff;  // the sender's length points past the end
  EXPECT_TRUE(refused(long_sender));
  auto long_metadata = bytes;
  // The second byte of the length turns 10 into 266, with 30 bytes left after the field.
  long_metadata[recipient_end + 1] = 1;  // 256 more bytes of metadata than there are
  EXPECT_TRUE(refused(long_metadata));
  Message none;
  EXPECT_FALSE(none.unpack(nullptr, 10));
}

TEST_F(MessageTest, PrintFormsHideSecrets) {
  Message msg;
  msg.set_type("login");
  msg.set_sender("player_connection", 0);
  msg.set_recipient("game_connection", 0);
  msg.life = 1;
  msg.set_str_var("password", "hunter2");
  msg.set_str_var("account", "bob");
  DDS nested;
  // Capitalised, nested and in the metadata, unlike the plain one in the payload: hiding must work
  // in all these places at once. Both values begin with "hunter", so one search covers them.
  nested.set_str_var("Password", "hunter3");
  msg.metadata.set_dynamic_data_struct_var("credentials", &nested);

  const std::string text = long_form(msg, "sent");
  EXPECT_EQ(text.find("hunter"), std::string::npos);
  const std::string head = "Message: sent\n" + std::string(56, '-') + "\n" +
                           "( MSG login, life: 1 )\n" + "( player_connection : 0\n" +
                           "( game_connection : 0\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  std::ostringstream payload, metadata;
  // The cast prints the payload alone, without the message's header lines. Joined with the
  // separately printed metadata it must give the rest of the text exactly.
  static_cast<const DDS&>(msg).print(payload);
  msg.metadata.print(metadata);
  const std::string rule(47, '-');
  EXPECT_EQ(text.substr(head.size()),
            payload.str() + "Metadata:\n" + rule + "\n" + metadata.str() + rule + "\n\n");
  EXPECT_NE(payload.str().find("<hidden>"), std::string::npos);
  EXPECT_NE(metadata.str().find("<hidden>"), std::string::npos);
  // Hiding is by name: the account beside the password stays readable.
  EXPECT_NE(payload.str().find("bob"), std::string::npos);

  // Without a prefix there is no "Message:" line; without metadata no block.
  Message bare;
  // A named rule, not a temporary: GCC 12 warns falsely (-Warray-bounds) of
  // moving the temporary once the precompiled header is in.
  const std::string head_rule(56, '-');
  EXPECT_EQ(long_form(bare),
            head_rule + "\n( MSG , life: 0 )\n( no_sender : -1\n( no_recipient : -1\n\n");

  EXPECT_EQ(msg.short_form(), "login(player_connection:0-->game_connection:0)");
  EXPECT_EQ(Message::short_form(nullptr), "(NULL MESSAGE)");

  // dump goes to standard error, which the logger takes line by line.
  logger.take();
  msg.dump();
  std::string dumped;
  for (const auto& call : logger.take()) dumped += call.message;
  EXPECT_NE(dumped.find("- debug message -"), std::string::npos);
  EXPECT_NE(dumped.find("<hidden>"), std::string::npos);
  EXPECT_EQ(dumped.find("hunter"), std::string::npos);
  msg.life = 0;
}

TEST_F(MessageTest, DetachDataStopsSharing) {
  int alive = 0;
  Message original;
  original.set_str_var("s", "a");
  DDS nested;
  nested.set_str_var("n", "a");
  original.set_dynamic_data_struct_var("nested", &nested);
  original.metadata.set_str_var("m", "a");
  auto shared = make_counted<Attachment>(5, &alive);
  original.set_attachment(shared.get());

  // Shares the payload, nested struct, metadata and attachment with original, which brings the
  // attachment's ref_count to 3.
  Message moving(original);
  // Getters write through to every sharer of a body.
  original.get_str_var("s") = "b";
  EXPECT_EQ(moving.get_str_var("s"), "b");
  moving.detach_data();
  original.get_str_var("s") = "c";
  // Changed after the detach, so the "a" still read from moving shows that nested structs were
  // separated too and not only the top level.
  original.get_dynamic_data_struct_var("nested").get_str_var("n") = "c";
  original.metadata.get_str_var("m") = "c";
  EXPECT_EQ(moving.get_str_var("s"), "b");
  EXPECT_EQ(moving.get_dynamic_data_struct_var("nested").get_str_var("n"), "a");
  EXPECT_EQ(moving.metadata.get_str_var("m"), "a");

  // The shared attachment was cloned; the original's count is back.
  auto* clone = dynamic_cast<Attachment*>(moving.get_attachment());
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone, shared.get());
  EXPECT_EQ(clone->value, 5);
  EXPECT_EQ(clone->ref_count, 1);
  // Held by the local pointer and original again; together with the clone, two attachments are
  // alive.
  EXPECT_EQ(shared->ref_count, 2);
  EXPECT_EQ(alive, 2);
  // An attachment only this message holds stays as it is.
  moving.detach_data();
  EXPECT_EQ(moving.get_attachment(), clone);

  // One that cannot be cloned must not stay shared: dropped, with a warning.
  auto unclonable = make_counted<Unclonable>();
  Message other;
  other.set_attachment(unclonable.get());
  logger.take();
  other.detach_data();
  EXPECT_EQ(other.get_attachment(), nullptr);
  EXPECT_EQ(unclonable->ref_count, 1);
  const auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].level, Logger::WARNING);
  EXPECT_EQ(calls[0].module, "Message");

  // Only moving lets go of its data: its clone is freed, leaving one attachment alive, and the
  // values in original stay.
  moving.release_data();
  EXPECT_TRUE(moving.empty());
  EXPECT_TRUE(moving.metadata.empty());
  EXPECT_EQ(moving.get_attachment(), nullptr);
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(original.get_str_var("s"), "c");
}

TEST_F(MessageTest, DestroyingAHeldMessageComplains) {
  logger.take();
  {
    // The inner block destroys the message with both marks still set, so the complaints are in the
    // logger before it is read.
    Message queued;
    queued.in_queue = true;
    queued.life = 1;
  }
  std::vector<std::string> crashes;
  bool printed = false;
  for (const auto& call : logger.take()) {
    if (call.level == Logger::ERROR_CRASH) crashes.push_back(call.message);
    if (call.message.find("- debug message -") != std::string::npos) printed = true;
  }
  // Both conditions are reported, not just the first, and in this order.
  EXPECT_EQ(crashes, (std::vector<std::string>{"This message is still in entity message queue!",
                                               "This message is alive!"}));
  EXPECT_TRUE(printed);
}

TEST_F(MessageTest, LeakWarningDumpsTrackedMessagesOncePerExcursion) {
  TempDir dir;
  // The dump goes to the current working folder, so that folder is moved into the temporary one.
  const WorkingFolderGuard guard(dir.path());
  const std::string dump = dir.file("message_dump.txt");
  logger.take();
  ASSERT_LT(start, Message::kLeakWarningCount - 10);

  // The bulk is created untracked, so the dump lists only the few below.
  std::deque<Message> bulk;
  while (Message::get_message_count() < Message::kLeakWarningCount - 1) bulk.emplace_back();
  Message::set_track_messages(true);
  std::deque<Message> tracked;
  // The reference stays valid while tracked grows, because adding at the end of a deque does not
  // move its elements.
  Message& login = tracked.emplace_back();  // the 300000th
  login.set_type("login");
  login.set_str_var("password", "hunter2");
  login.metadata.set_str_var("password", "hunter3");
  // Exactly 300000 messages are still within the limit; the warning needs one more.
  EXPECT_FALSE(std::filesystem::exists(dump));
  EXPECT_TRUE(logger.take().empty());

  // Takes everything out of the logger and keeps only the warnings of this module, so each call
  // sees just what was logged since the last one.
  const auto warnings = [&] {
    std::vector<std::string> out;
    for (const auto& call : logger.take()) {
      if (call.level == Logger::WARNING && call.module == "Message") out.push_back(call.message);
    }
    return out;
  };
  const std::vector<std::string> expected_warnings = {
      "More than 300000 messages in memory, possible leak? Dumping message list",
      "Message list dump complete"};

  tracked.emplace_back();  // the 300001st, listed as it is created
  EXPECT_EQ(warnings(), expected_warnings);
  const std::string text = read_file(dump);
  // The two tracked messages and none of the bulk.
  size_t listed = 0;
  for (size_t at = text.find("Message: leaked message?\n"); at != std::string::npos;
       at = text.find("Message: leaked message?\n", at + 1)) {
    ++listed;
  }
  EXPECT_EQ(listed, 2u);
  EXPECT_NE(text.find("( MSG login, life: 0 )"), std::string::npos);
  EXPECT_NE(text.find("<hidden>"), std::string::npos);
  EXPECT_EQ(text.find("hunter"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');

  // With the old file gone, a file found later can only come from a new dump.
  std::filesystem::remove(dump);
  tracked.emplace_back();  // the 300002nd: no second dump
  EXPECT_TRUE(warnings().empty());
  EXPECT_FALSE(std::filesystem::exists(dump));

  // Back to 300000, then above again: it fires again.
  bulk.pop_back();
  // 300002 falls to 300000, which arms the warning again, and the next message makes 300001.
  bulk.pop_back();
  tracked.emplace_back();
  EXPECT_EQ(warnings(), expected_warnings);
  EXPECT_TRUE(std::filesystem::exists(dump));

  // Switching tracking off with tracked messages alive: they still leave
  // the list when destroyed, so a later dump never reads a freed message.
  Message::set_track_messages(false);
  tracked.clear();
  bulk.clear();
  Message::set_track_messages(true);
  Message::dump_message_list();
  // An empty list still writes a file holding a single newline.
  EXPECT_EQ(read_file(dump), "\n");
  Message::set_track_messages(false);
  std::filesystem::remove(dump);
  // With tracking off, a dump writes no file at all.
  Message::dump_message_list();
  EXPECT_FALSE(std::filesystem::exists(dump));
}

TEST_F(MessageTest, ExitReportCountsLeaksAndWritesTrackedOnes) {
  TempDir dir;
  const WorkingFolderGuard guard(dir.path());
  // The exit report counts every message alive in the process, so one left over here would make
  // the child report more than 2.
  ASSERT_EQ(start, 0);
  // The child process leaks two messages, one of them tracked, and exits.
  EXPECT_EXIT(
      {
        // Kept in static storage so the leak checker sees them reachable.
        static Message* kept[2];
        kept[0] = std::make_unique<Message>().release();
        Message::set_track_messages(true);
        kept[1] = std::make_unique<Message>().release();
        kept[1]->set_type("lost");
        kept[1]->set_str_var("password", "hunter2");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "Found 2 messages leaked\n");
  const std::string text = read_file(dir.file("leaked_messages.txt"));
  EXPECT_NE(text.find("Message: leaked message\n"), std::string::npos);
  EXPECT_NE(text.find("( MSG lost, life: 0 )"), std::string::npos);
  EXPECT_NE(text.find("<hidden>"), std::string::npos);
  EXPECT_EQ(text.find("hunter"), std::string::npos);
  // The first leaked message has no type and would show up as this text. It was made before
  // tracking began, so it is counted but not written.
  EXPECT_EQ(text.find("( MSG , life"), std::string::npos);
}

TEST(MessageThreads, CountAndTrackingHoldAcrossThreads) {
  TempDir dir;
  const WorkingFolderGuard guard(dir.path());
  const int32_t start = Message::get_message_count();
  Message::set_track_messages(true);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value, since the loop changes it while the threads run.
    threads.emplace_back([t] {
      for (int round = 0; round < 20; ++round) {
        std::vector<std::unique_ptr<Message>> held;
        for (int i = 0; i < 100; ++i) {
          held.push_back(std::make_unique<Message>());
          held.back()->set_int_var("i", i);
        }
        // Freed out of creation order, so list slots move between threads.
        for (size_t i = (t + round) % 2; i < held.size(); i += 2) held[i].reset();
        // Frees the other half. Thread 1 in round 0, for instance, has just freed 1, 3 and so on
        // up to 99, and here the 50 even ones go.
        held.clear();
      }
    });
  }
  // Tracking changes while the threads create and free.
  for (int i = 0; i < 50; ++i) {
    Message::set_track_messages(i % 2 == 1);
    std::this_thread::yield();
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(Message::get_message_count(), start);
  // The dump needs tracking on. The lone newline shows that no freed message stayed in the list,
  // whatever the setting was when it was made or destroyed.
  Message::set_track_messages(true);
  Message::dump_message_list();
  Message::set_track_messages(false);
  EXPECT_EQ(read_file(dir.file("message_dump.txt")), "\n");
}

TEST(MessageThreads, MessagesFreedElsewhereGoBackToTheirMaker) {
  constexpr int kCount = 200;
  const int32_t start = Message::get_message_count();
  std::vector<Message*> first;
  std::set<Message*> made;
  std::set<Message*> remade;
  std::thread maker([&] {
    for (int i = 0; i < kCount; ++i) {
      auto* msg = new Message();
      msg->set_type("resource_loaded");
      msg->set_int_var("i", i);
      msg->metadata.set_str_var("note", "a text long enough to leave the string's own room");
      msg->life = 1;
      // No lock is needed: this thread reads first only after joining the maker.
      first.push_back(msg);
    }
  });
  maker.join();
  // Freed here, on another thread than their maker's, which has ended: the
  // blocks go to the heap.
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(first[i]->get_int_var("i"), i);
    Message::destroy(first[i]);
  }
  EXPECT_EQ(Message::get_message_count(), start);

  std::mutex lock;
  std::condition_variable changed;
  std::deque<Message*> sent;
  bool all_freed = false;
  std::thread sender([&] {
    // All made before any is freed, so that none is made again from
    // another's block.
    for (int i = 0; i < kCount; ++i) {
      auto* msg = new Message();
      msg->set_int_var("i", i);
      made.insert(msg);
      // Lets the receiving thread check that the pointer it took from the queue leads to the
      // message that was put in.
      msg->set_pointer_var("self", msg);
    }
    {
      const std::lock_guard<std::mutex> hold(lock);
      for (Message* msg : made) sent.push_back(msg);
    }
    changed.notify_all();
    std::unique_lock<std::mutex> hold(lock);
    // The sender must still be running when its messages are freed, or the blocks would not come
    // back to it. The condition also covers a notification sent before the wait began.
    changed.wait(hold, [&] { return all_freed; });
    hold.unlock();
    // The freed messages' blocks came back: the new ones take them.
    for (int i = 0; i < kCount; ++i) remade.insert(new Message());
    // Destroyed only once all are made; freeing them one by one would let a single block serve
    // several messages and leave remade smaller than made.
    for (Message* msg : remade) Message::destroy(msg);
  });
  for (int i = 0; i < kCount; ++i) {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return !sent.empty(); });
    Message* msg = sent.front();
    sent.pop_front();
    // The lock guards only the queue and the flag, so the message is read and destroyed outside
    // it.
    hold.unlock();
    EXPECT_EQ(msg->get_pointer_var("self"), msg);
    Message::destroy(msg);
  }
  {
    const std::lock_guard<std::mutex> hold(lock);
    // Set under the lock, so the change cannot slip in between the sender's check of the flag and
    // its going to sleep.
    all_freed = true;
  }
  changed.notify_all();
  // made and remade belong to the sender until it is joined.
  sender.join();
  EXPECT_EQ(made.size(), static_cast<size_t>(kCount));
  // The same 200 addresses, compared as values only, since the messages behind them are gone.
  EXPECT_EQ(remade, made);
  EXPECT_EQ(Message::get_message_count(), start);
}
