// Text dump of records, and comparison by difference and intersection.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct_body.h"
#include "core_engine/misc/logging/logger.h"

using Var = DynamicDataStruct::Var;

namespace {
// Indexes into the logger's colour escapes, read when the text is written.
enum ColorIndex {
  kReset = Logger::DEFAULT_COLOR,
  kGreen = Logger::GREEN,
  kLightBlue = Logger::LIGHT_BLUE,
  kLightGreen = Logger::LIGHT_GREEN,
  kLightCyan = Logger::LIGHT_CYAN,
  kLightRed = Logger::LIGHT_RED,
  kLightPurple = Logger::LIGHT_PURPLE,
  kWhite = Logger::WHITE
};

// The enumerators are the indexes themselves, so the table is looked up on each call and no escape
// text is held here.
const char* color(ColorIndex c) {
  return log_color_codes[c];
}

// Resets the colour straight after the text, so whatever the caller writes next, such as the key,
// is not tinted.
void tag(std::ostream& out, ColorIndex c, const char* text) {
  out << color(c) << text << color(kReset);
}

void separator(std::ostream& out) {
  out << color(kWhite) << ": " << color(kReset);
}

// A 64-bit address in the usual "0x" form takes at most 18 characters and a NUL, well inside the
// 32 bytes; snprintf would cut anything longer.
std::string pointer_text(const void* p) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%p", p);
  return buffer;
}

// Clearing floatfield selects the general notation, so 14 counts significant digits and trailing
// zeros are dropped: 2.5 prints as 2.5. A float arrives widened, so 0.1f prints as
// 0.10000000149012. Both settings stay on the stream after the call.
void floating(std::ostream& out, double value) {
  out.precision(14);
  out.unsetf(std::ios::floatfield);
  out << value;
}

// Spelled out here so that the text does not depend on the stream's boolalpha flag.
const char* bool_text(bool b) {
  return b ? "true" : "false";
}

// The line of a scalar value; false for other types.
bool scalar_line(std::ostream& out, const std::string& prefix, const DynamicDataStruct::VarKey& key,
                 const Var& v) {
  // Writes the part that all scalar lines share and stops after the key, because the string case
  // writes its own colon instead of calling separator.
  auto open = [&](ColorIndex c, const char* name) {
    out << prefix << "(";
    tag(out, c, name);
    out << ") " << key;
  };
  switch (v.type()) {
    case DynamicDataStruct::T_INT:
      open(kLightRed, "int");
      separator(out);
      out << v.to_int();
      break;
    case DynamicDataStruct::T_SHORT_INT:
      open(kLightRed, "sint");
      separator(out);
      out << v.to_short_int();
      break;
    case DynamicDataStruct::T_FLOAT:
      open(kLightPurple, "flt");
      separator(out);
      floating(out, v.to_float());
      break;
    case DynamicDataStruct::T_DOUBLE:
      open(kLightPurple, "dbl");
      separator(out);
      floating(out, v.to_double());
      break;
    case DynamicDataStruct::T_STRING:
      open(kLightCyan, "str");
      // The text is written as it is: quotes or line breaks inside it are not escaped.
      out << ": \"" << v.c_str() << "\"";
      break;
    case DynamicDataStruct::T_POINTER:
      open(kLightRed, "ptr");
      separator(out);
      // The T_ constants serve both as type codes and as indexes into the variant, so their order
      // has to match the order of its alternatives.
      out << pointer_text(std::get<DynamicDataStruct::T_POINTER>(v.value));
      break;
    case DynamicDataStruct::T_DATA:
      open(kLightRed, "data");
      separator(out);
      // For a data block to_int gives the byte count, which pack_at_depth relies on too. The
      // contents are not printed.
      out << v.to_int() << " bytes";
      break;
    case DynamicDataStruct::T_BOOL:
      open(kGreen, "bool");
      separator(out);
      out << bool_text(v.to_bool());
      break;
    default:
      // Reached before anything is written, so a record or an array leaves no half line here and
      // dump can print it in a later pass.
      return false;
  }
  out << "\n";
  return true;
}

