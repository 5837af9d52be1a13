#pragma once

#include <cstdint>

#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/progress_bar.h"
#include "core_engine/gui/widgets/separator.h"

class Skin;

// One task of the task status strip: a separator, the task's label, its
// progress bar and a second label, left to right at their natural sizes.
// None of them takes input: every event goes on to the row's parent.
// Main thread only.
class TaskRow : public HBox {
 public:
  static constexpr const char* kLabelSkinItem = "task_label";
  static constexpr const char* kBarSkinItem = "task_progressbar";
  static constexpr int32_t kBarMinWidth = 100;
  static constexpr int32_t kBarMinHeight = 1;
  // Status values are percentages: the bar's full scale.
  static constexpr double kFullScale = 100.0;

  TaskRow();
  ~TaskRow() override;

  Separator& get_separator() { return separator; }
  Label& get_task_label() { return task_label; }
  ProgressBar& get_progress_bar() { return progress_bar; }
  Label& get_extra_label() { return extra_label; }

  // The skin goes to the children, each taking its own item when the skin
  // has one, and not to the row's own background.
  void set_skin_internal(Skin* item) override;

 private:
  Separator separator;
  Label task_label;
  ProgressBar progress_bar;
  Label extra_label;
};
