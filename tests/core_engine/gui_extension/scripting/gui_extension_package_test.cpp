// The GUI extension package and the XML GUI functions in a real Lua state
// with the core and GUI packages, descriptions read from a real zip archive
// and from a folder on disk.
#include "core_engine/gui_extension/scripting/gui_extension_package.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/tree_item.h"
#include "core_engine/gui_extension/dds_widget.h"
#include "core_engine/gui_extension/remote_pix_map.h"
#include "core_engine/gui_extension/scripting/stripped_text_package.h"
#include "core_engine/gui_extension/scripting/xml_gui_functions.h"
#include "core_engine/gui_extension/xml_gui.h"
#include "core_engine/misc/archives/zip_archive.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "tests/core_engine/resource_system_extension/bindings/script_test_files.h"
#include "tests/support/lua_test_helpers.h"
#include "tests/support/recording_renderer_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"
#include "tests/support/tolua_registration.h"

namespace {

using Names = std::vector<std::string>;

// Counts its destructions, so a test sees each built widget freed once.
int g_counted_destroyed = 0;
// The destructor is the only thing counted, so a leak leaves the count too low and a double free
// pushes it too high.
class CountedLabel : public Label {
 public:
  ~CountedLabel() override { ++g_counted_destroyed; }
};

class GuiExtensionPackageTest : public RecordingRendererFixture<> {
 protected:
  void SetUp() override {
    RecordingRendererFixture<>::SetUp();
    previous_dir = std::filesystem::current_path();
    // Descriptions are looked up by paths relative to the working directory, so the test moves
    // into its temporary folder before creating or reading any.
    std::filesystem::current_path(temp.path());
    std::filesystem::create_directories("scripts/interface/xml");
    manager = std::make_unique<ScriptManager>();
    L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(tolua_misc_open(L), 1);
    ASSERT_EQ(tolua_gui_open(L), 1);
    ScriptManager::register_lua_functions(L);
    register_xml_gui_functions(L);
    ASSERT_EQ(tolua_stripped_text_open(L), 1);
    // The helper chunk has to run before any test chunk, since those call its eq function.
    ASSERT_EQ(run(kLuaTestHelpers), "");
    // Each <counted/> element makes a new CountedLabel that Lua sees as a Label. The tag table is
    // shared by the whole process, so TearDown has to take the tag out again.
    XMLGUI::register_tag("counted", "Label", [] { return new CountedLabel(); });
    g_counted_destroyed = 0;
  }
  void TearDown() override {
    XMLGUI::unregister_tag("counted");
    // Closing the state collects the widgets that Lua still owns, so it comes before the script
    // manager and the renderer are torn down.
    lua_close(L);
    manager.reset();
    // Leaves the temporary folder before temp is destroyed and removes it.
    std::filesystem::current_path(previous_dir);
    RecordingRendererFixture<>::TearDown();
  }
  // Returns an empty string on success and otherwise the error text, so a test can compare with
  // "". A failed load and a failed call each leave one value on the stack, which is popped to keep
  // the stack level between calls.
  std::string run(const std::string& chunk) {
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "chunk") != 0 ||
        lua_pcall(L, 0, 0, 0) != 0) {
      std::string error = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error without text)";
      lua_pop(L, 1);
      return error;
    }
    return "";
  }
  static void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // The archive as the packer writes it, added as the script source.
  void add_zip(const std::vector<script_test::ZipEntry>& entries) {
    const std::string path = temp.file("scripts.zip");
    ASSERT_TRUE(script_test::write_zip(path, entries));
    auto zip = std::make_unique<ZipArchive>(path, 0);
    ASSERT_TRUE(zip->is_open());
    ASSERT_TRUE(manager->add_script_source(zip.get()));
    // The manager owns the archive once it has accepted it, so the pointer is given up only after
    // that. If an assertion above fails, the unique_ptr still frees the archive.
    zip.release();
  }

  TempDir temp;
  std::filesystem::path previous_dir;
  std::unique_ptr<ScriptManager> manager;
  lua_State* L = nullptr;
};