// Header tag and colour of an array type; null for other types.
const char* array_tag(int32_t type, ColorIndex& c) {
  switch (type) {
    case DynamicDataStruct::T_INT_ARRAY:
      c = kLightRed;
      return "int[]";
    case DynamicDataStruct::T_SHORT_INT_ARRAY:
      c = kLightRed;
      return "sint[]";
    case DynamicDataStruct::T_BOOL_ARRAY:
      c = kLightRed;
      return "bool[]";
    case DynamicDataStruct::T_FLOAT_ARRAY:
      c = kLightPurple;
      return "flt[]";
    case DynamicDataStruct::T_DOUBLE_ARRAY:
      c = kLightPurple;
      return "dbl[]";
    case DynamicDataStruct::T_STRING_ARRAY:
      c = kLightCyan;
      return "str[]";
    case DynamicDataStruct::T_POINTER_ARRAY:
      c = kLightBlue;
      return "ptr[]";
    default:
      // The colour is left as the caller set it, which is why callers start from kReset.
      return nullptr;
  }
}

// Tag and colour of any type that prints; null for T_UNKNOWN.
const char* type_tag(int32_t type, ColorIndex& c) {
  switch (type) {
    case DynamicDataStruct::T_INT:
      c = kLightRed;
      return "int";
    case DynamicDataStruct::T_SHORT_INT:
      c = kLightRed;
      return "sint";
    case DynamicDataStruct::T_FLOAT:
      c = kLightPurple;
      return "flt";
    case DynamicDataStruct::T_DOUBLE:
      c = kLightPurple;
      return "dbl";
    case DynamicDataStruct::T_STRING:
      c = kLightCyan;
      return "str";
    case DynamicDataStruct::T_POINTER:
      c = kLightRed;
      return "ptr";
    case DynamicDataStruct::T_DATA:
      c = kLightRed;
      return "data";
    case DynamicDataStruct::T_BOOL:
      c = kGreen;
      return "bool";
    case DynamicDataStruct::T_DDS:
      c = kLightGreen;
      return "dds";
    case DynamicDataStruct::T_DDS_ARRAY:
      c = kLightGreen;
      return "dds array";
    default:
      return array_tag(type, c);
  }
}

// A secret variable's line: its type and name, never its value, its length
// or what it nests.
void hidden_line(std::ostream& out, const std::string& prefix, const DynamicDataStruct::VarKey& key,
                 const Var& v) {
  ColorIndex c = kReset;
  const char* name = type_tag(v.type(), c);
  // A type without a tag prints nothing at all, not even its name.
  if (!name) return;
  out << prefix << "(";
  tag(out, c, name);
  out << ") " << key;
  separator(out);
  out << "<hidden>\n";
}

// Lower-cased secret names. Never destroyed: records are printed from other
// static objects' destructors (the leak reports at exit).
struct SecretNames {
  // Guards names; marking and looking up a name both hold it while they walk the list.
  std::mutex mutex;
  std::vector<std::string> names{"password"};
};

// The static local is built once, on first use, even when threads race for it. A union does not
// destroy its members by itself, and the empty destructor leaves names alive, so a lookup made
// during program exit still finds a valid mutex and list.
SecretNames& secret_names() {
  union Holder {
    Holder() : names() {}
    ~Holder() {}
    SecretNames names;
  };
  static Holder holder;
  return holder.names;
}

// Changes only A to Z, whatever the locale, so "PassWord" becomes "password" and the bytes of
// UTF-8 letters stay as they are. The text must not be null.
std::string lower_ascii(const char* text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

// One line per element, indented one step below the header and numbered from 0. The callable
// writes just the value, and an empty array writes nothing.
template <typename T, typename F>
void array_lines(std::ostream& out, const std::string& prefix, const std::vector<T>& values,
                 F write) {
  for (size_t i = 0; i < values.size(); ++i) {
    out << prefix << "  " << i;
    separator(out);
    write(values[i]);
    out << "\n";
  }
}
}  // namespace

// A key that is neither numbered nor named writes nothing.
std::ostream& operator<<(std::ostream& out, const DynamicDataStruct::VarKey& key) {
  if (key.kind == DynamicDataStruct::VarKey::NUMBERED) return out << key.id;
  if (key.kind == DynamicDataStruct::VarKey::NAMED) return out << key.name;
  return out;
}

