// The render path loader on the recording back end: templates and
// instances, passes, blocks and modes, shaders and texture inputs, and when
// a file is loaded again; render path files are written by the tests.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/renderizer/custom_renderer.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system_extension/shader_system/render_path_loader.h"
#include "tests/core_engine/resource_system_extension/shader_system/shader_manager_fixture.h"
#include "tests/support/memory_archive.h"
#include "tests/support/memory_material.h"
#include "tests/support/memory_material_parameters.h"
#include "tests/support/memory_render_mode.h"
#include "tests/support/memory_render_pass.h"
#include "tests/support/memory_render_target.h"

namespace {

// A shader that loads only the names the test offers, with a default
// material of one texture parameter "tex" and one float "scale", and the
// techniques "main" and "alt".
class OfferedShader : public MemoryShader {
 public:
  // Keeps a pointer to the test's list and reads it only in load, so the list must outlive the
  // shader. The shader has an empty name until a load succeeds.
  explicit OfferedShader(const std::vector<std::string>* offered)
      : MemoryShader("", {"tex", "scale"}), names(offered) {
    // The order gives the technique indices the tests expect: main is 0 and alt is 1.
    techniques = {"main", "alt"};
  }
  // Succeeds only on an exact match with an offered name; a null name is treated as an empty one.
  // Name, parameters and default material are set only on success, so a failed shader keeps its
  // empty name and a null texture.
  bool load(const char* shader_name) override {
    const std::string wanted = shader_name ? shader_name : "";
    for (const std::string& known : *names) {
      if (known == wanted) {
        name = wanted;
        texture = CountedPtr<MemoryTextureParameter>::adopt(new MemoryTextureParameter("tex", -1));
        std::vector<CountedPtr<MaterialParameter>> parameters = {
            CountedPtr<MaterialParameter>(texture.get()),
            CountedPtr<MaterialParameter>::adopt(new MemoryFloatParameter("scale", 1.0f))};
        default_material = CountedPtr<IMaterial>::adopt(
            new MemoryMaterial(CountedPtr<MemoryShader>(this), std::move(parameters)));
        return true;
      }
    }
    return false;
  }
  // The material holds the shader: break the cycle when the test ends.
  void unload() override { default_material = {}; }

  const std::vector<std::string>* names;
  // The same object as the default material's first parameter, kept here so that tests can see
  // what was bound to it without a lookup.
  CountedPtr<MemoryTextureParameter> texture;
};

// Draws nothing and counts how often it is told of reloaded shaders.
class CountingCustomRenderer : public CustomRenderer {
 public:
  explicit CountingCustomRenderer(const std::string& n) : CustomRenderer(n) {}
  void render(RenderPass*) override {}
  void shaders_reloaded() override { ++reloads; }
  int reloads = 0;
};

// Gives the loader a screen of known size and shaders that need no source. Tests write render path
// files to disk, load them and look at what the recording renderer was given.
class RenderPathLoaderTest : public ShaderManagerFixture {
 protected:
  void SetUp() override {
    ShaderManagerFixture::SetUp();
    // Sizes relative to the screen are worked out from 1280 by 720, so -2 gives 640 by 360.
    recording->current_mode.width = 1280;
    recording->current_mode.height = 720;
    // Keeps a handle to each shader the renderer is asked for, both for inspection and so that
    // TearDown can unload them.
    recording->shader_factory = [this] {
      auto shader = CountedPtr<OfferedShader>::adopt(new OfferedShader(&offered));
      made.push_back(shader);
      return CountedPtr<IShader>(shader.get());
    };
  }
  void TearDown() override {
    // Unloading breaks the cycle between shader and default material, and it must happen while
    // made still holds the shaders; after the clear there would be no way to reach them.
    for (const auto& shader : made) shader->unload();
    made.clear();
    ShaderManagerFixture::TearDown();
  }

  // Goes through the manager's single instance, so it can be used only between start() and stop().
  RenderPathLoader& loader() { return *ShaderManager::get_instance()->get_render_path_loader(); }

  void write(const std::string& name, const std::string& text) {
    // Names may contain folders, such as render_paths/, and opening a stream does not create them.
    std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
    // The temporary stream closes the file at the end of the statement, so the text is on disk
    // before a loader reads it. An existing file is replaced.
    std::ofstream(path(name), std::ios::binary | std::ios::trunc) << text;
  }
  // Writes and loads a file of these children of the root.
  bool load(const std::string& body, const std::string& name = "path.xml") {
    // Wraps the body in a valid root element, so a test needs to write only the part it is about.
    // The result is the loader's own.
    write(name, "<render_path name=\"test\" shader_path=\"shaders\">" + body + "</render_path>");
    return loader().load_render_path(name);
  }
  // Moves the file's times by whole seconds. The loader goes by the modification time, and a
  // rewrite within the same second might not show, so tests move the time themselves instead of
  // waiting.
  void age(const std::string& name, int64_t seconds) {
    struct stat status {};
    ASSERT_EQ(::stat(path(name).c_str(), &status), 0);
    timespec times[2] = {{status.st_mtime + seconds, 0}, {status.st_mtime + seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path(name).c_str(), times, 0), 0);
  }

