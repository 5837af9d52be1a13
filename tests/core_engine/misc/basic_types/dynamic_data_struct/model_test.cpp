// Random operations on a few records, checked after each step against a
// plain std::map model of what every record should hold.
#include <map>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "tests/core_engine/misc/basic_types/dynamic_data_struct/capture_stdout.h"

using DDS = DynamicDataStruct;

namespace {
using Nested = std::map<std::string, int32_t>;
using Value = std::variant<int32_t, std::string, Nested>;
// Keys: "n:<name>" or "i:<id>", so the map orders like nothing in DDS.
using Model = std::map<std::string, Value>;

// One random draw fills both the name and the id, and `named` decides which of them counts.
// `model_key()` and `key()` must branch alike, or the record and its model would be changed under
// different keys.
struct KeyChoice {
  bool named;
  std::string name;
  int32_t id;
  std::string model_key() const { return named ? "n:" + name : "i:" + std::to_string(id); }
  DDS::VarKey key() const { return named ? DDS::VarKey(name) : DDS::VarKey(id); }
};

// Gives the same text as `KeyChoice::model_key()` for a stored key. The prefix keeps a variable
// named "7" ("n:7") apart from number 7 ("i:7").
std::string model_key_of(const DDS::VarKey& k) {
  return k.kind == DDS::VarKey::NAMED ? "n:" + std::string(k.name) : "i:" + std::to_string(k.id);
}

// The stored type must match as well as the value. For nested records the equal counts rule out
// extra variables, so looking up the model's names is enough.
bool same(const DDS::Var& v, const Value& m) {
  if (const auto* i = std::get_if<int32_t>(&m)) return v.type() == DDS::T_INT && v.to_int() == *i;
  if (const auto* s = std::get_if<std::string>(&m)) {
    return v.type() == DDS::T_STRING && std::get<DDS::T_STRING>(v.value) == *s;
  }
  const Nested& n = std::get<Nested>(m);
  if (v.type() != DDS::T_DDS) return false;
  const DDS& d = std::get<DDS::T_DDS>(v.value);
  if (d.get_var_count() != n.size()) return false;
  for (const auto& [name, value] : n) {
    const DDS::Var* x = d.lookup(name);
    if (!x || x->type() != DDS::T_INT || x->to_int() != value) return false;
  }
  return true;
}

// Compares both ways: each model key is looked up in the record, then iteration must visit each
// key exactly once. A failed ASSERT leaves only this function, so the caller has to test for fatal
// failure itself.
void check(const DDS& rec, const Model& model, int step, int slot) {
  ASSERT_EQ(rec.get_var_count(), model.size()) << "step " << step << " slot " << slot;
  for (const auto& [key, value] : model) {
    // Skips the two-character prefix: "n:var3" gives the name var3, "i:-7" the number -7.
    DDS::VarKey k =
        key[0] == 'n' ? DDS::VarKey(key.c_str() + 2) : DDS::VarKey(std::stoi(key.substr(2)));
    const DDS::Var* v = rec.lookup(k);
    ASSERT_TRUE(v && same(*v, value)) << "step " << step << " slot " << slot << " key " << key;
  }
  // Iterate a sharing handle so a null record stays null.
  DDS view(rec);
  std::map<std::string, int> visits;
  for (auto it = view.begin(); it != view.end(); ++it) ++visits[model_key_of(it.key())];
  ASSERT_EQ(visits.size(), model.size()) << "step " << step;
  for (const auto& [key, n] : visits) {
    ASSERT_EQ(n, 1) << "step " << step << " key " << key;
    ASSERT_TRUE(model.count(key)) << "step " << step << " key " << key;
  }
}
}  // namespace

