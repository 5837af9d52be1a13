#pragma once

// The anchors' keyed record for msgpack comparisons: a key is a name or a
// number, values are typed (a nested table for a nested record). Packed from
// the map, and rebuilt into such a map from msgpack's object tree, so an
// anchor does the work a record of our own does.
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include <msgpack.hpp>

namespace msgpack_table {

struct Table;
using Key = std::variant<std::string, int32_t>;
using Value = std::variant<int32_t, float, double, int16_t, bool, std::string, std::vector<int32_t>,
                           std::vector<float>, std::shared_ptr<Table>>;
struct Table {
  std::unordered_map<Key, Value> entries;
};

inline void pack_table(msgpack::packer<msgpack::sbuffer>& pk, const Table& t) {
  pk.pack_map(static_cast<uint32_t>(t.entries.size()));
  for (const auto& [key, value] : t.entries) {
    std::visit([&pk](const auto& k) { pk.pack(k); }, key);
    std::visit(
        [&pk](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::shared_ptr<Table>>) {
            pack_table(pk, *v);
          } else {
            pk.pack(v);
          }
        },
        value);
  }
}

// Types as msgpack keeps them: integers, single or double floats, booleans,
// texts, arrays of integers or of floats, and maps.
inline Table table_from(const msgpack::object& o) {
  Table t;
  t.entries.reserve(o.via.map.size);
  for (uint32_t i = 0; i < o.via.map.size; ++i) {
    const msgpack::object_kv& kv = o.via.map.ptr[i];
    Key key = kv.key.type == msgpack::type::STR ? Key(kv.key.as<std::string>())
                                                : Key(kv.key.as<int32_t>());
    const msgpack::object& v = kv.val;
    Value value;
    switch (v.type) {
      case msgpack::type::POSITIVE_INTEGER:
      case msgpack::type::NEGATIVE_INTEGER:
        value = v.as<int32_t>();
        break;
      case msgpack::type::FLOAT32:
        value = v.as<float>();
        break;
      case msgpack::type::FLOAT64:
        value = v.as<double>();
        break;
      case msgpack::type::BOOLEAN:
        value = v.as<bool>();
        break;
      case msgpack::type::STR:
        value = v.as<std::string>();
        break;
      case msgpack::type::ARRAY:
        if (v.via.array.size > 0 && (v.via.array.ptr[0].type == msgpack::type::FLOAT32 ||
                                     v.via.array.ptr[0].type == msgpack::type::FLOAT64)) {
          value = v.as<std::vector<float>>();
        } else {
          value = v.as<std::vector<int32_t>>();
        }
        break;
      case msgpack::type::MAP:
        value = std::make_shared<Table>(table_from(v));
        break;
      default:
        continue;
    }
    t.entries.emplace(std::move(key), std::move(value));
  }
  return t;
}

}  // namespace msgpack_table
