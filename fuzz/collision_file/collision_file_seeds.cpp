/*
 * Builds each sample in memory, then writes it out as a file of its own, as starting inputs for
 * fuzzing; the exit code is 0 on success, 1 when a file fails and 2 on a wrong argument count.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/collision_file_samples.h"

// Writes the sample collision files into the folder named by the argument.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: collision_file_seeds FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  const std::pair<const char*, collision_files::Bytes> files[] = {
      {"box.bullet", collision_files::box()},
      {"hull.bullet", collision_files::hull()},
      {"mesh.bullet", collision_files::mesh()},
      {"mesh16.bullet", collision_files::mesh16()},
      {"compound.bullet", collision_files::compound()},
      {"shared_compounds.bullet", collision_files::shared_compounds(4, 3)},
      {"shared_compounds_refused.bullet", collision_files::shared_compounds(8, 6)},
      {"rigid_body.bullet", collision_files::box_with_rigid_body()},
      {"tag_bytes.bullet", collision_files::mesh(collision_files::tag_vertices())},
  };
  for (const auto& [name, bytes] : files) {
    // Binary mode keeps the bytes exactly as built. An older file of the same name is replaced,
    // and the first failure ends the run with the files before it left in the folder.
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) return 1;
  }
  return 0;
}
