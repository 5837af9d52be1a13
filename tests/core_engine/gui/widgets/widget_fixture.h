#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "tests/support/recording_renderer_fixture.h"
#include "tests/support/test_event_import.h"

// A widget that counts its layouts and can stack its children.
class CountingWidget : public Widget {
 public:
  explicit CountingWidget(bool stacks = false) : stacking(stacks) {}
  void resize_childs_internal() override {
    ++layouts;
    if (stacking) fill_children();
  }
  int layouts = 0;
  bool stacking;
};

// Widgets on the recording back end with a dispatcher; `screen` is a root
// with a draw area of the renderer's size.
class WidgetTest : public RecordingRendererFixture<> {
 protected:
  void SetUp() override {
    RecordingRendererFixture<>::SetUp();
    renderer->current_mode.width = 640;
    renderer->current_mode.height = 480;
    dispatcher = std::make_unique<TestEventImport>();
    screen = std::make_unique<CountingWidget>();
    screen->set_draw_area(new Drawable_GUIMesh());
    logger.take();
  }
  void TearDown() override {
    screen.reset();
    dispatcher.reset();
    RecordingRendererFixture<>::TearDown();
  }
  // Every message logged, as "module|level|text".
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const auto& call : logger.take()) {
      out.push_back(call.module + "|" + std::to_string(call.level) + "|" + call.message);
    }
    return out;
  }

  std::unique_ptr<TestEventImport> dispatcher;
  std::unique_ptr<CountingWidget> screen;
};
