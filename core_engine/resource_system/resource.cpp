/*
 * Converts a resource between its fields, the raw data form and the packed record. write_raw_data
 * lays out a header and the content; parse_raw_data reads the header back through
 * parse_raw_header, then leaves raw content in the buffer or unpacks the variables of a record
 * kind. pack and from_packed wrap that same raw form in a record, so a change to the header layout
 * has to be made in both the writer and the parser.
 */
#include "core_engine/resource_system/resource.h"

#include <cstdint>
#include <limits>
#include <utility>

#include "core_engine/misc/basic_types/dynamic_data_struct/pack_helpers.h"
#include "core_engine/misc/codecs/compressor.h"
#include "core_engine/misc/codecs/decompressor.h"
#include "core_engine/misc/logging/logger.h"

namespace {

const char* const kModule = "Resource";
const char* const kSource = "core_engine/resource_system/resource";

const char* const kCompressedRawData = "compressed_raw_data";
const char* const kPreview = "preview_dds";
const char* const kDependencyList = "__dependency_list";
const char* const kFilename = "filename";

const char* const kPackedId = "packed_resource__resource_id";
const char* const kPackedVersion = "packed_resource__version";
const char* const kPackedName = "packed_resource__name";
const char* const kPackedDescription = "packed_resource__description";
const char* const kPackedStorageType = "packed_resource__storage_type";
const char* const kPackedFilename = "packed_resource__filename";
const char* const kPackedPreview = "packed_resource__preview_dds";
const char* const kPackedDependences = "packed_resource__dependences";
const char* const kPackedRawData = "packed_resource__raw_data";

// Method 0 of the compressors: zlib.
constexpr int kZlib = 0;

void append_u32(std::vector<uint8_t>& out, uint32_t value) {
  pack_write_u32(out, out.size(), value);
}

// The length goes first as a 32-bit word and no terminator follows, so a text of 7 bytes takes 11.
void append_text(std::vector<uint8_t>& out, const std::string& text) {
  append_u32(out, static_cast<uint32_t>(text.size()));
  pack_write_bytes(out, out.size(), text.data(), text.size());
}

}  // namespace

void Resource::set_raw_data(DynamicBuffer&& buffer) {
  // Move assignment frees the old bytes and keeps the buffer's capacity, so
  // later appends stay inside the block.
  raw_data = std::move(buffer);
}

void Resource::set_raw_data(void* block, uint64_t size) {
  raw_data.adopt(block, size);
}

bool Resource::write_raw_data(std::vector<uint8_t>& out, bool compress) const {
  // A reader refuses longer texts, so writing them would only lose the
  // resource later.
  if (name.size() > kPackMaxTextLength || description.size() > kPackMaxTextLength) return false;

  // Compression runs before the first append, so a failure here returns with `out` as the caller
  // passed it.
  std::vector<uint8_t> compressed_payload;
  const bool record_kind = !is_raw_storage(storage_type);
  if (record_kind && compress) {
    std::vector<uint8_t> packed;
    DynamicDataStruct::pack(packed, 0);
    Compressor compressor(kZlib);
    if (!compressor.compress(packed.data(), packed.size(), false)) return false;
    // set_data_var takes a signed 32-bit size, so a larger output is refused before the cast below
    // could change its value.
    if (compressor.output.size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
      return false;
    }
    // The compressed bytes become the single variable of a small wrapper record. A reader unpacks
    // it like any other record, and inflate_compressed_payload recognises it by that variable's
    // name.
    DynamicDataStruct holder;
    holder.set_data_var(kCompressedRawData, compressor.output.data,
                        static_cast<int32_t>(compressor.output.size));
    holder.pack(compressed_payload, 0);
  }

  append_u32(out, kRawHeaderWord);
  append_u32(out, static_cast<uint32_t>(id));
  append_u32(out, version);
  append_text(out, name);
  append_text(out, description);
  append_u32(out, static_cast<uint32_t>(storage_type));
  // Closes the header. With both texts empty, six 4-byte words and these 12 bytes make the 36 of
  // kRawHeaderFixedBytes.
  out.insert(out.end(), 12, 0);

  if (!record_kind) {
    // Only the part from the read position on is content. After parse_raw_data the old header
    // still lies in front of that position, and writing the whole buffer would put it into the
    // content.
    if (raw_data.remaining() > 0) {
      pack_write_bytes(out, out.size(), raw_data.data + raw_data.position, raw_data.remaining());
    }
  } else if (compress) {
    out.insert(out.end(), compressed_payload.begin(), compressed_payload.end());
  } else {
    DynamicDataStruct::pack(out, static_cast<uint32_t>(out.size()));
  }
  return true;
}

