/*
 * Keeps one level's geometry as plain settings plus a counted block of streams, so copying or
 * assigning an array costs a reference instead of the vertex data. Sharing happens at two levels,
 * each with its own split: make_unique separates the block, while append replaces single streams
 * through writable() and leaves the block shared. The accessors handed out hold the stream that
 * was current at the call, so they must be fetched again after either kind of split.
 */
#include "core_engine/graphics/engine3d/mesh/poly_array.h"

#include "core_engine/graphics/engine3d/mesh/vertex_stream_flags.h"
#include "core_engine/misc/logging/logger.h"

namespace {

// Sets past the eighth have no flag of their own.
uint32_t texcoord_flag(uint32_t set) {
  return set < 8 ? STREAM_TEXCOORD0 << set : 0;
}

template <typename S>
uint32_t count_of(const PolyArrayAccessor<S>& slot) {
  return slot ? static_cast<uint32_t>(slot->size()) : 0;
}

// The slot's stream, first replaced by a copy when anything else holds it:
// streams that make_unique leaves shared (indices, colours, texture
// coordinates) belong to other blocks as well.
// The copy has room for the `extra` elements about to be appended.
template <typename S>
S& writable(PolyArrayAccessor<S>& slot, size_t extra) {
  // The slot itself accounts for one reference, so a count of 1 means nothing else sees the
  // stream. append holds the source streams while calling this, which makes appending an array to
  // itself write to a copy and read the untouched original.
  if (slot->ref_count > 1) slot.set_stream(slot->copy(extra));
  return *slot;
}

}  // namespace

PolyArray::PolyArray(Surface* owner_surface)
    : data(CountedPtr<PolyArrayData>::adopt(new PolyArrayData())), owner(owner_surface) {
  // A fresh block has no texture-coordinate set; without this, texcoords(0) would index an empty
  // list.
  set_texcoord_set_count(1);
}

// The alias references are not in the list: their default initialisers bind them to this object's
// own fields, not to the other's.
PolyArray::PolyArray(Surface* owner_surface, const PolyArray& other)
    : float_attribute(other.float_attribute),
      primitive_type(other.primitive_type),
      color_mode(other.color_mode),
      color(other.color),
      data(other.data),
      vertex_count(other.vertex_count),
      index_count(other.index_count),
      owner(owner_surface) {}

PolyArray& PolyArray::operator=(const PolyArray& other) {
  if (this == &other) return *this;
  float_attribute = other.float_attribute;
  primitive_type = other.primitive_type;
  color_mode = other.color_mode;
  color = other.color;
  data = other.data;
  vertex_count = other.vertex_count;
  index_count = other.index_count;
  return *this;
}

PolyArray::~PolyArray() = default;

bool PolyArray::same_attributes(const PolyArray& other) const {
  return float_attribute == other.float_attribute && primitive_type == other.primitive_type &&
         color_mode == other.color_mode && color.red == other.color.red &&
         color.green == other.color.green && color.blue == other.color.blue &&
         color.alpha == other.color.alpha;
}

PolyArrayAccessor<Vector3Stream> PolyArray::positions() {
  return {this, STREAM_POSITION, data->positions.get()};
}

PolyArrayAccessor<Vector3Stream> PolyArray::normals() {
  return {this, STREAM_NORMAL, data->normals.get()};
}

PolyArrayAccessor<ColorStream> PolyArray::colors(uint32_t set) {
  return {this, set == 0 ? STREAM_COLOR0 : STREAM_COLOR1, data->colors[set].get()};
}

PolyArrayAccessor<TexCoordStream> PolyArray::texcoords(uint32_t set) {
  return {this, texcoord_flag(set), data->texcoords[set].get()};
}

PolyArrayAccessor<IndexStream> PolyArray::indices() {
  return {this, STREAM_INDEX, data->indices.get()};
}

PolyArrayAccessor<SkinWeightStream> PolyArray::skin_weights() {
  return {this, STREAM_SKIN, data->skin_weights.get()};
}

PolyArrayAccessor<Vector3Stream> PolyArray::aux_stream0() {
  return {this, STREAM_AUX0, data->aux0.get()};
}

PolyArrayAccessor<Vector3Stream> PolyArray::aux_stream1() {
  return {this, STREAM_AUX1, data->aux1.get()};
}

// A non-zero vertex_count wins even over a different stream size: with 100 stored positions, 4
// gives 4 and 0 gives 100.
uint32_t PolyArray::get_vertex_count() const {
  if (vertex_count) return vertex_count;
  return data ? count_of(data->positions) : 0;
}

uint32_t PolyArray::get_index_count() const {
  if (index_count) return index_count;
  return data ? count_of(data->indices) : 0;
}

bool PolyArray::has_indices() const {
  return index_count != 0 || (data && count_of(data->indices) != 0);
}

