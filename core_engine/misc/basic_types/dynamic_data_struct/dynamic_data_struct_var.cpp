// Values of records: copying, equality, conversions and views.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

using Var = DynamicDataStruct::Var;

namespace {
// Truncates toward zero and keeps the low 32 bits, so out-of-range and NaN
// inputs have a defined result (NaN and infinities give 0).
int32_t truncate_to_int(double x) {
  if (!std::isfinite(x)) return 0;
  double t = std::trunc(x);
  // Only values inside this range may be cast directly; converting an out-of-range double to
  // int32_t is undefined in C++.
  if (t >= -2147483648.0 && t < 2147483648.0) return static_cast<int32_t>(t);
  // fmod keeps the sign of t, so a negative remainder is moved up by 2^32 before the unsigned
  // cast. For example, 4294967301.0 gives 5, and -2147483649.0 becomes 2147483647.
  double m = std::fmod(t, 4294967296.0);
  if (m < 0) m += 4294967296.0;
  return static_cast<int32_t>(static_cast<uint32_t>(m));
}

// The C library's atoi is strtol cut to int (without its overflow hazard).
int32_t parse_int(const std::string& s) {
  // Text with no leading number gives 0. Where long is 64 bits wide, "4294967297" gives 1, as only
  // the low 32 bits are kept.
  return static_cast<int32_t>(static_cast<uint32_t>(std::strtol(s.c_str(), nullptr, 10)));
}

template <size_t I>
auto& view(Var::Storage& v) {
  if (v.index() == DynamicDataStruct::T_UNKNOWN) v.emplace<I>();
  if (auto* p = std::get_if<I>(&v)) return *p;
  // Misuse on another type: hand out a fresh scratch value of the right kind.
  thread_local std::variant_alternative_t<I, Var::Storage> scratch;
  // There is one scratch object per thread and alternative, so this reset also empties what an
  // earlier mismatched call returned.
  scratch = {};
  return scratch;
}
}  // namespace

// A zero or negative n leaves size 0 and bytes null; otherwise make_unique zero-fills the buffer.
Var::DataBlock::DataBlock(int32_t n) : size(n > 0 ? n : 0) {
  if (size > 0) bytes = std::make_unique<uint8_t[]>(static_cast<size_t>(size));
}

// A source without a buffer is copied as size 0, whatever its size field says, so memcpy never
// reads from null.
Var::DataBlock::DataBlock(const DataBlock& other) : DataBlock(other.bytes ? other.size : 0) {
  if (bytes) std::memcpy(bytes.get(), other.bytes.get(), static_cast<size_t>(size));
}

Var::DataBlock& Var::DataBlock::operator=(const DataBlock& other) {
  // The copy is complete before this block changes, so a failed allocation leaves the old contents
  // in place.
  DataBlock copy(other);
  *this = std::move(copy);
  return *this;
}

Var& Var::operator=(const Var& other) {
  if (this != &other) {
    // Copying first matters when other lives inside this value, such as a variable of a nested
    // record: replacing value directly could destroy the source while it is being read.
    Storage copy(other.value);
    value = std::move(copy);
  }
  return *this;
}

// A block without a buffer equals nothing, not even another empty block.
bool Var::DataBlock::operator==(const DataBlock& other) const {
  return bytes && other.bytes && size == other.size &&
         std::memcmp(bytes.get(), other.bytes.get(), static_cast<size_t>(size)) == 0;
}

// Each alternative compares with its own ==: IEEE for floats, bytes for
// strings, element by element for vectors, records by content.
bool Var::operator==(const Var& other) const {
  // Variants with different alternatives are unequal and nothing is converted, so T_INT 1 differs
  // from T_DOUBLE 1.0.
  return value == other.value;
}

int32_t Var::to_int() const {
  switch (type()) {
    case T_INT:
      return std::get<T_INT>(value);
    case T_SHORT_INT:
      return std::get<T_SHORT_INT>(value);
    case T_FLOAT:
      return truncate_to_int(std::get<T_FLOAT>(value));
    case T_DOUBLE:
      return truncate_to_int(std::get<T_DOUBLE>(value));
    case T_STRING:
      return parse_int(std::get<T_STRING>(value));
    // A data block converts to its byte count here, whereas to_short_int gives 0 for it.
    case T_DATA:
      return std::get<T_DATA>(value).size;
    default:
      return 0;
  }
}

int16_t Var::to_short_int() const {
  switch (type()) {
    case T_INT:
    case T_FLOAT:
    case T_DOUBLE:
    case T_STRING:
      // Keeps the low 16 bits of the int result: 70000 becomes 4464 and 40000 becomes -25536.
      return static_cast<int16_t>(static_cast<uint16_t>(to_int()));
    case T_SHORT_INT:
      return std::get<T_SHORT_INT>(value);
    default:
      return 0;
  }
}

bool Var::to_bool() const {
  switch (type()) {
    case T_INT:
      return std::get<T_INT>(value) != 0;
    case T_SHORT_INT:
      return std::get<T_SHORT_INT>(value) != 0;
    case T_FLOAT:
      return std::get<T_FLOAT>(value) != 0.0f;
    case T_DOUBLE:
      return std::get<T_DOUBLE>(value) != 0.0;
    case T_STRING:
      return std::get<T_STRING>(value).empty();
    case T_BOOL:
      return std::get<T_BOOL>(value);
    default:
      return false;
  }
}

