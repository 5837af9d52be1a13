// The screenshot applet and its gallery on the recording back end: real
// files in a temporary working folder, the real saver thread, the Steam
// path against the fake Steam library.
#include "tools/internal/applets/screenshot_applet/screenshot_applet.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/readers/png_read.h"
#include "core_engine/graphics/types/bitmap.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/platform/steamworks/steamworks_abi.h"
#include "core_engine/platform/steamworks/steamworks_library.h"
#include "tests/support/fake_steamworks/fake_steamworks.h"
#include "tests/support/fake_steamworks/fake_steamworks_paths.h"
#include "tests/support/recording_renderer_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_event_import.h"
#include "tests/support/working_folder_guard.h"
#include "tests/tools/internal/applets/screenshot_applet/screenshot_world.h"
#include "tools/internal/applets/screenshot_applet/screenshot_name.h"

namespace {

// Takes captures of a small screen and checks where they end up: as image files, as entries in a
// gallery window, or with the Steam service. Each test asks for a shot through the world's take(),
// whose first argument chooses between saving at once and only adding an entry to the gallery.
// Files are written by a saver thread, so a test calls settle() before it looks at the folder,
// except where closing the gallery does the waiting. Relative paths lead into a temporary folder,
// because the fixture changes the working folder before it builds the world. The last group loads
// a fake Steam library and checks that shots go there, or to disk when its screenshot interface is
// off.
constexpr int32_t kScreenWidth = 320;
constexpr int32_t kScreenHeight = 240;

class ScreenshotTest : public RecordingRendererFixture<> {
 protected:
  void SetUp() override {
    RecordingRendererFixture<>::SetUp();
    // The renderer's mode and the screen get the same size, and the tests later compare the
    // decoded files with it.
    renderer->current_mode.width = kScreenWidth;
    renderer->current_mode.height = kScreenHeight;
    // Nothing puts a library at this path in the temporary folder, so Steam is not found and shots
    // take the way to disk.
    SteamworksLibrary::get_instance().set_path_override(temp.file("libsteam_api.so"));
    // From here on "screenshots/..." resolves inside the temporary folder, so this has to come
    // before anything that may write a file.
    folder = std::make_unique<WorkingFolderGuard>(temp.path());
    dispatcher = std::make_unique<TestEventImport>();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(kScreenWidth, kScreenHeight);
    world = std::make_unique<ScreenshotWorld>(vars, screen.get());
    ASSERT_NE(world->applet, nullptr);
  }
  void TearDown() override {
    // Taken down in the reverse order of SetUp(): the world was built on the screen, so it goes
    // first, and the working folder is put back before the temporary folder is deleted.
    world.reset();
    screen.reset();
    dispatcher.reset();
    folder.reset();
    // The library object is shared by the whole process and must not keep pointing into this
    // test's folder.
    SteamworksLibrary::get_instance().set_path_override("");
    RecordingRendererFixture<>::TearDown();
  }
  // The gallery does not exist until a shot has been accepted, so call this only after take();
  // before that it would dereference null.
  ScreenshotWindow& gallery() { return *world->applet->get_gallery(); }
  // Reads the file back as a PNG and compares its size. A missing or broken file gives a null
  // texture and so false, which is how tests notice a half-written shot.
  static bool decodes(const std::string& name, int32_t width, int32_t height) {
    CSPTexture texture = png_read_file("screenshots/" + name);
    return texture && static_cast<int32_t>(texture->get_width()) == width &&
           static_cast<int32_t>(texture->get_height()) == height;
  }