  // Null when no such mode is installed, since casting a null pointer gives null; tests rely on
  // this for modes that must be absent.
  MemoryRenderMode* mode(const std::string& name) {
    return static_cast<MemoryRenderMode*>(recording->get_render_mode(name).get());
  }
  // Does not check that the mode exists, so assert mode() first. The description is the one the
  // pass object was made with, after any block renames.
  const RenderPassDescription& pass(const std::string& mode_name, uint32_t index) {
    return static_cast<MemoryRenderPass*>(mode(mode_name)->get_pass(index).get())->description;
  }
  MemoryRenderPass* pass_object(const std::string& mode_name, uint32_t index) {
    return static_cast<MemoryRenderPass*>(mode(mode_name)->get_pass(index).get());
  }
  // Searches the renderer's list of names and records. The pointer is into that list and should
  // not be kept across a load or a reset.
  const RenderTargetTemplate* find_template(const std::string& name) {
    for (const auto& entry : recording->templates) {
      if (entry.first == name) return &entry.second;
    }
    return nullptr;
  }
  // Searches calls, not the logger, so take_log has to run first. Module, level and the whole text
  // must match.
  bool logged_line(const std::string& module, int level, const std::string& text) {
    for (const auto& call : calls) {
      if (call.module == module && call.level == level && call.message == text) return true;
    }
    return false;
  }
  // Appends to the lines already taken. A test that checks several loads clears calls between
  // them, or an old line could satisfy a later check.
  void take_log() {
    auto more = world.logger.take();
    calls.insert(calls.end(), more.begin(), more.end());
  }

  std::vector<std::string> offered = {"post", "scene"};
  std::vector<CountedPtr<OfferedShader>> made;
  std::vector<RecordingLogger::Call> calls;
};

// Mixes good entries with ones to be passed over: a template without a format, one whose name the
// test has already registered, an instance of an unknown template and an instance without a name.
// The empty render_modes element is needed, since a file without one is refused.
const char* const kTargets = R"(
<render_target_templates>
  <render_target name="half" usage="color" format="A8R8G8B8" width="-2" height="-2"/>
  <render_target name="strip" usage="color" format="R32F" width="300" height="0"/>
  <render_target name="square" usage="depth" format="Z24_S8" width="256" height="256"
                 mip_levels="3" is_texture="2" is_shadowmap="1"/>
  <render_target name="existing" usage="color" format="R16F" width="8" height="8"/>
  <render_target name="no_format" usage="color" width="8" height="8"/>
</render_target_templates>
<render_target_instances>
  <instance name="rt0" template="half"/>
  <instance name="orphan" template="x"/>
  <instance template="half"/>
</render_target_instances>
<render_modes/>
)";

TEST_F(RenderPathLoaderTest, TemplatesResolveAgainstTheScreenAndInstancesUseThem) {
  start(3);
  // Registered before the load under a name that the file also defines. Its format stays at
  // RTF_UNKNOWN, which shows later whether the file replaced it.
  RenderTargetTemplate kept;
  kept.width = 8;
  recording->add_render_target_template("existing", kept);
  ASSERT_TRUE(load(kTargets));
  take_log();

  struct Case {
    const char* name;
    uint32_t width, height;
    bool relative;
  };
  // On the 1280 by 720 screen, half is 1280 / 2 = 640 by 720 / 2 = 360. In strip the width 300 is
  // taken as it is, and the height 0 means the full 720. One dimension that depends on the screen
  // is enough to mark the template as relative.
  for (const Case& c : {Case{"half", 640, 360, true}, Case{"strip", 300, 720, true},
                        Case{"square", 256, 256, false}}) {
    SCOPED_TRACE(c.name);
    const RenderTargetTemplate* record = find_template(c.name);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->width, c.width);
    EXPECT_EQ(record->height, c.height);
    EXPECT_EQ(record->screen_relative, c.relative);
  }
  const RenderTargetTemplate* square = find_template("square");
  EXPECT_EQ(square->is_depth, 1u);
  EXPECT_EQ(square->format, RTF_Z24_S8);
  EXPECT_EQ(square->mip_levels, 3u);
  // The file says is_texture="2", which does not count as set, while is_shadowmap="1" does.
  EXPECT_FALSE(square->is_texture);
  EXPECT_TRUE(square->is_shadowmap);
  EXPECT_EQ(find_template("no_format"), nullptr);
  // The earlier template keeps its unknown format instead of R16F. It is also missing from the
  // created list, which is why the reset below leaves it alone.
  EXPECT_EQ(find_template("existing")->format, RTF_UNKNOWN);
  EXPECT_EQ(loader().get_created_templates(),
            (std::vector<std::string>{"half", "strip", "square"}));

  ASSERT_EQ(recording->targets.count("rt0"), 1u);
  auto* target = static_cast<MemoryRenderTarget*>(recording->targets["rt0"].get());
  EXPECT_EQ(target->name, "rt0");
  EXPECT_EQ(target->record.width, 640u);
  // Only rt0 is made: orphan has no template and the third instance has no name.
  EXPECT_EQ(loader().get_created_targets(), std::vector<std::string>{"rt0"});
  EXPECT_TRUE(
      logged_line("RenderPathLoader", Logger::WARNING, "Render target descriptor not found: x"));

  // Forgets the calls of the load, so the comparison sees only what the reset does. Targets go
  // before the templates they were made from.
  recording->clear_calls();
  loader().reset();
  EXPECT_EQ(recording->call_names({"remove_render_target:rt0", "remove_render_target_template:half",
                                   "remove_render_target_template:strip",
                                   "remove_render_target_template:square"}),
            (std::vector<std::string>{
                "remove_render_target:rt0", "remove_render_target_template:half",
                "remove_render_target_template:strip", "remove_render_target_template:square"}));
  ASSERT_EQ(recording->templates.size(), 1u);
  EXPECT_EQ(recording->templates[0].first, "existing");
  EXPECT_TRUE(recording->targets.empty());
}

