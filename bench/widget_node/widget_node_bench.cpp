// The pass operation of 500 widget nodes, each holding a label and a
// progress bar, against the draw of the same 500 widget trees on a Screen.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/null_renderizer.h"
#include "bench/support/quiet_global_vars.h"
#include "bench/support/ratio_reporter.h"
#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/progress_bar.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/gui_extension/camera_widget.h"
#include "core_engine/gui_extension/widget_node.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/visual/nodes/camera_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"

namespace {

constexpr int kNodes = 500;
constexpr int32_t kWidth = 1280, kHeight = 720;
constexpr int32_t kTreeW = 60, kTreeH = 20;

// A label over a half-full progress bar, in a tree of kTreeW × kTreeH.
void fill_tree(Widget& top, int index) {
  top.set_size(kTreeW, kTreeH);
  auto* label = new Label();
  label->set_parent_deletes();
  label->set_text("unit " + std::to_string(index));
  top.add_child(label);
  label->set_pos(0, 0);
  label->set_size(kTreeW, kTreeH / 2);
  auto* bar = new ProgressBar();
  bar->set_parent_deletes();
  top.add_child(bar);
  bar->set_pos(0, kTreeH / 2);
  bar->set_size(kTreeW, kTreeH / 2);
}

struct World {
  World() {
    vars.set_int_var("vg_enable_shadowmaps", 0);
    renderer.current_mode.width = kWidth;
    renderer.current_mode.height = kHeight;
    screen.set_draw_area(new Drawable_GUIMesh());
    screen.set_size(kWidth, kHeight);
    widget = std::make_unique<CameraWidget>();
    screen.add_child(widget.get());
    widget->set_pos(0, 0);
    widget->set_size(kWidth, kHeight);
    camera = graph.create_camera_node();
    graph.get_root_node()->add_child(camera, true);
    camera->set_view_direct({0, 5, 30}, {0, 0, 0}, 60.0f);
    camera->update();
    widget->add_camera(camera, &graph);
  }
  ~World() {
    for (Widget* tree : trees) delete tree;
    widget.reset();
  }

  void add_nodes() {
    for (int i = 0; i < kNodes; ++i) {
      auto* node = new WidgetNode();
      graph.get_root_node()->add_child(node, true);
      node->set_position(static_cast<float>(i % 25) - 12.0f, 0.0f,
                         static_cast<float>(i / 25) * -1.0f);
      node->set_camera_widget(widget.get());
      fill_tree(*node->get_top_widget(), i);
      node->get_top_widget()->show();
      nodes.push_back(node);
    }
    // One frame sets the frame camera the pass reads.
    widget->render(0, 0, kWidth, kHeight, 0, 0, 1);
  }

  void add_trees() {
    for (int i = 0; i < kNodes; ++i) {
      auto* tree = new Widget();
      screen.add_child(tree);
      tree->set_pos((i % 20) * kTreeW, (i / 20) * kTreeH);
      fill_tree(*tree, i);
      trees.push_back(tree);
    }
    screen.draw_tree();
  }

  QuietVars vars;
  NullRenderizer renderer;
  Scene::ClientSceneGraph graph;
  Scene::CameraNode* camera = nullptr;
  Screen screen;
  std::unique_ptr<CameraWidget> widget;
  std::vector<WidgetNode*> nodes;
  std::vector<Widget*> trees;
};

void BM_WidgetNodePass(benchmark::State& state) {
  World world;
  world.add_nodes();
  CustomRenderList& list = *world.widget->get_render_lists().lists[RenderListSet::LIST_GUI];
  size_t queued = 0;
  for (auto _ : state) {
    for (WidgetNode* node : world.nodes) node->queue_for_pass(RenderListSet::LIST_GUI, list);
    queued = list.instances.size();
    list.clear();
  }
  state.counters["drawables"] = static_cast<double>(queued);
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_WidgetNodePass)->Unit(benchmark::kMicrosecond);

// Anchor: the same trees redrawn on a Screen.
void BM_ScreenDrawTrees(benchmark::State& state) {
  World world;
  world.add_trees();
  for (auto _ : state) {
    for (Widget* tree : world.trees) tree->queue_redraw();
    world.screen.draw_tree();
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_ScreenDrawTrees)->Unit(benchmark::kMicrosecond);

}  // namespace

ORV_BENCH_RATIO("BM_WidgetNodePass", "BM_ScreenDrawTrees", RatioReporter::TIME, 0);
