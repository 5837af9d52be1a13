// Category paths from fuzz bytes filed into a directory tree, which is laid
// out, drawn, cleared and filled again. Input: the first byte is the
// separator, the rest are paths one a line (up to 64 paths of up to 64
// bytes, cut to a budget of categories).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core_engine/gui/widgets/directory_tree.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "fuzz/support/fuzzer_flags.h"
#include "fuzz/support/quiet_stdout.h"

namespace {

constexpr size_t kMaxPaths = 64;
// Longer paths are cut: every category is a tree item of some twenty
// widgets, and several walks of the widget tree go up to its root, so an
// input of one path hundreds of levels deep took seconds while it tells
// no more than one of thirty-two levels.
constexpr size_t kMaxPathBytes = 64;
// Categories one filing may make, with either separator. Each is a tree
// item of some twenty widgets with draw areas: an input of hundreds of
// categories ran at a few inputs a second and reaches no code that eight
// do not (eight levels deep or eight side by side). Sixteen ran at half
// the speed of eight for no more coverage.
constexpr size_t kMaxCategories = 8;

// The categories the tree makes for the path, as it splits it: the
// separator is appended unless the path ends with it, the first character
// stands for the leading separator, and each later separator closes a
// category named by the text before it.
std::vector<std::string> categories(std::string path, char separator) {
  if (path.empty() || path.back() != separator) path += separator;
  std::vector<std::string> out;
  for (size_t p = path.find(separator, 1); p != std::string::npos;
       p = path.find(separator, p + 1)) {
    out.push_back(path.substr(1, p - 1));
  }
  return out;
}

// Categories of the path that `made` lacks.
size_t new_categories(const std::string& path, char separator, const std::set<std::string>& made) {
  size_t count = 0;
  for (const std::string& name : categories(path, separator)) count += made.count(name) == 0;
  return count;
}

// Cuts each path, at a separator of either kind, to what still fits the
// category budget with both separators; the empty path makes none, so
// every path is filed.
void cut_to_budget(std::vector<std::string>& paths, char first, char second) {
  std::set<std::string> made_first, made_second;
  for (std::string& path : paths) {
    const auto fits = [&](const std::string& cut) {
      return made_first.size() + new_categories(cut, first, made_first) <= kMaxCategories &&
             made_second.size() + new_categories(cut, second, made_second) <= kMaxCategories;
    };
    size_t length = path.size();
    while (length > 0 && !fits(path.substr(0, length))) {
      length = path.find_last_of(std::string{first, second}, length - 1);
      if (length == std::string::npos) length = 0;
    }
    path.resize(length);
    for (std::string& name : categories(path, first)) made_first.insert(std::move(name));
    for (std::string& name : categories(path, second)) made_second.insert(std::move(name));
  }
}

void check(bool ok) {
  if (!ok) std::abort();
}

// Files one fresh widget per path; answers how many the tree took.
int file_all(DirectoryTree& tree, const std::vector<std::string>& paths, int& destroyed) {
  int taken = 0;
  for (const std::string& path : paths) {
    auto* widget = new Widget();
    widget->destroyed.connect([&destroyed](Widget*) { ++destroyed; });
    tree.add_item(widget, path);
    // Every path, the empty one too, ends up under some category.
    check(widget->get_parent() != nullptr && widget->get_parent_deletes());
    ++taken;
  }
  return taken;
}

// One tree on a drawn root serves every input, as one tree serves a
// window: making and dropping its scroll view cost more than a small input.
// Each input ends with the tree emptied.
struct Scene {
  Scene() : tree('/') {
    root.set_draw_area(new Drawable_GUIMesh());
    root.set_size(640, 480);
    root.add_child(&tree);
    tree.set_size(300, 200);
  }

  Widget root;
  DirectoryTree tree;
};

}  // namespace

// Inputs range from one tree item to some forty, each item some twenty
// widgets with draw areas. With the energy of each input scaled by its run
// time the fuzzer still keeps and mutates the large ones, but spends more
// of its runs on the small ones.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  add_fuzzer_flags(argc, argv, {"-entropic_scale_per_exec_time=1"});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  QuietStdout quiet;
  static Scene scene;
  const char separator = static_cast<char>(data[0]);
  std::vector<std::string> paths(1);
  for (size_t i = 1; i < size && paths.size() <= kMaxPaths; ++i) {
    if (data[i] == '\n') {
      paths.emplace_back();
    } else if (paths.back().size() < kMaxPathBytes) {
      paths.back() += static_cast<char>(data[i]);
    }
  }
  if (paths.size() > kMaxPaths) paths.pop_back();
  const char other = separator == '.' ? '/' : '.';
  cut_to_budget(paths, separator, other);
  DirectoryTree& tree = scene.tree;
  int destroyed = 0;
  tree.set_separator(separator);
  const int taken = file_all(tree, paths, destroyed);
  scene.root.draw_tree();
  tree.set_separator(other);
  tree.clear();
  check(destroyed == taken);
  file_all(tree, paths, destroyed);
  scene.root.draw_tree();
  tree.clear();
  check(destroyed == 2 * static_cast<int>(paths.size()));
  return 0;
}
