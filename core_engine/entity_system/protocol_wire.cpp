// The compact wire form of messages and records over a protocol dictionary.
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/protocol.h"
#include "core_engine/misc/codecs/decompressor.h"
#include "core_engine/misc/logging/logger.h"

// The float and double array cases copy raw memory with no byte swapping, so a big-endian build
// would exchange scrambled numbers.
static_assert(std::endian::native == std::endian::little,
              "float and double arrays travel as little-endian blocks");

using DDS = DynamicDataStruct;
using Var = DynamicDataStruct::Var;

// What one decoded message may still inflate, and the storage it may still
// set aside for arrays and texts.
struct Protocol::DecodeState {
  // A body of 100 bytes may hold 100 * 32 + 1048576 = 1051776 bytes.
  explicit DecodeState(uint64_t body_bytes)
      : held_left(body_bytes * kDecodeHeldFactor + kDecodeHeldFloor) {}
  ~DecodeState();
  // A copy would carry an allowance of its own and report its own total when destroyed, so the
  // state is passed by reference through all nested sections.
  DecodeState(const DecodeState&) = delete;
  DecodeState& operator=(const DecodeState&) = delete;

  // False, logged, when `bytes` more would pass the decode's allowance.
  bool hold(uint64_t bytes);

  // Shared by all compressed fields of one decode and kept apart from held_left: inflated bytes
  // are not charged to the storage allowance.
  uint64_t inflate_left = kMaxInflatedBytes;
  uint64_t held_left;
  // Rises by what held_left falls, so the two always add up to the starting allowance.
  uint64_t held = 0;
};

namespace {

const char* const kModule = "Protocol";
const char* const kSource = "core_engine/entity_system/protocol_wire";

void log_at(const std::string& text, int level, int line) {
  log_message(text, kModule, level, kSource, line);
}

constexpr size_t kMinSectionBytes = 3;
// Texts up to this length live inside their std::string; longer ones take
// their length and a terminator from the heap.
constexpr uint32_t kInlineTextLength = 15;
// Elements an array reserves at first; it doubles from there as needed.
constexpr size_t kFirstReserve = 64;

// Answers false so that a decoder can log and fail in one return statement; the line passed in is
// the caller's, which tells the many failure points apart in the log.
bool unpack_error(int line) {
  log_at("Error unpacking message.\n", Logger::WARNING, line);
  return false;
}

// One figure per thread, so decodes running side by side do not overwrite each other's.
thread_local uint64_t last_held = 0;

// Decoder reads: the end itself is a failure, so a body cut short never
// reads as zeros.
bool take_uint(const uint8_t*& cursor, const uint8_t* end, uint32_t& out) {
  // A null cursor means an earlier read already failed and logged, so only a cursor that has just
  // run out is logged here.
  if (!cursor || cursor >= end) {
    if (cursor) log_at("Error reading buffer.\n", Logger::WARNING, __LINE__);
    cursor = nullptr;
    return false;
  }
  out = Protocol::read_uint(cursor, end);
  return cursor != nullptr;
}

bool take_sint(const uint8_t*& cursor, const uint8_t* end, int32_t& out) {
  // A cursor standing at the end is let through on purpose: read_sint logs that case and nulls the
  // cursor itself, whereas read_uint leaves it in place.
  if (!cursor || cursor > end) {
    cursor = nullptr;
    return false;
  }
  out = Protocol::read_sint(cursor, end);
  return cursor != nullptr;
}

// Needs cursor at or before end; a negative difference would turn into a huge size and defeat the
// length checks built on it.
size_t bytes_left(const uint8_t* cursor, const uint8_t* end) {
  return static_cast<size_t>(end - cursor);
}

// pack_message casts an instance to uint32_t before storing it, so -1 would become 4294967295,
// which store_uint refuses.
bool fits_packed(int32_t instance) {
  return instance >= 0 && static_cast<uint32_t>(instance) <= Protocol::kMaxPackedUint;
}

}  // namespace

// ---- integers ----

Protocol::DecodeState::~DecodeState() {
  // Runs on every way out of a decode, so last_decode_held also has a figure for one that failed.
  last_held = held;
}

bool Protocol::DecodeState::hold(uint64_t bytes) {
  // Compared before subtracting, as the unsigned held_left would wrap. A refused request changes
  // neither counter.
  if (bytes > held_left) {
    log_at("Message needs more memory than its size allows.\n", Logger::WARNING, __LINE__);
    return false;
  }
  held_left -= bytes;
  held += bytes;
  return true;
}

template <typename T>
bool Protocol::make_room(std::vector<T>& values, uint32_t count, DecodeState& state) {
  // Storage grows only when full, and only the added part is charged. For a count of 200 the steps
  // are 64, 128 and 200 elements, charged as 64, 64 and 72. The vector must hold fewer than count
  // elements, so that wanted exceeds the capacity and the subtraction cannot wrap.
  if (values.size() < values.capacity()) return true;
  const size_t wanted = std::min<size_t>(count, std::max(kFirstReserve, values.capacity() * 2));
  if (!state.hold(uint64_t{wanted - values.capacity()} * sizeof(T))) return false;
  values.reserve(wanted);
  return true;
}

uint64_t Protocol::last_decode_held() {
  return last_held;
}