TEST_F(GuiExtensionPackageTest, RegistrationOrderAndUnregistering) {
  // The names are read from the binding source and not from the running state, which lets the test
  // check their order. An overloaded function is registered once for each overload, so its name
  // appears more than once.
  auto names =
      tolua_registration::registered_names(ORV_GUI_EXTENSION_BINDINGS_SOURCE, "gui_extension");
  EXPECT_EQ(names["types"],
            (Names{"DDSWidget", "LocalizedTextProvider", "DynamicDataStruct", "Tree", "Uint8",
                   "RGBA_Color", "ITextProvider", "Skin", "sigc::signal0<void>", "VideoWidget",
                   "Widget", "RemotePixMap"}));
  EXPECT_EQ(names[""],
            (Names{"load_skin", "class DDSWidget", "class RemotePixMap", "class VideoWidget",
                   "class LocalizedTextProvider", "create_intl_text"}));
  EXPECT_EQ(names["DDSWidget"], (Names{"new", "new_local", ".call", "delete", "show_dds",
                                       "show_packed_dds", "show_packed_dds", "clear"}));
  EXPECT_EQ(names["RemotePixMap"], (Names{"new", "new_local", ".call", "set_url", "delete"}));
  EXPECT_EQ(
      names["VideoWidget"],
      (Names{"load_subtitles", "set_subtitle_font", "set_subtitle_color", "set_background_color",
             "play", "play_exclusive", "play_fullscreen", "stop", "fit_window", "is_playing",
             "begin_play", "end_play", "new", "new_local", ".call", "delete"}));
  EXPECT_EQ(names["LocalizedTextProvider"],
            (Names{"set_text_id", "set_text_id", "set_text", "get_text"}));

  EXPECT_EQ(run(R"lua(
    eq(type(gui_from_xml), "function")
    eq(type(gui_from_xml_buffer), "function")
    eq(rawget(LocalizedTextProvider, ".collector"), nil, "providers are counted, not collected")
    local a, b = create_intl_text(), create_intl_text()
    eq(a ~= b, true, "a new provider each call")
    eq(select("#", a:set_text_id("menu", "title")), 2, "category and key come back")
    eq(a:set_text_id("menu", 7), "menu")
    local skin, name = load_skin("no_such_skin")
    eq(skin, nil, "no skin of that name")
    eq(name, "no_such_skin")
    a:delete()
    b:delete()
  )lua"),
            "");
  // Only gui_from_xml is removed. The same state is used on to show that the buffer function still
  // works.
  unregister_xml_gui_functions(L);
  EXPECT_EQ(run(R"lua(
    eq(gui_from_xml, nil)
    local t = gui_from_xml_buffer("after", "<window><label id='l'/></window>")
    eq(t.l ~= nil, true, "the buffer function stays")
  )lua"),
            "");
}

TEST_F(GuiExtensionPackageTest, ArchiveCopyWinsAndTheCompanionScriptRunsOnce) {
  // The folder and the archive both hold t.xml with different ids, so the id found in the result
  // tells which copy was read.
  write("scripts/interface/xml/t.xml", "<window id='disk'/>");
  add_zip({{"scripts/interface/xml/t.xml",
            "<window id='win'><vbox id='box'><button id='ok'/><label/><label/></vbox></window>", 0},
           {"scripts/interface/xml/t.lua",
            "runs = (runs or 0) + 1\nt = { answer = function() return 42 end }\n", 0}});
  // The two labels without an id get the keys __wx1 and __wx2, and the second call gets the same
  // two. The absent keys are read with rawget because a plain lookup would go on to the companion
  // script's table.
  EXPECT_EQ(run(R"lua(
    for call = 1, 2 do
      local g = gui_from_xml("t")
      eq(g.win ~= nil and g.ok ~= nil, true, "the archive copy is built")
      eq(rawget(g, "disk"), nil, "the disk copy is not read")
      eq(g.__wx1 ~= nil and g.__wx2 ~= nil, true, "keys made per call")
      eq(rawget(g, "__wx3"), nil)
      eq(rawget(g, "__wx4"), nil, "the counter restarts each call")
      eq(g.answer(), 42, "__index is the global of the companion script")
    end
    eq(runs, 1, "the companion script runs only while its global is nil")
  )lua"),
            "");
}