TEST_F(RenderPathLoaderTest, FixedPipelineMakesNoTargetsAndFailedCreationIsLogged) {
  // With shader model 0 the load still succeeds, but the target sections have no effect.
  start(0);
  ASSERT_TRUE(load(kTargets));
  EXPECT_TRUE(recording->templates.empty());
  EXPECT_TRUE(recording->targets.empty());
  // The first manager has to be gone before another starts, and the extra frame lets its stop take
  // effect.
  stop();
  world.frames(1);

  start(2);
  // Makes the renderer refuse new targets. That costs a warning and the target, while the file as
  // a whole still loads.
  recording->fail_target_create = true;
  ASSERT_TRUE(load(kTargets));
  take_log();
  EXPECT_TRUE(
      logged_line("RenderPathLoader", Logger::WARNING, "Error creating render target: rt0"));
  EXPECT_TRUE(recording->targets.empty());
}

TEST_F(RenderPathLoaderTest, ExtremeSizesDivideWithoutOverflow) {
  start(2);
  // The least 32-bit integer has no positive counterpart in 32 bits, so negating it there would
  // overflow. The expected width is 1280 / 2147483648 = 0, and the height -1 gives 720 / 1 = 720.
  ASSERT_TRUE(load(R"(<render_target_templates>
    <render_target name="least" usage="color" format="R32F" width="-2147483648" height="-1"/>
  </render_target_templates><render_modes/>)"));
  const RenderTargetTemplate* record = find_template("least");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->width, 0u);
  EXPECT_EQ(record->height, 720u);
}

