#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core_engine/gui/widgets/style_box.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/misc/remote/remote_file.h"

// A picture fetched from a URL: downloaded with a RemoteFile, decoded,
// uploaded through the renderer's image jobs and drawn with a texture style.
// Main thread only.
class RemotePixMap : public Widget {
 public:
  // Pictures larger than these are refused before decoding or upload.
  static constexpr uint64_t kMaxBodyBytes = 16ull * 1024 * 1024;
  static constexpr uint32_t kMaxSide = 8192;

  // A URL starts a transfer that bypasses the web cache; none without one.
  explicit RemotePixMap(const char* url = nullptr);
  ~RemotePixMap() override;

  // Drops the picture and fetches `url` through the web cache.
  void set_url(const std::string& url);
  bool configure(const std::string& name, const std::string& value) override;
  void draw() override;

  uint32_t get_texture_id() const { return texture_id; }
  const StyleBox& get_style() const { return style; }
  const RemoteFile& get_remote_file() const { return *remote_file; }
  // True while a transfer runs.
  bool is_waiting() const { return waiting; }

 private:
  void fetch(const std::string& url, bool no_cache);
  void release_picture();
  void transfer_loaded();
  void transfer_failed();

  std::unique_ptr<RemoteFile> remote_file;
  uint32_t texture_id = 0;
  StyleBox style;
  bool waiting = false;
};