uint32_t Protocol::store_uint(uint32_t value, DynamicBuffer* buffer) {
  if (value > kMaxPackedUint) {
    log_message("Can't store value " + std::to_string(value) + "\n", "Protocol::store_uint",
                Logger::INFO, kSource, __LINE__);
    return 0;
  }
  // Two bits of the first byte give the length, leaving 6, 14, 22 or 30 bits for the value: 63
  // takes one byte, 64 two, 16384 three and 4194304 four. Because a stored value takes at least
  // one byte, callers can treat 0 as refusal.
  const uint32_t count = value < (1u << 6)    ? 1
                         : value < (1u << 14) ? 2
                         : value < (1u << 22) ? 3
                                              : 4;
  if (buffer && buffer->owns_data) buffer->write_packed_uint(value);
  return count;
}

uint32_t Protocol::read_uint(const uint8_t*& cursor, const uint8_t* end) {
  if (!cursor) return 0;
  if (end && cursor == end) {
    log_at("Error reading buffer.\n", Logger::WARNING, __LINE__);
    return 0;
  }
  if (end && cursor > end) return 0;
  // The buffer's reader checks that the announced bytes are there.
  const uint64_t available = end ? uint64_t(end - cursor) : 1u + (cursor[0] & 3u);
  // Without an end the low two bits of the first byte tell how many more bytes belong to the
  // value, so the view covers exactly those: a first byte ending in binary 10 gives a view of
  // three bytes.
  DynamicBuffer view(cursor, available);
  try {
    const uint32_t value = view.read_packed_uint();
    cursor += view.position;
    return value;
  } catch (const std::out_of_range&) {
    log_at("Error reading buffer.\n", Logger::WARNING, __LINE__);
    // Marks the input as failed: later reads through this cursor stop at their null test without
    // touching memory.
    cursor = nullptr;
    return 0;
  }
}

uint32_t Protocol::store_sint(int32_t value, DynamicBuffer& buffer) {
  // Folds the sign into the lowest bit so that small magnitudes stay short: 0, -1, 1, -2 become 0,
  // 1, 2, 3. The right shift yields all ones for a negative value and zero otherwise.
  uint32_t zigzag = (static_cast<uint32_t>(value) << 1) ^ static_cast<uint32_t>(value >> 31);
  uint8_t bytes[5];
  uint32_t count = 0;
  // Seven bits go out at a time, lowest first, with the top bit saying that more follow. The value
  // 150 has zigzag form 300 and travels as the bytes 0xAC, 0x02.
  while (zigzag >= 0x80) {
    bytes[count++] = static_cast<uint8_t>(zigzag | 0x80);
    zigzag >>= 7;
  }
  bytes[count++] = static_cast<uint8_t>(zigzag);
  if (!buffer.owns_data) return 0;
  buffer.append_bytes(bytes, count);
  return count;
}

int32_t Protocol::read_sint(const uint8_t*& cursor, const uint8_t* end) {
  if (!cursor) return 0;
  if (cursor == end) {
    log_at("Error reading buffer.\n", Logger::WARNING, __LINE__);
    cursor = nullptr;
    return 0;
  }
  if (end && cursor > end) return 0;
  uint32_t value = 0;
  // A separate pointer does the reading, so the caller's cursor moves forward only once the whole
  // number has been read.
  const uint8_t* p = cursor;
  for (int shift = 0;; shift += 7) {
    // A 32-bit value takes at most five groups; more is malformed.
    if ((end && p >= end) || shift > 28) {
      log_at("Error reading buffer.\n", Logger::WARNING, __LINE__);
      cursor = nullptr;
      return 0;
    }
    const uint8_t byte = *p++;
    // Of the fifth group only the low four bits fit in 32; the shift drops the rest.
    value |= uint32_t(byte & 0x7F) << shift;
    if (!(byte & 0x80)) break;
  }
  cursor = p;
  // Undoes the zigzag: 300 is even and gives 150, while 3 is odd, so 1 is inverted to -2.
  return static_cast<int32_t>((value >> 1) ^ (0u - (value & 1)));
}

// ---- packing ----

bool Protocol::pack_section(const char* section, const DynamicDataStruct& record,
                            DynamicBuffer& buffer, uint32_t& bytes) {
  const uint64_t start = buffer.size;
  // bytes is added to, not set, and only on success; on failure the buffer may have grown while
  // bytes has not.
  if (!pack_section_at(section, record, buffer, 0)) return false;
  bytes += static_cast<uint32_t>(buffer.size - start);
  return true;
}