TEST_F(RenderPathLoaderTest, PassesKeepTargetsAndViewportAndReadTheirAttributes) {
  start(3);
  // The first pass sets nearly everything, the second asks to keep the targets, and the third is a
  // scale pass that keeps nothing. A target without a type is ignored.
  ASSERT_TRUE(load(R"(<render_modes><render_mode name="m">
    <pass name="first" usage="render_scene" sort="front_to_back" custom_renderer="grass"
          custom_parameter="7" occlusion_query="1" output_alpha="1">
      <render_target name="g0" type="color0"/><render_target name="g1" type="color3"/>
      <render_target name="z" type="depth"/><render_target name="ignored"/>
      <viewport width="100" height="50" pos_x="1" pos_y="2"/>
      <clear_color r="0.2" g="0.4" b="0.6" a="1"/><clear_depth value="0.5"/>
      <clear_stencil/>
    </pass>
    <pass name="second" usage="post_process" keep_render_targets="2" occlusion_query="2">
      <viewport width="9" height="9"/>
      <texture parameter="tex" buffer="g0"/>
    </pass>
    <pass name="third" usage="scale" render_target_src="g0" render_target_dst="g1">
      <viewport width="4"/>
    </pass>
  </render_mode></render_modes>)"));
  ASSERT_NE(mode("m"), nullptr);
  ASSERT_EQ(mode("m")->pass_count(), 3u);
  const RenderPassDescription& first = pass("m", 0);
  EXPECT_EQ(first.sort, SORT_FRONT_TO_BACK);
  EXPECT_TRUE(first.has_custom_renderer);
  EXPECT_EQ(first.custom_renderer, "grass");
  EXPECT_EQ(first.custom_parameter, 7);
  EXPECT_TRUE(first.occlusion_query);
  EXPECT_TRUE(first.output_alpha);
  // Once a pass names targets, the colour slots between them become none: color0 and color3 are
  // given, so slots 1 and 2 are empty.
  EXPECT_EQ(first.color_targets, (std::array<std::string, 4>{"g0", "none", "none", "g1"}));
  EXPECT_EQ(first.depth_target, "z");
  EXPECT_EQ(first.viewport, (std::array<int32_t, 4>{100, 50, 1, 2}));
  // Two of the flags are set, for colour and depth. The clear_stencil element has no value and
  // adds nothing.
  EXPECT_EQ(first.clear_flags, 3u);
  EXPECT_FLOAT_EQ(first.clear_color[1], 0.4f);
  EXPECT_FLOAT_EQ(first.clear_depth, 0.5f);

  const RenderPassDescription& second = pass("m", 1);
  // The value 2 turns keep_render_targets on but leaves occlusion_query off; the two attributes
  // are not read by the same rule.
  EXPECT_TRUE(second.keep_render_targets);
  EXPECT_FALSE(second.occlusion_query);
  EXPECT_EQ(second.color_targets, first.color_targets);
  EXPECT_EQ(second.depth_target, "z");
  // A pass that keeps the targets keeps their viewport too, so its own 9 by 9 is ignored and the
  // first pass's 100, 50, 1, 2 stays.
  EXPECT_EQ(second.viewport, first.viewport);
  // The pass has a texture element but no shader that could take it, so no binding is stored.
  EXPECT_TRUE(second.texture_bindings.empty());
  EXPECT_EQ(second.sort, SORT_NONE);

  const RenderPassDescription& third = pass("m", 2);
  EXPECT_EQ(third.scale_source, "g0");
  EXPECT_EQ(third.scale_destination, "g1");
  // Without keep_render_targets nothing carries over, so the colour target is the default one
  // again.
  EXPECT_EQ(third.color_targets[0], "default");
  // Viewport attributes that are left out are 0; only the width was given.
  EXPECT_EQ(third.viewport, (std::array<int32_t, 4>{4, 0, 0, 0}));
}

TEST_F(RenderPathLoaderTest, BlocksInsertWithRenamesAndFailWhenUndefined) {
  start(3);
  // The block is a pass with its own target and texture names, and the bind elements rename them
  // where the block is used. a_out is renamed twice, and one bind has no from.
  ASSERT_TRUE(load(R"(<render_pass_blocks>
    <render_pass_block name="blur">
      <pass name="blur_pass" usage="post_process">
        <render_target name="a_out" type="color0"/><render_target name="c" type="depth"/>
        <shader name="post" technique="main"/>
        <texture parameter="tex" buffer="a"/>
      </pass>
    </render_pass_block>
  </render_pass_blocks>
  <render_modes><render_mode name="m">
    <pass name="use" usage="render_pass_block" block="blur">
      <bind_texture from="a" to="b"/><bind_render_target from="c" to="d"/>
      <bind_render_target from="a_out" to="x"/><bind_render_target from="a_out" to="y"/>
      <bind_texture to="ignored"/>
    </pass>
  </render_mode></render_modes>)"));
  EXPECT_TRUE(loader().has_block("blur"));
  ASSERT_NE(mode("m"), nullptr);
  ASSERT_EQ(mode("m")->pass_count(), 1u);
  const RenderPassDescription& inserted = pass("m", 0);
  // The placeholder pass named use is replaced by the block's pass, which keeps its own name.
  EXPECT_EQ(inserted.name, "blur_pass");
  EXPECT_EQ(inserted.depth_target, "d");
  // Of the two renames for a_out, to x and then to y, the later one holds.
  EXPECT_EQ(inserted.color_targets[0], "y");
  ASSERT_EQ(inserted.texture_bindings.size(), 1u);
  EXPECT_EQ(inserted.texture_bindings[0].source, "b");
  // The mode's own description still has the unrenamed source a. The renames are made for the
  // inserted pass only, so the block can be used again with other names.
  EXPECT_EQ(mode("m")->description.passes[0].texture_bindings[0].source, "a");

  for (
      const char* body : {
          // A block naming one defined later.
          R"(<render_pass_blocks>
                <render_pass_block name="one"><pass name="p" usage="render_pass_block" block="two"/></render_pass_block>
                <render_pass_block name="two"><pass name="q" usage="post_process"/></render_pass_block>
              </render_pass_blocks><render_modes/>)",
          // A block above the shader model.
          R"(<render_pass_blocks><render_pass_block name="high" min_shader_model="4"/></render_pass_blocks>
              <render_modes/>)",
      }) {
    SCOPED_TRACE(body);
    write("bad.xml",
          std::string("<render_path name=\"n\" shader_path=\"s\">") + body + "</render_path>");
    // Blocks are read in order, so one that is defined later is still unknown. A block above the
    // shader model also fails the whole file, whereas a render mode above it is merely skipped.
    EXPECT_FALSE(loader().load_render_path("bad.xml"));
  }
}

