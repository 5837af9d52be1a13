#include "tools/internal/applets/screenshot_applet/screenshot_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/readers/jpg_read.h"
#include "core_engine/graphics/readers/png_read.h"
#include "core_engine/graphics/types/texture_format.h"
#include "core_engine/gui/widgets/style_box.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/network/system_utilities.h"
#include "core_engine/platform/file_system.h"
#include "core_engine/platform/thread_number.h"
#include "tools/internal/applets/screenshot_applet/screenshot_name.h"
#include "tools/internal/applets/screenshot_applet/screenshot_settings.h"

namespace {

constexpr const char* kModule = "Screenshot";
constexpr const char* kSource = "tools/internal/applets/screenshot_applet/screenshot_window";

// The gallery whose saver runs on this thread: encoder progress from any
// other thread is not ours.
thread_local const ScreenshotWindow* saving_window = nullptr;

uint32_t power_of_two_at_least(int32_t size) {
  uint32_t value = 1;
  while (static_cast<int64_t>(value) < size) value <<= 1;
  return value;
}

StyleBox textured(uint32_t texture_id) {
  StyleBox style;
  style.set_mode(StyleBox::TEXTURE);
  style.set_texture_ID(static_cast<int32_t>(texture_id));
  return style;
}

bool write_all(int fd, const uint8_t* data, uint64_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<uint64_t>(written);
  }
  return true;
}

}  // namespace

ScreenshotWindow::ScreenshotWindow() {
  set_title(screenshot_settings::kWindowTitle);
  set_dockable(false);
  get_max_med_button()->hide();
  get_min_button()->hide();

  add_child(&main_box);
  main_box.pack_shrink(&left_column);
  left_column.pack_expand(&name_list);
  name_list.set_default_min_size(screenshot_settings::kListMinWidth,
                                 screenshot_settings::kListMinHeight);
  left_column.pack_shrink(&list_buttons);
  save_all_button.set_text("Save all");
  remove_all_button.set_text("Remove all");
  list_buttons.pack_expand(&save_all_button);
  list_buttons.pack_expand(&remove_all_button);
  main_box.pack_expand(&right_column);
  right_column.pack_expand(&frame);
  frame.add_child(&clip);
  clip.add_child(&preview);
  right_column.pack_shrink(&name_row);
  name_row.pack_expand(&name_field);
  save_button.set_text("Save");
  remove_button.set_text("Remove");
  name_row.pack_shrink(&save_button);
  name_row.pack_shrink(&remove_button);
  right_column.pack_shrink(&progress_bar);
  progress_bar.set_min(0.0);
  progress_bar.set_max(screenshot_settings::kProgressFullScale);
  progress_bar.hide();
  mark_children_as_parts();

  name_list.select_row.connect([this](int32_t row) {
    if (row >= 0) select(static_cast<uint32_t>(row));
  });
  name_field.changed.connect([this] { rename_current(); });
  name_field.return_pressed.connect([this] { save(name_field.get_text()); });
  save_button.push.connect([this] { save(name_field.get_text()); });
  remove_button.push.connect([this] { remove_current(); });
  save_all_button.push.connect([this] { save_all(); });
  remove_all_button.push.connect([this] { remove_all(); });
  close.connect([this](Window* window) { on_close(window); });
  frame.resize.connect([this] {
    // The frame does not lay out its child: the clip box follows it here.
    clip.set_size(frame.get_width(), frame.get_height());
    fit_preview();
  });
  encoder_connections.push_back(
      png_write_progress.connect([this](int row, int pass) { set_progress(row, pass); }));
  encoder_connections.push_back(
      jpg_write_progress.connect([this](int row, int pass) { set_progress(row, pass); }));

  progress_timer = std::make_unique<FrameTimerEvent>("screenshot_progress", 1, 1);
  progress_timer->event.connect([this] { update_progress(); });
  progress_timer->start();
}

ScreenshotWindow::~ScreenshotWindow() {
  progress_timer.reset();
  stop_saver();
  for (auto& connection : encoder_connections) connection.disconnect();
  remove_all();
}

void ScreenshotWindow::show_controls(bool on) {
  for (Widget* widget :
       std::initializer_list<Widget*>{&name_list, &save_all_button, &remove_all_button, &name_field,
                                      &save_button, &remove_button, get_close_button()}) {
    widget->show(on);
  }
}

