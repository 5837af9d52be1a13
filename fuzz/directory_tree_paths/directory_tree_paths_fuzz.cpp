// Category paths from fuzz bytes filed into a directory tree, which is laid
// out, drawn, cleared and filled again. Input: the first byte is the
// separator, the rest are paths one a line (up to 64 paths of up to 64
// bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core_engine/gui/widgets/directory_tree.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "fuzz/support/quiet_stdout.h"

namespace {

constexpr size_t kMaxPaths = 64;
// Longer paths are cut: every category is a tree item of some twenty
// widgets, and several walks of the widget tree go up to its root, so an
// input of one path hundreds of levels deep took seconds while it tells
// no more than one of thirty-two levels.
constexpr size_t kMaxPathBytes = 64;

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
  DirectoryTree& tree = scene.tree;
  int destroyed = 0;
  tree.set_separator(separator);
  const int taken = file_all(tree, paths, destroyed);
  scene.root.draw_tree();
  tree.set_separator(separator == '.' ? '/' : '.');
  tree.clear();
  check(destroyed == taken);
  file_all(tree, paths, destroyed);
  scene.root.draw_tree();
  tree.clear();
  check(destroyed == 2 * static_cast<int>(paths.size()));
  return 0;
}
