#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ogg_theora_encoder.h"

// The films the video widget tests play, written into a test's folder.
namespace video_film {

// Half a second of each colour, in order.
inline const std::vector<ogg_theora_encoder::Rgb>& colours() {
  static const std::vector<ogg_theora_encoder::Rgb> list = {
      {220, 30, 30}, {30, 200, 40}, {40, 60, 220}, {230, 220, 40}};
  return list;
}

// 64 x 48, 15 pictures a second for `seconds`, a 22.05 kHz mono track
// unless `sound` is false.
inline ogg_theora_encoder::Film banded(int seconds = 2, bool sound = true) {
  ogg_theora_encoder::Film film;
  film.frames = 15 * seconds;
  film.audio_channels = sound ? 1 : 0;
  film.color = [](int frame) { return colours()[static_cast<size_t>(frame * 2 / 15) % 4]; };
  return film;
}

inline void write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline std::string write_film(const std::string& path, const ogg_theora_encoder::Film& film) {
  write(path, ogg_theora_encoder::encode(film));
  return path;
}

inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace video_film