  // Declared before the guard, so it is destroyed after it, even when a test ends early.
  TempDir temp;
  std::unique_ptr<WorkingFolderGuard> folder;
  std::unique_ptr<TestEventImport> dispatcher;
  std::unique_ptr<Screen> screen;
  std::unique_ptr<ScreenshotWorld> world;
};

// ---- the saver (a thread of the gallery) ----

using ScreenshotSaverThreads = ScreenshotTest;

TEST_F(ScreenshotSaverThreads, TwoSavesUnderOneNameKeepBoth) {
  for (const bool same_frame : {false, true}) {
    SCOPED_TRACE(same_frame ? "queued in one frame" : "one after the other");
    // Each round starts with an empty folder; files left from the first round would push the
    // second to other suffixes.
    std::filesystem::remove_all("screenshots");
    world->take(true, "shot");
    // Settling puts the first file on disk before the second name is chosen. Without it the first
    // save may still be queued, so the names must stay apart even when the folder does not show
    // the clash yet.
    if (!same_frame) {
      ASSERT_TRUE(world->settle());
    }
    world->take(true, "shot");
    ASSERT_TRUE(world->settle());
    EXPECT_EQ(ScreenshotWorld::shots(), (std::vector<std::string>{"shot.png", "shot_1.png"}));
    EXPECT_TRUE(decodes("shot.png", kScreenWidth, kScreenHeight));
    EXPECT_TRUE(decodes("shot_1.png", kScreenWidth, kScreenHeight));
  }
}

TEST_F(ScreenshotSaverThreads, AFileMadeMeanwhileIsNotOverwritten) {
  // The name is chosen in the frame; the file appears before the saver
  // writes it. It takes the next free name instead.
  std::filesystem::create_directory("screenshots");
  world->take(true, "late");
  // This open races with the saver thread, and "wb" replaces whatever is there, so either side may
  // come first and the checks below accept both orders.
  std::FILE* other = std::fopen("screenshots/late.png", "wb");
  if (other) {
    std::fputs("someone else's", other);
    std::fclose(other);
  }
  ASSERT_TRUE(world->settle());
  const std::vector<std::string> names = ScreenshotWorld::shots();
  // Either the saver's file was in place first (the other write then
  // replaced it) or it saw the file and moved on; it never wrote into the
  // other file, and left no hidden file behind.
  ASSERT_GE(names.size(), 1u);
  ASSERT_LE(names.size(), 2u);
  if (names.size() == 2) {
    EXPECT_EQ(names[1], "late_1.png");
    EXPECT_TRUE(decodes("late_1.png", kScreenWidth, kScreenHeight));
  }
  // In both orders late.png ends up with the 14 bytes written above, which shows that the saver
  // did not write over them.
  EXPECT_EQ(std::filesystem::file_size("screenshots/late.png"), 14u);
}

TEST_F(ScreenshotSaverThreads, NamesThatWouldLeaveTheFolderAreGenerated) {
  for (const char* name : {"../x", "a/b", ".hidden", "a\\b", "..", ""}) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all("screenshots");
    // Drops what was logged so far, so the warning checked below belongs to this name and not to
    // an earlier one.
    logger.take();
    world->take(true, name);
    ASSERT_TRUE(world->settle());
    const std::vector<std::string> names = ScreenshotWorld::shots();
    ASSERT_EQ(names.size(), 1u);
    // rfind() with position 0 can match only at the start, so this checks that a generated name
    // replaced the requested one.
    EXPECT_EQ(names[0].rfind("screenshot ", 0), 0u) << names[0];
    EXPECT_FALSE(logged("Screenshot", Logger::WARNING).empty());
  }
  // "../x" would have put x.png beside the screenshots folder, and "a/b" would have needed a
  // folder named a.
  EXPECT_FALSE(std::filesystem::exists("x.png"));
  EXPECT_FALSE(std::filesystem::exists("a"));
  EXPECT_FALSE(std::filesystem::exists("screenshots/a"));
}

TEST_F(ScreenshotSaverThreads, ARequestFromTheNetworkSavesNothing) {
  // The last argument marks the request as coming from the network. It is refused before a gallery
  // is even created, and the only trace is a warning.
  world->take(true, "remote", nullptr, true);
  ASSERT_TRUE(world->settle());
  EXPECT_TRUE(ScreenshotWorld::shots().empty());
  EXPECT_EQ(world->applet->get_gallery(), nullptr);
  EXPECT_FALSE(logged("Screenshot", Logger::WARNING).empty());
}

TEST_F(ScreenshotSaverThreads, TheLastWrittenSaveEmptiesTheGalleryOnTheMainThread) {
  world->take(true, "first");
  std::vector<bool> on_main;
  // Installed after the first take(), since there is no gallery to hold it earlier. It records
  // whether each reported step ran on the main thread.
  gallery().main_thread_probe = [&](bool main) { on_main.push_back(main); };
  // Save-now shows the preview and the bar only.
  EXPECT_TRUE(gallery().is_visible());
  EXPECT_FALSE(gallery().get_name_list().is_visible());
  // A second save joins the same gallery, so the window may empty and hide itself only once both
  // files are written.
  world->take(true, "second");
  ASSERT_TRUE(world->settle());
  EXPECT_EQ(ScreenshotWorld::shots(), (std::vector<std::string>{"first.png", "second.png"}));
  EXPECT_TRUE(gallery().get_entries().empty());
  EXPECT_EQ(gallery().get_name_list().get_item_count(), 0);
  EXPECT_FALSE(gallery().get_progress_bar().is_visible());
  EXPECT_FALSE(gallery().is_visible());
  // Without this check the loop below would pass even if the probe had never been called.
  ASSERT_FALSE(on_main.empty());
  for (const bool main : on_main) EXPECT_TRUE(main);
}

