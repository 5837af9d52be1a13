// The packed byte form of records, and record files.
#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct_body.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/pack_helpers.h"
#include "core_engine/misc/bit_packing/bit_array.h"
#include "core_engine/misc/logging/logger.h"

static_assert(std::endian::native == std::endian::little,
              "numeric arrays are copied as little-endian blocks");

using Var = DynamicDataStruct::Var;

namespace {
void put_u32(std::vector<uint8_t>& out, uint32_t value) {
  pack_write_u32(out, out.size(), value);
}

void put_bytes(std::vector<uint8_t>& out, const void* bytes, size_t size) {
  pack_write_bytes(out, out.size(), bytes, size);
}

template <typename T>
void put_array(std::vector<uint8_t>& out, const std::vector<T>& values) {
  put_u32(out, static_cast<uint32_t>(values.size()));
  put_bytes(out, values.data(), values.size() * sizeof(T));
}

// True when the reader would accept the value's lengths and counts.
bool fits_reader(const Var& v, int depth) {
  switch (v.type()) {
    case DynamicDataStruct::T_STRING:
      return std::strlen(v.c_str()) <= kPackMaxTextLength;
    case DynamicDataStruct::T_STRING_ARRAY:
      for (const std::string& s : std::get<DynamicDataStruct::T_STRING_ARRAY>(v.value)) {
        if (s.size() > kPackMaxTextLength) return false;
      }
      return true;
    case DynamicDataStruct::T_INT_ARRAY:
      return std::get<DynamicDataStruct::T_INT_ARRAY>(v.value).size() <= UINT32_MAX / 4;
    case DynamicDataStruct::T_FLOAT_ARRAY:
      return std::get<DynamicDataStruct::T_FLOAT_ARRAY>(v.value).size() <= UINT32_MAX / 4;
    case DynamicDataStruct::T_SHORT_INT_ARRAY:
      return std::get<DynamicDataStruct::T_SHORT_INT_ARRAY>(v.value).size() <= UINT32_MAX / 4;
    case DynamicDataStruct::T_DOUBLE_ARRAY:
      return std::get<DynamicDataStruct::T_DOUBLE_ARRAY>(v.value).size() <= UINT32_MAX / 8;
    case DynamicDataStruct::T_BOOL_ARRAY:
      return std::get<DynamicDataStruct::T_BOOL_ARRAY>(v.value).size() <= INT32_MAX;
    case DynamicDataStruct::T_DDS:
    case DynamicDataStruct::T_DDS_ARRAY:
      return depth + 1 <= DynamicDataStruct::kMaxDepth;
    default:
      return true;
  }
}

const char* const kNameFailure = "load_var: Failed to get p_data string name (returning)";
}  // namespace

// ---- writing ----

void DynamicDataStruct::pack(std::vector<uint8_t>& out) const {
  pack(out, static_cast<uint32_t>(out.size()));
}

void DynamicDataStruct::pack(std::vector<uint8_t>& out, uint32_t offset) const {
  out.resize(offset);
  pack_at_depth(out, 0);
}

