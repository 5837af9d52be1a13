/*
 * Pins down how GrowableBuffer grows, moves and hands over its bytes, and how UdpQueueRecord lays
 * its records out in such a buffer. Bytes enter through append, append_buffer or write_data plus
 * commit, wait between read_pos and write_pos, and leave through consume. The record tests use the
 * buffer as a queue: append writes a 12-byte header and the payload, and read returns the size it
 * used, which is where the next record starts.
 */
#include "core_engine/network/growable_buffer.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/network/udp_queue_record.h"

namespace {

// The length is passed explicitly so that zero bytes count too; the 5000-byte commit below leaves
// 1019 of them.
std::string unread_text(const GrowableBuffer& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.read_data()), buffer.unread());
}

}  // namespace

TEST(GrowableBuffer, ReserveDoublesFromTheCapacity) {
  struct Case {
    uint64_t first;
    uint64_t second;
    uint64_t capacity;
  };
  // An untouched buffer has no storage, and reserve(0) keeps it that way. The first real request
  // gets at least 1024 bytes, and larger ones double until they fit: 2048 then 5000 goes 2048,
  // 4096, 8192.
  const Case cases[] = {
      {1, 0, 1024}, {1025, 0, 2048}, {2048, 5000, 8192}, {1, 1024, 1024}, {0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
    GrowableBuffer buffer;
    EXPECT_TRUE(buffer.reserve(c.first));
    EXPECT_TRUE(buffer.reserve(c.second));
    EXPECT_EQ(buffer.capacity(), c.capacity);
  }
}

TEST(GrowableBuffer, GrowingKeepsTheWrittenBytesAndZeroFillsTheRest) {
  GrowableBuffer buffer;
  ASSERT_TRUE(buffer.append("abcdef", 6));
  buffer.consume(2);
  ASSERT_TRUE(buffer.reserve(3000));
  EXPECT_EQ(buffer.capacity(), 4096u);
  EXPECT_EQ(unread_text(buffer), "cdef");
  for (uint64_t i = buffer.write_pos(); i < buffer.capacity(); ++i) {
    ASSERT_EQ(buffer.data()[i], 0) << i;
  }
}

TEST(GrowableBuffer, ReserveBeyondTheLimitFailsAndKeepsTheBuffer) {
  GrowableBuffer buffer;
  ASSERT_TRUE(buffer.append("kept", 4));
  const uint64_t too_big = GrowableBuffer::kMaxCapacity + 1;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(buffer.reserve(too_big));
  // The source holds far fewer than too_big bytes, so the refusal has to come before a single byte
  // is copied.
  EXPECT_FALSE(buffer.append(buffer.data(), too_big));
  const std::string printed = testing::internal::GetCapturedStdout();
  const std::string line = "malloc() failed for size " + std::to_string(too_big) + "\n";
  EXPECT_EQ(printed, line + line);
  EXPECT_EQ(buffer.capacity(), 1024u);
  EXPECT_EQ(unread_text(buffer), "kept");
}

TEST(GrowableBuffer, AppendMovesUnreadBytesForwardBeforeGrowing) {
  GrowableBuffer buffer;
  std::string first(1000, 'a');
  ASSERT_TRUE(buffer.append(first.data(), first.size()));
  buffer.consume(900);
  std::string second(500, 'b');
  // 1000 bytes written and 900 consumed leave 100 unread and 24 free at the end. 100 + 500 fits
  // into 1024, so the unread bytes move to the front and the capacity stays.
  ASSERT_TRUE(buffer.append(second.data(), second.size()));
  EXPECT_EQ(buffer.capacity(), 1024u);
  EXPECT_EQ(buffer.read_pos(), 0u);
  EXPECT_EQ(unread_text(buffer), std::string(100, 'a') + second);
  // Consuming everything rewinds both positions.
  buffer.consume(10000);
  EXPECT_EQ(buffer.write_pos(), 0u);
  EXPECT_EQ(buffer.read_pos(), 0u);
}

TEST(GrowableBuffer, AppendBufferSwapsIntoAnEmptyTargetAndCopiesOtherwise) {
  GrowableBuffer source;
  ASSERT_TRUE(source.append("payload", 7));
  const uint8_t* storage = source.data();
  GrowableBuffer target;
  ASSERT_TRUE(target.append_buffer(source));
  EXPECT_EQ(target.data(), storage);
  EXPECT_EQ(unread_text(target), "payload");
  EXPECT_TRUE(source.empty());
  // The target had no storage to give back, so a bare swap would leave the source at capacity 0;
  // it must come out with storage of its own.
  EXPECT_GE(source.capacity(), 1u);

  ASSERT_TRUE(source.append("-more", 5));
  ASSERT_TRUE(target.append_buffer(source));
  EXPECT_EQ(target.data(), storage);
  EXPECT_EQ(unread_text(target), "payload-more");
  EXPECT_TRUE(source.empty());
}

TEST(GrowableBuffer, BytesWrittenInPlaceCountOnlyOnceCommitted) {
  struct Case {
    uint64_t commit;
    uint64_t uncommit;
    std::string unread;
  };
  // "ab" is unread in a 1024-byte buffer, then "xyz" is written in place.
  const Case cases[] = {
      {3, 0, "abxyz"},
      {2, 0, "abxy"},
      {3, 2, "abx"},
      {0, 0, "ab"},
      // Beyond the room, and beyond the unread bytes, the counts stop there.
      {5000, 0, "abxyz" + std::string(1019, '\0')},
      {3, 100, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.commit) + " - " + std::to_string(c.uncommit));
    GrowableBuffer buffer;
    ASSERT_TRUE(buffer.append("ab", 2));
    ASSERT_EQ(buffer.room(), 1022u);
    std::memcpy(buffer.write_data(), "xyz", 3);
    buffer.commit(c.commit);
    buffer.uncommit(c.uncommit);
    // Commit 3 makes 2 + 3 = 5 unread bytes, and uncommit 2 takes back the last two, leaving
    // "abx". Commit 5000 stops at the 1022 bytes of room.
    EXPECT_EQ(unread_text(buffer), c.unread);
    EXPECT_EQ(buffer.room(), buffer.capacity() - buffer.write_pos());
  }
}