std::ostream& operator<<(std::ostream& out, const DynamicDataStruct& record) {
  record.dump(0, out);
  return out;
}

// Adds a name for all records at once, since the list is shared by the whole process. Names are
// stored lower-cased, which lets is_secret_name compare them directly.
void DynamicDataStruct::mark_secret_name(const std::string& name) {
  if (name.empty()) return;
  const std::string lowered = lower_ascii(name.c_str());
  SecretNames& secrets = secret_names();
  std::lock_guard<std::mutex> hold(secrets.mutex);
  for (const std::string& known : secrets.names) {
    // Marking a name twice, or in another letter case, keeps a single entry.
    if (known == lowered) return;
  }
  secrets.names.push_back(lowered);
}

// Whole names are compared, ignoring ASCII case: "Password" is secret, "password2" is not unless
// it was marked itself. Numbered keys are never secret.
bool DynamicDataStruct::is_secret_name(const VarKey& key) {
  if (key.kind != VarKey::NAMED || !key.name) return false;
  const std::string lowered = lower_ascii(key.name);
  SecretNames& secrets = secret_names();
  std::lock_guard<std::mutex> hold(secrets.mutex);
  for (const std::string& known : secrets.names) {
    if (known == lowered) return true;
  }
  return false;
}

void DynamicDataStruct::dump() const {
  dump(0, std::cout);
}

void DynamicDataStruct::print(std::ostream& out) const {
  dump(0, out);
}

void DynamicDataStruct::dump(int level, std::ostream& out) const {
  // A record without a body prints nothing, not even the closing blank line.
  if (!body_) return;
  // Two spaces per level, so level 2 indents by four; a negative level counts as 0.
  const std::string prefix(static_cast<size_t>(level > 0 ? level : 0) * 2, ' ');
  const std::vector<VarKey> keys = get_var_list();
  std::vector<const Var*> values;
  std::vector<bool> hidden;
  values.reserve(keys.size());
  hidden.reserve(keys.size());
  for (const VarKey& k : keys) {
    // The key was just listed from this same record, so the node is there. The pointers hold only
    // while the record is not changed, so nothing below may modify it.
    values.push_back(&find_node(k)->value);
    // Asked once per key, so all four passes agree even if another thread marks a name while the
    // dump runs.
    hidden.push_back(is_secret_name(k));
  }

  // Secret variables of every type print among the scalars, as one line.
  for (size_t i = 0; i < keys.size(); ++i) {
    if (hidden[i]) {
      hidden_line(out, prefix, keys[i], *values[i]);
    } else {
      scalar_line(out, prefix, keys[i], *values[i]);
    }
  }

  for (size_t i = 0; i < keys.size(); ++i) {
    // A hidden record is not entered, as its variables would otherwise print under their own
    // names.
    if (hidden[i] || values[i]->type() != T_DDS) continue;
    const DynamicDataStruct& nested = std::get<T_DDS>(values[i]->value);
    out << prefix << "(";
    tag(out, kLightGreen, "dds");
    out << ") " << keys[i];
    separator(out);
    out << nested.get_var_count() << " vars\n";
    nested.dump(level + 1, out);
  }

  for (size_t i = 0; i < keys.size(); ++i) {
    const Var& v = *values[i];
    ColorIndex c = kReset;
    const char* name = array_tag(v.type(), c);
    if (hidden[i] || !name) continue;
    out << prefix << "(";
    tag(out, c, name);
    out << ") " << keys[i] << "\n";
    switch (v.type()) {
      case T_INT_ARRAY:
        // Each callable writes one element in the same form as the scalar line of that type.
        array_lines(out, prefix, std::get<T_INT_ARRAY>(v.value), [&](int32_t x) { out << x; });
        break;
      case T_SHORT_INT_ARRAY:
        array_lines(out, prefix, std::get<T_SHORT_INT_ARRAY>(v.value),
                    [&](int16_t x) { out << x; });
        break;
      case T_BOOL_ARRAY:
        array_lines(out, prefix, std::get<T_BOOL_ARRAY>(v.value),
                    [&](bool x) { out << bool_text(x); });
        break;
      case T_FLOAT_ARRAY:
        array_lines(out, prefix, std::get<T_FLOAT_ARRAY>(v.value),
                    [&](float x) { floating(out, x); });
        break;
      case T_DOUBLE_ARRAY:
        array_lines(out, prefix, std::get<T_DOUBLE_ARRAY>(v.value),
                    [&](double x) { floating(out, x); });
        break;
      case T_STRING_ARRAY:
        array_lines(out, prefix, std::get<T_STRING_ARRAY>(v.value),
                    [&](const std::string& x) { out << x; });
        break;
      // Only T_POINTER_ARRAY arrives here: array_tag accepts seven types and the other six have
      // their own case. A new array type needs a case here as well as a tag.
      default:
        array_lines(out, prefix, std::get<T_POINTER_ARRAY>(v.value),
                    [&](void* x) { out << pointer_text(x); });
        break;
    }
    out << "\n";
  }

  for (size_t i = 0; i < keys.size(); ++i) {
    if (hidden[i] || values[i]->type() != T_DDS_ARRAY) continue;
    out << prefix << "(";
    tag(out, kLightGreen, "dds array");
    out << ") " << keys[i] << "\n";
    const auto& elements = std::get<T_DDS_ARRAY>(values[i]->value);
    for (size_t e = 0; e < elements.size(); ++e) {
      out << prefix << "  " << keys[i] << "[" << e << "]: \n";
      // The element's heading already sits one step in, so its variables go two steps in: at level
      // 0 the heading has two spaces and the variables four.
      elements[e].dump(level + 2, out);
    }
    out << "\n";
  }
  out << "\n";
}