void DynamicDataStruct::pack_at_depth(std::vector<uint8_t>& out, int depth) const {
  if (!body_) return;
  for (Bucket* b = body_->head; b; b = b->next) {
    for (Node* n = b->first; n; n = n->next) {
      const VarKey& key = n->key;
      Var& v = n->value;
      const size_t name_length = key.kind == VarKey::NAMED ? std::strlen(key.name) : 0;
      const bool name_ok =
          key.kind == VarKey::NUMBERED || (name_length >= 1 && name_length <= kPackMaxTextLength);
      // A nested record's bytes are built first: their length leads them.
      std::vector<std::vector<uint8_t>> nested;
      bool nested_ok = true;
      if (name_ok && fits_reader(v, depth)) {
        if (v.type() == T_DDS) {
          nested.emplace_back();
          std::get<T_DDS>(v.value).pack_at_depth(nested.back(), depth + 1);
        } else if (v.type() == T_DDS_ARRAY) {
          const std::vector<DynamicDataStruct> elements = std::get<T_DDS_ARRAY>(v.value);
          for (const DynamicDataStruct& e : elements) {
            nested.emplace_back();
            e.pack_at_depth(nested.back(), depth + 1);
          }
        }
        for (const auto& bytes : nested) nested_ok = nested_ok && bytes.size() <= UINT32_MAX;
      }
      if (!name_ok || !fits_reader(v, depth) || !nested_ok) {
        report("Not packing variable " + key.to_string() +
               ": its name, a text or its nesting exceeds what unpacking accepts");
        continue;
      }

      if (key.kind == VarKey::NAMED) {
        put_u32(out, static_cast<uint32_t>(name_length));
        put_bytes(out, key.name, name_length);
      } else {
        put_u32(out, 0);
        put_u32(out, static_cast<uint32_t>(key.id));
      }
      out.push_back(static_cast<uint8_t>(v.type()));

      switch (v.type()) {
        case T_INT:
          put_u32(out, static_cast<uint32_t>(v.to_int()));
          break;
        case T_FLOAT:
          put_u32(out, std::bit_cast<uint32_t>(v.to_float()));
          break;
        case T_STRING: {
          const char* s = v.c_str();
          const size_t length = std::strlen(s);
          put_u32(out, static_cast<uint32_t>(length));
          put_bytes(out, s, length);
          break;
        }
        case T_POINTER:
          // Addresses mean nothing to another process and must not leak.
          put_u32(out, 0);
          break;
        case T_DATA: {
          const int32_t size = v.to_int();
          const void* block = v.to_pointer();
          put_u32(out, block ? static_cast<uint32_t>(size) : 0);
          if (block) put_bytes(out, block, static_cast<size_t>(size));
          break;
        }
        case T_INT_ARRAY:
          put_array(out, std::get<T_INT_ARRAY>(v.value));
          break;
        case T_FLOAT_ARRAY:
          put_array(out, std::get<T_FLOAT_ARRAY>(v.value));
          break;
        case T_DOUBLE_ARRAY:
          put_array(out, std::get<T_DOUBLE_ARRAY>(v.value));
          break;
        case T_STRING_ARRAY: {
          const auto& strings = std::get<T_STRING_ARRAY>(v.value);
          put_u32(out, static_cast<uint32_t>(strings.size()));
          for (const std::string& s : strings) {
            put_u32(out, static_cast<uint32_t>(s.size()));
            put_bytes(out, s.data(), s.size());
          }
          break;
        }
        case T_DDS:
          put_u32(out, static_cast<uint32_t>(nested[0].size()));
          put_bytes(out, nested[0].data(), nested[0].size());
          break;
        case T_DDS_ARRAY:
          put_u32(out, static_cast<uint32_t>(nested.size()));
          for (const auto& bytes : nested) {
            put_u32(out, static_cast<uint32_t>(bytes.size()));
            put_bytes(out, bytes.data(), bytes.size());
          }
          break;
        case T_SHORT_INT: {
          const auto s = static_cast<uint16_t>(v.to_short_int());
          out.push_back(static_cast<uint8_t>(s));
          out.push_back(static_cast<uint8_t>(s >> 8));
          break;
        }
        case T_SHORT_INT_ARRAY: {
          const auto& shorts = std::get<T_SHORT_INT_ARRAY>(v.value);
          put_u32(out, static_cast<uint32_t>(shorts.size()));
          for (int16_t s : shorts) put_u32(out, static_cast<uint32_t>(int32_t{s}));
          break;
        }
        case T_BOOL_ARRAY: {
          auto& bits = std::get<T_BOOL_ARRAY>(v.value);
          std::vector<uint8_t> bytes;
          BitArray(&bits).to_bytes(bytes);
          put_u32(out, static_cast<uint32_t>(bits.size()));
          put_bytes(out, bytes.data(), bytes.size());
          break;
        }
        case T_DOUBLE: {
          const auto bits = std::bit_cast<uint64_t>(v.to_double());
          put_u32(out, static_cast<uint32_t>(bits));
          put_u32(out, static_cast<uint32_t>(bits >> 32));
          break;
        }
        case T_BOOL:
          out.push_back(v.to_bool() ? 1 : 0);
          out.push_back(0);
          break;
        default:
          report("Unpacking not handled\n");
          break;
      }
    }
  }
}

// ---- reading ----

bool DynamicDataStruct::unpack(const void* data, uint32_t size) {
  return unpack_at_depth(static_cast<const uint8_t*>(data), size, 0);
}

bool DynamicDataStruct::unpack_at_depth(const uint8_t* data, uint32_t size, int depth) {
  if (!data || size == 0) return true;
  uint32_t offset = 0;
  while (offset < size) {
    const int64_t length = load_var_at_depth(data, offset, size, depth);
    if (length < 0) {
      report("Unpack error at loading var: " + std::to_string(offset));
      return false;
    }
    offset += static_cast<uint32_t>(length);
  }
  return true;
}

