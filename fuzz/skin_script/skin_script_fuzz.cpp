// Skin scripts written from fuzz bytes as a nested `ui_theme` table literal
// (depth at most 8; number or name keys; number, string, boolean or table
// values), loaded through the skin loader and the script manager from a
// folder in memory, then read by every skin reader on every item.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <lua.hpp>

#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/skin_loader.h"
#include "core_engine/misc/archives/directory_archive.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "fuzz/support/memory_folder.h"
#include "fuzz/support/quiet_stdout.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMaxDepth = 8;

const char* const kNames[] = {"color",      "size",   "font",  "texture_id", "border",
                              "name",       "family", "style", "shadow",     "texture_mode",
                              "blend_mode", "x",      "Button"};
const char* const kStrings[] = {"#ff0000", "#00ff0080",  "",    "stone", "Serif",
                                "bold",    "resource12", "#12", "x\"y",  "\\n"};
const char* const kNumbers[] = {"0",      "1",     "-1",         "0.5", "255", "1e300",
                                "-1e300", "65536", "2147483648", "0/0", "1/0", "-0.25"};

// Reads the fuzz bytes one at a time; 0 once they run out.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
  bool done() const { return at_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

template <size_t N>
const char* pick(const char* const (&list)[N], uint8_t b) {
  return list[b % N];
}

std::string value(Bytes& in, int depth);

std::string table(Bytes& in, int depth) {
  std::string out = "{";
  const int entries = in.next() % 6;
  for (int i = 0; i < entries && !in.done(); ++i) {
    const uint8_t key = in.next();
    if (key & 1) {
      out += "[" + std::to_string(static_cast<int>(key >> 1) % 9 - 1) + "]=";
    } else {
      out += std::string("[\"") + pick(kNames, key >> 1) + "\"]=";
    }
    out += value(in, depth) + ",";
  }
  return out + "}";
}

std::string value(Bytes& in, int depth) {
  const uint8_t kind = in.next();
  switch (kind % 4) {
    case 0:
      return pick(kNumbers, kind >> 2);
    case 1:
      return std::string("\"") + pick(kStrings, kind >> 2) + "\"";
    case 2:
      return (kind >> 2) & 1 ? "true" : "false";
    default:
      return depth < kMaxDepth ? table(in, depth + 1) : "0";
  }
}

void read_all(const Skin& skin) {
  for (const auto& item_key : skin.get_var_list()) {
    if (skin.get_var_type(item_key) != DynamicDataStruct::T_DDS) continue;
    const DynamicDataStruct& item = skin.get_dynamic_data_struct_var(item_key);
    for (const auto& key : item.get_var_list()) {
      if (key.kind != DynamicDataStruct::VarKey::NAMED) continue;
      const std::string name = key.to_string();
      (void)Skin::get_size(item, name);
      (void)Skin::get_color(item, name);
      (void)Skin::get_border(item, name);
      (void)Skin::get_font(item, name);
      (void)Skin::get_shadow_color(item, name);
      (void)Skin::get_texture_id(item, name);
      (void)Skin::get_texture_mode(item, name);
      (void)Skin::get_blend_mode(item, name);
    }
  }
}

// Written on every input: on a disk the writes took most of each run.
struct Folder {
  Folder() : root(memory.path()) {
    fs::create_directories(root / "scripts/gui/skins");
    manager = std::make_unique<ScriptManager>();
    auto source = std::make_unique<DirectoryArchive>(root.string(), 0);
    if (!manager->add_script_source(source.get())) std::abort();
    source.release();
  }
  ~Folder() { manager.reset(); }
  MemoryFolder memory;
  fs::path root;
  std::unique_ptr<ScriptManager> manager;
  int64_t runs = 0;
};

// Frees what the input left in the loader's state and cache, so an input
// ends with as many blocks as it began with: otherwise every input larger
// than the one before set off libFuzzer's leak check (a stop of the world
// and a scan of the heap).
void forget(Skin& skin) {
  if (&skin != &SkinLoader::get_empty_skin()) {
    static_cast<DynamicDataStruct&>(skin) = DynamicDataStruct();
  }
  lua_State* L = SkinLoader::get_state();
  lua_pushnil(L);
  lua_setglobal(L, "ui_theme");
  lua_gc(L, LUA_GCCOLLECT, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietStdout quiet;
  static Folder folder;
  Bytes in(data, size);
  std::string script = "ui_theme = {";
  const int items = 1 + in.next() % 4;
  for (int i = 0; i < items; ++i) {
    script += std::string("[\"") + pick(kNames, in.next()) + std::to_string(i) +
              "\"]=" + table(in, 1) + ",";
  }
  script += "}";
  const fs::path path = folder.root / "scripts/gui/skins/fuzz.lua";
  std::ofstream(path, std::ios::binary) << script;
  // Each input is newer than the one before, so the same entry reloads.
  ++folder.runs;
  fs::last_write_time(path, fs::file_time_type(std::chrono::seconds(1000000000 + folder.runs)));
  Skin& skin = SkinLoader::load_skin("fuzz");
  if (&skin == &SkinLoader::get_empty_skin() && !skin.empty()) std::abort();
  read_all(skin);
  forget(skin);
  return 0;
}
