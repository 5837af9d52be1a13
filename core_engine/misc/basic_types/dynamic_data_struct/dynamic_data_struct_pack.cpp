// The packed byte form of records, and record files.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct_body.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/pack_helpers.h"
#include "core_engine/misc/basic_types/string_table.h"
#include "core_engine/misc/bit_packing/bit_array.h"
#include "core_engine/misc/logging/logger.h"

// Writer::array and load_var_at_depth move whole arrays with one memcpy, and the single words are
// copied in native order too. On a big-endian machine the bytes would come out reversed and
// records could not be exchanged, so such a build stops here.
static_assert(std::endian::native == std::endian::little,
              "numeric arrays are copied as little-endian blocks");

using Var = DynamicDataStruct::Var;

namespace {
// True when the reader would accept the value's lengths and counts.
bool fits_reader(const Var& v, int depth) {
  switch (v.type()) {
    case DynamicDataStruct::T_STRING:
      // Counts up to the first NUL, which is exactly what pack_at_depth writes for a single
      // string.
      return std::strlen(v.c_str()) <= kPackMaxTextLength;
    case DynamicDataStruct::T_STRING_ARRAY:
      for (const std::string& s : std::get<DynamicDataStruct::T_STRING_ARRAY>(v.value)) {
        // Array strings are measured by their full size because they are written whole, with any
        // NUL inside them.
        if (s.size() > kPackMaxTextLength) return false;
      }
      return true;
    case DynamicDataStruct::T_INT_ARRAY:
      // Keeps the element bytes within 32 bits: UINT32_MAX / 4 is 1073741823 elements, or
      // 4294967292 bytes.
      return std::get<DynamicDataStruct::T_INT_ARRAY>(v.value).size() <= UINT32_MAX / 4;
    case DynamicDataStruct::T_FLOAT_ARRAY:
      return std::get<DynamicDataStruct::T_FLOAT_ARRAY>(v.value).size() <= UINT32_MAX / 4;
    case DynamicDataStruct::T_SHORT_INT_ARRAY:
      // Divided by 4 and not by 2, since each short takes four bytes in the packed form.
      return std::get<DynamicDataStruct::T_SHORT_INT_ARRAY>(v.value).size() <= UINT32_MAX / 4;
    case DynamicDataStruct::T_DOUBLE_ARRAY:
      return std::get<DynamicDataStruct::T_DOUBLE_ARRAY>(v.value).size() <= UINT32_MAX / 8;
    case DynamicDataStruct::T_BOOL_ARRAY:
      // The reader hands the count to BitArray as an int and refuses anything above INT32_MAX.
      return std::get<DynamicDataStruct::T_BOOL_ARRAY>(v.value).size() <= INT32_MAX;
    case DynamicDataStruct::T_DDS:
    case DynamicDataStruct::T_DDS_ARRAY:
      // A nested record sits one level below its holder, so a record at kMaxDepth can no longer
      // carry one. The reader applies the same limit.
      return depth + 1 <= DynamicDataStruct::kMaxDepth;
    default:
      return true;
  }
}

// Shared by the two ways a key can fail: a bad name, or a numbered key with fewer than four bytes
// left for its id.
const char* const kNameFailure = "load_var: Failed to get p_data string name (returning)";

// Copied with memcpy because packed words follow each other without padding and may be unaligned.
// The caller has to make sure that four bytes are there.
uint32_t read_u32(const uint8_t* at) {
  uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}

// A text stored as a 32-bit length and its bytes at `offset`, read in place
// under the rules of pack_read_string (the same failures, the same message
// for an overlong text). Returns the bytes consumed, or -1.
int64_t text_at(const uint8_t* data, uint32_t size, uint64_t offset, const char*& text,
                uint32_t& length) {
  // The first test keeps the subtraction from wrapping, so the order of the two matters.
  if (offset > size || size - offset < 4) return -1;
  length = read_u32(data + offset);
  // With size 20 and offset 10 the length word takes bytes 10 to 13 and six remain, so a length of
  // 7 is refused.
  if (length > size - offset - 4) return -1;
  if (length > kPackMaxTextLength) {
    std::fprintf(stdout, "DDS var names can't be longer than %u characters!\n", kPackMaxTextLength);
    return -1;
  }
  // Points into the caller's bytes: there is no terminating NUL, and it is valid only as long as
  // they are.
  text = reinterpret_cast<const char*>(data + offset + 4);
  return int64_t{length} + 4;
}
}  // namespace