float Var::to_float() const {
  switch (type()) {
    case T_FLOAT:
      return std::get<T_FLOAT>(value);
    case T_DOUBLE:
    case T_STRING:
      return static_cast<float>(to_double());
    case T_INT:
      return static_cast<float>(std::get<T_INT>(value));
    case T_SHORT_INT:
      return static_cast<float>(std::get<T_SHORT_INT>(value));
    default:
      return 0.0f;
  }
}

double Var::to_double() const {
  switch (type()) {
    case T_DOUBLE:
      return std::get<T_DOUBLE>(value);
    case T_FLOAT:
      return std::get<T_FLOAT>(value);
    case T_INT:
      return std::get<T_INT>(value);
    case T_SHORT_INT:
      return std::get<T_SHORT_INT>(value);
    case T_STRING:
      // Parses the leading number and ignores what follows, so "2.5kg" gives 2.5 and text without
      // a number gives 0.
      return std::strtod(std::get<T_STRING>(value).c_str(), nullptr);
    default:
      return 0.0;
  }
}

void* Var::to_pointer() const {
  // The addresses handed out are of this value's own storage.
  auto* v = const_cast<Storage*>(&value);
  // data() of an empty vector need not be null, so emptiness is tested to give callers a
  // dependable null.
  auto first = [](auto& vec) -> void* {
    return vec.empty() ? nullptr : static_cast<void*>(vec.data());
  };
  switch (type()) {
    case T_INT:
      return std::get_if<T_INT>(v);
    case T_FLOAT:
      return std::get_if<T_FLOAT>(v);
    case T_SHORT_INT:
      return std::get_if<T_SHORT_INT>(v);
    case T_DOUBLE:
      return std::get_if<T_DOUBLE>(v);
    case T_BOOL:
      return std::get_if<T_BOOL>(v);
    case T_DDS:
      return std::get_if<T_DDS>(v);
    case T_STRING:
      return std::get<T_STRING>(*v).data();
    case T_POINTER:
      // Here the stored pointer itself is returned, not the address of the slot holding it as for
      // the scalar types.
      return std::get<T_POINTER>(*v);
    case T_DATA:
      return std::get<T_DATA>(*v).bytes.get();
    case T_INT_ARRAY:
      return first(std::get<T_INT_ARRAY>(*v));
    case T_FLOAT_ARRAY:
      return first(std::get<T_FLOAT_ARRAY>(*v));
    case T_STRING_ARRAY:
      return first(std::get<T_STRING_ARRAY>(*v));
    case T_SHORT_INT_ARRAY:
      return first(std::get<T_SHORT_INT_ARRAY>(*v));
    case T_DOUBLE_ARRAY:
      return first(std::get<T_DOUBLE_ARRAY>(*v));
    case T_DDS_ARRAY:
      return first(std::get<T_DDS_ARRAY>(*v));
    default:
      return nullptr;
  }
}

const char* Var::c_str() const {
  const std::string* s = std::get_if<T_STRING>(&value);
  return s ? s->c_str() : "";
}

// An unset value takes on the type of its first as_* read and keeps it. Any other value is only
// converted: a T_STRING "12" yields 12 and stays a string.
int16_t Var::as_short_int() {
  if (type() == T_UNKNOWN) value.emplace<T_SHORT_INT>(int16_t{0});
  return to_short_int();
}

int32_t Var::as_int() {
  if (type() == T_UNKNOWN) value.emplace<T_INT>(0);
  return to_int();
}

bool Var::as_bool() {
  if (type() == T_UNKNOWN) value.emplace<T_BOOL>(false);
  return to_bool();
}

float Var::as_float() {
  if (type() == T_UNKNOWN) value.emplace<T_FLOAT>(0.0f);
  return to_float();
}

double Var::as_double() {
  if (type() == T_UNKNOWN) value.emplace<T_DOUBLE>(0.0);
  return to_double();
}

std::string& Var::string() {
  return view<T_STRING>(value);
}
std::vector<int16_t>& Var::short_int_array() {
  return view<T_SHORT_INT_ARRAY>(value);
}
std::vector<int32_t>& Var::int_array() {
  return view<T_INT_ARRAY>(value);
}
std::vector<float>& Var::float_array() {
  return view<T_FLOAT_ARRAY>(value);
}
std::vector<double>& Var::double_array() {
  return view<T_DOUBLE_ARRAY>(value);
}
std::vector<std::string>& Var::string_array() {
  return view<T_STRING_ARRAY>(value);
}
std::vector<bool>& Var::bool_array() {
  return view<T_BOOL_ARRAY>(value);
}
std::vector<void*>& Var::pointer_array() {
  return view<T_POINTER_ARRAY>(value);
}
// An unset value becomes an empty record, so a caller can fill a nested record without creating it
// first.
DynamicDataStruct& Var::dds() {
  return view<T_DDS>(value);
}
std::vector<DynamicDataStruct>& Var::dds_array() {
  return view<T_DDS_ARRAY>(value);
}