TEST(UdpQueueRecord, WrittenRecordsReadBack) {
  GrowableBuffer queue;
  const uint8_t address[4] = {127, 0, 0, 1};
  ASSERT_TRUE(UdpQueueRecord::append(queue, address, 4242, "hello", 5));
  ASSERT_TRUE(UdpQueueRecord::append(queue, address, 7, "", 0));
  ASSERT_EQ(queue.unread(), 12u + 5u + 12u);
  EXPECT_EQ(queue.read_data()[6], 0);
  EXPECT_EQ(queue.read_data()[7], 0);
  UdpQueueRecord record;
  size_t used = UdpQueueRecord::read(queue.read_data(), queue.unread(), record);
  ASSERT_EQ(used, 17u);
  EXPECT_EQ(std::memcmp(record.address, address, 4), 0);
  EXPECT_EQ(record.port, 4242);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.payload), 5), "hello");
  used = UdpQueueRecord::read(queue.read_data() + 17, queue.unread() - 17, record);
  EXPECT_EQ(used, 12u);
  EXPECT_EQ(record.length, 0);
  EXPECT_FALSE(UdpQueueRecord::append(queue, address, 1, "", -1));
  EXPECT_FALSE(UdpQueueRecord::append(queue, address, 1, "", UdpQueueRecord::kMaxPayload + 1));
}

TEST(UdpQueueRecord, MalformedRecordsAreRefused) {
  struct Case {
    const char* name;
    int32_t length;
    size_t available;
  };
  // Ten payload bytes need 12 + 10 = 22, one more than the 21 given. The last case supplies 70000
  // bytes, more than a UDP datagram can hold, so that the length limit and not missing data is
  // what refuses it.
  const Case cases[] = {
      {"header cut short", 0, 11},
      {"negative length", -1, 12},
      {"payload past the end", 10, 21},
      {"length above a datagram", UdpQueueRecord::kMaxPayload + 1, 70000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes(c.available, '\0');
    // An 11-byte string has no room for the length field at offsets 8 to 11, so it is left out
    // there.
    if (bytes.size() >= 12) std::memcpy(bytes.data() + 8, &c.length, 4);
    UdpQueueRecord record;
    EXPECT_EQ(
        UdpQueueRecord::read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), record),
        0u);
  }
}