// Writes the section code, a 16-bit variable count and then the variables. A named variable is its
// field code and value; an id-keyed one is a 0 byte, the id, the type and the value. Nested
// records come back here through pack_value with a greater depth.
bool Protocol::pack_section_at(const char* section, const DynamicDataStruct& record,
                               DynamicBuffer& buffer, int depth) {
  const std::string_view section_name(section ? section : "");
  if (depth >= kMaxDepth) {
    log_at("Too much recursion packing message.\n", Logger::WARNING, __LINE__);
    return false;
  }
  // An unknown section fails the pack unless the protocol is learning, in which case it takes the
  // smallest free code.
  if (!section_codes_.count(section_name)) {
    if (!learning_) return false;
    register_section(std::string(section_name), -1);
    log_at(std::string(Logger::get_color_codes()[Logger::CYAN]) + "Registered section " +
               std::string(section_name) + "\n",
           Logger::INFO, __LINE__);
    changed_ = true;
  }
  if (record.get_var_count() > kMaxSectionVariables) {
    log_at("Can't pack section " + std::string(section_name) + ": more than 65535 variables.\n",
           Logger::WARNING, __LINE__);
    return false;
  }
  if (!store_uint(section_codes_.at(section_name), &buffer)) return false;
  // The count is known only after the loop, so two zero bytes hold its place. The position is kept
  // as an offset because appending may move the buffer's storage.
  const uint64_t count_at = buffer.size;
  const uint8_t no_count[2] = {0, 0};
  buffer.append_bytes(no_count, 2);

  // Sections are nodes of the table: the reference survives sections that
  // learning adds while nested records are packed.
  Section& fields = sections_.at(section_name);
  const char* interned_section = section_names_.at(section_codes_.at(section_name)).data();
  uint32_t handled = 0;
  DDS view(record);
  for (auto it = view.begin(); it != view.end(); ++it) {
    const DDS::VarKey& key = it.key();
    const Var& value = it.value();
    const int32_t type = value.type() == DDS::T_FLOAT ? int32_t(DDS::T_DOUBLE) : value.type();
    int32_t declared = 0;
    // The section name a nested record is packed under. An id-keyed entry uses the enclosing
    // section's name, which is how unpack_value recognises it; a named entry uses its field name.
    const char* nested_section = interned_section;
    if (key.kind == DDS::VarKey::NAMED) {
      auto field = fields.fields.find(key.name);
      if (field == fields.fields.end()) {
        if (!learning_) return false;
        // The learned field takes the type of the value at hand, so later values under this name
        // must have that type as well.
        add_field(std::string(section_name), key.name, static_cast<uint32_t>(type));
        changed_ = true;
        field = fields.fields.find(key.name);
      }
      if (!store_uint(field->second.code, &buffer)) return false;
      declared = static_cast<int32_t>(field->second.type);
      if (declared == int32_t(T_DICTIONARY_STRING)) declared = DDS::T_STRING;
      if (declared == int32_t(T_COMPRESSED_DATA)) declared = DDS::T_DATA;
      nested_section = key.name;
    } else {
      // Field codes start at 1, so a leading 0 can only mean an id-keyed variable. The id and type
      // follow, as the dictionary has no entry to supply them.
      const uint8_t marker = 0;
      buffer.append_bytes(&marker, 1);
      store_sint(key.id, buffer);
      if (!store_uint(static_cast<uint32_t>(type), &buffer)) return false;
      // An id-keyed entry brings its own type, so the check below passes for it except with
      // T_UNKNOWN, which gets a different declared type and is refused.
      declared = type == DDS::T_UNKNOWN ? int32_t(DDS::T_STRING) : type;
    }
    if (declared != type) {
      log_at("Data type mismatch: \"" +
                 std::string(key.kind == DDS::VarKey::NAMED ? key.name : "") + "\" of type " +
                 std::to_string(type) + " is type " + std::to_string(declared) +
                 " in protocol definition.\n",
             Logger::WARNING, __LINE__);
      return false;
    }
    if (!pack_value(value, nested_section, buffer, depth)) return false;
    ++handled;
  }
  if (buffer.owns_data && buffer.size >= count_at + 2) {
    // Low byte first: 300 variables are stored as 44, 1. The count fits in 16 bits because larger
    // records were refused above.
    buffer.data[count_at] = static_cast<uint8_t>(handled);
    buffer.data[count_at + 1] = static_cast<uint8_t>(handled >> 8);
  }
  // The innermost section that completes after something was learned makes the announcement;
  // finish_learning then clears the flag for the sections around it.
  if (changed_) finish_learning();
  return true;
}

