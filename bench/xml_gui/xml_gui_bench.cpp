// Building a description of 2,000 widgets (a box of 100 rows of a label,
// a button and 17 more labels, made by repeats) into a Lua table, and one
// of 100,000 labels in one panel made by three nested repeats, against
// parsing the first text alone.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <tinyxml.h>
#include <lua.hpp>

#include "bench/support/ratio_reporter.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui_extension/gui_from_xml.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/xml/xml_parser.h"
#include "tests/support/gui_lua_classes.h"
#include "tests/support/recording_renderizer.h"

namespace {

constexpr int kRows = 100;

// 1 box, then per row an hbox, a button and 17 labels: 1 + 100 * 19 + 99
// more labels in a last row make 2,000.
const std::string& document() {
  static const std::string text = [] {
    std::string out = "<vbox id=\"root\">";
    for (int row = 0; row < kRows; ++row) {
      out += "<hbox id=\"row" + std::to_string(row) + "\"><button id=\"b" + std::to_string(row) +
             "\">Press</button>";
      out += "<repeat start=\"1\" end=\"17\"><label id=\"l" + std::to_string(row) +
             "_#\" text=\"cell\" align=\"left\"/></repeat></hbox>";
    }
    out += "<repeat start=\"1\" end=\"99\"><label id=\"tail#\"/></repeat></vbox>";
    return out;
  }();
  return text;
}

struct Setup {
  Setup() {
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
  }
  GlobalVars vars;
  std::unique_ptr<Renderizer> renderer;
};

// Builds `text` each round; the widgets, `count` of them, go outside the timing.
void build_rounds(benchmark::State& state, const std::string& text, size_t count) {
  static Setup setup;
  lua_State* L = luaL_newstate();
  register_gui_test_classes(L);
  std::vector<Widget*> built;
  for (auto _ : state) {
    gui_from_xml_text(L, text, "bench", nullptr, &built);
    lua_pop(L, 1);
    state.PauseTiming();
    if (built.size() != count) state.SkipWithError("not the widgets asked for");
    // Held as a tree's own destruction holds it: children leaving a laid-out
    // box one by one would each walk the box.
    for (Widget* widget : built) {
      if (widget->get_parent() == nullptr) widget->lock_resize();
    }
    for (auto it = built.rbegin(); it != built.rend(); ++it) delete *it;
    lua_gc(L, LUA_GCCOLLECT, 0);
    state.ResumeTiming();
  }
  lua_close(L);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}

void BM_BuildXmlGui(benchmark::State& state) {
  build_rounds(state, document(), 2000);
}
BENCHMARK(BM_BuildXmlGui)->Unit(benchmark::kMillisecond);

// Three nested repeats of labels in one panel, to the builder's widget cap.
const std::string kRepeatDocument =
    "<panel><repeat end=\"100\"><repeat end=\"100\"><repeat end=\"10\"><label/></repeat>"
    "</repeat></repeat></panel>";

void BM_BuildRepeatedLabels(benchmark::State& state) {
  build_rounds(state, kRepeatDocument, 100000);
}
BENCHMARK(BM_BuildRepeatedLabels)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same labels packed into one box: laid out once, not at every pack.
const std::string kRepeatBoxDocument =
    "<vbox><repeat end=\"100\"><repeat end=\"100\"><repeat end=\"10\"><label/></repeat>"
    "</repeat></repeat></vbox>";

void BM_BuildRepeatedLabelsInABox(benchmark::State& state) {
  build_rounds(state, kRepeatBoxDocument, 100000);
}
BENCHMARK(BM_BuildRepeatedLabelsInABox)->Unit(benchmark::kMillisecond)->Iterations(3);

// The anchor: the XML entry point parsing the same text.
void BM_ParseXmlOnly(benchmark::State& state) {
  for (auto _ : state) {
    TiXmlDocument doc;
    benchmark::DoNotOptimize(parse_xml(document(), doc).depth);
  }
}
BENCHMARK(BM_ParseXmlOnly)->Unit(benchmark::kMillisecond);

}  // namespace

ORV_BENCH_RATIO("BM_BuildXmlGui", "BM_ParseXmlOnly", RatioReporter::TIME, 0);
