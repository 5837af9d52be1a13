// The game.cfg edit of the local test servers: the lines it replaces, keeps
// and adds.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tools/internal/test_servers/config_file_edit.h"

namespace {

// One edit, as the whole text before and after. The label becomes part of the test's name, so it
// has to be unique and made of letters and digits.
struct EditCase {
  const char* label;
  std::string before;
  std::string after;
};

// The order counts: settings absent from the text are appended in this order, while those present
// stay on their own lines.
const std::vector<ConfigFileEdit::Setting> kServer = {{"sv_game_server_host", "127.0.0.1"},
                                                      {"sv_game_server_tcp_port", "4000"}};

class ConfigEdit : public ::testing::TestWithParam<EditCase> {};

// Replaced lines are rewritten as "name = value" whatever their spacing was. A last line without a
// newline gets one before anything is appended. Of two lines with the same name, the first takes
// the value and the second goes. A comment, a longer name or a section title does not count as the
// setting, so both settings are still added at the end.
INSTANTIATE_TEST_SUITE_P(
    Files, ConfigEdit,
    ::testing::Values(
        EditCase{"Empty", "",
                 "[Orvane Config File]\n\n[server]\nsv_game_server_host = 127.0.0.1\n"
                 "sv_game_server_tcp_port = 4000\n"},
        EditCase{"ReplacedInPlace",
                 "[server]\nsv_game_server_tcp_port=1\nx = 1\n  sv_game_server_host  = a \n",
                 "[server]\nsv_game_server_tcp_port = 4000\nx = 1\n"
                 "sv_game_server_host = 127.0.0.1\n"},
        EditCase{"MissingOnesAppended", "[client]\ncl_user_name = hero",
                 "[client]\ncl_user_name = hero\nsv_game_server_host = 127.0.0.1\n"
                 "sv_game_server_tcp_port = 4000\n"},
        EditCase{"SecondLineOfANameDropped",
                 "sv_game_server_host = a\nsv_game_server_host = b\nsv_game_server_tcp_port = 2\n",
                 "sv_game_server_host = 127.0.0.1\nsv_game_server_tcp_port = 4000\n"},
        EditCase{
            "LookalikesKept",
            "# sv_game_server_host = a\nsv_game_server_host_2 = b\n[sv_game_server_tcp_port]\n",
            "# sv_game_server_host = a\nsv_game_server_host_2 = b\n[sv_game_server_tcp_port]\n"
            "sv_game_server_host = 127.0.0.1\nsv_game_server_tcp_port = 4000\n"}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return info.param.label; });

TEST_P(ConfigEdit, SetsTheServerAndKeepsTheRest) {
  EXPECT_EQ(ConfigFileEdit::apply(GetParam().before, kServer), GetParam().after);
}

// A missing file must give the same text as editing an empty one.
TEST(ConfigEditFile, MissingFileIsMadeAndUnwritableOneReported) {
  const TempDir root;
  std::string error;
  ASSERT_TRUE(ConfigFileEdit::apply_to_file(root.file("game.cfg"), kServer, error)) << error;
  std::ifstream in(root.file("game.cfg"));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, ConfigFileEdit::apply("", kServer));
  // The temporary file beside the target must be gone after a successful edit.
  EXPECT_FALSE(std::filesystem::exists(root.file("game.cfg.tmp")));

  // The folder "none" does not exist, so the file cannot be created, and the error has to name the
  // path.
  EXPECT_FALSE(ConfigFileEdit::apply_to_file(root.file("none/game.cfg"), kServer, error));
  EXPECT_NE(error.find("none/game.cfg"), std::string::npos) << error;
}

}  // namespace
