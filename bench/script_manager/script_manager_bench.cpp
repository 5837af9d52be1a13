// run_script of a 20 KB text script held in a zip source, against
// luaL_loadbuffer and lua_pcall of the same bytes already in memory: the
// price of the lookup (compiled name first), the read out of the archive
// and the copy into a chunk on top of what Lua itself does.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "bench/support/ratio_reporter.h"
#include "core_engine/misc/archives/zip_archive.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"

namespace {

// Function definitions and a table of numbers, about 20 KB of source.
std::string twenty_kb_script() {
  std::string text = "local t = {}\n";
  for (int i = 0; text.size() < 20 * 1024; ++i) {
    text +=
        "t[" + std::to_string(i) + "] = function(x) return x * " + std::to_string(i) + " + 1 end\n";
  }
  text += "count = #t\n";
  return text;
}

struct Folder {
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "script-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

struct State {
  State() {
    L = luaL_newstate();
    luaL_openlibs(L);
  }
  ~State() { lua_close(L); }
  lua_State* L;
};

const std::string& script() {
  static const std::string text = twenty_kb_script();
  return text;
}

void BM_LoadBuffer_Anchor(benchmark::State& state) {
  State s;
  const std::string& text = script();
  for (auto _ : state) {
    if (luaL_loadbuffer(s.L, text.data(), text.size(), "menu.lua") != 0 ||
        lua_pcall(s.L, 0, 0, 0) != 0) {
      state.SkipWithError("the script failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(script().size()));
}

void BM_RunScript_ZipSource(benchmark::State& state) {
  Folder folder;
  const std::string path = folder.path + "/scripts.zip";
  {
    ZipArchive writer(path, 1);
    writer.add_file("menu.lua", script().data(), script().size());
  }
  ScriptManager manager;
  auto zip = std::make_unique<ZipArchive>(path, 0);
  if (!manager.add_script_source(zip.get())) {
    state.SkipWithError("the zip did not open");
    return;
  }
  zip.release();
  State s;
  for (auto _ : state) {
    if (ScriptManager::run_script(s.L, "menu.lua") != 0) {
      state.SkipWithError("the script failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(script().size()));
}

}  // namespace

BENCHMARK(BM_LoadBuffer_Anchor);
BENCHMARK(BM_RunScript_ZipSource);
ORV_BENCH_RATIO("BM_RunScript_ZipSource", "BM_LoadBuffer_Anchor", RatioReporter::TIME, 1.3);