// Keeps the variables of this record that `other` lacks or holds with another value, always with
// this record's value. For {a=1, b=2} against {a=1, b=3, c=4} the result is {b=2}.
DynamicDataStruct DynamicDataStruct::diff(const DynamicDataStruct& other) const {
  if (!body_) return other;
  if (!other.body_) return *this;
  DynamicDataStruct result;
  // The body is a chain of buckets, each with its own chain of nodes, so two loops reach every
  // variable.
  for (Bucket* b = body_->head; b; b = b->next) {
    for (Node* n = b->first; n; n = n->next) {
      const Node* there = other.find_node(n->key);
      if (!there) {
        result.copy_var_from(*this, n->key);
      } else if (n->value.type() == T_DDS && there->value.type() == T_DDS) {
        const DynamicDataStruct nested =
            std::get<T_DDS>(n->value.value).diff(std::get<T_DDS>(there->value.value));
        // Stored even when the nested comparison finds nothing, so two equal nested records leave
        // an empty record under that key.
        result.set_dynamic_data_struct_var(n->key, &nested);
      } else if (n->value != there->value) {
        result.copy_var_from(*this, n->key);
      }
    }
  }
  // The values here are this record's (a nested record of `other` that
  // shows up keeps its own mark), so only this record's mark passes on.
  if (result.body_ && body_->from_bytes) result.body_->from_bytes = true;
  return result;
}

// Keeps the variables that both records hold with equal values: {a=1, b=2} and {a=1, b=3} give
// {a=1}. If either record has no body the result is empty.
DynamicDataStruct DynamicDataStruct::common(const DynamicDataStruct& other) const {
  DynamicDataStruct result;
  if (!body_ || !other.body_) return result;
  for (Bucket* b = body_->head; b; b = b->next) {
    for (Node* n = b->first; n; n = n->next) {
      const Node* there = other.find_node(n->key);
      if (!there) continue;
      if (n->value.type() == T_DDS && there->value.type() == T_DDS) {
        const DynamicDataStruct nested =
            std::get<T_DDS>(n->value.value).common(std::get<T_DDS>(there->value.value));
        // Nested records are intersected rather than compared whole, so the key stays even when
        // they share nothing and the stored record is empty.
        result.set_dynamic_data_struct_var(n->key, &nested);
      } else if (n->value == there->value) {
        result.copy_var_from(*this, n->key);
      }
    }
  }
  // Each value here is held alike by both records: either one's mark holds.
  if (result.body_ && (body_->from_bytes || other.body_->from_bytes)) {
    result.body_->from_bytes = true;
  }
  return result;
}