std::optional<uint32_t> Resource::parse_raw_header(const void* block, uint64_t size) {
  // The fixed part alone is 36 bytes; anything shorter cannot hold a header.
  if (!block || size < kRawHeaderFixedBytes) return std::nullopt;
  const uint8_t* bytes = static_cast<const uint8_t*>(block);
  // The header itself is far below 4 GiB; the string reader takes 32 bits.
  const uint32_t readable = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);

  // Both texts are read into locals and the fields are assigned only after the last check, so a
  // refused header leaves the resource as it was.
  std::string new_name;
  const int64_t name_bytes = pack_read_string(bytes, readable, 12, new_name);
  if (name_bytes < 0) return std::nullopt;
  std::string new_description;
  // The name's length word sits at byte 12, after the marker, id and version, and the reader's
  // count includes that word. A 7-byte name takes 11 bytes, so the description starts at 23; if it
  // has 5 bytes it takes 9, the storage type is at 32 and the header is 48 bytes long.
  const uint64_t description_at = 12 + static_cast<uint64_t>(name_bytes);
  const int64_t description_bytes =
      pack_read_string(bytes, readable, static_cast<uint32_t>(description_at), new_description);
  if (description_bytes < 0) return std::nullopt;
  const uint64_t storage_at = description_at + static_cast<uint64_t>(description_bytes);
  // Storage type and 12 ignored bytes close the header.
  const uint64_t header_length = storage_at + 16;
  // The text reads do not cover the storage type, so this check has to come before the word at
  // storage_at is read.
  if (header_length > size) return std::nullopt;

  id = static_cast<int32_t>(pack_read_u32(bytes + 4));
  version = pack_read_u32(bytes + 8);
  name = std::move(new_name);
  description = std::move(new_description);
  storage_type = static_cast<int32_t>(pack_read_u32(bytes + storage_at));
  return static_cast<uint32_t>(header_length);
}

bool Resource::parse_raw_data(uint64_t offset, uint64_t size) {
  // Compared by subtraction because offset + size could wrap round; the first test keeps the
  // subtraction from going below zero. In a buffer of 100 bytes, offset 90 with size 20 is
  // refused, as 20 is more than the 10 left.
  if (offset > raw_data.size || size > raw_data.size - offset) return false;
  const uint8_t* block = raw_data.data ? raw_data.data + offset : nullptr;
  const std::optional<uint32_t> header_length = parse_raw_header(block, size);
  if (!header_length) return false;

  if (is_raw_storage(storage_type)) {
    // The header length counts from the start of the block while the position counts from the
    // start of the buffer, hence the added offset.
    raw_data.position = offset + *header_length;
    return true;
  }

  const uint64_t payload = size - *header_length;
  if (payload > UINT32_MAX) return false;
  if (!unpack(block + *header_length, static_cast<uint32_t>(payload))) return false;
  // `block` points into this buffer, so it can be emptied only after unpack has read the variables
  // from it.
  if (raw_data.owns_data) raw_data.clear();
  return inflate_compressed_payload();
}