// The packed bytes as they are written: the vector is grown ahead by
// doubling and cut to the written size at the end, so every piece is one
// plain copy, and a nested record is written in place behind a length that
// is filled in once its bytes are known.
struct DynamicDataStruct::Writer {
  // Writing starts behind whatever the vector already holds.
  explicit Writer(std::vector<uint8_t>& bytes) : out(bytes), size(bytes.size()) {}
  // Not copyable, as two writers on one vector would each cut it to their own size.
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  // Cuts off the spare room, so the vector has its true length only once the writer is gone.
  ~Writer() { out.resize(size); }

  // Reserves n bytes and returns where they start. The pointer holds until the next call, which
  // may move the storage. From an empty vector the first byte grows it to 256; with those full, a
  // 300-byte piece needs 556, more than the doubled 512, so 556 is taken.
  uint8_t* room(size_t n) {
    if (n > out.size() - size)
      out.resize(std::max(size + n, std::max<size_t>(2 * out.size(), 256)));
    uint8_t* at = out.data() + size;
    size += n;
    return at;
  }
  void byte(uint8_t v) { *room(1) = v; }
  void u16(uint16_t v) { std::memcpy(room(2), &v, 2); }
  void u32(uint32_t v) { std::memcpy(room(4), &v, 4); }
  void u64(uint64_t v) { std::memcpy(room(8), &v, 8); }
  void bytes(const void* from, size_t n) {
    if (n > 0) std::memcpy(room(n), from, n);
  }
  // Overwrites four bytes that were written earlier and leaves size alone.
  void patch_u32(size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); }
  template <typename T>
  void array(const std::vector<T>& values) {
    // The count comes first, then the elements as they lie in memory. The cast loses nothing
    // because fits_reader has already bounded the count.
    u32(static_cast<uint32_t>(values.size()));
    bytes(values.data(), values.size() * sizeof(T));
  }
  // Writes a length word, then whatever `write` appends, then fills in the
  // length. False (and nothing written) when the bytes exceed 32 bits.
  template <typename F>
  bool length_prefixed(F write) {
    // Kept as an index and not as a pointer, since write may grow the vector and move its storage.
    const size_t at = size;
    u32(0);
    write();
    // If the length word is at 20 and writing ends at 33, the content is 33 - 20 - 4 = 9 bytes.
    const uint64_t n = size - at - 4;
    if (n > UINT32_MAX) {
      size = at;
      return false;
    }
    patch_u32(at, static_cast<uint32_t>(n));
    return true;
  }

  // The caller's vector, which must outlive the writer and must not be resized by others
  // meanwhile.
  std::vector<uint8_t>& out;
  // Bytes really written, never more than out.size(); the rest of the vector is spare room.
  size_t size;
};

// ---- writing ----

void DynamicDataStruct::pack(std::vector<uint8_t>& out) const {
  // Appends: the bytes already in the vector stay in front.
  pack(out, static_cast<uint32_t>(out.size()));
}

void DynamicDataStruct::pack(std::vector<uint8_t>& out, uint32_t offset) const {
  // Drops everything from offset on. A vector shorter than offset is first filled up with zeros.
  out.resize(offset);
  Writer writer(out);
  pack_at_depth(writer, 0);
}

