/*
 * Drives the one SteamworksLibrary instance of the process against three situations: no library at
 * all, a fake library whose state the test can set and read, and a library with a different
 * interface. The path override chooses which one is used, and must be set before the first call
 * that needs the library. Calls then go through steam() and their effect is read back from the
 * fake. Callbacks take a longer path: they are registered, queued in the fake, and delivered only
 * when run_callbacks() is called.
 */
#include "core_engine/platform/steamworks/steamworks_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core_engine/platform/steamworks/steam_callback.h"
#include "tests/support/fake_steamworks/fake_steamworks.h"
#include "tests/support/fake_steamworks/fake_steamworks_paths.h"
#include "tests/support/recording_logger.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_folder_guard.h"

namespace {

class SteamworksLibraryTest : public ::testing::Test {
 protected:
  // The instance outlives each test, so a path left behind would carry over into the next one.
  void TearDown() override { steam().set_path_override(""); }

  static SteamworksLibrary& steam() { return SteamworksLibrary::get_instance(); }

  // Looks for a message at INFO level only; the same text logged at another level does not count.
  bool logged(const std::string& part) {
    for (const auto& call : logger.take()) {
      if (call.message.find(part) != std::string::npos && call.level == Logger::INFO) return true;
    }
    return false;
  }

  RecordingLogger logger;
  TempDir temp;
};

TEST_F(SteamworksLibraryTest, WithoutALibraryEveryOperationAnswersEmpty) {
  // Nothing is created at this path, so loading has to fail even if a real library is installed on
  // the machine.
  steam().set_path_override(temp.file("libsteam_api.so"));
  int deliveries = 0;
  SteamCallback callback(kSteamMicroTxnAuthorizationId,
                         [&](const void*, uint32_t) { ++deliveries; });
  // Registering with no library to register with must be harmless, and the handler must then stay
  // uncalled.
  callback.register_callback();

  EXPECT_FALSE(steam().init());
  EXPECT_FALSE(steam().is_loaded());
  EXPECT_FALSE(steam().is_steam_running());
  steam().run_callbacks();
  EXPECT_EQ(steam().get_steam_id(), 0u);
  EXPECT_FALSE(steam().set_overlay_notification_position(3));
  EXPECT_FALSE(steam().hook_screenshots(true));
  // Twelve bytes are a 2 by 2 picture with three bytes per pixel.
  const unsigned char pixels[12] = {};
  EXPECT_EQ(steam().write_screenshot(pixels, sizeof pixels, 2, 2), 0u);
  EXPECT_FALSE(steam().tag_user(1, 2));
  EXPECT_FALSE(steam().activate_game_overlay_to_web_page("https://example.org/"));
  EXPECT_EQ(steam().get_current_game_language(), "");
  steam().shutdown();
  EXPECT_EQ(deliveries, 0);
  EXPECT_TRUE(logged("running without Steam"));
}

TEST_F(SteamworksLibraryTest, TheFakeLibraryAnswersThroughEveryInterface) {
  FakeSteamworks fake(fake_steamworks_path());
  ASSERT_TRUE(fake.is_loaded());
  fake.set_user_id(76561198000000042ull);
  fake.set_language("german");
  // The fake was opened from this same path, so the user id and language set through it are what
  // steam() reads.
  steam().set_path_override(fake_steamworks_path());

  EXPECT_TRUE(steam().init());
  EXPECT_EQ(fake.init_calls(), 1);
  EXPECT_TRUE(steam().is_steam_running());
  EXPECT_EQ(steam().get_steam_id(), 76561198000000042ull);
  EXPECT_TRUE(steam().set_overlay_notification_position(3));
  EXPECT_EQ(fake.overlay_position(), 3);
  EXPECT_TRUE(steam().hook_screenshots(true));
  EXPECT_TRUE(fake.hooked());
  const unsigned char pixels[12] = {};
  const uint32_t handle = steam().write_screenshot(pixels, sizeof pixels, 2, 2);
  // 0 is the failure value of write_screenshot(), as the test without a library shows; a real
  // handle differs from it and can be passed to tag_user().
  EXPECT_NE(handle, 0u);
  EXPECT_TRUE(steam().tag_user(handle, steam().get_steam_id()));
  EXPECT_EQ(fake.tagged_user(), 76561198000000042ull);
  EXPECT_TRUE(steam().activate_game_overlay_to_web_page("https://example.org/shop"));
  EXPECT_EQ(fake.web_page(), "https://example.org/shop");
  EXPECT_EQ(steam().get_current_game_language(), "german");
  steam().shutdown();
  EXPECT_EQ(fake.shutdown_calls(), 1);
}

TEST_F(SteamworksLibraryTest, AnAbsentInterfaceIsSkippedAndLookedUpAgainLater) {
  FakeSteamworks fake(fake_steamworks_path());
  ASSERT_TRUE(fake.is_loaded());
  const char* const versions[] = {kSteamUserVersion, kSteamUtilsVersion, kSteamScreenshotsVersion,
                                  kSteamFriendsVersion, kSteamAppsVersion};
  // The library itself loads, but each of its interfaces is reported as absent. Every wrapper then
  // has to return its empty answer instead of calling through a null pointer.
  for (const char* version : versions) fake.set_interface(version, false);
  fake.set_user_id(7);
  steam().set_path_override(fake_steamworks_path());

  EXPECT_EQ(steam().get_steam_id(), 0u);
  EXPECT_FALSE(steam().set_overlay_notification_position(3));
  // -1 is what the fake holds before any position arrives, so the refused call did not reach it.
  EXPECT_EQ(fake.overlay_position(), -1);
  EXPECT_FALSE(steam().hook_screenshots(true));
  EXPECT_FALSE(steam().activate_game_overlay_to_web_page("https://example.org/"));
  EXPECT_EQ(steam().get_current_game_language(), "");

  for (const char* version : versions) fake.set_interface(version, true);
  // No new init() or path is needed: a failed interface lookup is not remembered, so the same call
  // succeeds once the interface is there.
  EXPECT_EQ(steam().get_steam_id(), 7u);
  EXPECT_TRUE(steam().set_overlay_notification_position(3));
  // This test sets no language, so "english" is the fake's own starting value.
  EXPECT_EQ(steam().get_current_game_language(), "english");
}

TEST_F(SteamworksLibraryTest, AQueuedAuthorisationReachesItsHandlerWithItsFields) {
  FakeSteamworks fake(fake_steamworks_path());
  ASSERT_TRUE(fake.is_loaded());
  steam().set_path_override(fake_steamworks_path());
  std::vector<SteamMicroTxnAuthorization> seen;
  SteamCallback callback(kSteamMicroTxnAuthorizationId, [&](const void* record, uint32_t size) {
    // A failed ASSERT inside the lambda leaves only the lambda. That is enough to prevent the copy
    // below from reading a record of the wrong size.
    ASSERT_EQ(size, sizeof(SteamMicroTxnAuthorization));
    SteamMicroTxnAuthorization copy;
    // The record arrives as an untyped pointer. Copying its bytes needs no alignment and leaves
    // nothing pointing at it after the handler returns.
    std::memcpy(&copy, record, sizeof copy);
    seen.push_back(copy);
  });
  callback.register_callback();
  EXPECT_EQ(fake.registered(kSteamMicroTxnAuthorizationId), 1);

  SteamMicroTxnAuthorization record{};
  record.app_id = 480;
  record.order_id = 0x0123456789abcdefull;
  record.authorized = 1;
  fake.queue_callback(kSteamMicroTxnAuthorizationId, &record, sizeof record);
  // No handler is registered for this second kind of record, so it must not be handed to the
  // authorisation handler: one entry is expected in seen, not two.
  const SteamOverlayActivated overlay{1};
  fake.queue_callback(kSteamOverlayActivatedId, &overlay, sizeof overlay);
  // Queueing alone delivers nothing; handlers run inside run_callbacks(), on the thread that calls
  // it.
  EXPECT_TRUE(seen.empty());

  steam().run_callbacks();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].app_id, 480u);
  EXPECT_EQ(seen[0].order_id, 0x0123456789abcdefull);
  EXPECT_EQ(seen[0].authorized, 1);

  callback.unregister_callback();
  EXPECT_EQ(fake.registered(kSteamMicroTxnAuthorizationId), 0);
  fake.queue_callback(kSteamMicroTxnAuthorizationId, &record, sizeof record);
  steam().run_callbacks();
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(SteamworksLibraryTest, ALibraryOfAnotherInterfaceIsNeverCalled) {
  steam().set_path_override(foreign_steamworks_path());
  // The other library prints a line when its init function is called, so the captured output tells
  // whether any call slipped through.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(steam().init());
  EXPECT_FALSE(steam().is_steam_running());
  EXPECT_EQ(steam().get_steam_id(), 0u);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("foreign SteamAPI_Init called"), std::string::npos) << out;
  EXPECT_FALSE(steam().is_loaded());
  EXPECT_TRUE(logged("is not a Steam library made for this client"));
}

TEST_F(SteamworksLibraryTest, TheLibraryIsFoundInTheProgramsFolder) {
  std::filesystem::copy_file(fake_steamworks_path(), temp.file("libsteam_api.so"));
  // Makes the temporary folder the working folder, where the copy has the default library name.
  // The empty override then leaves the lookup to find it there.
  WorkingFolderGuard folder(temp.path());
  steam().set_path_override("");
  EXPECT_TRUE(steam().is_loaded());
  EXPECT_TRUE(steam().init());
  // Lets go of the copy while its folder still exists; temp is a fixture member and is destroyed
  // after the test body.
  steam().unload();
}

}  // namespace
