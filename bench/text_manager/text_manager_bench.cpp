// Text lookups. From Lua: T.menu.quit, which builds a category table and
// asks the manager on every access, against t.menu.quit on a plain nested
// table holding the same texts. From C++: get_text against a lookup of the
// same key in a std::unordered_map of "category/key" to text.
#include <string>
#include <unordered_map>

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "bench/support/ratio_reporter.h"
#include "core_engine/resource_system_extension/bindings/text_manager/text_manager.h"

namespace {

constexpr int kCategories = 20;
constexpr int kKeys = 50;

std::string category_name(int c) {
  return c == 0 ? "menu" : "category" + std::to_string(c);
}
std::string key_name(int k) {
  return k == 0 ? "quit" : "key" + std::to_string(k);
}
std::string text_of(int c, int k) {
  return "text " + std::to_string(c) + "/" + std::to_string(k);
}

// The same texts in the manager and in a plain global table t.
struct Texts {
  Texts() {
    L = luaL_newstate();
    luaL_openlibs(L);
    TextManager::register_lua_table(L);
    lua_newtable(L);
    for (int c = 0; c < kCategories; ++c) {
      lua_newtable(L);
      for (int k = 0; k < kKeys; ++k) {
        manager.add_text(category_name(c).c_str(), key_name(k).c_str(), text_of(c, k).c_str());
        flat[category_name(c) + "/" + key_name(k)] = text_of(c, k);
        lua_pushstring(L, text_of(c, k).c_str());
        lua_setfield(L, -2, key_name(k).c_str());
      }
      lua_setfield(L, -2, category_name(c).c_str());
    }
    lua_setglobal(L, "t");
  }
  ~Texts() { lua_close(L); }

  // A function that reads `expression` `count` times.
  void load_loop(const std::string& expression, int count) {
    const std::string chunk = "return function() local x for i = 1, " + std::to_string(count) +
                              " do x = " + expression + " end return x end";
    luaL_loadstring(L, chunk.c_str());
    lua_call(L, 0, 1);
  }

  TextManager manager;
  std::unordered_map<std::string, std::string> flat;
  lua_State* L;
};

constexpr int kReadsPerCall = 1000;

void run_lua_loop(benchmark::State& state, const char* expression) {
  Texts texts;
  texts.load_loop(expression, kReadsPerCall);
  for (auto _ : state) {
    lua_pushvalue(texts.L, -1);
    lua_call(texts.L, 0, 1);
    benchmark::DoNotOptimize(lua_tostring(texts.L, -1));
    lua_pop(texts.L, 1);
  }
  state.SetItemsProcessed(state.iterations() * kReadsPerCall);
}

void BM_PlainTable_Anchor(benchmark::State& state) {
  run_lua_loop(state, "t.menu.quit");
}

void BM_TextTable(benchmark::State& state) {
  run_lua_loop(state, "T.menu.quit");
}

void BM_UnorderedMap_Anchor(benchmark::State& state) {
  Texts texts;
  const std::string category = "menu", key = "quit";
  for (auto _ : state) {
    benchmark::DoNotOptimize(texts.flat.find(category + "/" + key)->second.c_str());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_GetText(benchmark::State& state) {
  Texts texts;
  for (auto _ : state) benchmark::DoNotOptimize(texts.manager.get_text("menu", "quit"));
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_PlainTable_Anchor);
BENCHMARK(BM_TextTable);
BENCHMARK(BM_UnorderedMap_Anchor);
BENCHMARK(BM_GetText);
ORV_BENCH_RATIO("BM_TextTable", "BM_PlainTable_Anchor", RatioReporter::TIME, 40);
ORV_BENCH_RATIO("BM_GetText", "BM_UnorderedMap_Anchor", RatioReporter::TIME, 1.5);