// Writes each variable as key, type byte and value, back to back with no count in front. An int
// under a numbered key takes 4 + 4 + 1 + 4 = 13 bytes, and under the name "hp" 4 + 2 + 1 + 4 = 11.
// Records inside are written by the same method, one level deeper.
void DynamicDataStruct::pack_at_depth(Writer& out, int depth) const {
  if (!body_) return;
  for (Bucket* b = body_->head; b; b = b->next) {
    for (Node* n = b->first; n; n = n->next) {
      const VarKey& key = n->key;
      const Var& v = n->value;
      // Stored names are interned, and interned names carry their length.
      const size_t name_length =
          key.kind == VarKey::NAMED ? StringTable::interned_length(key.name) : 0;
      // A named key needs at least one character, because a length of zero is how the packed form
      // marks a numbered key.
      const bool name_ok =
          key.kind == VarKey::NUMBERED || (name_length >= 1 && name_length <= kPackMaxTextLength);
      // Only this variable is left out. If it were written, the reader would stop at it and lose
      // all that follows.
      if (!name_ok || !fits_reader(v, depth)) {
        report("Not packing variable " + key.to_string() +
               ": its name, a text or its nesting exceeds what unpacking accepts");
        continue;
      }

      // Remembered so that the whole entry, key and type included, can be taken back below.
      const size_t entry = out.size;
      if (key.kind == VarKey::NAMED) {
        out.u32(static_cast<uint32_t>(name_length));
        out.bytes(key.name, name_length);
      } else {
        // The zero stands where a name's length would be and tells the reader that an id follows.
        out.u32(0);
        out.u32(static_cast<uint32_t>(key.id));
      }
      out.byte(static_cast<uint8_t>(v.type()));

      bool nested_ok = true;
      switch (v.type()) {
        case T_INT:
          out.u32(static_cast<uint32_t>(v.to_int()));
          break;
        case T_FLOAT:
          // The bit pattern is stored, so the exact float comes back, with no rounding through
          // text.
          out.u32(std::bit_cast<uint32_t>(v.to_float()));
          break;
        case T_STRING: {
          const char* s = v.c_str();
          const size_t length = std::strlen(s);
          out.u32(static_cast<uint32_t>(length));
          out.bytes(s, length);
          break;
        }
        case T_POINTER:
          // Addresses mean nothing to another process and must not leak.
          out.u32(0);
          break;
        case T_DATA: {
          const int32_t size = v.to_int();
          const void* block = v.to_pointer();
          // Without a block the length is written as 0 whatever size is recorded, so the length
          // always matches the bytes that follow.
          out.u32(block ? static_cast<uint32_t>(size) : 0);
          if (block) out.bytes(block, static_cast<size_t>(size));
          break;
        }
        case T_INT_ARRAY:
          out.array(std::get<T_INT_ARRAY>(v.value));
          break;
        case T_FLOAT_ARRAY:
          out.array(std::get<T_FLOAT_ARRAY>(v.value));
          break;
        case T_DOUBLE_ARRAY:
          out.array(std::get<T_DOUBLE_ARRAY>(v.value));
          break;
        case T_STRING_ARRAY: {
          const auto& strings = std::get<T_STRING_ARRAY>(v.value);
          out.u32(static_cast<uint32_t>(strings.size()));
          for (const std::string& s : strings) {
            out.u32(static_cast<uint32_t>(s.size()));
            out.bytes(s.data(), s.size());
          }
          break;
        }
        case T_DDS:
          // A nested record without variables becomes a length of 0, which unpack_at_depth takes
          // as an empty record.
          nested_ok =
              out.length_prefixed([&] { std::get<T_DDS>(v.value).pack_at_depth(out, depth + 1); });
          break;
        case T_DDS_ARRAY: {
          const auto& elements = std::get<T_DDS_ARRAY>(v.value);
          out.u32(static_cast<uint32_t>(elements.size()));
          for (const DynamicDataStruct& e : elements) {
            // After one element fails the others are skipped, since the entry is removed anyway.
            nested_ok = nested_ok && out.length_prefixed([&] { e.pack_at_depth(out, depth + 1); });
          }
          break;
        }
        case T_SHORT_INT:
          out.u16(static_cast<uint16_t>(v.to_short_int()));
          break;
        case T_SHORT_INT_ARRAY: {
          const auto& shorts = std::get<T_SHORT_INT_ARRAY>(v.value);
          out.u32(static_cast<uint32_t>(shorts.size()));
          // The space is reserved once for all elements; the pointer stays good because nothing
          // else is written during the loop.
          uint8_t* at = out.room(4 * shorts.size());
          for (int16_t s : shorts) {
            // Widened with its sign: -2 is stored as 0xFFFFFFFE, and the reader keeps the low
            // half, 0xFFFE, which is -2 again.
            const auto wide = static_cast<uint32_t>(int32_t{s});
            std::memcpy(at, &wide, 4);
            at += 4;
          }
          break;
        }
        case T_BOOL_ARRAY: {
          auto& bits = std::get<T_BOOL_ARRAY>(n->value.value);
          std::vector<uint8_t> bytes;
          BitArray(&bits).to_bytes(bytes);
          // The count is in bits, not bytes; the reader works out the byte length from it with
          // BitArray::byte_count.
          out.u32(static_cast<uint32_t>(bits.size()));
          out.bytes(bytes.data(), bytes.size());
          break;
        }
        case T_DOUBLE:
          out.u64(std::bit_cast<uint64_t>(v.to_double()));
          break;
        case T_BOOL:
          out.byte(v.to_bool() ? 1 : 0);
          // A bool takes two bytes, because the reader takes it together with T_SHORT_INT as one
          // 16-bit value.
          out.byte(0);
          break;
        default:
          report("Unpacking not handled\n");
          break;
      }
      // A nested record whose bytes outgrow their 32-bit length is left out
      // whole, as the reader could not take it.
      if (!nested_ok) {
        // Moving size back is enough to undo the entry: the next one overwrites those bytes, or
        // the writer's destructor cuts them off.
        out.size = entry;
        report("Not packing variable " + key.to_string() +
               ": its name, a text or its nesting exceeds what unpacking accepts");
      }
    }
  }
}