void ScreenshotWindow::add_screenshot(std::shared_ptr<const BitMap> image,
                                      const std::string& name) {
  if (!image || image->is_empty() || image->get_format() != BITMAP_RGB8) return;
  const int32_t width = image->get_width();
  const int32_t height = image->get_height();
  const uint32_t texture_width = power_of_two_at_least(width);
  const uint32_t texture_height = power_of_two_at_least(height);
  auto texture = CSPTexture::adopt(new Texture());
  texture->set_size(texture_width, texture_height, 1);
  const size_t pixel_bytes = 3;
  const size_t bytes = size_t{texture_width} * texture_height * pixel_bytes;
  auto* data = static_cast<uint8_t*>(std::calloc(bytes, 1));
  if (!data) return;
  const size_t row_bytes = static_cast<size_t>(width) * pixel_bytes;
  for (int32_t row = 0; row < height; ++row) {
    std::memcpy(data + static_cast<size_t>(row) * texture_width * pixel_bytes,
                image->get_pixels() + static_cast<size_t>(row) * row_bytes, row_bytes);
  }
  texture->set_frame_data(TF_RGB, 1, data, static_cast<uint32_t>(bytes), true, 0);
  texture->set_compression_mode(1);
  Renderizer* renderer = Renderizer::get_instance();
  const uint32_t texture_id = renderer ? renderer->upload_texture(texture) : 0;

  name_list.add_item(name);
  entries.push_back({texture, std::move(image), texture_id});
  const auto last = static_cast<uint32_t>(entries.size() - 1);
  name_list.select(static_cast<int32_t>(last));
  select(last);
  name_field.set_text(name);
  name_field.set_cursor_pos(0);

  preview.set_style(textured(texture_id));
  frame.set_default_min_size(width / 4, height / 4);
  frame.set_size(width / 4, height / 4);
}

void ScreenshotWindow::select(uint32_t index) {
  current = index;
  if (index < entries.size()) {
    preview.set_style(textured(entries[index].texture_id));
    name_field.set_text(name_list.get_item_text(static_cast<int32_t>(index)));
    name_field.set_cursor_pos(0);
  } else {
    preview.set_style(StyleBox());
  }
}

void ScreenshotWindow::fit_preview() {
  if (current >= entries.size()) return;
  const ScreenshotEntry& entry = entries[current];
  const int64_t image_width = entry.image->get_width();
  const int64_t image_height_px = entry.image->get_height();
  if (image_width <= 0 || image_height_px <= 0) return;
  preview.set_size(
      static_cast<int32_t>(frame.get_width() * int64_t{entry.texture->get_width()} / image_width),
      static_cast<int32_t>(frame.get_height() * int64_t{entry.texture->get_height()} /
                           image_height_px));
}

void ScreenshotWindow::rename_current() {
  if (current >= entries.size()) return;
  name_list.set_item_text(static_cast<int32_t>(current), name_field.get_text());
}

void ScreenshotWindow::save(const std::string& name) {
  if (current >= entries.size()) return;
  const std::string folder = screenshot_settings::kFolder;
  if (!directory_exists(folder)) make_directory(folder);
  const std::string chosen = checked_screenshot_name(name.empty() ? name_field.get_text() : name);
  std::string stem = folder + "/" + chosen;
  for (int i = 1; path_taken(stem + "." + format); ++i) {
    stem = folder + "/" + chosen + "_" + std::to_string(i);
  }
  enqueue_save(entries[current].image, stem);
}

bool ScreenshotWindow::path_taken(const std::string& path) {
  if (file_exists(path)) return true;
  MutexLock lock(queue_mutex);
  if (!writing_stem.empty() && writing_stem + "." + format == path) return true;
  for (const SaveJob& job : jobs) {
    if (job.stem + "." + job.extension == path) return true;
  }
  return false;
}

size_t ScreenshotWindow::get_queued_count() {
  MutexLock lock(queue_mutex);
  return jobs.size();
}

void ScreenshotWindow::enqueue_save(std::shared_ptr<const BitMap> image, const std::string& stem) {
  SaveJob job;
  job.image = std::move(image);
  job.stem = stem;
  job.extension = format;
  GlobalVars* vars = GlobalVars::get_instance();
  if (vars && vars->is_var("vg_screenshot_quality")) {
    job.quality = vars->get_int_var("vg_screenshot_quality");
  }
  bool start = false;
  {
    MutexLock lock(queue_mutex);
    jobs.push_back(std::move(job));
    if (!running.load()) {
      running.store(true);
      start = true;
    }
  }
  if (!start) return;
  // The last saver cleared the flag and only pauses before it ends.
  if (saver) saver->join();
  saver = std::make_unique<Thread>();
  saver->signal_run.connect([this] { run_saver(); });
  if (saver->start("screen_shot_saver") != 0) {
    saver.reset();
    MutexLock lock(queue_mutex);
    running.store(false);
    log_message("The screenshot saver could not start\n", kModule, Logger::ERROR_MINOR, kSource,
                __LINE__);
  }
}