int64_t DynamicDataStruct::load_var(const uint8_t* data, uint32_t offset, uint32_t size) {
  return load_var_at_depth(data, offset, size, 0);
}

int64_t DynamicDataStruct::load_var_at_depth(const uint8_t* data, uint32_t offset, uint32_t size,
                                             int depth) {
  if (!data || offset >= size) return -1;
  // Whatever is read from bytes marks the body for good (see from_bytes).
  detach();
  body_->from_bytes = true;

  // Key.
  std::string name;
  const int64_t name_bytes = pack_read_string(data, size, offset, name, stdout);
  if (name_bytes < 0) {
    report(kNameFailure);
    return -1;
  }
  uint64_t t = offset + static_cast<uint64_t>(name_bytes);
  int32_t id = 0;
  const bool numbered = name_bytes == 4;
  if (numbered) {
    if (size - t < 4) {
      report(kNameFailure);
      return -1;
    }
    id = static_cast<int32_t>(pack_read_u32(data + t));
    t += 4;
  }
  const VarKey key = numbered ? VarKey(id) : VarKey(name);

  // Type.
  if (t >= size) return -1;
  if (t + 1 == size) {
    report("load_var: data index is higher than the size of the data");
    return -1;
  }
  const uint8_t type = data[t];
  const uint64_t p = t + 1;
  const uint64_t left = size - p;
  const uint8_t* at = data + p;
  const int64_t head = static_cast<int64_t>(p - offset);

  switch (type) {
    case T_INT:
    case T_FLOAT: {
      if (left < 4) return -1;
      const uint32_t raw = pack_read_u32(at);
      if (type == T_INT) {
        set_int_var(key, static_cast<int32_t>(raw));
      } else {
        set_float_var(key, std::bit_cast<float>(raw));
      }
      return head + 4;
    }
    case T_STRING: {
      std::string text;
      const int64_t used = pack_read_string(data, size, static_cast<uint32_t>(p), text, stdout);
      if (used < 0) return -1;
      set_str_var(key, text.c_str());
      return head + used;
    }
    case T_POINTER:
      if (left < 4) return -1;
      // Outside bytes never become addresses.
      set_pointer_var(key, nullptr);
      return head + 4;
    case T_DATA: {
      if (left < 4) return -1;
      const uint32_t n = pack_read_u32(at);
      if (n > left - 4 || n > INT32_MAX) {
        report(
            "load_var: (type T_DATA) (data index + aux_size) is higher than the size of the data");
        return -1;
      }
      set_data_var(key, at + 4, static_cast<int32_t>(n));
      return head + 4 + n;
    }
    case T_INT_ARRAY:
    case T_FLOAT_ARRAY:
    case T_SHORT_INT_ARRAY:
    case T_DOUBLE_ARRAY: {
      if (left < 4) return -1;
      const uint64_t count = pack_read_u32(at);
      const uint64_t width = type == T_DOUBLE_ARRAY ? 8 : 4;
      if (count * width > left - 4) {
        const char* name_of = type == T_INT_ARRAY         ? "T_INT_ARRAY"
                              : type == T_FLOAT_ARRAY     ? "T_FLOAT_ARRAY"
                              : type == T_SHORT_INT_ARRAY ? "T_SHORT_INT_ARRAY"
                                                          : "T_DOUBLE_ARRAY";
        report(std::string("load_var: (type ") + name_of + ") (data index + aux_elements * " +
               (width == 8 ? "8" : "4") + ") is higher than the size of the data");
        return -1;
      }
      const uint8_t* elements = at + 4;
      const size_t bytes = static_cast<size_t>(count * width);
      if (type == T_INT_ARRAY) {
        if (auto* v = set_int_array_var(key)) {
          v->resize(count);
          if (bytes > 0) std::memcpy(v->data(), elements, bytes);
        }
      } else if (type == T_FLOAT_ARRAY) {
        if (auto* v = set_float_array_var(key)) {
          v->resize(count);
          if (bytes > 0) std::memcpy(v->data(), elements, bytes);
        }
      } else if (type == T_DOUBLE_ARRAY) {
        if (auto* v = set_double_array_var(key)) {
          v->resize(count);
          if (bytes > 0) std::memcpy(v->data(), elements, bytes);
        }
      } else if (auto* v = set_short_int_array_var(key)) {
        v->resize(count);
        for (uint64_t i = 0; i < count; ++i) {
          (*v)[i] = static_cast<int16_t>(static_cast<uint16_t>(pack_read_u32(elements + 4 * i)));
        }
      }
      return head + 4 + static_cast<int64_t>(bytes);
    }
    case T_BOOL_ARRAY: {
      if (left < 4) return -1;
      const uint32_t count = pack_read_u32(at);
      const uint32_t bytes = BitArray::byte_count(count);
      if (bytes > left - 4 || count > INT32_MAX) {
        report(
            "load_var: (type T_BOOL_ARRAY) (data index + aux_elements * 4) is higher than the "
            "size of the data");
        return -1;
      }
      if (auto* v = set_bool_array_var(key)) {
        BitArray(v).from_bytes(static_cast<int>(count), at + 4);
      }
      return head + 4 + bytes;
    }
    case T_STRING_ARRAY: {
      if (left < 4) return -1;
      const uint32_t count = pack_read_u32(at);
      std::vector<std::string>* v = set_string_array_var(key);
      uint64_t q = p + 4;
      // Read one by one: the count alone never sizes storage.
      for (uint32_t i = 0; i < count; ++i) {
        std::string text;
        const int64_t used = pack_read_string(data, size, static_cast<uint32_t>(q), text, stdout);
        if (used < 0) {
          report("load_var: (type T_STRING_ARRAY) Could not grab aux_str");
          return -1;
        }
        if (v) v->push_back(std::move(text));
        q += static_cast<uint64_t>(used);
      }
      return static_cast<int64_t>(q - offset);
    }
    case T_DDS: {
      DynamicDataStruct* nested = set_dynamic_data_struct_var(key);
      const char* const failure = "load_var: (type T_DDS) Could not grab aux_dds";
      if (left < 4) {
        report(failure);
        return -1;
      }
      const uint32_t n = pack_read_u32(at);
      if (n > left - 4) {
        report(failure);
        return -1;
      }
      if (depth + 1 > kMaxDepth) {
        report("load_var: (type T_DDS) records nested too deep");
        return -1;
      }
      // A nested failure reports itself; the entry still counts as read.
      if (nested) nested->unpack_at_depth(at + 4, n, depth + 1);
      return head + 4 + n;
    }
    case T_DDS_ARRAY: {
      if (left < 4) return -1;
      const uint32_t count = pack_read_u32(at);
      std::vector<DynamicDataStruct>* v = set_dynamic_data_struct_array_var(key);
      if (count > 0 && depth + 1 > kMaxDepth) {
        report("load_var: (type T_DDS_ARRAY) records nested too deep");
        return -1;
      }
      uint64_t q = p + 4;
      for (uint32_t i = 0; i < count; ++i) {
        if (size - q < 4 || pack_read_u32(data + q) > size - q - 4) {
          report("load_var: (type T_DDS_ARRAY) Could not grab aux_dds");
          return -1;
        }
        const uint32_t n = pack_read_u32(data + q);
        DynamicDataStruct element;
        element.unpack_at_depth(data + q + 4, n, depth + 1);
        if (v) v->push_back(element);
        q += 4 + uint64_t{n};
      }
      return static_cast<int64_t>(q - offset);
    }
    case T_SHORT_INT:
    case T_BOOL: {
      if (left < 2) return -1;
      const auto raw = static_cast<uint16_t>(at[0] | at[1] << 8);
      if (type == T_SHORT_INT) {
        set_short_int_var(key, static_cast<int16_t>(raw));
      } else {
        set_bool_var(key, raw != 0);
      }
      return head + 2;
    }
    case T_DOUBLE: {
      if (left < 8) return -1;
      const uint64_t raw = pack_read_u32(at) | uint64_t{pack_read_u32(at + 4)} << 32;
      set_double_var(key, std::bit_cast<double>(raw));
      return head + 8;
    }
    default:
      report("Unhandled load var");
      return head;
  }
}

// ---- files ----

bool DynamicDataStruct::save_to_file(const std::string& path) const {
  if (path.empty()) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::vector<uint8_t> bytes;
  pack(bytes, 0);
  const bool written =
      bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool closed = std::fclose(f) == 0;
  return written && closed;
}

bool DynamicDataStruct::load_from_file(const std::string& path) {
  detach();
  if (path.empty()) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  long length = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
  if (length == 0) {
    std::fclose(f);
    return true;
  }
  if (length < 0 || length > INT32_MAX || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return false;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    log_message("Error loading DDS from file " + path, "DynamicDataStruct", Logger::ERROR_MINOR,
                "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct", 1269);
    std::fclose(f);
    return false;
  }
  std::fclose(f);
  return unpack(bytes.data(), static_cast<uint32_t>(bytes.size()));
}