// ---- reading ----

bool DynamicDataStruct::unpack(const void* data, uint32_t size) {
  return unpack_at_depth(static_cast<const uint8_t*>(data), size, 0);
}

// Loads entries one after another until the bytes are used up. Null data or a size of 0 is an
// empty record, not an error. On a bad entry it stops and returns false, and the variables loaded
// before it stay in the record.
bool DynamicDataStruct::unpack_at_depth(const uint8_t* data, uint32_t size, int depth) {
  if (!data || size == 0) return true;
  uint32_t offset = 0;
  while (offset < size) {
    const int64_t length = load_var_at_depth(data, offset, size, depth);
    if (length < 0) {
      report("Unpack error at loading var: " + std::to_string(offset));
      return false;
    }
    // Cannot run past size, since load_var_at_depth checks each value against the bytes left. A
    // loaded entry takes at least six bytes (length word, one name character, type), so the loop
    // always moves on.
    offset += static_cast<uint32_t>(length);
  }
  return true;
}

// Reads the single entry at offset and returns the bytes it took, or -1. The caller adds the
// result to offset to reach the next entry.
int64_t DynamicDataStruct::load_var(const uint8_t* data, uint32_t offset, uint32_t size) {
  return load_var_at_depth(data, offset, size, 0);
}

int64_t DynamicDataStruct::load_var_at_depth(const uint8_t* data, uint32_t offset, uint32_t size,
                                             int depth) {
  if (!data || offset >= size) return -1;
  // Whatever is read from bytes marks the body for good (see from_bytes).
  detach();
  // Set before anything is parsed, so even an entry that fails leaves the record marked.
  body_->from_bytes = true;

  // Key. A name is copied out with a terminating NUL (a NUL among its bytes
  // ends it early); short names stay on the stack.
  const char* name_bytes = nullptr;
  uint32_t name_length = 0;
  const int64_t name_used = text_at(data, size, offset, name_bytes, name_length);
  if (name_used < 0) {
    report(kNameFailure);
    return -1;
  }
  // From here on positions are 64-bit, so adding lengths taken from the data cannot wrap. They
  // stay at or below size, which keeps the subtractions from size valid.
  uint64_t t = offset + static_cast<uint64_t>(name_used);
  int32_t id = 0;
  const bool numbered = name_length == 0;
  if (numbered) {
    // A zero length means that a 32-bit id follows in place of a name.
    if (size - t < 4) {
      report(kNameFailure);
      return -1;
    }
    id = static_cast<int32_t>(read_u32(data + t));
    t += 4;
  }
  char short_name[128];
  std::string long_name;
  const char* name = short_name;
  if (!numbered) {
    // Up to 127 bytes fit on the stack with their NUL; from 128 on the string takes over. Both
    // buffers are declared outside this branch so that name stays valid for the rest of the
    // method.
    if (name_length < sizeof short_name) {
      std::memcpy(short_name, name_bytes, name_length);
      short_name[name_length] = '\0';
    } else {
      long_name.assign(name_bytes, name_length);
      name = long_name.c_str();
    }
  }
  const VarKey key = numbered ? VarKey(id) : VarKey(name);

  // Type.
  if (t >= size) return -1;
  // A type byte with nothing behind it is refused here, since even the smallest value takes two
  // bytes.
  if (t + 1 == size) {
    report("load_var: data index is higher than the size of the data");
    return -1;
  }
  const uint8_t type = data[t];
  const uint64_t p = t + 1;
  const uint64_t left = size - p;
  const uint8_t* at = data + p;
  // Bytes taken by key and type, to which each case adds its value. A numbered key at offset 100
  // has its type at 108 and its value at 109, so head is 9 and an int returns 13.
  const int64_t head = static_cast<int64_t>(p - offset);

  switch (type) {
    case T_INT:
    case T_FLOAT: {
      if (left < 4) return -1;
      const uint32_t raw = read_u32(at);
      if (type == T_INT) {
        set_int_var(key, static_cast<int32_t>(raw));
      } else {
        set_float_var(key, std::bit_cast<float>(raw));
      }
      return head + 4;
    }
    case T_STRING: {
      const char* text = nullptr;
      uint32_t n = 0;
      const int64_t used = text_at(data, size, p, text, n);
      if (used < 0) return -1;
      // Stored as set_str_var stores the text up to its first NUL.
      const void* nul = std::memchr(text, 0, n);
      set_str_bytes(key, text, nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : n);
      // Counts the full stored text even if a NUL cut it short: for the five bytes "ab", NUL, "cd"
      // two are stored, but 4 + 5 are skipped, so the next entry is found.
      return head + used;
    }
    case T_POINTER:
      // The stored word is skipped and the variable is still created, with a null pointer.
      if (left < 4) return -1;
      // Outside bytes never become addresses.
      set_pointer_var(key, nullptr);
      return head + 4;
    case T_DATA: {
      if (left < 4) return -1;
      const uint32_t n = read_u32(at);
      // The second limit is there because set_data_var takes a signed 32-bit size.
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
      const uint64_t count = read_u32(at);
      const uint64_t width = type == T_DOUBLE_ARRAY ? 8 : 4;
      // Multiplied in 64 bits, so a huge count cannot wrap to a small product. Three doubles need
      // 24 bytes behind the count. The check precedes resize, so the count cannot claim more
      // storage than the data backs.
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
        // When the setter returns null nothing is stored, but the bytes are still counted below
        // and the next entry is read from the right place. The other array types do the same.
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
          (*v)[i] = static_cast<int16_t>(static_cast<uint16_t>(read_u32(elements + 4 * i)));
        }
      }
      return head + 4 + static_cast<int64_t>(bytes);
    }
    case T_BOOL_ARRAY: {
      if (left < 4) return -1;
      const uint32_t count = read_u32(at);
      const uint32_t bytes = BitArray::byte_count(count);
      if (bytes > left - 4 || count > INT32_MAX) {
        report(
            "load_var: (type T_BOOL_ARRAY) (data index + aux_elements * 4) is higher than the "
            "size of the data");
        return -1;
      }
      // Runs after the size check, because from_bytes is given a count but not how many bytes are
      // there.
      if (auto* v = set_bool_array_var(key)) {
        BitArray(v).from_bytes(static_cast<int>(count), at + 4);
      }
      return head + 4 + bytes;
    }
    case T_STRING_ARRAY: {
      if (left < 4) return -1;
      const uint32_t count = read_u32(at);
      std::vector<std::string>* v = set_string_array_var(key);
      uint64_t q = p + 4;
      // Read one by one: the count alone never sizes storage.
      for (uint32_t i = 0; i < count; ++i) {
        const char* text = nullptr;
        uint32_t n = 0;
        const int64_t used = text_at(data, size, q, text, n);
        if (used < 0) {
          report("load_var: (type T_STRING_ARRAY) Could not grab aux_str");
          return -1;
        }
        // Takes the full length, so a NUL inside an array string is kept, unlike in T_STRING.
        if (v) v->emplace_back(text, n);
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
      const uint32_t n = read_u32(at);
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
      const uint32_t count = read_u32(at);
      std::vector<DynamicDataStruct>* v = set_dynamic_data_struct_array_var(key);
      // An empty array is accepted even at the depth limit, as there is nothing to descend into.
      if (count > 0 && depth + 1 > kMaxDepth) {
        report("load_var: (type T_DDS_ARRAY) records nested too deep");
        return -1;
      }
      uint64_t q = p + 4;
      for (uint32_t i = 0; i < count; ++i) {
        // The first test guards the read of the length word, and the second makes sure that many
        // bytes follow it. As q never passes size, neither subtraction wraps.
        if (size - q < 4 || read_u32(data + q) > size - q - 4) {
          report("load_var: (type T_DDS_ARRAY) Could not grab aux_dds");
          return -1;
        }
        const uint32_t n = read_u32(data + q);
        DynamicDataStruct element;
        // The result is not looked at: a damaged element keeps what was loaded before the error,
        // and its known length still leads to the next one.
        element.unpack_at_depth(data + q + 4, n, depth + 1);
        if (v) v->push_back(std::move(element));
        q += 4 + uint64_t{n};
      }
      return static_cast<int64_t>(q - offset);
    }
    case T_SHORT_INT:
    case T_BOOL: {
      if (left < 2) return -1;
      // Put together low byte first, as the writer stores it: bytes 0x34 and 0x12 give 0x1234. For
      // a bool any non-zero value counts as true.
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
      uint64_t raw;
      std::memcpy(&raw, at, 8);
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
  // The result of fclose counts, since buffered bytes may reach the disk only then and a full disk
  // shows up here. The file is closed whether or not the write worked.
  const bool closed = std::fclose(f) == 0;
  return written && closed;
}

bool DynamicDataStruct::load_from_file(const std::string& path) {
  detach();
  if (path.empty()) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  long length = -1;
  // The length comes from seeking to the end; if the seek fails, length stays -1 and is refused
  // below.
  if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
  // An empty file is a record without variables, so this succeeds without reading.
  if (length == 0) {
    std::fclose(f);
    return true;
  }
  // The upper limit lets the length pass unchanged into the 32-bit size that unpack takes. The
  // seek back to the start is last in the condition, so it runs only for a length that will be
  // read.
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
  // The file is closed by now, as the bytes are all in memory. A bad entry makes this false while
  // the variables before it remain loaded.
  return unpack(bytes.data(), static_cast<uint32_t>(bytes.size()));
}