bool Resource::inflate_compressed_payload() {
  const Var* compressed = lookup(kCompressedRawData);
  // Without the wrapper variable the payload was written uncompressed, and the variables unpacked
  // by the caller are already the content.
  if (!compressed) return true;
  if (compressed->type() != T_DATA) return false;
  int32_t compressed_size = 0;
  const void* compressed_bytes = get_data_var(kCompressedRawData, compressed_size);
  // Corrupt or truncated data, or output past the decompressor's cap, fail
  // here with an empty output.
  Decompressor decompressor(kZlib);
  const bool inflated = decompressor.decompress(compressed_bytes, compressed_size, false);
  // compressed_bytes came from this variable, so it goes only after the decompressor has read
  // them. It is deleted on failure too.
  delete_var(kCompressedRawData);
  if (!inflated || decompressor.output.size > UINT32_MAX) return false;
  return unpack(decompressor.output.data, static_cast<uint32_t>(decompressor.output.size));
}

// Builds the record field by field and adds the raw data form last. The preview has to leave the
// resource before write_raw_data runs, because that packs whatever variables the resource still
// has.
std::unique_ptr<Message> Resource::pack(bool compress) {
  auto record = std::make_unique<Message>();
  record->set_int_var(kPackedId, id);
  // The record has signed integers only for this, so a version above 2147483647 travels as a
  // negative number (4294967295 as -1) and from_packed casts it back.
  record->set_int_var(kPackedVersion, static_cast<int32_t>(version));
  record->set_str_var(kPackedName, name.c_str());
  record->set_str_var(kPackedDescription, description.c_str());
  record->set_int_var(kPackedStorageType, storage_type);
  // A "filename" variable in the content takes precedence over the filename field.
  if (is_var(kFilename)) {
    record->set_str_var(kPackedFilename, get_str_var(kFilename).c_str());
  } else if (!filename.empty()) {
    record->set_str_var(kPackedFilename, filename.c_str());
  }

  // The preview travels beside the payload, not inside it. The handle keeps
  // it for putting back should the payload not be written.
  std::optional<DynamicDataStruct> preview;
  if (is_var(kPreview)) {
    preview = get_dynamic_data_struct_var(kPreview);
    record->set_dynamic_data_struct_var(kPackedPreview, &*preview);
    delete_var(kPreview);
  }
  // The dependency list is only read here; unlike the preview it stays among the resource's
  // variables.
  if (is_var(kDependencyList)) {
    record->set_int_array_var(kPackedDependences, &get_int_array_var(kDependencyList));
  }

  std::vector<uint8_t> raw;
  if (!write_raw_data(raw, compress) ||
      raw.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    // Puts the preview back, so a failed pack leaves the resource with the variables it came with.
    if (preview) set_dynamic_data_struct_var(kPreview, &*preview);
    log_message("Resource " + std::to_string(id) + " (" + name + ") cannot be packed\n", kModule,
                Logger::ERROR_MINOR, kSource, __LINE__);
    return nullptr;
  }
  record->set_data_var(kPackedRawData, raw.data(), static_cast<int32_t>(raw.size()));
  return record;
}

std::unique_ptr<Resource> Resource::from_packed(const DynamicDataStruct& record) {
  auto resource = std::make_unique<Resource>();
  resource->id = record.get_int_var(kPackedId);
  resource->version = static_cast<uint32_t>(record.get_int_var(kPackedVersion));
  resource->name = record.get_str_var(kPackedName);
  resource->description = record.get_str_var(kPackedDescription);
  resource->storage_type = record.get_int_var(kPackedStorageType);
  if (record.is_var(kPackedPreview)) {
    resource->set_dynamic_data_struct_var(kPreview,
                                          &record.get_dynamic_data_struct_var(kPackedPreview));
  }

  int32_t raw_size = 0;
  const void* raw = record.get_data_var(kPackedRawData, raw_size);
  // With missing or empty raw data the buffer stays empty. The parse below then refuses it as
  // shorter than a header, and the caller gets none.
  if (raw && raw_size > 0) resource->raw_data.append_bytes(raw, static_cast<uint64_t>(raw_size));
  // The raw header's values replace those of the keys above.
  if (!resource->parse_raw_data(0, resource->raw_data.size)) {
    log_message("Packed resource " + std::to_string(resource->id) + " (" + resource->name +
                    ") has unreadable raw data\n",
                kModule, Logger::ERROR_MINOR, kSource, __LINE__);
    return nullptr;
  }
  return resource;
}
