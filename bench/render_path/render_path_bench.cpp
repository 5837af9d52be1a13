// Loading a render path of 40 passes (a mode of 36 and a block of 4
// inserted once), from the shader source into the recording back end,
// against parsing the same text alone.
#include <memory>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/misc/xml/xml_parser.h"
#include "core_engine/resource_system_extension/shader_system/render_path_loader.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "tests/support/memory_archive.h"
#include "tests/support/recording_renderizer.h"

namespace {

const char* const kPath = "render_paths/bench.xml";

// Puts the XML together in stages: the first piece leaves render_pass_block open for the first
// loop to fill, the next closes it and opens render_mode, and the return closes what is left. The
// counters keep the names apart, b0 to b3 in the block and p0 to p35 in the mode.
std::string render_path_text() {
  std::string text = R"(<render_path name="bench" shader_path="shaders">
<render_target_templates>
  <render_target name="half" usage="color" format="A8R8G8B8" width="-2" height="-2"/>
  <render_target name="depth" usage="depth" format="Z24_S8"/>
</render_target_templates>
<render_target_instances>
  <instance name="rt0" template="half"/><instance name="z0" template="depth"/>
</render_target_instances>
<render_pass_blocks><render_pass_block name="b">)";
  for (int i = 0; i < 4; ++i) {
    text += "<pass name=\"b" + std::to_string(i) +
            R"(" usage="post_process"><render_target name="rt0" type="color0"/>
               <viewport width="64" height="64"/><clear_color r="0" g="0" b="0" a="1"/></pass>)";
  }
  text += R"(</render_pass_block></render_pass_blocks><render_modes><render_mode name="m">
<pass name="insert" usage="render_pass_block" block="b"><bind_render_target from="rt0" to="out"/></pass>)";
  for (int i = 0; i < 36; ++i) {
    text += "<pass name=\"p" + std::to_string(i) +
            R"(" usage="render_scene" sort="front_to_back" occlusion_query="1">
               <render_target name="rt0" type="color0"/><render_target name="z0" type="depth"/>
               <viewport width="640" height="360"/><clear_depth value="1"/></pass>)";
  }
  return text + "</render_mode></render_modes></render_path>";
}

struct Setup {
  Setup() {
    // Must come before create_renderer, which then makes a RecordingRenderizer; the static_cast
    // below is unchecked and relies on that.
    RecordingRenderizer::install_factory();
    renderer.reset(
        static_cast<RecordingRenderizer*>(Renderizer::create_renderer("opengl", 0, nullptr)));
    renderer->shader_model = 3;
    renderer->current_mode.width = 1280;
    renderer->current_mode.height = 720;
    auto source = std::make_unique<MemoryArchive>();
    // text is complete here because member initializers run before the constructor body.
    source->files[kPath] = text;
    manager.set_shader_source(std::move(source));
  }

  std::string text = render_path_text();
  // Members are destroyed in reverse order, so the manager goes before the renderer.
  std::unique_ptr<RecordingRenderizer> renderer;
  ShaderManager manager;
};

}  // namespace

static void BM_LoadRenderPath(benchmark::State& state) {
  // Built before the loop, so neither making the text nor creating the renderer is timed.
  Setup s;
  RenderPathLoader loader;
  for (auto _ : state) {
    // Only in the shader source: loaded anew each time.
    bool loaded = loader.load_render_path(kPath);
    benchmark::DoNotOptimize(loaded);
  }
  // Exactly one mode is expected however often the loop ran, so loads that all failed and loads
  // that piled up modes both end as an error.
  if (loader.get_created_modes().size() != 1) state.SkipWithError("the mode was not installed");
}
BENCHMARK(BM_LoadRenderPath);

static void BM_ParseRenderPathText(benchmark::State& state) {
  Setup s;
  for (auto _ : state) {
    // A fresh document for each parse, so its construction and destruction count in the time.
    TiXmlDocument document;
    XmlParseResult result = parse_xml(s.text, document);
    benchmark::DoNotOptimize(result.depth);
  }
}
BENCHMARK(BM_ParseRenderPathText);

ORV_BENCH_RATIO("BM_LoadRenderPath", "BM_ParseRenderPathText", RatioReporter::TIME, 0);
