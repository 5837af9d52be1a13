/*
 * Runs the table of OpenAL entry points against OpenAL Soft: how an ALLoader fills and clears it,
 * what the EAX detection reports, and how error fetching and the buffer pool behave on top of it.
 * The table is shared by the whole process, so its entries can be called only while a loader
 * lives. Tests that need a context therefore make the loader first and the context second;
 * destruction runs in reverse, and the context is torn down through entries that are still set.
 */
#include "core_engine/audio/al_loader.h"

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/audio/al_entry_points.h"
#include "core_engine/audio/buffer_pool.h"
#include "tests/support/recording_logger.h"

namespace {

struct TableCount {
  size_t resolved_set = 0, resolved_null = 0, empty_set = 0, empty_null = 0;
};

// Sorts every visited entry by two flags, so an entry that should have been found but is null is
// told apart from one that is expected to stay null.
TableCount count_table() {
  TableCount c;
  al_entry_points.visit([&](const char*, bool set, bool resolved) {
    if (resolved) {
      (set ? c.resolved_set : c.resolved_null)++;
    } else {
      (set ? c.empty_set : c.empty_null)++;
    }
  });
  return c;
}

bool logged(RecordingLogger& logger, const std::string& part) {
  for (const auto& call : logger.take()) {
    if (call.message.find(part) != std::string::npos) return true;
  }
  return false;
}

// OpenAL Soft on its null back end, with a current context made through
// the table.
class OpenALContext {
 public:
  OpenALContext() {
    setenv("ALSOFT_DRIVERS", "null", 1);
    device = al_entry_points.alcOpenDevice(nullptr);
    // A failed open or create leaves the pointers null: ready() then reports false and the
    // destructor skips what was never made.
    if (!device) return;
    context = al_entry_points.alcCreateContext(device, nullptr);
    if (context) al_entry_points.alcMakeContextCurrent(context);
  }
  ~OpenALContext() {
    if (context) {
      // The order matters: a context has to stop being current before it is destroyed, and a
      // device cannot be closed while it still has contexts.
      al_entry_points.alcMakeContextCurrent(nullptr);
      al_entry_points.alcDestroyContext(context);
    }
    if (device) al_entry_points.alcCloseDevice(device);
  }
  bool ready() const { return context != nullptr; }

  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
};

TEST(ALLoader, FillsTheResolvedEntriesAndClearsAllOnDestruction) {
  EXPECT_EQ(ALEntryPoints::kResolvedCount, 67u);
  EXPECT_EQ(ALEntryPoints::kEmptyCount, 21u);
  // The second round shows that a cleared table can be filled again by a new loader.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    {
      ALLoader loader;
      ASSERT_TRUE(loader.is_loaded());
      const TableCount loaded = count_table();
      EXPECT_EQ(loaded.resolved_set, 67u);
      EXPECT_EQ(loaded.resolved_null, 0u);
      EXPECT_EQ(loaded.empty_set, 0u);
      EXPECT_EQ(loaded.empty_null, 21u);
      // The entries reach the implementation itself.
      EXPECT_EQ(reinterpret_cast<void*>(al_entry_points.alcOpenDevice),
                reinterpret_cast<void*>(&::alcOpenDevice));
    }
    const TableCount cleared = count_table();
    // Nothing is set any more, and the null entries add up to 67 + 21 = 88, so the visit skipped
    // none.
    EXPECT_EQ(cleared.resolved_set + cleared.empty_set, 0u);
    EXPECT_EQ(cleared.resolved_null + cleared.empty_null, 88u);
  }
}

TEST(ALLoader, FindsNoEaxInOpenALSoft) {
  RecordingLogger logger;
  ALLoader loader;
  ASSERT_TRUE(loader.is_loaded());
  OpenALContext al;
  ASSERT_TRUE(al.ready());
  // Drops what loading and context creation logged, so the search below sees only the lines of
  // detect_eax().
  logger.take();
  loader.detect_eax();
  EXPECT_FALSE(loader.has_eax2());
  EXPECT_FALSE(loader.has_eax3());
  EXPECT_FALSE(loader.has_eax4());
  EXPECT_FALSE(logged(logger, "OpenAL Extensions: "));
  EXPECT_EQ(al_fetch_error(__FILE__, __LINE__), AL_NO_ERROR);
}

TEST(ALLoader, ErrorFetchReturnsAndClearsThePendingError) {
  ALLoader loader;
  OpenALContext al;
  ASSERT_TRUE(al.ready());
  // Not a source name: AL_INVALID_NAME, once.
  al_entry_points.alSourcePlay(12345);
  EXPECT_EQ(al_fetch_error(__FILE__, __LINE__), AL_INVALID_NAME);
  EXPECT_EQ(al_fetch_error(__FILE__, __LINE__), AL_NO_ERROR);
}

TEST(BufferPool, ReusesTheLastReturnedBufferAndMakesOneWhenEmpty) {
  ALLoader loader;
  OpenALContext al;
  ASSERT_TRUE(al.ready());
  // The pool outlives a single test; emptying it first makes the exact counts below hold.
  delete_pooled_buffers();

  const ALuint first = acquire_buffer();
  const ALuint second = acquire_buffer();
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_NE(first, second);
  EXPECT_TRUE(al_entry_points.alIsBuffer(first));

  release_buffer(first);
  release_buffer(second);
  EXPECT_EQ(pooled_buffer_count(), 2u);
  // Last in, first out: `first` was released before `second`, so `second` comes back first.
  EXPECT_EQ(acquire_buffer(), second);
  EXPECT_EQ(acquire_buffer(), first);
  EXPECT_EQ(pooled_buffer_count(), 0u);

  // Both names go back to the pool first, since the deletion covers the buffers it holds at that
  // moment.
  release_buffer(first);
  release_buffer(second);
  delete_pooled_buffers();
  EXPECT_EQ(pooled_buffer_count(), 0u);
  EXPECT_FALSE(al_entry_points.alIsBuffer(first));
  EXPECT_FALSE(al_entry_points.alIsBuffer(second));
}

}  // namespace
