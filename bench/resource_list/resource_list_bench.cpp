/*
 * Times a ResourceListManager holding 100 000 entries at three tasks: reading version and type by
 * id, finding an id by description whatever its case, and taking in an update notification. The
 * manager is filled on first use from a single message of parallel arrays and then shared by its
 * three cases, while the map cases build their own data from the same formulas. The lookups go
 * through 1024 fixed queries, all of which name entries in the list. The update case changes the
 * shared manager, so the lookups have to be registered before it.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/resource_system/manager/resource_list_manager.h"

// Lookups on a 100 000-entry list and the index rebuild that follows a
// notification, each against std::unordered_map doing the same work.
namespace {

constexpr int32_t kEntries = 100000;
constexpr int32_t kQueries = 1024;

std::string description_of(int32_t id) {
  return "Resource number " + std::to_string(id);
}

// Ids spread over the list, the same for every run.
const std::vector<int32_t>& query_ids() {
  static const std::vector<int32_t> ids = [] {
    std::vector<int32_t> out;
    uint32_t x = 12345;
    for (int32_t i = 0; i < kQueries; ++i) {
      x = x * 1664525u + 1013904223u;
      // Ids in the list are the even numbers 0 to 199998, so the remainder is doubled to name a
      // real entry: 5 becomes id 10.
      out.push_back(static_cast<int32_t>(x % kEntries) * 2);
    }
    return out;
  }();
  return ids;
}

// The queries' descriptions, upper-cased so the case folding has work.
const std::vector<std::string>& query_descriptions() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    for (int32_t id : query_ids()) {
      std::string text = description_of(id);
      for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      out.push_back(text);
    }
    return out;
  }();
  return texts;
}

// Fills the columns in step, so index i means the same entry in each. For i = 5 that is id 10,
// "Resource number 10", TEXTURE, file_10.dds, version 5, size 5 and a dependency on id 12.
Message* list_message() {
  auto* msg = new Message;
  std::vector<std::string> descriptions, names, filenames, md5s, dependencies;
  std::vector<int32_t> ids, versions, sizes;
  for (int32_t i = 0; i < kEntries; ++i) {
    const int32_t id = i * 2;
    ids.push_back(id);
    descriptions.push_back(description_of(id));
    names.emplace_back(i % 3 ? "TEXTURE" : "MESH");
    filenames.push_back("file_" + std::to_string(id) + ".dds");
    versions.push_back(i % 7);
    sizes.push_back(i);
    md5s.emplace_back(16, static_cast<char>(i));
    // Every fifth entry depends on the next id. The last of them, i = 99995, names 199992, still
    // within the list.
    dependencies.push_back(i % 5 ? "" : std::to_string(id + 2));
  }
  msg->set_str_var("status", "OK");
  msg->set_string_array_var("descriptions", &descriptions);
  msg->set_int_array_var("ids", &ids);
  msg->set_int_array_var("versions", &versions);
  msg->set_string_array_var("names", &names);
  msg->set_string_array_var("filenames", &filenames);
  msg->set_int_array_var("sizes", &sizes);
  msg->set_string_array_var("md5s", &md5s);
  msg->set_string_array_var("dependency_list", &dependencies);
  msg->set_int_var("dont_get_previews", 1);
  return msg;
}

// One list manager for the whole program, outside any entity system.
ResourceListManager& list() {
  static std::unique_ptr<ResourceListManager> manager = [] {
    auto made = std::make_unique<ResourceListManager>();
    made->register_message_handlers();
    Message* msg = list_message();
    // A message that was not accepted still belongs to the caller and is destroyed here; an
    // accepted one is not touched again.
    if (!made->input_message("resource_list", msg)) Message::destroy(msg);
    return made;
  }();
  return *manager;
}

struct Entry {
  int32_t version;
  std::string type_name;
};

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

static void BM_ListVersionAndType(benchmark::State& state) {
  ResourceListManager& manager = list();
  for (auto _ : state) {
    for (int32_t id : query_ids()) {
      benchmark::DoNotOptimize(manager.get_version(id));
      benchmark::DoNotOptimize(manager.get_type_name(id));
    }
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_ListVersionAndType);

static void BM_UnorderedMapVersionAndType(benchmark::State& state) {
  std::unordered_map<int32_t, Entry> map;
  // These formulas repeat those in list_message; a change to one has to be made in the other, or
  // the two sides no longer do the same work.
  for (int32_t i = 0; i < kEntries; ++i) map[i * 2] = {i % 7, i % 3 ? "TEXTURE" : "MESH"};
  for (auto _ : state) {
    for (int32_t id : query_ids()) {
      auto found = map.find(id);
      // Not checked against end(): each query id is even and below 200000, so it is in the map.
      benchmark::DoNotOptimize(found->second.version);
      std::string copy = found->second.type_name;
      benchmark::DoNotOptimize(copy);
    }
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_UnorderedMapVersionAndType);

static void BM_ListFindByDescription(benchmark::State& state) {
  ResourceListManager& manager = list();
  for (auto _ : state) {
    for (const std::string& text : query_descriptions()) {
      benchmark::DoNotOptimize(manager.find_id_by_description(text));
    }
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_ListFindByDescription);

static void BM_UnorderedMapFindByDescription(benchmark::State& state) {
  std::unordered_map<std::string, int32_t> map;
  // Keys are stored in lower case, and the queries are lowered inside the timed loop, so the
  // folding counts in the anchor's time.
  for (int32_t i = 0; i < kEntries; ++i) map[lower(description_of(i * 2))] = i * 2;
  for (auto _ : state) {
    for (const std::string& text : query_descriptions()) {
      benchmark::DoNotOptimize(map.find(lower(text))->second);
    }
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_UnorderedMapFindByDescription);

// An updated entry: both indexes are rebuilt from the columns.
static void BM_ListRebuildAfterNotify(benchmark::State& state) {
  ResourceListManager& manager = list();
  int32_t round = 0;
  for (auto _ : state) {
    auto* note = new Message;
    // Takes the ids 0, 2, 4 and so on, starting over after 199998. round is already incremented
    // when the version is set, so id 0 first gets version 1.
    note->set_int_var("resource_id", 2 * (round++ % kEntries));
    note->set_str_var("description", "Updated entry");
    note->set_str_var("dependences", "");
    note->set_str_var("filename", "updated.dds");
    note->set_str_var("name", "TEXTURE");
    note->set_int_var("size", 1);
    note->set_int_var("version", round);
    if (!manager.input_message("updated_resource_notify", note)) Message::destroy(note);
  }
  // Counts all entries and not the single updated one, since the index rebuild goes over the whole
  // list.
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ListRebuildAfterNotify)->Unit(benchmark::kMillisecond);

static void BM_UnorderedMapRebuild(benchmark::State& state) {
  std::vector<int32_t> ids;
  std::vector<std::string> descriptions;
  for (int32_t i = 0; i < kEntries; ++i) {
    ids.push_back(i * 2);
    descriptions.push_back(description_of(i * 2));
  }
  std::unordered_map<int32_t, size_t> positions;
  std::unordered_map<std::string, int32_t> by_description;
  for (auto _ : state) {
    // Emptied inside the loop, so freeing the old elements is timed along with inserting the new
    // ones.
    positions.clear();
    by_description.clear();
    for (size_t i = 0; i < ids.size(); ++i) positions[ids[i]] = i;
    for (size_t i = 0; i < ids.size(); ++i) by_description[lower(descriptions[i])] = ids[i];
    benchmark::DoNotOptimize(positions.size() + by_description.size());
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_UnorderedMapRebuild)->Unit(benchmark::kMillisecond);

ORV_BENCH_RATIO("BM_ListVersionAndType", "BM_UnorderedMapVersionAndType", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_ListFindByDescription", "BM_UnorderedMapFindByDescription", RatioReporter::TIME,
                0);
ORV_BENCH_RATIO("BM_ListRebuildAfterNotify", "BM_UnorderedMapRebuild", RatioReporter::TIME, 0);
