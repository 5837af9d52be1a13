/*
 * Checks a serialized Bullet file and rebuilds it as a copy holding the header, the chunks that
 * shapes need and the DNA. make_safe_copy tests the header, then Checker::run passes the bytes
 * through stages in a fixed order, since later ones read the tables that earlier ones fill: chunk
 * list, kept and dropped addresses, unread members, resolved pointers and triplet padding. Record
 * layouts come from the DNA linked into this build, so offsets are looked up by member name. The
 * first failing stage ends the run with a reason and leaves the copy empty.
 */
#include "core_engine/scene/logic/physics_processor/collision_file_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include <LinearMath/btSerializer.h>

namespace Scene {

namespace {

// The word BULLET, three format characters and three version characters: 6 + 3 + 3 = 12.
constexpr size_t HEADER_SIZE = 12;
// Code 4, length 4, old address 8, record number 4 and count 4 bytes; read_chunks reads them at
// these offsets and write patches two of them.
constexpr size_t CHUNK_HEADER_SIZE = 24;
constexpr size_t POINTER_SIZE = 8;
constexpr int MAX_COMPOUND_DEPTH = 8;
// Bullet's importer builds every compound child anew for each reference,
// so a file of shared compounds expands exponentially: what it may expand
// to is bounded, not its size.
constexpr uint64_t MAX_EXPANDED_CHILDREN = 65536;
// Sums saturate here, far above the bound and far from overflowing.
constexpr uint64_t EXPANSION_CEILING = uint64_t{1} << 40;

// Clamping b first keeps the intermediate sum at or below 2^41 as long as a is itself a saturated
// value, so it cannot wrap.
uint64_t add_saturated(uint64_t a, uint64_t b) {
  return std::min(a + std::min(b, EXPANSION_CEILING), EXPANSION_CEILING);
}

// Puts the first character in the lowest byte, to match a little-endian read of the file: "DNA1"
// becomes 0x31414E44.
constexpr uint32_t code_of(const char (&c)[5]) {
  return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
         uint32_t(uint8_t(c[3])) << 24;
}
constexpr uint32_t DNA_CODE = code_of("DNA1");
constexpr uint32_t END_CODE = code_of("ENDB");
constexpr uint32_t SHAPE_CODE = code_of("SHAP");

// Bullet's shape kinds the processor uses.
enum ShapeKind : int32_t {
  BOX = 0,
  CONVEX_HULL = 4,
  SPHERE = 8,
  CAPSULE = 10,
  TRIANGLE_MESH = 21,
  SCALED_TRIANGLE_MESH = 22,
  COMPOUND = 31,
};

// A record type written for a single kind repeats it, so check_shapes can compare both entries
// without a special case.
struct ShapeRecord {
  const char* type;
  int32_t kinds[2];
};
// Each shape record type and the kinds written with it.
constexpr ShapeRecord SHAPE_RECORDS[] = {
    {"btConvexInternalShapeData", {BOX, SPHERE}},
    {"btCapsuleShapeData", {CAPSULE, CAPSULE}},
    {"btConvexHullShapeData", {CONVEX_HULL, CONVEX_HULL}},
    {"btTriangleMeshShapeData", {TRIANGLE_MESH, TRIANGLE_MESH}},
    {"btScaledTriangleMeshShapeData", {SCALED_TRIANGLE_MESH, SCALED_TRIANGLE_MESH}},
    {"btCompoundShapeData", {COMPOUND, COMPOUND}},
};
// The arrays those shapes point to.
constexpr const char* ARRAY_RECORDS[] = {
    "btVector3FloatData",     "btVector3DoubleData", "btCompoundShapeChildData",
    "btMeshPartData",         "btIntIndexData",      "btShortIntIndexTripletData",
    "btCharIndexTripletData", "btShortIntIndexData",
};

// Copies the bytes out because file offsets need not be aligned for T. The caller must have
// checked that sizeof(T) bytes are there.
template <typename T>
T read(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// This build's record layouts, read from the DNA Bullet links in.
class Dna {
 public:
  struct Member {
    int16_t type;
    int16_t name;
  };
  struct Record {
    int16_t type;
    std::vector<Member> members;
  };

  // Reads the tables in their stored order: member names, type names, type lengths, then records
  // made of type and name numbers. Names and types must come first, since each record member is
  // validated against them. Returns false on a missing tag, a bad count or a read past n.
  bool parse(const uint8_t* p, size_t n) {
    size_t at = 0;
    auto tag = [&](const char* t) {
      if (at + 4 > n || std::memcmp(p + at, t, 4) != 0) return false;
      at += 4;
      return true;
    };
    auto count = [&](int32_t& c) {
      if (at + 4 > n) return false;
      c = read<int32_t>(p + at);
      at += 4;
      return c >= 0 && c < 100000;
    };
    auto strings = [&](std::vector<std::string>& out, int32_t c) {
      for (int32_t i = 0; i < c; ++i) {
        const void* end = std::memchr(p + at, 0, n - at);
        if (!end) return false;
        const size_t len = static_cast<const uint8_t*>(end) - (p + at);
        out.emplace_back(reinterpret_cast<const char*>(p + at), len);
        at += len + 1;
      }
      // Tables start on 4-byte boundaries counted from the start of the DNA, so a string table
      // ending at 13 continues at 16. This may step past n, which the next tag test catches.
      at = (at + 3) & ~size_t{3};
      return true;
    };
    int32_t c = 0;
    if (!tag("SDNA") || !tag("NAME") || !count(c) || !strings(names_, c)) return false;
    if (!tag("TYPE") || !count(c) || !strings(types_, c)) return false;
    // The length table has no count of its own: c still holds the number of types, one 2-byte
    // length for each.
    if (!tag("TLEN") || at + 2 * size_t(c) > n) return false;
    for (int32_t i = 0; i < c; ++i) lengths_.push_back(read<int16_t>(p + at + 2 * i));
    at = (at + 2 * size_t(c) + 3) & ~size_t{3};
    if (!tag("STRC") || !count(c)) return false;
    for (int32_t i = 0; i < c; ++i) {
      if (at + 4 > n) return false;
      Record r;
      r.type = read<int16_t>(p + at);
      const int16_t m = read<int16_t>(p + at + 2);
      at += 4;
      if (m < 0 || at + 4 * size_t(m) > n || !valid_type(r.type)) return false;
      for (int16_t k = 0; k < m; ++k) {
        Member member{read<int16_t>(p + at), read<int16_t>(p + at + 2)};
        at += 4;
        if (!valid_type(member.type) || member.name < 0 || size_t(member.name) >= names_.size()) {
          return false;
        }
        r.members.push_back(member);
      }
      record_of_type_[r.type] = i;
      records_.push_back(std::move(r));
    }
    return true;
  }

  size_t record_count() const { return records_.size(); }
  const Record& record(size_t i) const { return records_[i]; }
  const std::string& type_name(int16_t t) const { return types_[t]; }
  const std::string& record_name(size_t i) const { return types_[records_[i].type]; }
  // Lengths are stored signed; going through uint16_t keeps one above 32767 from turning into a
  // huge size_t.
  size_t record_size(size_t i) const { return size_t(uint16_t(lengths_[records_[i].type])); }
  const std::string& name(const Member& m) const { return names_[m.name]; }
  // The record of a member's type, or -1 for a plain type.
  int record_of(int16_t type) const {
    auto it = record_of_type_.find(type);
    return it == record_of_type_.end() ? -1 : it->second;
  }
  int record_named(const std::string& type) const {
    for (size_t i = 0; i < records_.size(); ++i) {
      if (record_name(i) == type) return int(i);
    }
    return -1;
  }
  // DNA names keep their declarator, so a leading * marks a data pointer and a leading (* a
  // function pointer.
  static bool is_pointer(const std::string& name) {
    return !name.empty() &&
           (name[0] == '*' || (name.size() > 1 && name[0] == '(' && name[1] == '*'));
  }
  // Multiplies the bracketed dimensions: a name ending in [3][4] gives 12, one without brackets
  // gives 1.
  static size_t array_length(const std::string& name) {
    size_t total = 1;
    for (size_t i = name.find('['); i != std::string::npos; i = name.find('[', i + 1)) {
      total *= size_t(std::strtoul(name.c_str() + i + 1, nullptr, 10));
    }
    return total;
  }
  // A pointer's type names what it points to, so its size ignores that type's length: a pointer
  // array of 2 takes 16 bytes.
  size_t member_size(const Member& m) const {
    const std::string& n = name(m);
    return (is_pointer(n) ? POINTER_SIZE : size_t(uint16_t(lengths_[m.type]))) * array_length(n);
  }
  // Offset of a direct member by its bare name, and the member.
  std::optional<std::pair<size_t, Member>> find(size_t record, const std::string& bare) const {
    // Members are laid end to end without implied padding, so an offset is the sum of the sizes
    // before it. Leading stars and array brackets are stripped for the comparison, which lets
    // "m_childShape" find "*m_childShape".
    size_t offset = 0;
    for (const Member& m : records_[record].members) {
      std::string n = name(m);
      n.erase(0, n.find_first_not_of("*"));
      if (n.substr(0, n.find('[')) == bare) return std::make_pair(offset, m);
      offset += member_size(m);
    }
    return std::nullopt;
  }

 private:
  bool valid_type(int16_t t) const {
    return t >= 0 && size_t(t) < types_.size() && size_t(t) < lengths_.size();
  }

  std::vector<std::string> names_, types_;
  std::vector<int16_t> lengths_;
  std::vector<Record> records_;
  std::map<int16_t, int> record_of_type_;
};

// Parsed once, on first use, and shared by later calls; a failed parse is remembered too and
// answers null.
const Dna* linked_dna() {
  static const std::optional<Dna> dna = []() -> std::optional<Dna> {
    Dna d;
    if (!d.parse(reinterpret_cast<const uint8_t*>(sBulletDNAstr64), size_t(sBulletDNAlen64))) {
      return std::nullopt;
    }
    return d;
  }();
  return dna ? &*dna : nullptr;
}

// One block of the file, with its header fields decoded. old is the address the data had when it
// was written, and pointers inside records still hold such addresses, so it works as the chunk's
// identity. A record of -1 means raw bytes rather than a DNA record; keep decides whether the
// chunk reaches the copy.
struct Chunk {
  uint32_t code;
  int32_t length;
  uint64_t old;
  int32_t record;
  int32_t count;
  size_t data;  // offset of the chunk's data in the file
  bool keep = false;
  bool shape = false;
};

// What a checked shape adds to a compound holding it: its compound
// nesting (0 for a plain shape) and the child shapes Bullet builds for it.
struct Checked {
  int height = 0;
  uint64_t expanded = 0;
};

// Holds the bytes and the DNA without owning them, so both must outlive it. The tables are not
// reset between runs, so one checker serves one file.
class Checker {
 public:
  Checker(const uint8_t* bytes, size_t size, const Dna& dna, std::string other_build)
      : bytes_(bytes), size_(size), dna_(dna), other_build_(std::move(other_build)) {}

  bool run(std::vector<char>& copy, std::string& reason) {
    if (!read_chunks() || !same_dna() || !classify() || !mark_unread() || !check_records() ||
        !check_shapes()) {
      reason = reason_;
      return false;
    }
    // Writing can still fail, because padding may push a chunk or the whole copy past the 32-bit
    // limit; the half-built copy is then emptied.
    if (!write(copy)) {
      reason = reason_;
      copy.clear();
      return false;
    }
    return true;
  }

 private:
  bool fail(const std::string& why) {
    reason_ = why;
    return false;
  }
  const uint8_t* data(const Chunk& c) const { return bytes_ + c.data; }

  // Splits the file into chunks whose data lies wholly inside it, which the later stages rely on
  // when they read. The DNA chunk ends the list and is kept apart from chunks_.
  bool read_chunks() {
    size_t at = HEADER_SIZE;
    while (true) {
      if (at == size_) return fail("no DNA chunk at the end");
      // at stays at or below size_, so this subtraction cannot wrap; comparing at +
      // CHUNK_HEADER_SIZE with size_ would lose nothing here, but the length test below uses the
      // same form for a value taken from the file.
      if (size_ - at < CHUNK_HEADER_SIZE) return fail("chunk header past the end");
      Chunk c{read<uint32_t>(bytes_ + at),     read<int32_t>(bytes_ + at + 4),
              read<uint64_t>(bytes_ + at + 8), read<int32_t>(bytes_ + at + 16),
              read<int32_t>(bytes_ + at + 20), at + CHUNK_HEADER_SIZE};
      if (c.length < 0 || size_t(c.length) > size_ - c.data)
        return fail("chunk length past the end");
      at = c.data + size_t(c.length);
      if (c.code == DNA_CODE) {
        dna_chunk_ = c;
        break;
      }
      chunks_.push_back(c);
    }
    // The marker's length must account for exactly the bytes left: 0 when just its 24-byte header
    // remains.
    if (at != size_) {
      // Only an end marker may follow the DNA.
      if (size_ - at < CHUNK_HEADER_SIZE || read<uint32_t>(bytes_ + at) != END_CODE ||
          read<int32_t>(bytes_ + at + 4) != int32_t(size_ - at - CHUNK_HEADER_SIZE)) {
        return fail("chunks after the DNA chunk");
      }
    }
    return true;
  }

  // Record layouts are this build's only when the DNA is, byte for byte.
  bool same_dna() {
    // Lengths are compared first, so memcmp stays inside the chunk.
    if (size_t(dna_chunk_.length) != size_t(sBulletDNAlen64) ||
        std::memcmp(data(dna_chunk_), sBulletDNAstr64, size_t(sBulletDNAlen64)) != 0) {
      return fail(other_build_);
    }
    return true;
  }

  // Sorts the chunks into kept_ and dropped_ by old address, the two tables in which pointer()
  // looks up targets. It also proves that a chunk's records fit its data, so a later read inside a
  // counted record stays in bounds.
  bool classify() {
    // Seeding the set with the DNA's address makes a chunk that shares it fail as a duplicate.
    std::set<uint64_t> olds{dna_chunk_.old};
    if (dna_chunk_.old == 0) return fail("chunk at old address 0");
    for (size_t i = 0; i < chunks_.size(); ++i) {
      Chunk& c = chunks_[i];
      // Zero is the null pointer, so no pointer could name such a chunk.
      if (c.old == 0) return fail("chunk at old address 0");
      if (!olds.insert(c.old).second) return fail("two chunks share an old address");
      if (c.record == -1) {
        c.keep = true;
      } else {
        if (c.record < 0 || size_t(c.record) >= dna_.record_count()) {
          return fail("chunk record number out of range");
        }
        if (c.count < 1) return fail("chunk count below 1");
        // Multiplied in 64 bits: 3 records of 16 bytes need 48, and extra bytes after them are
        // accepted.
        if (uint64_t(c.count) * dna_.record_size(c.record) > uint64_t(c.length)) {
          return fail("chunk shorter than its records");
        }
        const std::string& type = dna_.record_name(c.record);
        for (const ShapeRecord& s : SHAPE_RECORDS) {
          // Needs the type and the code together: a shape record under another code is dropped
          // instead of kept.
          if (type == s.type && c.code == SHAPE_CODE) c.keep = c.shape = true;
        }
        for (const char* a : ARRAY_RECORDS) {
          if (type == a) c.keep = true;
        }
        // A chunk that claims to be a shape but has an unlisted record type fails the file,
        // whereas other unlisted chunks are merely dropped.
        if (c.code == SHAPE_CODE && !c.shape) return fail("shape record " + type + " not used");
      }
      if (c.keep)
        kept_[c.old] = i;
      else
        dropped_.insert(c.old);
    }
    return true;
  }

  // A hull never sets its box dimensions, so Bullet writes whatever bytes
  // were there (often a NaN) and its importer never reads them: they are
  // not checked, and zeroed in the copy.
  bool mark_unread() {
    const int base = dna_.record_named("btCollisionShapeData");
    const int hull = dna_.record_named("btConvexHullShapeData");
    // Missing names leave nothing marked and do not fail the file; the dimensions then go through
    // the ordinary float test.
    if (base < 0 || hull < 0) return true;
    const auto kind_at = member(size_t(base), "m_shapeType");
    const auto convex = dna_.find(size_t(hull), "m_convexInternalShapeData");
    if (!kind_at || !convex || dna_.record_of(convex->second.type) < 0) return true;
    const auto dimensions =
        dna_.find(size_t(dna_.record_of(convex->second.type)), "m_implicitShapeDimensions");
    if (!dimensions) return true;
    // The dimensions' offset is relative to the embedded convex record, so that record's own
    // offset in the hull is added.
    const size_t at = convex->first + dimensions->first;
    const size_t length = dna_.member_size(dimensions->second);
    const size_t size = dna_.record_size(size_t(hull));
    for (size_t i = 0; i < chunks_.size(); ++i) {
      const Chunk& c = chunks_[i];
      if (!c.shape || c.record != hull) continue;
      for (int32_t r = 0; r < c.count; ++r) {
        const size_t record_at = size_t(r) * size;
        if (int_at(i, record_at + *kind_at) != CONVEX_HULL) continue;
        // Keyed by file offset, the form in which both walk and write look it up.
        unread_[c.data + record_at + at] = length;
      }
    }
    return true;
  }

  // Every float finite and every pointer naming a chunk of its member's type.
  bool walk(size_t record, size_t chunk, size_t offset, int depth) {
    // Bounds the recursion through records embedded in records; a top-level record starts at 0.
    if (depth > 16) return fail("records nested too deep");
    const uint8_t* base = data(chunks_[chunk]);
    for (const Dna::Member& m : dna_.record(record).members) {
      const std::string& name = dna_.name(m);
      const size_t length = Dna::array_length(name);
      const size_t size = dna_.member_size(m);
      const std::string& type = dna_.type_name(m.type);
      // Skips the test but still advances the offset, or the members after it would be read from
      // the wrong place.
      if (unread_.count(chunks_[chunk].data + offset)) {
        offset += size;
        continue;
      }
      // Tested before the record case, because a pointer's type can name a record too and would
      // otherwise be walked as if it were embedded here.
      if (Dna::is_pointer(name)) {
        for (size_t k = 0; k < length; ++k) {
          if (!pointer(chunk, offset + k * POINTER_SIZE, name, type)) return false;
        }
      } else if (int sub = dna_.record_of(m.type); sub >= 0) {
        // Size of one array element; a zero-length array would otherwise divide by zero.
        const size_t each = length ? size / length : 0;
        for (size_t k = 0; k < length; ++k) {
          if (!walk(size_t(sub), chunk, offset + k * each, depth + 1)) return false;
        }
      } else if (type == "float") {
        for (size_t k = 0; k < length; ++k) {
          if (!std::isfinite(read<float>(base + offset + 4 * k))) {
            return fail("non-finite value in " + dna_.record_name(record));
          }
        }
      } else if (type == "double") {
        for (size_t k = 0; k < length; ++k) {
          if (!std::isfinite(read<double>(base + offset + 8 * k))) {
            return fail("non-finite value in " + dna_.record_name(record));
          }
        }
      }
      offset += size;
    }
    return true;
  }

  // Settles one pointer. Null passes, a pointer to a dropped chunk is noted for clearing, and one
  // to a kept chunk is recorded in targets_ once the types agree. The value must equal a chunk's
  // old address exactly, so a pointer into the middle of a chunk fails. A base shape pointer may
  // name a chunk of any listed shape type.
  bool pointer(size_t chunk, size_t offset, const std::string& name, const std::string& type) {
    const uint64_t value = read<uint64_t>(data(chunks_[chunk]) + offset);
    if (value == 0) return true;
    // Comes after the null test, so function pointers and pointers to pointers are accepted when
    // they are null.
    if (name.size() > 1 && (name[1] == '*' || name[0] == '(')) return fail("pointer to pointers");
    if (dropped_.count(value)) {
      // The target will not be in the copy, so write zeroes these 8 bytes.
      cleared_.insert(chunks_[chunk].data + offset);
      return true;
    }
    auto it = kept_.find(value);
    if (it == kept_.end()) return fail("pointer names no chunk");
    const Chunk& target = chunks_[it->second];
    if (target.record == -1) {
      if (type != "char") return fail("pointer names a chunk of another record type");
      // The search is limited to the chunk, so a name that would run on into the next chunk is
      // refused.
      if (!std::memchr(data(target), 0, size_t(target.length)))
        return fail("name without a 0 byte");
    } else if (dna_.record_name(target.record) != type &&
               !(type == "btCollisionShapeData" && target.shape)) {
      return fail("pointer names a chunk of another record type");
    }
    targets_[chunks_[chunk].data + offset] = it->second;
    return true;
  }

  // Walks the records of the kept chunks and thereby fills targets_, which check_shapes needs for
  // following pointers. Raw chunks have no members to walk.
  bool check_records() {
    for (size_t i = 0; i < chunks_.size(); ++i) {
      const Chunk& c = chunks_[i];
      if (!c.keep || c.record == -1) continue;
      const size_t size = dna_.record_size(c.record);
      for (int32_t r = 0; r < c.count; ++r) {
        if (!walk(size_t(c.record), i, size_t(r) * size, 0)) return false;
      }
    }
    return true;
  }

  // The chunk a pointer member of a record at (chunk, offset) names, or -1.
  long target(size_t chunk, size_t offset) const {
    // Null pointers and pointers to dropped chunks both have no entry, so the shape checks treat
    // either as absent data.
    auto it = targets_.find(chunks_[chunk].data + offset);
    return it == targets_.end() ? -1 : long(it->second);
  }
  std::optional<size_t> member(size_t record, const char* bare) const {
    auto f = dna_.find(record, bare);
    if (!f) return std::nullopt;
    return f->first;
  }
  int32_t int_at(size_t chunk, size_t offset) const {
    return read<int32_t>(data(chunks_[chunk]) + offset);
  }
  // Records in the chunk a pointer names (0 for null).
  int64_t target_count(long t) const { return t < 0 ? 0 : chunks_[size_t(t)].count; }

  // Checks each shape record in the file as a root, whether or not a compound also refers to it.
  // The kind stored in the record must be one listed for its record type, because the kind picks
  // which members check_shape_once looks up.
  bool check_shapes() {
    const int base = dna_.record_named("btCollisionShapeData");
    if (base < 0) return fail("DNA without shape records");
    const auto kind_at = member(size_t(base), "m_shapeType");
    if (!kind_at) return fail("DNA without shape kinds");
    for (size_t i = 0; i < chunks_.size(); ++i) {
      const Chunk& c = chunks_[i];
      if (!c.shape) continue;
      const size_t size = dna_.record_size(c.record);
      for (int32_t r = 0; r < c.count; ++r) {
        const size_t at = size_t(r) * size;
        const int32_t kind = int_at(i, at + *kind_at);
        const std::string& type = dna_.record_name(c.record);
        bool known = false;
        for (const ShapeRecord& s : SHAPE_RECORDS) {
          if (type == s.type && (kind == s.kinds[0] || kind == s.kinds[1])) known = true;
        }
        if (!known) return fail("shape kind " + std::to_string(kind) + " not used");
        if (!check_shape(i, size_t(c.record), at, kind, 0)) return false;
        // check_shape has just stored this entry, so at() finds it. A nested compound counts here
        // as a root and again inside the compounds that hold it.
        expanded_total_ = add_saturated(expanded_total_, checked_.at({i, at}).expanded);
      }
    }
    if (expanded_total_ > MAX_EXPANDED_CHILDREN) {
      return fail("compounds expand to " + std::to_string(expanded_total_) +
                  " child shapes, more than " + std::to_string(MAX_EXPANDED_CHILDREN));
    }
    return true;
  }

  // Each shape is checked once, however many compounds share it; later
  // references only add its nesting to theirs.
  bool check_shape(size_t chunk, size_t record, size_t at, int32_t kind, int depth) {
    if (auto it = checked_.find({chunk, at}); it != checked_.end()) {
      // A stored shape is not descended into again, so its height stands in for the walk: height 3
      // met at depth 6 gives 9, above 8, and fails.
      if (depth + it->second.height > MAX_COMPOUND_DEPTH) {
        return fail("compound nesting too deep or cyclic");
      }
      return true;
    }
    Checked result;
    if (!check_shape_once(chunk, record, at, kind, depth, result)) return false;
    // Stored after the shape is finished, so a compound that reaches itself is not found above; it
    // keeps recursing until check_compound stops it at the depth limit.
    checked_[{chunk, at}] = result;
    return true;
  }

  // Checks what the float and pointer walk cannot: counts, axes and indices that must agree with
  // other data. Boxes and spheres have nothing more to check and take the default case. The
  // compound case is the one that fills result; other kinds leave it at zero.
  bool check_shape_once(size_t chunk, size_t record, size_t at, int32_t kind, int depth,
                        Checked& result) {
    switch (kind) {
      case CAPSULE: {
        const auto axis = member(record, "m_upAxis");
        if (!axis || int_at(chunk, at + *axis) < 0 || int_at(chunk, at + *axis) > 2) {
          return fail("capsule axis out of range");
        }
        return true;
      }
      case CONVEX_HULL: {
        const auto count = member(record, "m_numUnscaledPoints");
        const auto floats = member(record, "m_unscaledPointsFloatPtr");
        const auto doubles = member(record, "m_unscaledPointsDoublePtr");
        if (!count || !floats || !doubles) return fail("hull record without its points");
        const int32_t n = int_at(chunk, at + *count);
        const long f = target(chunk, at + *floats), d = target(chunk, at + *doubles);
        // Either precision will do, but an array that is present must hold all n points, even when
        // the other one does.
        if (n < 1 || (f < 0 && d < 0)) return fail("hull without points");
        if ((f >= 0 && target_count(f) < n) || (d >= 0 && target_count(d) < n)) {
          return fail("hull point count past its chunk");
        }
        return true;
      }
      case TRIANGLE_MESH: {
        const auto mesh = dna_.find(record, "m_meshInterface");
        if (!mesh) return fail("mesh record without its triangles");
        return check_mesh(chunk, size_t(dna_.record_of(mesh->second.type)), at + mesh->first);
      }
      case SCALED_TRIANGLE_MESH: {
        const auto inner = dna_.find(record, "m_trimeshShapeData");
        if (!inner || dna_.record_of(inner->second.type) < 0)
          return fail("scaled mesh without its mesh");
        // The mesh is embedded in the same chunk, so its offset is added to this record's. Scaling
        // is not a compound level, so depth stays as it is.
        return check_shape(chunk, size_t(dna_.record_of(inner->second.type)), at + inner->first,
                           TRIANGLE_MESH, depth);
      }
      case COMPOUND:
        return check_compound(chunk, record, at, depth, result);
      default:
        return true;
    }
  }

  bool check_mesh(size_t chunk, size_t record, size_t at) {
    const auto parts_at = member(record, "m_meshPartsPtr");
    const auto count_at = member(record, "m_numMeshParts");
    const int part_record = dna_.record_named("btMeshPartData");
    if (!parts_at || !count_at || part_record < 0) return fail("mesh without parts");
    const int32_t parts = int_at(chunk, at + *count_at);
    const long t = target(chunk, at + *parts_at);
    // A null array counts 0 records, so it passes with 0 parts alone, and the loop below then
    // never uses t as an index.
    if (parts < 0 || target_count(t) < parts) return fail("mesh part count past its chunk");
    const size_t part_size = dna_.record_size(size_t(part_record));
    for (int32_t p = 0; p < parts; ++p) {
      if (!check_part(size_t(t), size_t(part_record), size_t(p) * part_size)) return false;
    }
    return true;
  }

  bool check_part(size_t chunk, size_t record, size_t at) {
    const auto triangles_at = member(record, "m_numTriangles");
    const auto vertices_at = member(record, "m_numVertices");
    if (!triangles_at || !vertices_at) return fail("mesh part without counts");
    // Widened to 64 bits, so that 3 * triangles cannot overflow further down.
    const int64_t triangles = int_at(chunk, at + *triangles_at);
    const int64_t vertices = int_at(chunk, at + *vertices_at);
    if (triangles < 1 || vertices < 1) return fail("mesh part without triangles");
    bool has_vertices = false;
    // The vertex arrays may be single or double precision; one is enough, but each one present
    // must cover the vertex count.
    for (const char* v : {"m_vertices3f", "m_vertices3d"}) {
      const auto m = member(record, v);
      const long t = m ? target(chunk, at + *m) : -1;
      if (t < 0) continue;
      if (target_count(t) < vertices) return fail("mesh vertex count past its chunk");
      has_vertices = true;
    }
    if (!has_vertices) return fail("mesh part without vertices");
    // Bullet copies three times the triangle count of every index array,
    // triplets too: triplet chunks are padded in the copy.
    struct IndexArray {
      // width is the size of one index in bytes and per_record the number of indices in a record.
      const char* name;
      size_t width, per_record;
    };
    bool has_indices = false;
    for (const IndexArray& a : {IndexArray{"m_indices32", 4, 1}, IndexArray{"m_3indices16", 2, 3},
                                IndexArray{"m_3indices8", 1, 3}, IndexArray{"m_indices16", 2, 1}}) {
      const auto m = member(record, a.name);
      const long t = m ? target(chunk, at + *m) : -1;
      if (t < 0) continue;
      // 10 triangles need 30 records of single indices or 10 triplet records.
      const int64_t needed = 3 * triangles / int64_t(a.per_record);
      if (target_count(t) < needed) return fail("mesh index count past its chunk");
      // Several parts may share a triplet chunk, so the largest need wins.
      if (a.per_record == 3) pad_[size_t(t)] = std::max<int64_t>(pad_[size_t(t)], 3 * triangles);
      const Chunk& c = chunks_[size_t(t)];
      const size_t stride = dna_.record_size(c.record);
      if (stride < a.width * a.per_record) return fail("mesh index record too short");
      for (int64_t k = 0; k < 3 * triangles; ++k) {
        // Index k = 7 in a triplet array is in record 2 at position 1; in a single-index array it
        // is record 7.
        const size_t record_at = size_t(k / int64_t(a.per_record)) * stride;
        const uint8_t* p = data(c) + record_at + size_t(k % int64_t(a.per_record)) * a.width;
        // 32-bit and 16-bit indices are read as signed, so a 16-bit value above 32767 turns
        // negative and is refused below; 8-bit ones are unsigned and reach 255.
        const int64_t index = a.width == 4   ? int64_t(read<int32_t>(p))
                              : a.width == 2 ? int64_t(read<int16_t>(p))
                                             : int64_t(*p);
        if (index < 0 || index >= vertices) return fail("triangle index past the vertices");
      }
      has_indices = true;
    }
    if (!has_indices) return fail("mesh part without indices");
    return true;
  }

  bool check_compound(size_t chunk, size_t record, size_t at, int depth, Checked& result) {
    // A compound at depth 7 is the deepest accepted. This is also what ends a cycle, since a
    // compound still being checked is not yet in checked_.
    if (depth >= MAX_COMPOUND_DEPTH) return fail("compound nesting too deep or cyclic");
    const auto children_at = member(record, "m_childShapePtr");
    const auto count_at = member(record, "m_numChildShapes");
    const int child_record = dna_.record_named("btCompoundShapeChildData");
    if (!children_at || !count_at || child_record < 0) return fail("compound without children");
    const int32_t n = int_at(chunk, at + *count_at);
    const long t = target(chunk, at + *children_at);
    // An empty compound with a null child array passes: 0 children against 0 records.
    if (n < 0 || target_count(t) < n) return fail("compound child count past its chunk");
    const auto shape_at = member(size_t(child_record), "m_childShape");
    if (!shape_at) return fail("compound child without shape");
    const size_t child_size = dna_.record_size(size_t(child_record));
    const int base = dna_.record_named("btCollisionShapeData");
    // check_shapes has already failed if the base record or this member were missing, so the
    // dereference has a value.
    const size_t kind_at = *member(size_t(base), "m_shapeType");
    for (int32_t k = 0; k < n; ++k) {
      const long shape = target(size_t(t), size_t(k) * child_size + *shape_at);
      if (shape < 0 || !chunks_[size_t(shape)].shape) return fail("compound child without shape");
      const Chunk& s = chunks_[size_t(shape)];
      // Pointers name the start of a chunk, so a child is the first record there, at offset 0. Its
      // kind is matched against its record type when check_shapes reaches that chunk.
      if (!check_shape(size_t(shape), size_t(s.record), 0, int_at(size_t(shape), kind_at),
                       depth + 1)) {
        return false;
      }
      const Checked& child = checked_.at({size_t(shape), 0});
      result.height = std::max(result.height, child.height + 1);
      // A child counts as 1 plus what it expands to itself. A compound of 3 boxes expands to 3,
      // and one that holds it twice to 2 * (1 + 3) = 8, although the file stores it once.
      result.expanded = add_saturated(result.expanded, add_saturated(1, child.expanded));
    }
    // An empty compound still counts as a level. Met again at depth 8 it gives 8 + 1 = 9 and is
    // refused, just as the depth test above refuses a first visit there.
    result.height = std::max(result.height, 1);
    return true;
  }

  // Builds the copy from the header, the kept chunks in file order and the DNA; dropped chunks and
  // an end marker are left out. The input bytes are not changed, as each edit is made in the copy.
  bool write(std::vector<char>& copy) {
    copy.assign(bytes_, bytes_ + HEADER_SIZE);
    for (size_t i = 0; i < chunks_.size(); ++i) {
      const Chunk& c = chunks_[i];
      if (!c.keep) continue;
      // Where this chunk's header lands in the copy. A file offset inside the chunk maps to start
      // + 24 + (offset - c.data), which the edits below use.
      const size_t start = copy.size();
      copy.insert(copy.end(), bytes_ + c.data - CHUNK_HEADER_SIZE, bytes_ + c.data + c.length);
      // Grows a triplet chunk to the record count that gets copied from it: 10 triangles in 10
      // triplets become 30 records, the new ones zero. The header's length and count are both
      // patched, so that they agree with the larger data.
      if (auto pad = pad_.find(i); pad != pad_.end() && pad->second > c.count) {
        const uint64_t length = uint64_t(pad->second) * dna_.record_size(c.record);
        if (length > uint64_t(std::numeric_limits<int32_t>::max())) return fail("mesh too large");
        const int32_t count = int32_t(pad->second);
        // The chunk may already carry spare bytes after its records, so it is never shortened.
        const int32_t padded = std::max(c.length, int32_t(length));
        std::memcpy(copy.data() + start + 4, &padded, 4);
        std::memcpy(copy.data() + start + 20, &count, 4);
        copy.resize(copy.size() + size_t(padded - c.length), 0);
      }
      // Starts at the first offset in this chunk and stops at its end, so offsets of other chunks
      // are left to their own turn.
      for (auto it = cleared_.lower_bound(c.data);
           it != cleared_.end() && *it < c.data + size_t(c.length); ++it) {
        std::memset(copy.data() + start + CHUNK_HEADER_SIZE + (*it - c.data), 0, POINTER_SIZE);
      }
      for (auto it = unread_.lower_bound(c.data);
           it != unread_.end() && it->first < c.data + size_t(c.length); ++it) {
        std::memset(copy.data() + start + CHUNK_HEADER_SIZE + (it->first - c.data), 0, it->second);
      }
    }
    copy.insert(copy.end(), bytes_ + dna_chunk_.data - CHUNK_HEADER_SIZE,
                bytes_ + dna_chunk_.data + dna_chunk_.length);
    // Padding can make the copy larger than the input, so the limit that make_safe_copy tested is
    // tested again here.
    if (copy.size() > size_t(std::numeric_limits<int32_t>::max())) return fail("mesh too large");
    return true;
  }

  const uint8_t* bytes_;
  size_t size_;
  const Dna& dna_;
  std::string other_build_;
  std::vector<Chunk> chunks_;
  Chunk dna_chunk_{};
  // Old address to index in chunks_, for chunks that go into the copy.
  std::map<uint64_t, size_t> kept_;
  std::set<uint64_t> dropped_;
  // File offsets of pointers to clear, and of pointers with their chunk.
  std::set<size_t> cleared_;
  std::map<size_t, size_t> targets_;
  // File offsets and lengths of members Bullet writes but never reads.
  std::map<size_t, size_t> unread_;
  // Triplet chunks and the record count Bullet copies from them.
  std::map<size_t, int64_t> pad_;
  // Shapes checked, by chunk and offset, with what they expand to.
  std::map<std::pair<size_t, size_t>, Checked> checked_;
  uint64_t expanded_total_ = 0;
  std::string reason_;
};

// Replaces bytes outside printable ASCII with a question mark, so text taken from the file can go
// into a message.
std::string printable(const uint8_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += (p[i] >= 0x20 && p[i] < 0x7f) ? char(p[i]) : '?';
  return s;
}

}  // namespace

// Tests the fixed header before the chunks are read; the size test comes first because the
// comparisons below read up to byte 12. copy is emptied at the start, so a failure leaves no
// earlier content in it.
bool CollisionFileCheck::make_safe_copy(const uint8_t* bytes, size_t size, std::vector<char>& copy,
                                        std::string& reason) {
  copy.clear();
  if (!bytes || size < HEADER_SIZE) {
    reason = "shorter than a header";
    return false;
  }
  // Keeps sizes and offsets within the signed 32-bit lengths that chunk headers use.
  if (size > size_t(std::numeric_limits<int32_t>::max())) {
    reason = "too large";
    return false;
  }
  if (std::memcmp(bytes, "BULLET", 6) != 0) {
    reason = "not a Bullet file";
    return false;
  }
  const std::string other = "written by another Bullet build, version " + printable(bytes + 9, 3);
  // Stands for single precision, 8-byte pointers and little-endian order, the layout that the
  // reads and POINTER_SIZE here assume.
  if (std::memcmp(bytes + 6, "f-v", 3) != 0) {
    reason = other;
    return false;
  }
  const Dna* dna = linked_dna();
  if (!dna) {
    reason = "the linked DNA cannot be read";
    return false;
  }
  Checker checker(bytes, size, *dna, other);
  return checker.run(copy, reason);
}

}  // namespace Scene