TEST_F(GuiExtensionPackageTest, DiskCopyBrokenAndMissingDescriptions) {
  write("scripts/interface/xml/d.xml", "<window id='w'/>");
  write("scripts/interface/xml/bad.xml", "<window>\n<label>\n</window>");
  // A missing file or an unusable argument gives no value at all, which select("#") tells apart
  // from a returned nil. A malformed file raises an error, while a malformed buffer gives no
  // value.
  EXPECT_EQ(run(R"lua(
    local g = gui_from_xml("d")
    eq(g.w ~= nil, true, "read from the disk")
    eq(getmetatable(g).__index, nil, "no global d")
    eq(select("#", gui_from_xml("missing")), 0, "a missing description gives no value")
    eq(select("#", gui_from_xml()), 0)
    eq(select("#", gui_from_xml({})), 0)
    eq(select("#", gui_from_xml_buffer("missing", "<not closed")), 0)
    local okay, err = pcall(gui_from_xml, "bad")
    eq(okay, false)
    eq(err:sub(1, 33), " scripts/interface/xml/bad.xml:3:")
    eq(get_stripped_text("a{{Cff0000}}b"), "ab")
  )lua"),
            "");
  const auto lines = logged("XMLGUI", Logger::ERROR_SEVERE);
  ASSERT_FALSE(lines.empty());
  // A search limited to position 0 is a prefix test, so the parser's own wording after the line
  // number is left open.
  EXPECT_EQ(lines.back().rfind(" scripts/interface/xml/bad.xml:3: ", 0), 0u) << lines.back();
}

TEST_F(GuiExtensionPackageTest, DroppedTableFreesEachWidgetOnceAndKeptValuesEmpty) {
  // The global kept holds a Lua value for the inner widget but does not keep the widget alive.
  // Once the table is collected, the value is still there and its widget is gone.
  EXPECT_EQ(run(R"lua(
    local g = gui_from_xml_buffer("x",
        "<window><vbox><counted/><counted id='c'/></vbox></window><counted/>")
    kept = g.c
    eq(kept:get_min_width() >= 0, true)
    g = nil
    collectgarbage() collectgarbage()
  )lua"),
            "");
  // Two counted labels inside the vbox and one at the top level make three, whether or not they
  // have an id.
  EXPECT_EQ(g_counted_destroyed, 3);
  // Using the kept value must raise a Lua error and not reach the freed widget.
  EXPECT_EQ(run(R"lua(
    local okay, err = pcall(function() return kept:get_min_width() end)
    eq(okay, false)
    eq(err:find("invalid 'self'", 1, true) ~= nil, true, err)
  )lua"),
            "");
  lua_close(L);
  // TearDown closes L again, so it needs a new state in place of the closed one.
  L = luaL_newstate();
  EXPECT_EQ(g_counted_destroyed, 3) << "closing the state frees nothing twice";
}

