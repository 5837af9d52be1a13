/*
 * Checks when a cursor image reaches the renderer and which mode the manager then reports. The
 * manager keeps an image per mode and sends it on once its texture has loaded and its mode is the
 * current one. The tests get a texture id from the texture manager, deliver its resource before or
 * after giving the id to the cursor manager, and read the recorded renderer calls.
 */
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/input/platform_cursor_manager.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "tests/core_engine/resource_system_extension/bindings/texture_manager_fixture.h"

namespace {

// The cursor manager over the texture manager on the recording back end:
// textures load when the test delivers their resources.
class PlatformCursorManagerTest : public TextureManagerFixture {
 protected:
  void SetUp() override {
    TextureManagerFixture::SetUp();
    post_list();
  }
  // A texture whose resource has arrived.
  uint32_t loaded_texture(int32_t resource) {
    // Asking for the texture comes first, since the delivery answers the request that this leaves
    // behind.
    const uint32_t id = manager->get_texture(resource, 0);
    deliver(make_resource(resource), last_request(resource));
    EXPECT_TRUE(manager->is_really_loaded(id));
    return id;
  }
  // The recorded set_cursor calls as {texture, pair, y}.
  std::vector<std::vector<int64_t>> cursor_calls() {
    std::vector<std::vector<int64_t>> out;
    for (const auto& call : recording->calls()) {
      if (call.name == "set_cursor") out.push_back(call.args);
    }
    // Clearing makes each read return only the calls recorded since the one before.
    recording->clear_calls();
    return out;
  }
  // The flag goes into bit 0 and x into the upper 32 bits: pair(true, 5) is 5 * 2^32 + 1 =
  // 21474836481.
  static int64_t pair(bool flag, int32_t x) {
    return static_cast<int64_t>((flag ? 1u : 0u) | (uint64_t{static_cast<uint32_t>(x)} << 32));
  }
};

TEST_F(PlatformCursorManagerTest, ALoadedImageShowsWhenItsModeIsShown) {
  PlatformCursorManager cursors;
  const uint32_t grass = loaded_texture(kGrass);
  const uint32_t rock = loaded_texture(kRock);
  recording->clear_calls();

  // Another mode than the one shown: nothing until that mode is set.
  cursors.set_graphic_cursor_default(static_cast<int32_t>(rock), CURSOR_TEXT, 2, 3);
  EXPECT_TRUE(cursor_calls().empty());
  EXPECT_EQ(cursors.get_current_mode(), CURSOR_NORMAL);

  // The mode shown: at once.
  CursorDescriptor flagged;
  flagged.flag = true;
  // Normal is the mode from the start, so no set_cursor_mode call is needed for this image to go
  // out.
  cursors.set_graphic_cursor_default(static_cast<int32_t>(grass), CURSOR_NORMAL, 5, 7, flagged);
  EXPECT_EQ(cursor_calls(),
            (std::vector<std::vector<int64_t>>{{static_cast<int64_t>(grass), pair(true, 5), 7}}));
  EXPECT_EQ(cursors.get_current_mode(), CURSOR_NORMAL);

  cursors.set_cursor_mode(CURSOR_TEXT);
  EXPECT_EQ(cursor_calls(),
            (std::vector<std::vector<int64_t>>{{static_cast<int64_t>(rock), pair(false, 2), 3}}));

  // A mode without an image keeps the image and still becomes the mode.
  cursors.set_cursor_mode(CURSOR_BUSY);
  EXPECT_TRUE(cursor_calls().empty());
  EXPECT_EQ(cursors.get_current_mode(), CURSOR_BUSY);
  cursors.set_cursor_mode(CURSOR_TEXT);
  cursors.refresh_cursor_image();
  // Text was the last image sent, yet setting its mode sends it again, and the refresh sends it
  // once more.
  EXPECT_EQ(cursor_calls().size(), 2u);

  // Id 0 does nothing.
  cursors.set_graphic_cursor_default(0, CURSOR_BUSY, 1, 1);
  EXPECT_TRUE(cursor_calls().empty());
  // An entry with texture id 0 has no image; drag-drop was never named to this manager and has no
  // entry.
  EXPECT_EQ(cursors.find_entry(CURSOR_BUSY)->texture_id, 0);
  EXPECT_EQ(cursors.find_entry(CURSOR_DRAG_DROP), nullptr);
}

TEST_F(PlatformCursorManagerTest, ATextureStillLoadingAppliesWhenItHasLoaded) {
  PlatformCursorManager cursors;
  const uint32_t id = manager->get_texture(kGrass, 0);
  // The request is kept so that the test can finish the load later, after the cursor has been set.
  const Message request = last_request(kGrass);
  ASSERT_FALSE(manager->is_really_loaded(id));
  recording->clear_calls();
  cursors.set_graphic_cursor_default(static_cast<int32_t>(id), CURSOR_NORMAL, 1, 2);
  EXPECT_TRUE(cursor_calls().empty());
  EXPECT_EQ(cursors.find_entry(CURSOR_NORMAL)->texture_id, 0);
  // The delivery alone brings the image out and fills in the entry's id; the cursor manager gets
  // no further call from the test.
  deliver(make_resource(kGrass), request);
  EXPECT_EQ(cursor_calls(),
            (std::vector<std::vector<int64_t>>{{static_cast<int64_t>(id), pair(false, 1), 2}}));
  EXPECT_EQ(cursors.find_entry(CURSOR_NORMAL)->texture_id, static_cast<int32_t>(id));
}

TEST_F(PlatformCursorManagerTest, AManagerGoneBeforeTheTextureLoadsIsNotCalled) {
  const uint32_t id = manager->get_texture(kRock, 0);
  const Message request = last_request(kRock);
  {
    // The block ends the manager while its image is still waiting, so the delivery below finds
    // nobody to notify, though the texture itself still loads.
    PlatformCursorManager cursors;
    cursors.set_graphic_cursor_default(static_cast<int32_t>(id), CURSOR_NORMAL, 0, 0);
  }
  recording->clear_calls();
  deliver(make_resource(kRock), request);
  EXPECT_TRUE(cursor_calls().empty());
  EXPECT_TRUE(manager->is_really_loaded(id));
}

TEST_F(PlatformCursorManagerTest, HideAndShowGoToTheRenderer) {
  PlatformCursorManager cursors;
  recording->clear_calls();
  cursors.hide_cursor();
  cursors.show_cursor();
  std::vector<std::vector<int64_t>> visible;
  // Other renderer calls are passed over; what remains is 0 for hide and 1 for show, in call
  // order.
  for (const auto& call : recording->calls()) {
    if (call.name == "set_cursor_visible") visible.push_back(call.args);
  }
  EXPECT_EQ(visible, (std::vector<std::vector<int64_t>>{{0}, {1}}));
}

}  // namespace