bool PolyArray::has_normals() const {
  return data && count_of(data->normals) != 0;
}

uint32_t PolyArray::get_normal_count() const {
  return data ? count_of(data->normals) : 0;
}

uint32_t PolyArray::get_color_count(uint32_t set) const {
  return data && set < 2 ? count_of(data->colors[set]) : 0;
}

uint32_t PolyArray::get_texcoord_count(uint32_t set) const {
  if (!data || set >= data->texcoords.size()) return 0;
  return count_of(data->texcoords[set]);
}

uint32_t PolyArray::get_texcoord_set_count() const {
  return data ? static_cast<uint32_t>(data->texcoords.size()) : 0;
}

uint32_t PolyArray::get_skin_count() const {
  return data ? count_of(data->skin_weights) : 0;
}

// The new block has no texture-coordinate set, unlike a newly constructed array's, so texcoords(0)
// is out of range until set_texcoord_set_count or an append with coordinates adds one.
void PolyArray::reset_vertex_data() {
  data = CountedPtr<PolyArrayData>::adopt(new PolyArrayData());
}

void PolyArray::make_unique() {
  if (data->ref_count <= 1) return;
  // The block's copy constructor duplicates positions and normals but shares the skin weights,
  // which the next call then splits off. Slot references taken earlier still lead to the old
  // block.
  data = CountedPtr<PolyArrayData>::adopt(new PolyArrayData(*data));
  data->detach_skin_weights();
}

bool PolyArray::append(const PolyArray& other) {
  const uint32_t base = get_vertex_count();
  // Checked before the first write, so a refusal leaves everything as it was. With indices on
  // either side, 40000 + 30000 = 70000 is refused and 30000 + 35536 = 65536 passes; the 64-bit sum
  // cannot wrap.
  if ((has_indices() || other.has_indices()) &&
      uint64_t{base} + other.get_vertex_count() > MAX_INDEXED_VERTICES) {
    log_message("PolyArray::append: result would pass 65536 vertices, refused\n", "Mesh",
                Logger::ERROR_MINOR, __FILE__, __LINE__);
    return false;
  }
  // The other's streams are held here: growing this array's streams may
  // replace them in a block both arrays share.
  const PolyArrayData& from = *other.data;
  const CountedPtr<Vector3Stream> positions_in = from.positions.get_counted();
  const CountedPtr<Vector3Stream> normals_in = from.normals.get_counted();
  const CountedPtr<ColorStream> colors0_in = from.colors[0].get_counted();
  const CountedPtr<ColorStream> colors1_in = from.colors[1].get_counted();
  const CountedPtr<SkinWeightStream> skin_in = from.skin_weights.get_counted();
  const CountedPtr<IndexStream> indices_in = from.indices.get_counted();
  CountedPtr<TexCoordStream> uv_in;
  if (!from.texcoords.empty()) uv_in = from.texcoords[0].get_counted();

  PolyArrayData& to = *data;
  writable(to.positions, positions_in->size()).append(*positions_in);
  writable(to.normals, normals_in->size()).append(*normals_in);
  writable(to.colors[0], colors0_in->size()).append(*colors0_in);
  writable(to.colors[1], colors1_in->size()).append(*colors1_in);
  writable(to.skin_weights, skin_in->size()).append(*skin_in);
  // An empty incoming set is passed over, so it does not create a set here.
  if (uv_in && !uv_in->empty()) {
    if (to.texcoords.empty()) set_texcoord_set_count(1);
    writable(to.texcoords[0], uv_in->size()).append(*uv_in);
  }
  if (!indices_in->empty()) {
    IndexStream& out = writable(to.indices, indices_in->size());
    const IndexStream& add = *indices_in;
    const size_t n = add.size();
    const size_t at = out.size();
    out.resize(at + n);
    // The source is read after the resize: `add` may be `out` itself.
    const uint16_t* added = add.data();
    uint16_t* stored = out.data() + at;
    // With 4 vertices already here, incoming index 2 becomes 6. The earlier limit keeps the result
    // within 16 bits: at 65536 vertices the highest index is 65535.
    for (size_t i = 0; i < n; ++i) stored[i] = static_cast<uint16_t>(added[i] + base);
  }
  return true;
}

void PolyArray::set_texcoord_set_count(PolyArrayData::TexCoordSlots& slots, uint32_t n) {
  while (slots.size() > n) slots.pop_back();
  // Existing sets keep their streams; a new set's flag comes from its position. Growth can move
  // the slots, so references to them may not survive this call.
  while (slots.size() < n) {
    const uint32_t set = static_cast<uint32_t>(slots.size());
    slots.emplace_back(nullptr, texcoord_flag(set),
                       CountedPtr<TexCoordStream>::adopt(new TexCoordStream()));
  }
}