// Writes the value alone. Its type is not repeated here: the reader takes it from the dictionary
// or from the header of the id-keyed entry.
bool Protocol::pack_value(const Var& value, const char* nested_section, DynamicBuffer& buffer,
                          int depth) {
  auto store_text = [&](const char* text, size_t length) {
    // The same limit as in the decoder's take_text, so a text that could not be read back is not
    // sent.
    if (length >= kMaxStringLength) {
      log_at("String too long for protocol: " + std::to_string(length) + " bytes.\n",
             Logger::WARNING, __LINE__);
      return false;
    }
    if (!store_uint(static_cast<uint32_t>(length), &buffer)) return false;
    buffer.append_bytes(text, length);
    return true;
  };
  auto store_count = [&](size_t count) {
    // Compared at full width before the cast, since a count of 2^32 + 1 would otherwise be written
    // as 1.
    return count <= kMaxPackedUint && store_uint(static_cast<uint32_t>(count), &buffer) != 0;
  };

  switch (value.type()) {
    case DDS::T_INT:
      store_sint(value.to_int(), buffer);
      return true;
    case DDS::T_SHORT_INT:
      store_sint(value.to_short_int(), buffer);
      return true;
    case DDS::T_FLOAT:
    case DDS::T_DOUBLE: {
      const double x = value.to_double();
      // The whole part rounds down, so the fraction is not negative. For -1.25 it is -2, and the
      // fraction 0.75 * 1048576 = 786432; the reader adds -2 and 0.75 again.
      const double whole = std::floor(x);
      // Has to precede the casts, as converting NaN, an infinity or a value outside int32 range to
      // an integer is undefined.
      if (!std::isfinite(x) || whole < double(INT32_MIN) || whole > double(INT32_MAX)) {
        log_at("Number out of protocol range: " + std::to_string(x) + "\n", Logger::WARNING,
               __LINE__);
        return false;
      }
      store_sint(static_cast<int32_t>(whole), buffer);
      store_sint(static_cast<int32_t>(std::floor((x - whole) * kFractionScale)), buffer);
      return true;
    }
    case DDS::T_BOOL: {
      const uint8_t byte = value.to_bool() ? 1 : 0;
      buffer.append_bytes(&byte, 1);
      return true;
    }
    case DDS::T_STRING: {
      const char* text = value.c_str();
      return store_text(text, std::strlen(text));
    }
    case DDS::T_DATA: {
      // A block without a pointer travels as length 0.
      const int32_t size = value.to_pointer() ? value.to_int() : 0;
      if (!store_uint(static_cast<uint32_t>(size), &buffer)) return false;
      buffer.append_bytes(value.to_pointer(), static_cast<uint64_t>(size));
      return true;
    }
    case DDS::T_POINTER:
      // Addresses mean nothing to the peer: the entry is its code alone.
      return true;
    case DDS::T_INT_ARRAY: {
      const auto& values = std::get<DDS::T_INT_ARRAY>(value.value);
      if (!store_count(values.size())) return false;
      for (int32_t v : values) store_sint(v, buffer);
      return true;
    }
    case DDS::T_SHORT_INT_ARRAY: {
      const auto& values = std::get<DDS::T_SHORT_INT_ARRAY>(value.value);
      if (!store_count(values.size())) return false;
      for (int16_t v : values) store_sint(v, buffer);
      return true;
    }
    case DDS::T_FLOAT_ARRAY: {
      const auto& values = std::get<DDS::T_FLOAT_ARRAY>(value.value);
      if (!store_count(values.size())) return false;
      // The elements go out as one raw block, which the reader copies back with memcpy.
      buffer.append_bytes(values.data(), values.size() * sizeof(float));
      return true;
    }
    case DDS::T_DOUBLE_ARRAY: {
      const auto& values = std::get<DDS::T_DOUBLE_ARRAY>(value.value);
      if (!store_count(values.size())) return false;
      buffer.append_bytes(values.data(), values.size() * sizeof(double));
      return true;
    }
    case DDS::T_BOOL_ARRAY: {
      const auto& values = std::get<DDS::T_BOOL_ARRAY>(value.value);
      if (!store_count(values.size())) return false;
      // Eight elements to a byte, lowest bit first: ten elements take (10 - 1) / 8 + 1 = 2 bytes,
      // and element 9 is bit 1 of the second. An empty array still sends one zero byte, which the
      // reader expects.
      std::vector<uint8_t> bits(values.empty() ? 1 : (values.size() - 1) / 8 + 1, 0);
      for (size_t i = 0; i < values.size(); ++i) {
        if (values[i]) bits[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
      }
      buffer.append_bytes(bits.data(), bits.size());
      return true;
    }
    case DDS::T_STRING_ARRAY: {
      const auto& values = std::get<DDS::T_STRING_ARRAY>(value.value);
      if (!store_count(values.size())) return false;
      for (const std::string& s : values) {
        if (!store_text(s.data(), s.size())) return false;
      }
      return true;
    }
    case DDS::T_DDS:
      return pack_section_at(nested_section, std::get<DDS::T_DDS>(value.value), buffer, depth + 1);
    case DDS::T_DDS_ARRAY: {
      const auto& values = std::get<DDS::T_DDS_ARRAY>(value.value);
      if (!store_count(values.size())) return false;
      for (const DDS& element : values) {
        // Each element is a full section with its own code and count, so even an empty record
        // takes three bytes or more; the decoder's count check relies on that.
        if (!pack_section_at(nested_section, element, buffer, depth + 1)) return false;
      }
      return true;
    }
    default:
      // T_POINTER_ARRAY has no case and ends here; the decoder refuses that type too.
      log_at("Unknown data type found in protocol\n", Logger::ERROR_MINOR, __LINE__);
      return false;
  }
}

// Layout: type code; name length, name, instance and code for the sender and then for the
// recipient; the payload section; and, when there is metadata, its section. unpack_message_at
// reads the same order.
bool Protocol::pack_message(const Message& msg, DynamicBuffer& buffer, uint32_t& bytes,
                            uint32_t sender_code, uint32_t recipient_code) {
  // Starts the message with nothing learned; registering a section or field sets the flag again.
  changed_ = false;
  const std::string type(msg.get_type());
  if (!section_codes_.count(type)) {
    if (!learning_) return false;
    register_section(type, -1);
    log_at(
        std::string(Logger::get_color_codes()[Logger::CYAN]) + "Registered section " + type + "\n",
        Logger::INFO, __LINE__);
    changed_ = true;
  }
  const uint64_t start = buffer.size;
  if (!store_uint(section_codes_.at(type), &buffer)) return false;
  const EntityInfo* addresses[2] = {&msg.sender, &msg.recipient};
  const uint32_t codes[2] = {sender_code, recipient_code};
  for (int side = 0; side < 2; ++side) {
    const size_t length = std::strlen(addresses[side]->name);
    if (!store_uint(static_cast<uint32_t>(length), &buffer)) return false;
    buffer.append_bytes(addresses[side]->name, length);
    if (!store_uint(static_cast<uint32_t>(addresses[side]->instance), &buffer)) return false;
    if (!store_uint(codes[side], &buffer)) return false;
  }
  // Counts the header only, because pack_section adds its own bytes. If the payload then fails,
  // bytes already includes the header.
  bytes += static_cast<uint32_t>(buffer.size - start);
  if (!pack_section(type.c_str(), msg, buffer, bytes)) return false;
  // Nothing is written for empty metadata; a buffer ending right after the payload tells the
  // reader there is none.
  if (msg.metadata.get_var_count() == 0) return true;
  // unpack_message_at builds this name with the same cut to 511 characters. If the two differed,
  // metadata in a run of messages would be taken for the next message.
  const std::string metadata_section = (type + "_metadata").substr(0, 511);
  return pack_section(metadata_section.c_str(), msg.metadata, buffer, bytes);
}

bool Protocol::pack_for_sending(const Message& msg, DynamicBuffer& buffer, uint32_t& bytes,
                                uint32_t sender_code, uint32_t recipient_code) {
  if (!fits_packed(msg.sender.instance) || !fits_packed(msg.recipient.instance)) {
    log_at("Dropping message " + msg.short_form() +
               ": an instance outside 0 to 1073741823 cannot travel.\n",
           Logger::WARNING, __LINE__);
    return false;
  }
  const uint64_t start = buffer.size;
  // pack_message may raise its count before failing, so it counts here and the caller's bytes
  // changes only on success.
  uint32_t written = 0;
  if (pack_message(msg, buffer, written, sender_code, recipient_code)) {
    bytes += written;
    return true;
  }
  // The failed attempt may have left a partial message, which the peer would read as the start of
  // this one.
  if (buffer.owns_data) buffer.size = start;
  std::vector<uint8_t> record;
  msg.pack(record);
  // The limit also keeps the size within int32_t for the cast below.
  if (record.size() <= kMaxPackedUint) {
    Message fallback;
    // This section and its data field are part of the built-in dictionary, so the fallback can be
    // packed without learning.
    fallback.set_type("packed_message");
    fallback.sender = msg.sender;
    fallback.recipient = msg.recipient;
    fallback.set_data_var("packed_message", record.data(), static_cast<int32_t>(record.size()));
    // Drops whatever the first attempt counted.
    written = 0;
    if (pack_message(fallback, buffer, written, sender_code, recipient_code)) {
      bytes += written;
      return true;
    }
    if (buffer.owns_data) buffer.size = start;
  }
  log_at("Dropping message " + msg.short_form() + ": it cannot be packed.\n", Logger::WARNING,
         __LINE__);
  return false;
}

// ---- unpacking ----

bool Protocol::unpack_message(Message& msg, const uint8_t* bytes, uint32_t length,
                              uint32_t* sender_code_out, uint32_t* recipient_code_out) {
  return unpack_message_at(msg, bytes, length, sender_code_out, recipient_code_out, nullptr);
}

bool Protocol::unpack_message(Message& msg, const uint8_t* bytes, uint32_t length,
                              uint32_t& consumed) {
  // unpack_message_at sets this only when it succeeds, so it stays 0 after a failure.
  consumed = 0;
  return unpack_message_at(msg, bytes, length, nullptr, nullptr, &consumed);
}

bool Protocol::unpack_message_at(Message& msg, const uint8_t* bytes, uint32_t length,
                                 uint32_t* sender_code_out, uint32_t* recipient_code_out,
                                 uint32_t* consumed_out) {
  // A failure before the DecodeState exists would otherwise leave the figure of an earlier decode.
  last_held = 0;
  // Whatever a message holds, it came from the wire.
  msg.mark_from_bytes();
  msg.metadata.mark_from_bytes();
  if (!bytes) return unpack_error(__LINE__);
  const uint8_t* cursor = bytes;
  const uint8_t* end = bytes + length;

  uint32_t type_code = 0;
  if (!take_uint(cursor, end, type_code)) return unpack_error(__LINE__);
  auto type = section_names_.find(type_code);
  if (type == section_names_.end()) {
    log_at("Error unpacking network message! Invalid dds code received.\n", Logger::WARNING,
           __LINE__);
    return false;
  }
  // From here the message is filled as the bytes are read, so after a failure it can hold part of
  // what was sent.
  msg.set_type(std::string(type->second));

  for (int side = 0; side < 2; ++side) {
    uint32_t name_length = 0, instance = 0, code = 0;
    if (!take_uint(cursor, end, name_length)) return unpack_error(__LINE__);
    // Tested before the name is copied, so a false length can neither read past the end nor
    // allocate more than the limit.
    if (name_length > kMaxWireNameLength || name_length > bytes_left(cursor, end)) {
      log_at(side == 0 ? "Error unpacking network message! Sender name length too big.\n"
                       : "Error unpacking network message! Recipient name length too big.\n",
             Logger::WARNING, __LINE__);
      return false;
    }
    const std::string name(reinterpret_cast<const char*>(cursor),
                           std::min<size_t>(name_length, EntityInfo::kMaxNameLength));
    // Moves past the full wire name even when only its first part was kept, or the instance would
    // be read from the middle of the name.
    cursor += name_length;
    if (!take_uint(cursor, end, instance)) return unpack_error(__LINE__);
    if (!take_uint(cursor, end, code)) return unpack_error(__LINE__);
    if (side == 0) {
      // Packed integers stay below 2^30, so the cast cannot turn an instance negative.
      msg.set_sender(name.c_str(), static_cast<int32_t>(instance));
      if (sender_code_out) *sender_code_out = code;
    } else {
      msg.set_recipient(name.c_str(), static_cast<int32_t>(instance));
      if (recipient_code_out) *recipient_code_out = code;
    }
  }

  // One state serves payload and metadata, so together they share a single allowance based on the
  // bytes passed in.
  DecodeState state(length);
  uint32_t consumed = 0;
  if (!unpack_section_at(nullptr, msg, cursor, end, consumed, 0, state)) return false;
  // unpack_section_at takes the cursor by value and reports its progress only through consumed.
  cursor += consumed;
  if (cursor == end) {
    if (consumed_out) *consumed_out = length;
    return true;
  }
  if (consumed_out) {
    // In a run of messages only the type's own metadata section belongs to
    // this one; anything else starts the next message.
    const std::string metadata_section = (std::string(msg.get_type()) + "_metadata").substr(0, 511);
    const auto metadata = section_codes_.find(metadata_section);
    // Probes through a copy: if this is the metadata, unpack_section_at has to read the section
    // code again from cursor.
    const uint8_t* peek = cursor;
    uint32_t code = 0;
    if (!take_uint(peek, end, code) || metadata == section_codes_.end() ||
        metadata->second != code) {
      *consumed_out = static_cast<uint32_t>(cursor - bytes);
      return true;
    }
  }
  // Cleared because unpack_section_at adds to the count, which still holds the payload's bytes.
  consumed = 0;
  if (!unpack_section_at(nullptr, msg.metadata, cursor, end, consumed, 0, state)) return false;
  // cursor still stands at the start of the metadata, so its size is added: metadata starting at
  // offset 40 and 12 bytes long gives 52.
  if (consumed_out) *consumed_out = static_cast<uint32_t>(cursor - bytes) + consumed;
  return true;
}

bool Protocol::unpack_section(std::string* name_out, DynamicDataStruct& record,
                              const uint8_t* cursor, const uint8_t* end, uint32_t& consumed,
                              int depth) {
  // A cursor at or past the end gives a body of 0 bytes and so just the floor; the read itself
  // then fails.
  DecodeState state(end > cursor ? static_cast<uint64_t>(end - cursor) : 0);
  return unpack_section_at(name_out, record, cursor, end, consumed, depth, state);
}

// Reads a section code, a 16-bit count and that many variables through a local pointer, and adds
// the length to consumed only on success. Variables set before a failure stay in the record.
bool Protocol::unpack_section_at(std::string* name_out, DynamicDataStruct& record,
                                 const uint8_t* cursor, const uint8_t* end, uint32_t& consumed,
                                 int depth, DecodeState& state) {
  const uint8_t* p = cursor;
  uint32_t code = 0;
  const bool read = take_uint(p, end, code);
  // The payload is depth 0, so ten levels, 0 to 9, are accepted.
  if (depth >= kMaxDepth) {
    log_at("Too much recursion unpacking message.\n", Logger::WARNING, __LINE__);
    return false;
  }
  if (!read) return unpack_error(__LINE__);
  auto name = section_names_.find(code);
  if (name == section_names_.end()) {
    log_at("Error: Invalid DDS id <" + std::to_string(code) + "> received.\n", Logger::ERROR_SEVERE,
           __LINE__);
    return false;
  }
  const std::string_view section_name = name->second;
  if (name_out) *name_out = std::string(section_name);
  if (bytes_left(p, end) < 2) return unpack_error(__LINE__);
  // Low byte first, as pack_section_at writes it: 44, 1 is 300 variables.
  const uint32_t count = uint32_t(p[0]) | uint32_t(p[1]) << 8;
  p += 2;
  auto section = sections_.find(section_name);
  if (section == sections_.end()) {
    log_at("Section " + std::string(section_name) + " not found in protocol definition.\n",
           Logger::ERROR_SEVERE, __LINE__);
    return false;
  }
  // A record without variables needs no body, so an array of empty records
  // costs its handles only; any other record's body and variables count
  // against the allowance. A record that already holds a marked body (the
  // enclosing one, for a dictionary text) is not counted again.
  if (count > 0) {
    if (!record.is_from_bytes() && !state.hold(DDS::body_bytes())) return false;
    record.mark_from_bytes();
  }

  for (uint32_t i = 0; i < count; ++i) {
    // Charged one variable at a time, just before it is read, so a large count with few bytes
    // behind it fails at the first missing entry instead of setting storage aside for all of them.
    if (!state.hold(DDS::variable_bytes())) return false;
    uint32_t field_code = 0;
    if (!take_uint(p, end, field_code)) return unpack_error(__LINE__);
    // A placeholder: both branches below assign the real key.
    DDS::VarKey key(int32_t(0));
    uint32_t type = 0;
    if (field_code != 0) {
      auto field = section->second.index.find(field_code);
      if (field == section->second.index.end()) {
        log_at("Error unpacking: code <" + std::to_string(field_code) +
                   "> not found in parameter list.\n",
               Logger::ERROR_SEVERE, __LINE__);
        return false;
      }
      // The name's text belongs to strings_, which a reset frees; that is why a decoder that may
      // race with a replacement holds get_lock shared.
      key = DDS::VarKey(field->second->first.data());
      type = field->second->second.type;
    } else {
      int32_t id = 0;
      if (!take_sint(p, end, id) || !take_uint(p, end, type)) return unpack_error(__LINE__);
      key = DDS::VarKey(id);
    }
    // Applies to types from the dictionary and from the wire alike, since protocol data can carry
    // type numbers that no value has.
    if (type > T_COMPRESSED_DATA || type == DDS::T_POINTER_ARRAY) {
      log_at("Unknown data type found in message.\n", Logger::ERROR_SEVERE, __LINE__);
      return false;
    }
    if (!unpack_value(type, key, section_name, record, p, end, depth, state)) return false;
  }
  consumed += static_cast<uint32_t>(p - cursor);
  return true;
}

bool Protocol::unpack_value(uint32_t type, const DynamicDataStruct::VarKey& key,
                            std::string_view section_name, DynamicDataStruct& record,
                            const uint8_t*& p, const uint8_t* end, int depth, DecodeState& state) {
  // Every count is checked against the bytes left before anything is
  // allocated: each element takes at least the bytes named here.
  auto take_count = [&](uint32_t& count, size_t element_bytes) {
    if (!take_uint(p, end, count)) return false;
    // Dividing the bytes left, not multiplying the count, cannot overflow: with 20 bytes left, at
    // most two 8-byte elements are accepted.
    return count <= bytes_left(p, end) / element_bytes;
  };
  // `copies`: how many times the text is held (read, then stored).
  auto take_text = [&](std::string& out, uint64_t copies) {
    uint32_t length = 0;
    if (!take_uint(p, end, length)) return unpack_error(__LINE__);
    if (length >= kMaxStringLength) {
      log_at("Wrong string length found in protocol.\n", Logger::ERROR_SEVERE, __LINE__);
      return false;
    }
    if (length > bytes_left(p, end)) return unpack_error(__LINE__);
    // A text of 100 bytes held twice is charged 2 * 101 = 202 bytes; one of 15 or fewer adds
    // nothing beyond its std::string.
    if (length > kInlineTextLength && !state.hold(copies * (uint64_t{length} + 1))) return false;
    out.assign(reinterpret_cast<const char*>(p), length);
    p += length;
    return true;
  };

  switch (type) {
    case DDS::T_INT:
    case DDS::T_SHORT_INT: {
      int32_t v = 0;
      if (!take_sint(p, end, v)) return unpack_error(__LINE__);
      if (type == DDS::T_INT) {
        record.set_int_var(key, v);
      } else {
        // Keeps the low 16 bits, so 70000 on the wire becomes 4464 and 65535 becomes -1.
        record.set_short_int_var(key, static_cast<int16_t>(static_cast<uint16_t>(v)));
      }
      return true;
    }
    case DDS::T_DOUBLE:
    case DDS::T_FLOAT: {
      int32_t whole = 0, fraction = 0;
      if (!take_sint(p, end, whole) || !take_sint(p, end, fraction)) {
        return unpack_error(__LINE__);
      }
      if (type == DDS::T_DOUBLE) {
        // The reverse of packing: -2 and 786432 give -2 + 0.75 = -1.25.
        record.set_double_var(key, double(whole) + double(fraction) / kFractionScale);
      } else {
        record.set_float_var(key, float(whole) + float(fraction) / kFloatFractionScale);
      }
      return true;
    }
    case DDS::T_BOOL:
      if (bytes_left(p, end) < 1) return unpack_error(__LINE__);
      record.set_bool_var(key, *p++ != 0);
      return true;
    case DDS::T_STRING: {
      std::string text;
      // Two copies are charged, the local text and the one the record keeps.
      if (!take_text(text, 2)) return false;
      // Passed as a C string, so anything after an inner NUL is not kept.
      record.set_str_var(key, text.c_str());
      return true;
    }
    case DDS::T_DATA:
    case T_COMPRESSED_DATA: {
      uint32_t length = 0;
      if (!take_uint(p, end, length) || length > bytes_left(p, end)) {
        return unpack_error(__LINE__);
      }
      const uint8_t* block = p;
      // The block is skipped as a whole, so the next variable starts in the right place whatever
      // the inflating reads.
      p += length;
      if (type == DDS::T_DATA) {
        if (!state.hold(length)) return false;
        record.set_data_var(key, block, static_cast<int32_t>(length));
        return true;
      }
      // The output limit is what earlier compressed fields left over: after one that inflated to
      // 10 MiB, the next may produce 6 MiB.
      Decompressor zlib(0, state.inflate_left);
      if (!zlib.decompress(block, length, false) || zlib.output.size > INT32_MAX) {
        return unpack_error(__LINE__);
      }
      state.inflate_left -= zlib.output.size;
      record.set_data_var(key, zlib.output.data, static_cast<int32_t>(zlib.output.size));
      return true;
    }
    case DDS::T_POINTER:
      // The sender wrote no bytes for a pointer, so none are read; the record gets the entry with
      // a null value.
      record.set_pointer_var(key, nullptr);
      return true;
    case DDS::T_INT_ARRAY:
    case DDS::T_SHORT_INT_ARRAY: {
      uint32_t count = 0;
      // A varint takes at least one byte, so the count cannot exceed the bytes left.
      if (!take_count(count, 1)) return unpack_error(__LINE__);
      // Read into one vector, then copied into the record.
      if (!state.hold(uint64_t{count} * 2 * sizeof(int32_t))) return false;
      std::vector<int32_t> values(count);
      for (int32_t& v : values) {
        if (!take_sint(p, end, v)) return unpack_error(__LINE__);
      }
      if (type == DDS::T_INT_ARRAY) {
        record.set_int_array_var(key, &values);
      } else {
        std::vector<int16_t> shorts(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
          shorts[i] = static_cast<int16_t>(static_cast<uint16_t>(values[i]));
        }
        record.set_short_int_array_var(key, &shorts);
      }
      return true;
    }
    case DDS::T_FLOAT_ARRAY: {
      uint32_t count = 0;
      if (!take_count(count, sizeof(float))) return unpack_error(__LINE__);
      if (!state.hold(uint64_t{count} * 2 * sizeof(float))) return false;
      std::vector<float> values(count);
      // memcpy is used because the wire bytes need not be aligned for float. The test avoids
      // passing the possibly null data() of an empty vector.
      if (count) std::memcpy(values.data(), p, count * sizeof(float));
      p += count * sizeof(float);
      record.set_float_array_var(key, &values);
      return true;
    }
    case DDS::T_DOUBLE_ARRAY: {
      uint32_t count = 0;
      if (!take_count(count, sizeof(double))) return unpack_error(__LINE__);
      if (!state.hold(uint64_t{count} * 2 * sizeof(double))) return false;
      std::vector<double> values(count);
      if (count) std::memcpy(values.data(), p, count * sizeof(double));
      p += size_t(count) * sizeof(double);
      record.set_double_array_var(key, &values);
      return true;
    }
    case DDS::T_BOOL_ARRAY: {
      uint32_t count = 0;
      if (!take_uint(p, end, count)) return unpack_error(__LINE__);
      // Same sum as in pack_value, including the one byte of an empty array. take_count does not
      // suit this case, as eight elements share a byte.
      const size_t byte_count = count == 0 ? 1 : (size_t(count) - 1) / 8 + 1;
      if (byte_count > bytes_left(p, end)) return unpack_error(__LINE__);
      // Charged in packed form, for the local vector and the record's copy.
      if (!state.hold(2 * byte_count)) return false;
      std::vector<bool> values(count);
      for (uint32_t i = 0; i < count; ++i) values[i] = (p[i / 8] >> (i % 8)) & 1;
      p += byte_count;
      record.set_bool_array_var(key, &values);
      return true;
    }
    case DDS::T_STRING_ARRAY: {
      uint32_t count = 0;
      if (!take_count(count, 1)) return unpack_error(__LINE__);
      // Filled where it stays, reserved at once: each element takes a byte
      // at least, so the count is backed by the body, and growing by
      // doubling would hold the old and the new storage together. A
      // variable of another type under the key keeps its value (the setter
      // refuses and gives none); the strings are still read past.
      if (!state.hold(uint64_t{count} * sizeof(std::string))) return false;
      std::vector<std::string> refused;
      std::vector<std::string>* stored = record.set_string_array_var(key);
      std::vector<std::string>& values = stored ? *stored : refused;
      values.reserve(count);
      for (uint32_t i = 0; i < count; ++i) {
        // Read straight into its final place, so one copy is charged, unlike the two of a single
        // string.
        if (!take_text(values.emplace_back(), 1)) return false;
      }
      return true;
    }
    case DDS::T_DDS: {
      DDS nested;
      std::string nested_name;
      uint32_t used = 0;
      if (!unpack_section_at(&nested_name, nested, p, end, used, depth + 1, state)) return false;
      p += used;
      // A record packed under its enclosing section's name is an id-keyed one.
      if (nested_name == section_name) {
        // A named key has no id to use, so such a record goes under id 0.
        record.set_dynamic_data_struct_var(
            DDS::VarKey(key.kind == DDS::VarKey::NUMBERED ? key.id : 0), &nested);
      } else {
        // Stored under the name of the section that was read, not under key; pack_section_at used
        // the field's name for that section, so the two agree for what it packed.
        record.set_dynamic_data_struct_var(nested_name, &nested);
      }
      return true;
    }
    case DDS::T_DDS_ARRAY: {
      uint32_t count = 0;
      // A section takes at least its code and its two count bytes.
      if (!take_count(count, kMinSectionBytes)) return unpack_error(__LINE__);
      // Filled where it stays, growing with what is read: a count the bytes
      // do not back reserves little.
      // A variable of another type under the key keeps its value, as above.
      std::vector<DDS> refused;
      std::vector<DDS>* stored = record.set_dynamic_data_struct_array_var(key);
      std::vector<DDS>& values = stored ? *stored : refused;
      for (uint32_t i = 0; i < count; ++i) {
        // Room comes first so that emplace_back never has to reallocate, which would take storage
        // that was not charged.
        if (!make_room(values, count, state)) return false;
        uint32_t used = 0;
        if (!unpack_section_at(nullptr, values.emplace_back(), p, end, used, depth + 1, state)) {
          return false;
        }
        p += used;
      }
      return true;
    }
    case T_DICTIONARY_STRING: {
      // The text is a section's name; that section's entries join this record.
      std::string text;
      uint32_t used = 0;
      if (!unpack_section_at(&text, record, p, end, used, depth + 1, state)) return false;
      p += used;
      record.set_str_var(key, text.c_str());
      return true;
    }
    default:
      // Reached by type numbers that pass the range test in unpack_section_at but have no case
      // here.
      log_at("Unknown data type found in message.\n", Logger::ERROR_SEVERE, __LINE__);
      return false;
  }
}
