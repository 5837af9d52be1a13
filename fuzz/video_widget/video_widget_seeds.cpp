#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ogg_theora_encoder.h"

// Writes the video widget's fuzz seeds into the folder given: short films
// with and without sound, made by this build's encoder.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string folder = argv[1];
  const auto write = [&folder](const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
  };
  ogg_theora_encoder::Film film;
  film.frame_width = film.picture_width = 32;
  film.frame_height = film.picture_height = 16;
  film.frames = 4;
  film.color = [](int frame) {
    return ogg_theora_encoder::Rgb{static_cast<uint8_t>(60 * frame), 90, 200};
  };
  bool ok = write("sound.ogv", ogg_theora_encoder::encode(film));
  film.audio_channels = 0;
  film.picture_height = 10;
  film.picture_y = 3;
  ok = write("silent_offset.ogv", ogg_theora_encoder::encode(film)) && ok;
  return ok ? 0 : 1;
}