TEST_F(ScreenshotSaverThreads, SaveAllSavesEveryEntryUnderItsRowText) {
  for (int i = 0; i < 3; ++i) world->take(false);
  ASSERT_EQ(gallery().get_entries().size(), 3u);
  const std::vector<std::string> names{"alpha", "beta", "gamma"};
  for (uint32_t i = 0; i < 3; ++i) {
    gallery().select(i);
    // Setting the field's text renames the selected row, so each entry has to be selected before
    // its name is typed.
    gallery().get_name_field().set_text(names[i]);
  }
  gallery().select(1);
  gallery().save_all();
  // Saving all works through every entry but leaves the selection where the user had it.
  EXPECT_EQ(gallery().get_current(), 1u);
  ASSERT_TRUE(world->settle());
  EXPECT_EQ(ScreenshotWorld::shots(),
            (std::vector<std::string>{"alpha.png", "beta.png", "gamma.png"}));
  EXPECT_TRUE(gallery().get_entries().empty());
}

TEST_F(ScreenshotSaverThreads, ClosingWhileSavingWaitsAndEmptiesTheGallery) {
  auto big = std::make_unique<Panel>();
  // Four images of 1280 by 720 hold twelve times the pixels of the usual 320 by 240, so saves are
  // likely to be still waiting when the gallery is closed.
  screen->set_size(1280, 720);
  renderer->current_mode.width = 1280;
  renderer->current_mode.height = 720;
  screen->add_child(big.get());
  big->set_size(1280, 720);
  for (const char* name : {"c1", "c2", "c3", "c4"}) world->take(true, name, big.get());
  // There is no settle() after this: on_close() returns only when the queue is empty and the saver
  // has stopped, so everything below can be checked at once.
  gallery().on_close(&gallery());
  EXPECT_FALSE(gallery().is_saver_running());
  EXPECT_EQ(gallery().get_queued_count(), 0u);
  EXPECT_TRUE(gallery().get_entries().empty());
  EXPECT_FALSE(gallery().is_visible());
  // No shot was lost and none is half written.
  EXPECT_EQ(ScreenshotWorld::shots(),
            (std::vector<std::string>{"c1.png", "c2.png", "c3.png", "c4.png"}));
  for (const char* name : {"c1.png", "c2.png", "c3.png", "c4.png"}) {
    EXPECT_TRUE(decodes(name, 1280, 720)) << name;
  }
  // The test owns the panel and frees it on return, while the screen lives until TearDown(), so it
  // has to be detached first.
  screen->remove_child(big.get());
}

TEST_F(ScreenshotSaverThreads, RemovingAnEntryKeepsItsQueuedImage) {
  world->take(false);
  gallery().save("kept");
  // The entry goes while its save may still be queued. The queued save must keep the image alive
  // by itself, or the file would be lost.
  gallery().remove_current();
  EXPECT_TRUE(gallery().get_entries().empty());
  ASSERT_TRUE(world->settle());
  EXPECT_EQ(ScreenshotWorld::shots(), std::vector<std::string>{"kept.png"});
  EXPECT_TRUE(decodes("kept.png", kScreenWidth, kScreenHeight));
}

// ---- the gallery and the applet on the main thread ----

