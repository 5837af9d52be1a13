#pragma once

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/math/vector3d.h"

// A small Wavefront OBJ reader for tests of the mesh exporter and its users.
namespace obj_reader {

// What an OBJ importer sees: positions, normals and, per group, faces (each
// corner a position and a normal number, 1-based) and lines.
struct ObjCorner {
  size_t position = 0;
  size_t normal = 0;  // 0: none given
};
struct ObjGroup {
  std::vector<std::vector<ObjCorner>> faces;
  size_t lines = 0;
};
struct ObjFile {
  std::vector<Vector3D> positions;
  std::vector<Vector3D> normals;
  std::vector<ObjGroup> groups;
};

// Reads "v", "vn", "g", "f" (a, a/t, a//n, a/t/n corners) and "l" lines;
// fails the test on a number that names nothing.
inline ObjFile read_obj(const std::string& path) {
  ObjFile obj;
  std::ifstream in(path);
  EXPECT_TRUE(in.is_open()) << path;
  size_t texcoords = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "v" || kind == "vn") {
      Vector3D p;
      words >> p.x >> p.y >> p.z;
      (kind == "v" ? obj.positions : obj.normals).push_back(p);
    } else if (kind == "vt") {
      ++texcoords;
    } else if (kind == "g") {
      obj.groups.emplace_back();
    } else if (kind == "f" || kind == "l") {
      if (obj.groups.empty()) obj.groups.emplace_back();
      std::vector<ObjCorner> corners;
      for (std::string word; words >> word;) {
        ObjCorner corner;
        const size_t slash = word.find('/');
        corner.position = std::stoul(word.substr(0, slash));
        if (slash != std::string::npos) {
          const size_t second = word.find('/', slash + 1);
          if (second > slash + 1) {
            const size_t t = std::stoul(word.substr(slash + 1, second - slash - 1));
            EXPECT_TRUE(t >= 1 && t <= texcoords) << line;
          }
          if (second != std::string::npos) corner.normal = std::stoul(word.substr(second + 1));
        }
        EXPECT_TRUE(corner.position >= 1 && corner.position <= obj.positions.size()) << line;
        EXPECT_TRUE(corner.normal <= obj.normals.size()) << line;
        corners.push_back(corner);
      }
      if (kind == "l") {
        EXPECT_EQ(corners.size(), 2u) << line;
        ++obj.groups.back().lines;
      } else {
        EXPECT_EQ(corners.size(), 3u) << line;
        obj.groups.back().faces.push_back(corners);
      }
    }
  }
  return obj;
}

}  // namespace obj_reader