TEST_F(RenderPathLoaderTest, ModesAboveTheShaderModelAreSkipped) {
  start(2);
  // With shader model 2, high needs 3 and is skipped, while low needs 2 and is kept. broken has a
  // pass without a name, and unscaled has a scale pass without a destination; each costs its own
  // mode and not the file.
  ASSERT_TRUE(load(R"(<render_modes>
    <render_mode name="high" min_shader_model="3"><pass name="p" usage="render_scene"/></render_mode>
    <render_mode name="low" min_shader_model="2"><pass name="p" usage="render_scene"/></render_mode>
    <render_mode name="broken"><pass usage="render_scene"/></render_mode>
    <render_mode name="unscaled"><pass name="s" usage="scale" render_target_src="a"/></render_mode>
  </render_modes>)"));
  EXPECT_EQ(mode("high"), nullptr);
  EXPECT_EQ(mode("broken"), nullptr);
  EXPECT_EQ(mode("unscaled"), nullptr);
  EXPECT_NE(mode("low"), nullptr);
  EXPECT_EQ(loader().get_created_modes(), std::vector<std::string>{"low"});
}

TEST_F(RenderPathLoaderTest, FixedPipelineDropsPassesWithNamedTargetsAndKeepsBlockRenames) {
  start(0);
  // Pass two draws to a named target, which the fixed pipeline does not have. Pass three gets a
  // named target only through a rename.
  ASSERT_TRUE(load(R"(<render_pass_blocks>
    <render_pass_block name="b"><pass name="bp" usage="post_process"/></render_pass_block>
  </render_pass_blocks>
  <render_modes><render_mode name="m">
    <pass name="one" usage="render_scene"/>
    <pass name="two" usage="render_scene"><render_target name="rt" type="color0"/></pass>
    <pass name="three" usage="render_pass_block" block="b"><bind_render_target from="default" to="out"/></pass>
    <pass name="four" usage="post_process"/>
  </render_mode></render_modes>)"));
  take_log();
  // The module is empty and the pass name two follows the text without a space; the match is
  // exact, so both belong in the expectation.
  EXPECT_TRUE(logged_line("", Logger::WARNING, "Cannot set pass on fixed function pipelinetwo"));
  ASSERT_NE(mode("m"), nullptr);
  // Four passes less the dropped one. The block's pass takes the place of three, so the order is
  // one, bp, four.
  ASSERT_EQ(mode("m")->pass_count(), 3u);
  EXPECT_EQ(pass("m", 0).name, "one");
  EXPECT_EQ(pass("m", 1).name, "bp");
  // Both colour slot 0 and depth were default, so the single rename changes both. The pass stays
  // although its target now has a name.
  EXPECT_EQ(pass("m", 1).color_targets[0], "out");
  EXPECT_EQ(pass("m", 1).depth_target, "out");
  EXPECT_EQ(pass("m", 2).name, "four");
}

TEST_F(RenderPathLoaderTest, MissingShaderFailsTheModeAndMissingTechniqueGivesMinusOne) {
  start(3);
  // Four modes that differ only in the shader element: an unknown shader, a good one, an unknown
  // technique and no shader name.
  ASSERT_TRUE(load(R"(<render_modes>
    <render_mode name="lost"><pass name="p" usage="post_process"><shader name="missing" technique="main"/></pass></render_mode>
    <render_mode name="found"><pass name="p" usage="post_process"><shader name="post" technique="alt"/></pass></render_mode>
    <render_mode name="guess"><pass name="p" usage="post_process"><shader name="post" technique="nope"/></pass></render_mode>
    <render_mode name="plain"><pass name="p" usage="post_process"><shader technique="main"/></pass></render_mode>
  </render_modes>)"));
  take_log();
  EXPECT_EQ(mode("lost"), nullptr);
  // Logged at INFO level, with the colour code for light red as part of the message text.
  EXPECT_TRUE(
      logged_line("RenderPathLoader", Logger::INFO,
                  std::string(log_color_codes[Logger::LIGHT_RED]) + "Shader missing failed"));
  ASSERT_NE(mode("found"), nullptr);
  // alt is the second technique of OfferedShader, hence 1.
  EXPECT_EQ(pass_object("found", 0)->technique, 1);
  ASSERT_NE(pass_object("found", 0)->shader.get(), nullptr);
  EXPECT_EQ(pass_object("found", 0)->shader->get_name(), "post");
  // An unknown technique does not fail the mode. The pass keeps its shader and gets -1, and a
  // warning names the technique.
  EXPECT_EQ(pass_object("guess", 0)->technique, -1);
  EXPECT_TRUE(logged_line("RenderPathLoader", Logger::WARNING,
                          "Technique <nope> not found in shader post"));
  // Without a shader name the element is passed over, so the technique stays 0 although main was
  // asked for.
  EXPECT_EQ(pass_object("plain", 0)->shader.get(), nullptr);
  EXPECT_EQ(pass_object("plain", 0)->technique, 0);
}

TEST_F(RenderPathLoaderTest, TextureInputsBindTargetsByNameOrById) {
  start(3);
  auto named = CSPRenderTarget::adopt(new MemoryRenderTarget());
  // Three kinds of target: one set by name through the renderer, one placed straight in the
  // recorder's map, and one name in that map with a null target.
  renderer->set_render_target("named", named);
  auto stored = CSPRenderTarget::adopt(new MemoryRenderTarget());
  recording->targets["stored"] = stored;
  recording->targets["ghost"] = CSPRenderTarget();

  struct Case {
    const char* texture;  // the texture element's attributes
    const char* line;     // a WARNING expected, or ""
    RenderTarget* bound;
    bool bound_at_all;
  };
  // In the second case buffer and name are both given, and buffer wins. A known id with a null
  // target, ghost, still binds and warns, while an unknown id, nowhere, binds nothing and gives no
  // line to check.
  const Case cases[] = {
      {R"(parameter="tex" name="named")", "", named.get(), true},
      {R"(parameter="tex" buffer="stored" name="named")", "", stored.get(), true},
      {R"(parameter="tex" texture="ghost")", "RT is Null", nullptr, true},
      {R"(parameter="tex" buffer="nowhere")", "", nullptr, false},
      {R"(parameter="absent" buffer="stored")", "Parameter <absent> not found in shader post",
       nullptr, false},
      {R"(parameter="scale" buffer="stored")", "Parameter <scale> is not a texture", nullptr,
       false},
  };
  int file = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texture);
    // A shader may be used by more than one case, so an earlier binding has to be wiped or it
    // would look like the result of the next load. Shaders that never loaded have no texture
    // parameter.
    for (const auto& shader : made) {
      if (shader->texture) {
        shader->texture->bound_target = nullptr;
        shader->texture->render_target = false;
      }
    }
    // Each case gets a file name of its own, so the check for unchanged files cannot turn a load
    // away.
    ASSERT_TRUE(
        load(std::string(R"(<render_modes><render_mode name="m"><pass name="p" usage="post_process">
      <shader name="post" technique="main"/><texture )") +
                 c.texture + "/></pass></render_mode></render_modes>",
             "case" + std::to_string(file++) + ".xml"));
    take_log();
    if (*c.line) {
      EXPECT_TRUE(logged_line("RenderPathLoader", Logger::WARNING, c.line));
    }
    // Without this, a line from one case could satisfy the expectation of a later one.
    calls.clear();
    ASSERT_NE(pass_object("m", 0), nullptr);
    auto* shader = static_cast<OfferedShader*>(pass_object("m", 0)->shader.get());
    // The flag is checked apart from the pointer, because a null bound target means two things:
    // bound to nothing, as with ghost, or not bound at all.
    EXPECT_EQ(shader->texture->render_target, c.bound_at_all);
    EXPECT_EQ(shader->texture->bound_target, c.bound);
  }
}

TEST_F(RenderPathLoaderTest, UnchangedFilesAreNotLoadedAgain) {
  start(3);
  const std::string body =
      R"(<render_modes><render_mode name="m"><pass name="p" usage="render_scene"/></render_mode></render_modes>)";
  ASSERT_TRUE(load(body));
  // False here means that there was nothing to do. The modes of the first load stay installed.
  EXPECT_FALSE(loader().load_render_path("path.xml"));
  EXPECT_NE(mode("m"), nullptr);
  // Two seconds forward is a change even where times are compared in whole seconds. The content is
  // the same, so the time alone causes the load.
  age("path.xml", 2);
  EXPECT_TRUE(loader().load_render_path("path.xml"));
  EXPECT_NE(mode("m"), nullptr);

  // Only in the shader source: its time cannot be read, so it loads each time.
  auto source = std::make_unique<MemoryArchive>();
  source->files["packed.xml"] =
      "<render_path name=\"p\" shader_path=\"s\">" + body + "</render_path>";
  ShaderManager::get_instance()->set_shader_source(std::move(source));
  EXPECT_TRUE(loader().load_render_path("packed.xml"));
  EXPECT_TRUE(loader().load_render_path("packed.xml"));
  EXPECT_EQ(loader().get_name(), "p");
  EXPECT_EQ(loader().get_shader_path(), "s");
}

TEST_F(RenderPathLoaderTest, UnreadableFilesAreLogged) {
  start(3);
  auto source = std::make_unique<MemoryArchive>();
  // Cut off inside the first tag. It is found in the shader source but cannot be parsed, whereas
  // absent.xml is found nowhere; the two cases log different lines.
  source->files["broken.xml"] = "<render_path name=";
  ShaderManager::get_instance()->set_shader_source(std::move(source));
  EXPECT_FALSE(loader().load_render_path("broken.xml"));
  EXPECT_FALSE(loader().load_render_path("absent.xml"));
  take_log();
  EXPECT_TRUE(logged_line("load_render_path", Logger::ERROR_SEVERE,
                          "Packed XML Render Path load FAILED: broken.xml"));
  EXPECT_TRUE(logged_line("load_render_path", Logger::ERROR_SEVERE,
                          "XML Render Path load FAILED: absent.xml"));
}

TEST_F(RenderPathLoaderTest, ResetRemovesModesThenTargetsThenTemplates) {
  start(3);
  ASSERT_TRUE(load(
      R"(<render_target_templates><render_target name="t" usage="color" format="R32F"/></render_target_templates>
    <render_target_instances><instance name="i" template="t"/></render_target_instances>
    <render_modes><render_mode name="m"><pass name="p" usage="render_scene"/></render_mode></render_modes>)"));
  // Starts the record afresh, so the calls below are those of the reset alone.
  recording->clear_calls();
  loader().reset();
  // The reverse of the order in which things depend on each other: the mode draws to targets, and
  // a target is made from a template. The list is compared in order, so a swap would fail.
  EXPECT_EQ(recording->call_names({"remove_render_mode:m", "remove_render_target:i",
                                   "remove_render_target_template:t"}),
            (std::vector<std::string>{"remove_render_mode:m", "remove_render_target:i",
                                      "remove_render_target_template:t"}));
  EXPECT_EQ(mode("m"), nullptr);
  EXPECT_TRUE(loader().get_created_modes().empty());
}

TEST_F(RenderPathLoaderTest, AFaultyEditUnderReloadKeepsTheInstalledPath) {
  recording->shader_model = 3;
  world.vars.set_int_var("vg_use_deferred_shading", 0, GlobalVars::VAR);
  start(3);
  // The file that load_render_paths chooses for shader model 3 without deferred shading, so a
  // reload comes back to this same file.
  const std::string file = "render_paths/render_path_gl_sm3.xml";
  write(file, R"(<render_path name="good" shader_path="s"><render_modes>
    <render_mode name="m"><pass name="p" usage="render_scene"/></render_mode></render_modes></render_path>)");
  ASSERT_TRUE(ShaderManager::get_instance()->load_render_paths());
  ASSERT_NE(mode("m"), nullptr);
  int step = 0;
  // Three faults found at different depths: XML that is not closed, a file without render_modes,
  // and a block that uses an undefined one. The last is well formed, so the old path must survive
  // until the new one is known to be good.
  for (const char* text : {
           "<render_path name=\"bad\" shader_path=\"s\"><render_modes>",
           "<render_path name=\"bad\" shader_path=\"s\"></render_path>",
           R"(<render_path name="bad" shader_path="s"><render_pass_blocks>
                <render_pass_block name="b"><pass name="p" usage="render_pass_block" block="none"/></render_pass_block>
              </render_pass_blocks><render_modes/></render_path>)",
       }) {
    SCOPED_TRACE(text);
    write(file, text);
    // Writing sets the time back to the present, so the offset grows by 2, 4 and 6 seconds to give
    // each edit a time of its own. An unchanged time would skip the load, and the test would pass
    // without trying the edit.
    age(file, 2 * ++step);
    ShaderManager::get_instance()->reload_shaders();
    EXPECT_NE(mode("m"), nullptr);
    // Neither the mode nor the loader's name may come from the faulty file.
    EXPECT_EQ(loader().get_name(), "good");
  }
}

TEST_F(RenderPathLoaderTest, TheFileFollowsTheApiAndShaderModel) {
  world.vars.set_int_var("vg_use_deferred_shading", 0, GlobalVars::VAR);
  start(2);
  struct Case {
    int32_t level;
    bool fixed;
    const char* file;
    int deferred;
  };
  // Model 4 takes the high file and turns deferred shading on, unless the fixed pipeline is
  // forced. Models 0 and 1 fall back to the fixed file as well.
  const Case cases[] = {
      {4, false, "render_paths/render_path_gl_sm3_high.xml", 1},
      {4, true, "render_paths/render_path_gl_fixed.xml", 0},
      {0, false, "render_paths/render_path_gl_fixed.xml", 0},
      {1, false, "render_paths/render_path_gl_fixed.xml", 0},
      {2, false, "render_paths/render_path_gl_sm2.xml", 0},
      {3, false, "render_paths/render_path_gl_sm3.xml", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The first case leaves the variable at 1, so it is put back before each choice.
    world.vars.set_int_var("vg_use_deferred_shading", 0);
    recording->shader_model = c.level;
    if (c.fixed) {
      recording->fixed_pipeline = true;
    } else {
      // Without the override, the shader model alone decides whether the pipeline is fixed.
      recording->fixed_pipeline.reset();
    }
    // None of these files has been written, so the result is not checked; the log line shows which
    // one was chosen.
    ShaderManager::get_instance()->load_render_paths();
    take_log();
    EXPECT_TRUE(
        logged_line("CManager", Logger::INFO, std::string("Loading render paths from ") + c.file));
    calls.clear();
    EXPECT_EQ(world.vars.get_int_var("vg_use_deferred_shading"), c.deferred);
  }
  bool deferred = false;
  // Called directly, because the recording renderer leads only to gl files. The reference argument
  // reports whether the choice needs deferred shading.
  EXPECT_EQ(ShaderManager::choose_render_path(2, 4, false, deferred),
            "render_paths/render_path_d3d9_sm3_high.xml");
  EXPECT_TRUE(deferred);
  EXPECT_EQ(ShaderManager::choose_render_path(1, 3, false, deferred), "");
}

TEST_F(RenderPathLoaderTest, PreloadingLoadsOneShaderAFrameWhenAsked) {
  for (int setting : {1, 0}) {
    SCOPED_TRACE(setting);
    world.vars.set_int_var("vg_preload_shaders", setting, GlobalVars::VAR);
    world.vars.set_int_var("vg_preload_shaders", setting);
    ShaderManager* manager = start(3);
    // Two shader files and one without the .gl ending, which must not be counted as a shader.
    auto source = std::make_unique<MemoryArchive>();
    source->files["shaders/glsl/post.gl"] = "x";
    source->files["shaders/glsl/scene.gl"] = "x";
    source->files["shaders/glsl/readme"] = "x";
    manager->set_shader_source(std::move(source));
    // The table may already hold shaders from the start, so growth is measured from here.
    const size_t before = manager->get_shader_table().size();
    manager->load_render_paths();
    std::vector<size_t> loaded;
    // Six frames for two shaders leave room to see both that loading is spread out and that it
    // comes to an end.
    for (int frame = 0; frame < 6; ++frame) {
      world.frame(16);
      loaded.push_back(manager->get_shader_table().size() - before);
    }
    if (setting == 1) {
      // Any step between two frames may add one shader at most.
      for (size_t i = 1; i < loaded.size(); ++i) EXPECT_LE(loaded[i] - loaded[i - 1], 1u);
      EXPECT_EQ(loaded.back(), 2u);
      EXPECT_TRUE(manager->get_preload_queue().empty());
      EXPECT_FALSE(manager->is_preloading());
    } else {
      EXPECT_EQ(loaded.back(), 0u);
    }
    // The next setting needs a manager of its own, so this one is stopped and given a frame to go.
    stop();
    world.frames(1);
  }
}

TEST_F(RenderPathLoaderTest, ReloadReloadsShadersTellsCustomRenderersAndPreloadsAgain) {
  world.vars.set_int_var("vg_preload_shaders", 1, GlobalVars::VAR);
  world.vars.set_int_var("vg_preload_shaders", 1);
  ShaderManager* manager = start(3);
  // Nothing here passes this object to the manager, so the reload has to reach it by way of its
  // CustomRenderer base.
  auto* custom = new CountingCustomRenderer("grass");
  // Both shaders are loaded before the reload, so that each has something to reload.
  manager->get_shader("post");
  manager->get_shader("scene");
  auto source = std::make_unique<MemoryArchive>();
  // Only post is in the source, so the preload queue below holds it alone although scene is loaded
  // too.
  source->files["shaders/glsl/post.gl"] = "x";
  manager->set_shader_source(std::move(source));
  manager->reload_shaders();
  int registered = 0;
  for (const auto& shader : made) {
    // Shaders that were made but never loaded have no name and are left out of the count.
    if (shader->name.empty()) continue;
    ++registered;
    EXPECT_EQ(shader->reloads, 1) << shader->name;
  }
  EXPECT_EQ(registered, 2);
  EXPECT_EQ(custom->reloads, 1);
  // No frame has run since the reload, so the queue is still full and preloading is still on.
  EXPECT_EQ(manager->get_preload_queue(), std::deque<std::string>{"post"});
  EXPECT_TRUE(manager->is_preloading());
}

}  // namespace
