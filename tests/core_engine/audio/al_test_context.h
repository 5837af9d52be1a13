#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include "core_engine/audio/al_entry_points.h"
#include "core_engine/audio/al_loader.h"
#include "tests/support/temp_dir.h"

// OpenAL Soft reads its configuration once per process: the first caller
// points ALSOFT_CONF at a file that sends the wave back end's output to a
// folder living as long as the process.
inline const std::string& use_wave_output_config() {
  static TempDir folder;
  static const std::string wave = [] {
    const std::string conf = folder.file("alsoft.conf");
    const std::string out = folder.file("output.wav");
    std::ofstream(conf) << "[general]\ndrivers = wave\n\n[wave]\nfile = " << out << "\n";
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    return out;
  }();
  return wave;
}

// A loaded binding with a current context on the wave back end, for tests
// that drive streams without the sound manager's device.
class ALTestContext {
 public:
  ALTestContext() {
    use_wave_output_config();
    if (!loader_.is_loaded()) return;
    device_ = al_entry_points.alcOpenDevice(nullptr);
    if (!device_) return;
    context_ = al_entry_points.alcCreateContext(device_, nullptr);
    if (context_) al_entry_points.alcMakeContextCurrent(context_);
  }
  ~ALTestContext() {
    if (context_) {
      al_entry_points.alcMakeContextCurrent(nullptr);
      al_entry_points.alcDestroyContext(context_);
    }
    if (device_) al_entry_points.alcCloseDevice(device_);
  }
  ALTestContext(const ALTestContext&) = delete;
  ALTestContext& operator=(const ALTestContext&) = delete;

  bool ready() const { return context_ != nullptr; }

 private:
  ALLoader loader_;
  ALCdevice* device_ = nullptr;
  ALCcontext* context_ = nullptr;
};