TEST(DynamicDataStructModel, RandomOperationsMatchAMap) {
  // The fixed seed repeats the same operations on each run, so a reported step can be reproduced.
  std::mt19937 rng(20240611);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  constexpr int kSlots = 4;
  std::vector<DDS> recs(kSlots);
  std::vector<Model> models(kSlots);
  auto random_key = [&]() {
    KeyChoice k;
    k.named = pick(2) == 0;
    k.name = "var" + std::to_string(pick(60));
    // Ids run from -10 to 49, so negative numbers are covered too.
    k.id = pick(60) - 10;
    return k;
  };

  int expected_refusals = 0;
  size_t printed_lines = 0;
  // Runs a record operation, counting the lines it prints (refusals).
  auto quiet = [&](auto&& f) {
    for (char c : capture_stdout(f)) printed_lines += c == '\n';
  };
  for (int step = 0; step < 20000; ++step) {
    const int i = pick(kSlots);
    const int j = pick(kSlots);
    DDS& rec = recs[i];
    Model& model = models[i];
    const int op = pick(100);
    const KeyChoice k = random_key();
    const std::string mk = k.model_key();
    if (op < 30) {
      const int32_t v = static_cast<int32_t>(rng());
      auto at = model.find(mk);
      // A set on a variable of another type is refused: the model keeps its old value and one
      // printed line is expected. A missing key or a matching type is written.
      if (at != model.end() && !std::holds_alternative<int32_t>(at->second)) {
        ++expected_refusals;
      } else {
        model[mk] = v;
      }
      quiet([&] { rec.set_int_var(k.key(), v); });
    } else if (op < 45) {
      const std::string v = "s" + std::to_string(pick(1000));
      auto at = model.find(mk);
      if (at != model.end() && !std::holds_alternative<std::string>(at->second)) {
        ++expected_refusals;
      } else {
        model[mk] = v;
      }
      quiet([&] { rec.set_str_var(k.key(), v.c_str()); });
    } else if (op < 52) {
      Nested n;
      DDS nested;
      for (int c = pick(4); c > 0; --c) {
        const std::string name = "f" + std::to_string(pick(5));
        // Names can repeat within one nested record; the later, smaller `c` wins on both sides.
        // With no draws the nested record stays empty.
        n[name] = c;
        nested.set_int_var(name, c);
      }
      auto at = model.find(mk);
      if (at != model.end() && !std::holds_alternative<Nested>(at->second)) {
        ++expected_refusals;
      } else {
        model[mk] = n;
      }
      quiet([&] { rec.set_dynamic_data_struct_var(k.key(), &nested); });
    } else if (op < 75) {
      const bool existed = model.erase(mk) > 0;
      ASSERT_EQ(rec.delete_var(k.key()), existed) << step;
    } else if (op < 83) {
      rec = recs[j];
      model = models[j];
    } else if (op < 91) {
      // Copied because `j` may equal `i`, and the loop writes to the model while reading the
      // source.
      const Model source = models[j];
      for (const auto& [key, value] : source) {
        auto at = model.find(key);
        // Two nested values merge name by name; any other pair is replaced, even across types,
        // with no refusal. One level is enough since nested values hold only integers.
        if (at != model.end() && std::holds_alternative<Nested>(at->second) &&
            std::holds_alternative<Nested>(value)) {
          for (const auto& [name, x] : std::get<Nested>(value)) {
            std::get<Nested>(at->second)[name] = x;
          }
        } else {
          model[key] = value;
        }
      }
      rec.update_from(recs[j]);
    } else if (op < 94) {
      // The count comes first because indexing a missing key would insert it into the model. A
      // nested value is replaced whole here, not merged.
      if (models[j].count(mk)) model[mk] = models[j][mk];
      ASSERT_EQ(rec.copy_var_from(recs[j], k.key()), models[j].count(mk) > 0);
    } else if (op < 99) {
      // The model stays as it is, since unsharing must not alter content.
      rec.unshare();
    } else {
      rec.clear();
      model.clear();
    }
    for (int s = 0; s < kSlots; ++s) {
      // All slots are checked, not just the changed one, because assignment lets records share a
      // body and a change could leak into another slot.
      check(recs[s], models[s], step, s);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
  EXPECT_EQ(printed_lines, static_cast<size_t>(expected_refusals));
  // Guards against a run with so few type clashes that the line count above would prove little.
  EXPECT_GT(expected_refusals, 100);
}