void ScreenshotWindow::run_saver() {
  saving_window = this;
  for (;;) {
    SaveJob job;
    {
      MutexLock lock(queue_mutex);
      if (!running.load()) break;
      if (jobs.empty()) {
        running.store(false);
        empty_requested.store(true);
        break;
      }
      job = std::move(jobs.front());
      jobs.pop_front();
      writing_stem = job.stem;
    }
    image_height.store(job.image->get_height());
    progress.store(0.0);
    show_requested.store(true);
    write_job(job);
    // Complete whether written or dropped, so the bar goes away.
    progress.store(screenshot_settings::kProgressFullScale);
    {
      MutexLock lock(queue_mutex);
      writing_stem.clear();
    }
    job.image.reset();
    sleep_us(screenshot_settings::kSaverPauseUs);
  }
  sleep_us(screenshot_settings::kSaverPauseUs);
  saving_window = nullptr;
}

bool ScreenshotWindow::write_job(const SaveJob& job) {
  std::unique_ptr<DynamicBuffer> encoded;
  if (job.extension == "png") {
    encoded = png_write_bitmap(*job.image);
  } else if (job.extension == "jpg") {
    encoded = jpg_write_bitmap(*job.image, job.quality);
  }
  if (!encoded) return false;
  // Written whole under a hidden name, then linked to its own: a link never
  // replaces a file, so one that appeared since the name was chosen keeps
  // its contents and the next free "_i" is taken instead, and no shot's
  // name ever holds a half-written file.
  const std::filesystem::path folder = std::filesystem::path(job.stem).parent_path();
  std::string temp = (folder / ".saving.XXXXXX").string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    log_message("Can't create a file in " + folder.string() + ": " + std::strerror(errno) + "\n",
                kModule, Logger::WARNING, kSource, __LINE__);
    return false;
  }
  const bool written = write_all(fd, encoded->data, encoded->size) && ::fchmod(fd, 0644) == 0;
  const bool closed = ::close(fd) == 0;
  bool linked = false;
  if (written && closed) {
    for (int i = 0; !linked; ++i) {
      const std::string path =
          (i == 0 ? job.stem : job.stem + "_" + std::to_string(i)) + "." + job.extension;
      if (::link(temp.c_str(), path.c_str()) == 0) {
        linked = true;
      } else if (errno != EEXIST) {
        log_message("Can't create " + path + ": " + std::strerror(errno) + "\n", kModule,
                    Logger::WARNING, kSource, __LINE__);
        break;
      }
    }
  }
  ::unlink(temp.c_str());
  return linked;
}

void ScreenshotWindow::set_progress(int row, int) {
  if (saving_window != this) return;
  const int32_t height = image_height.load();
  if (height <= 0) return;
  progress.store(static_cast<double>(row) / height * screenshot_settings::kProgressFullScale);
}

void ScreenshotWindow::probe_main_thread() {
  if (main_thread_probe) main_thread_probe(is_main_thread());
}

void ScreenshotWindow::update_progress() {
  if (show_requested.exchange(false)) {
    probe_main_thread();
    progress_bar.show();
    if (!name_list.is_visible()) show();
  }
  const double value = progress.load();
  if (progress_bar.is_visible() && progress_bar.get_val() != value) {
    probe_main_thread();
    progress_bar.set_val(value);
    if (value >= screenshot_settings::kProgressFullScale) {
      progress_bar.hide();
      progress_bar.set_val(0.0);
      progress.store(0.0);
      if (!name_list.is_visible()) hide();
    }
  }
  if (empty_requested.exchange(false)) {
    probe_main_thread();
    remove_all();
  }
}

void ScreenshotWindow::remove_current() {
  if (current >= entries.size()) return;
  ScreenshotEntry removed = std::move(entries[current]);
  entries.erase(entries.begin() + current);
  name_list.remove_item(static_cast<int32_t>(current));
  if (current >= entries.size() && current > 0) --current;
  select(current);
  // A queued save keeps its own reference to the image.
  if (Renderizer* renderer = Renderizer::get_instance()) {
    renderer->queue_texture_id(removed.texture_id);
  }
}

void ScreenshotWindow::remove_all() {
  Renderizer* renderer = Renderizer::get_instance();
  for (ScreenshotEntry& entry : entries) {
    if (renderer) renderer->queue_texture_id(entry.texture_id);
  }
  entries.clear();
  name_list.clear_all();
  select(0);
}

void ScreenshotWindow::save_all() {
  const uint32_t saved = current;
  for (uint32_t i = 0; i < entries.size(); ++i) {
    current = i;
    select(i);
    save(name_list.get_item_text(static_cast<int32_t>(i)));
  }
  current = saved;
  select(saved);
}

void ScreenshotWindow::stop_saver() {
  // Waits for every queued job: a closed gallery loses no shot.
  if (saver) {
    saver->join();
    saver.reset();
  }
  show_requested.store(false);
  empty_requested.store(false);
}

void ScreenshotWindow::on_close(Window*) {
  hide();
  stop_saver();
  remove_all();
  current = 0;
}