TEST_F(ScreenshotTest, GalleryModeShowsItsSevenControlsAndTheWindowsLook) {
  world->take(false);
  ScreenshotWindow& window = gallery();
  EXPECT_EQ(window.get_title(), "Screenshot");
  EXPECT_FALSE(window.get_dockable());
  EXPECT_FALSE(window.get_max_med_button()->is_visible());
  EXPECT_FALSE(window.get_min_button()->is_visible());
  EXPECT_TRUE(window.is_visible());
  // The widgets have different types, so the list is spelled out as pointers to their common base.
  for (Widget* widget : std::vector<Widget*>{
           &window.get_name_list(), &window.get_save_all_button(), &window.get_remove_all_button(),
           &window.get_name_field(), &window.get_save_button(), &window.get_remove_button(),
           window.get_close_button()}) {
    EXPECT_TRUE(widget->is_visible());
  }
  EXPECT_FALSE(window.get_progress_bar().is_visible());
  EXPECT_EQ(window.get_name_list().get_default_min_width(), 140);
  EXPECT_EQ(window.get_name_list().get_default_min_height(), 30);
  EXPECT_EQ(window.get_save_all_button().get_text(), "Save all");
  EXPECT_EQ(window.get_remove_all_button().get_text(), "Remove all");
  ASSERT_EQ(window.get_entries().size(), 1u);
  const std::string row = window.get_name_list().get_item_text(0);
  EXPECT_EQ(row.rfind("screenshot ", 0), 0u);
  // The new entry is selected right away, so the name field shows the same text as its row, with
  // the cursor at the start.
  EXPECT_EQ(window.get_name_field().get_text(), row);
  EXPECT_EQ(window.get_name_field().get_cursor_pos(), 0);
  EXPECT_EQ(window.get_parent(), screen.get());
  // Nothing is written in gallery mode.
  for (int i = 0; i < 3; ++i) world->frame();
  EXPECT_TRUE(ScreenshotWorld::shots().empty());
}

TEST_F(ScreenshotTest, ALargeCaptureIsPreviewedAtAQuarterAndFitsItsFrame) {
  auto target = std::make_unique<Panel>();
  screen->add_child(target.get());
  target->set_size(1000, 700);
  world->take(false, nullptr, target.get());
  ScreenshotWindow& window = gallery();
  ASSERT_EQ(window.get_entries().size(), 1u);
  const ScreenshotWindow::ScreenshotEntry& entry = window.get_entries()[0];
  // The texture sides are powers of two, 1000 and 700 both rounded up to 1024, while the image
  // that gets saved keeps the captured size.
  EXPECT_EQ(entry.texture->get_width(), 1024u);
  EXPECT_EQ(entry.texture->get_height(), 1024u);
  EXPECT_EQ(entry.texture->get_compression_mode(), 1);
  EXPECT_EQ(entry.image->get_width(), 1000);
  EXPECT_EQ(entry.image->get_height(), 700);
  // A quarter of the capture: 1000 / 4 = 250 and 700 / 4 = 175.
  EXPECT_EQ(window.get_frame().get_width(), 250);
  EXPECT_EQ(window.get_frame().get_height(), 175);
  EXPECT_EQ(window.get_preview().get_style().get_mode(), StyleBox::TEXTURE);
  EXPECT_EQ(window.get_preview().get_style().get_texture_ID(),
            static_cast<int32_t>(entry.texture_id));
  window.get_frame().set_size(500, 350);
  window.fit_preview();
  // The frame now shows the capture at half size, so the whole texture is halved too: 1024 x 500 /
  // 1000 = 512. The preview is larger than its frame because the texture reaches past the captured
  // part.
  EXPECT_EQ(window.get_preview().get_width(), 512);
  EXPECT_EQ(window.get_preview().get_height(), 512);
  // There is one entry, so index 5 is out of range; the preview is cleared and no longer refers to
  // a texture.
  window.select(5);
  EXPECT_EQ(window.get_preview().get_style().get_mode(), StyleBox::NONE);
  screen->remove_child(target.get());
}

TEST_F(ScreenshotTest, TheFormatFollowsTheSetting) {
  world->take(false);
  // Only the exact lower-case "jpg" selects that format; any other text, "JPG" included, falls
  // back to png.
  const std::vector<std::pair<const char*, const char*>> cases{
      {"jpg", "jpg"}, {"png", "png"}, {"bmp", "png"}, {"JPG", "png"}, {"", "png"}};
  for (const auto& [setting, format] : cases) {
    SCOPED_TRACE(setting);
    // Changed while the gallery exists, so the format must be read from the setting at each call
    // and not kept from the start.
    vars.set_str_var("vg_screenshot_format", setting);
    EXPECT_EQ(gallery().get_format(), format);
  }
}

TEST_F(ScreenshotTest, TheRendererHearsTheNameAndTheButtonStaysHidden) {
  EXPECT_FALSE(world->applet->get_button()->is_visible());
  EXPECT_EQ(world->applet->get_button()->get_text(), "[<>]");
  world->take(false, "named");
  EXPECT_EQ(gallery().get_entries().size(), 1u);
  // A request with save-now absent is gallery mode: the row gets a fresh name.
  EXPECT_NE(gallery().get_name_list().get_item_text(0), "named");
}