// Top-level widgets the table cannot hold (a later one takes the id, or
// the Lua class is not bound) are freed with a line each when the table is
// made; the rest go with the table. Nothing is left alive after 100 rounds.
TEST_F(GuiExtensionPackageTest, TopLevelWidgetsWithoutAnEntryAreFreedWithALine) {
  // The Lua class name is one that no package registers, so these widgets can be built but cannot
  // be put into the table.
  XMLGUI::register_tag("unboundcounted", "NoSuchLuaClass", [] { return new CountedLabel(); });
  struct Case {
    const char* xml;
    int built;  // counted widgets built
    int lost;   // of them, roots without an entry
  };
  // In the second case the window takes the id 'a' from the first label, so one label is lost
  // while 'b' lives on inside the window. In the last case neither label has an id, so each gets
  // its own key and none is lost.
  const Case cases[] = {
      {"<counted id='a'/><counted id='a'/>", 2, 1},
      {"<counted id='a'/><window id='a'><counted id='b'/></window>", 2, 1},
      {"<repeat start='1' end='3'><counted id='same'/></repeat>", 3, 2},
      {"<unboundcounted/><counted id='k'/><unboundcounted id='u'/>", 3, 2},
      {"<counted/><counted/>", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    g_counted_destroyed = 0;
    logger.take();
    // The XML goes in as a global because it contains quotes that would end the string literal in
    // the chunk.
    lua_pushstring(L, c.xml);
    lua_setglobal(L, "xml");
    for (int round = 0; round < 100; ++round) {
      ASSERT_EQ(run("local g = gui_from_xml_buffer('dup', xml) g = nil"), "");
      // Before the collection only the lost roots of this round are gone. With 2 built and 1 lost,
      // round 3 gives 3 * 2 + 1 = 7 here and 4 * 2 = 8 after the collection.
      EXPECT_EQ(g_counted_destroyed, round * c.built + c.lost);
      ASSERT_EQ(run("collectgarbage() collectgarbage()"), "");
      EXPECT_EQ(g_counted_destroyed, (round + 1) * c.built);
    }
    size_t freed_lines = 0;
    for (const auto& call : logger.take()) {
      freed_lines += call.module == "XMLGUI" && call.message.find("freed") != std::string::npos;
    }
    // One line for each lost widget in each of the 100 rounds, so 200 for a case that loses two.
    EXPECT_EQ(freed_lines, static_cast<size_t>(100 * c.lost));
  }
  // TearDown removes only the "counted" tag, so this one has to be removed here.
  XMLGUI::unregister_tag("unboundcounted");
}

TEST_F(GuiExtensionPackageTest, HostileCalls) {
  std::filesystem::create_directories("scripts/interface/xml");
  // The folder takes 22 characters and the extension 4, so 229 letters make a path of 255 and 230
  // make 256. Both files exist, so the second call comes back empty because of the length and not
  // because of a missing file.
  write("scripts/interface/xml/" + std::string(229, 'n') + ".xml", "<window id='w'/>");
  write("scripts/interface/xml/" + std::string(230, 'n') + ".xml", "<window id='w'/>");
  // A block of XML with no zero byte after it.
  const char xml[] = "<window id='u'/>";
  // The userdata leaves out the literal's closing zero, so a reader that looked for one would run
  // past the end of the block.
  void* block = lua_newuserdata(L, sizeof(xml) - 1);
  std::memcpy(block, xml, sizeof(xml) - 1);
  lua_setglobal(L, "block");
  EXPECT_EQ(run(R"lua(
    local okay, err = pcall(gui_from_xml_buffer, "x", {})
    eq(okay, false)
    eq(err:find("invalid XML buffer", 1, true) ~= nil, true, err)
    eq(gui_from_xml_buffer("u", block).u ~= nil, true, "the block is read to its length")
    eq(gui_from_xml(string.rep("n", 229)).w ~= nil, true)
    eq(select("#", gui_from_xml(string.rep("n", 230))), 0, "too long a name")
    pix = RemotePixMap:new_local()
    pix:set_url("file:///x")
    dds = DDSWidget:new_local()
  )lua"),
            "");
  lua_getglobal(L, "pix");
  // The global still refers to the object, so the pointer stays valid after the pop. Lua owns it
  // and the test must not delete it.
  auto* pix = static_cast<RemotePixMap*>(tolua_tousertype(L, -1, nullptr));
  lua_pop(L, 1);
  ASSERT_NE(pix, nullptr);
  // A file address from a script is refused before anything starts: no URL is stored, nothing is
  // waited for and a severe error is logged.
  EXPECT_EQ(pix->get_remote_file().get_url(), "");
  EXPECT_FALSE(pix->is_waiting());
  EXPECT_FALSE(logged("RemotePixMap", Logger::ERROR_SEVERE).empty());

  // Bytes cut short of a whole packed record show nothing.
  const unsigned char truncated[] = {0x44, 0x44, 0x53};
  // Only the pointer is pushed. The array belongs to this test and has to stay in scope while the
  // chunk below runs.
  tolua_pushusertype(L, const_cast<unsigned char*>(truncated), "Uint8");
  lua_setglobal(L, "bytes");
  // Neither a length too short for a record nor a negative one may raise a Lua error.
  EXPECT_EQ(run("dds:show_packed_dds(bytes, 3) dds:show_packed_dds(bytes, -1)"), "");
  lua_getglobal(L, "dds");
  auto* dds = static_cast<DDSWidget*>(tolua_tousertype(L, -1, nullptr));
  lua_pop(L, 1);
  ASSERT_NE(dds, nullptr);
  // The widget may have no root item yet or an empty one, and either means that nothing is shown.
  if (dds->get_root_item() != nullptr) {
    EXPECT_TRUE(dds->get_root_item()->get_tree_children().empty());
  }
}

}  // namespace