TEST_F(ScreenshotTest, ScreenshotNamesAreCheckedForTheFolder) {
  // A single dot inside a name is allowed, but two in a row are refused even where they are no
  // path step, as in "x..y". The last case passes its length, because a plain literal would end at
  // the zero byte and test just "a".
  const std::vector<std::pair<std::string, bool>> cases{{"shot", true},
                                                        {"my shot 2", true},
                                                        {"a.b", true},
                                                        {"", false},
                                                        {"..", false},
                                                        {"../x", false},
                                                        {"a/b", false},
                                                        {"a\\b", false},
                                                        {".hidden", false},
                                                        {"x..y", false},
                                                        {std::string("a\0b", 3), false}};
  for (const auto& [name, safe] : cases) EXPECT_EQ(is_safe_screenshot_name(name), safe) << name;
  const std::string generated = make_screenshot_name();
  // The generated text varies, so its length is compared with a sample: 11 + 10 + 1 + 8 = 30
  // characters.
  EXPECT_EQ(generated.size(), std::string("screenshot 2026-01-01 00_00_00").size());
  // Generated names replace refused ones, so they have to pass the same check.
  EXPECT_TRUE(is_safe_screenshot_name(generated));
}

// ---- the platform's screenshot service ----

class ScreenshotSteamTest : public ScreenshotTest {
 protected:
  void SetUp() override {
    ScreenshotTest::SetUp();
    // The base SetUp() sets a path of its own, so this one has to come after it.
    SteamworksLibrary::get_instance().set_path_override(fake_steamworks_path());
    fake = std::make_unique<FakeSteamworks>(fake_steamworks_path());
    ASSERT_TRUE(fake->is_loaded());
    fake->set_interface(kSteamScreenshotsVersion, true);
  }
  void TearDown() override {
    fake.reset();
    ScreenshotTest::TearDown();
  }
  std::unique_ptr<FakeSteamworks> fake;
};

TEST_F(ScreenshotSteamTest, ThePlatformTakesTheShotAndTheNoticeShowsForASecond) {
  world->take(true, "steam");

  const FakeSteamworks::Screenshot shot = fake->last_screenshot();
  EXPECT_EQ(shot.calls, 1);
  EXPECT_EQ(shot.width, kScreenWidth);
  EXPECT_EQ(shot.height, kScreenHeight);
  // Three bytes a pixel with no alpha and no row padding: 320 x 240 x 3 = 230400.
  const uint32_t bytes = kScreenWidth * kScreenHeight * 3u;
  EXPECT_EQ(shot.size, bytes);
  EXPECT_EQ(shot.pixels.size(), bytes);
  // A handle of 0 means that Steam took no shot, as the disk test below relies on.
  EXPECT_NE(world->applet->get_last_handle(), 0u);

  Label* notice = world->applet->get_notice();
  EXPECT_EQ(notice->get_text(), "Screenshot saved!");
  EXPECT_EQ(notice->get_parent(), screen.get());
  EXPECT_EQ(notice->get_width(), kScreenWidth);
  EXPECT_EQ(notice->get_justify(), 1);
  world->frame(500);
  // 500 + 490 = 990 ms, just short of the second, so the notice is still on the screen; the next
  // 30 ms take it past.
  world->frame(490);
  EXPECT_EQ(notice->get_parent(), screen.get());
  world->frame(30);
  world->frame();
  EXPECT_EQ(notice->get_parent(), nullptr);

  // These frames would give a wrongly queued save the chance to show up; the folder must not even
  // be created.
  for (int i = 0; i < 3; ++i) world->frame();
  EXPECT_FALSE(std::filesystem::exists("screenshots"));
  const uint32_t first = world->applet->get_last_handle();
  world->take(true, "again");
  EXPECT_EQ(fake->last_screenshot().calls, 2);
  EXPECT_NE(world->applet->get_last_handle(), first);
  // Lets the second notice run out before the fixture is taken down.
  world->frame(2000);
}

TEST_F(ScreenshotSteamTest, WithoutTheInterfaceTheShotGoesToDisk) {
  // The library still loads and only its screenshot interface is missing, which must be enough to
  // send the shot to disk.
  fake->set_interface(kSteamScreenshotsVersion, false);
  world->take(true, "disk");
  ASSERT_TRUE(world->settle());
  EXPECT_EQ(fake->last_screenshot().calls, 0);
  EXPECT_EQ(world->applet->get_last_handle(), 0u);
  EXPECT_EQ(ScreenshotWorld::shots(), std::vector<std::string>{"disk.png"});
}

}  // namespace
