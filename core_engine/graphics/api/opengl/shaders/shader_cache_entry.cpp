/*
 * Stores a shader's linked program binaries as one packed record and computes the two strings that
 * tell whether such a record still applies. Packing and reading share one layout: a four-byte
 * format, low byte first, then the binary, found by technique index and pass position. The source
 * digest walks the parse record and reads the named files again, using the same list of pass files
 * that is offered to other callers. Reading an entry does not compare either string; it only hands
 * them out, so the caller has to check them before using a block.
 */
#include "core_engine/graphics/api/opengl/shaders/shader_cache_entry.h"

#include <GL/gl.h>

#include <cstring>

#include "core_engine/graphics/api/opengl/shaders/shader_file_source.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_environment.h"
#include "core_engine/misc/codecs/md5.h"

namespace {

// Each piece is fed with its length first, so that moving text from one
// file to the next changes the digest.
void feed(MD5& md5, std::string_view bytes) {
  // The length is written low byte first whatever the host's byte order: 300 bytes give 2C 01 and
  // six zeros. Without it "ab" then "c" would hash like "a" then "bc".
  uint8_t length[8];
  uint64_t n = bytes.size();
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(n >> (8 * i));
  md5.update(length, 8);
  // MD5 takes at most 4 GiB per call; shader files are far smaller.
  md5.update(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
}

void feed_file(MD5& md5, const std::string& path) {
  std::string text;
  ShaderFileOrigin origin = read_shader_file_text(path, text);
  // The word fed first keeps an empty file apart from a missing one. Any other origin counts as
  // missing, and the path itself is not hashed, only what was read.
  if (origin == ShaderFileOrigin::LOADER || origin == ShaderFileOrigin::DISK) {
    feed(md5, "file");
    feed(md5, text);
  } else {
    feed(md5, "missing");
  }
}

// Names of a pass's key, cut at commas and spaces as the pass reader does.
std::vector<std::string> pass_names(const DynamicDataStruct& pass, const char* key) {
  std::vector<std::string> names;
  const DynamicDataStruct::Var* var = pass.lookup(key);
  if (!var || var->type() != DynamicDataStruct::T_STRING) return names;
  std::string piece;
  // Empty pieces are dropped, so for "a, b" the comma stores "a", the space after it stores
  // nothing, and "b" is stored after the loop.
  for (char c : std::get<std::string>(var->value)) {
    if (c == ',' || c == ' ') {
      if (!piece.empty()) names.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) names.push_back(piece);
  return names;
}

// An inline program of the file of that name and stage.
bool is_inline(const DynamicDataStruct* programs, const std::string& name, const char* type) {
  // The stage has to match too: an inline program "x" of type "vertex" hides x.vert but not
  // x.frag. Without a nested "programs" record every name counts as a file.
  if (!programs) return false;
  const DynamicDataStruct::Var* program = programs->lookup(name);
  if (!program || program->type() != DynamicDataStruct::T_DDS) return false;
  const DynamicDataStruct::Var* kind = std::get<DynamicDataStruct>(program->value).lookup("type");
  return kind && kind->type() == DynamicDataStruct::T_STRING &&
         std::get<std::string>(kind->value) == type;
}

}  // namespace

// Names are not made unique: a file used by two passes is listed twice, and the digest then reads
// and feeds it twice. Within a pass the vertex files come before the fragment files.
std::vector<std::string> shader_pass_source_files(const DynamicDataStruct& parse_record) {
  std::vector<std::string> files;
  const DynamicDataStruct::Var* programs_var = parse_record.lookup("programs");
  const DynamicDataStruct* programs =
      programs_var && programs_var->type() == DynamicDataStruct::T_DDS
          ? &std::get<DynamicDataStruct>(programs_var->value)
          : nullptr;
  const DynamicDataStruct::Var* techniques = parse_record.lookup("techniques");
  if (!techniques || techniques->type() != DynamicDataStruct::T_DDS) return files;
  DynamicDataStruct list = std::get<DynamicDataStruct>(techniques->value);
  for (auto t = list.begin(); t != list.end(); ++t) {
    if (t->type() != DynamicDataStruct::T_DDS) continue;
    DynamicDataStruct technique = t->dds();
    for (auto p = technique.begin(); p != technique.end(); ++p) {
      if (p->type() != DynamicDataStruct::T_DDS) continue;
      for (const std::string& name : pass_names(p->dds(), "vertex_shader")) {
        if (!is_inline(programs, name, "vertex")) files.push_back(name + ".vert");
      }
      for (const std::string& name : pass_names(p->dds(), "fragment_shader")) {
        if (!is_inline(programs, name, "fragment")) files.push_back(name + ".frag");
      }
    }
  }
  return files;
}

bool ShaderCacheEntry::read(const void* bytes, size_t size) {
  techniques.clear();
  source_digest.clear();
  driver.clear();
  // The size limit of 67108864 bytes also keeps the cast to 32 bits below from losing anything.
  if (!bytes || size == 0 || size > kMaxBytes) return false;
  DynamicDataStruct record;
  if (!record.unpack(bytes, static_cast<uint32_t>(size))) return false;
  const DynamicDataStruct::Var* list = record.lookup("techniques");
  if (!list || list->type() != DynamicDataStruct::T_DDS_ARRAY) return false;
  techniques = std::get<std::vector<DynamicDataStruct>>(list->value);
  // A missing digest or driver string does not fail the read; the field stays empty and is left
  // for the caller's comparison.
  const DynamicDataStruct::Var* digest = record.lookup("source_digest");
  if (digest && digest->type() == DynamicDataStruct::T_STRING) {
    source_digest = std::get<std::string>(digest->value);
  }
  const DynamicDataStruct::Var* text = record.lookup("driver");
  if (text && text->type() == DynamicDataStruct::T_STRING) {
    driver = std::get<std::string>(text->value);
  }
  return true;
}

std::optional<ShaderCacheEntry::ProgramBlock> ShaderCacheEntry::block(size_t technique,
                                                                      int32_t pass_position) const {
  if (technique >= techniques.size()) return std::nullopt;
  const DynamicDataStruct::Var* var = techniques[technique].lookup(pass_position);
  if (!var || var->type() != DynamicDataStruct::T_DATA) return std::nullopt;
  const auto& data = std::get<DynamicDataStruct::Var::DataBlock>(var->value);
  // Exactly four bytes pass this test and give a block with a format and a binary of size 0.
  if (!data.bytes || data.size < 4) return std::nullopt;
  ProgramBlock out;
  const uint8_t* p = data.bytes.get();
  out.format = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  // Points into the bytes held by this entry, without a copy, so the block must not be used after
  // the entry is read again or destroyed.
  out.binary = p + 4;
  out.size = static_cast<size_t>(data.size) - 4;
  return out;
}

std::vector<uint8_t> ShaderCacheEntry::pack(const std::vector<std::vector<PassBinary>>& list,
                                            const std::string& digest,
                                            const std::string& driver_text) {
  std::vector<DynamicDataStruct> records;
  for (const std::vector<PassBinary>& passes : list) {
    DynamicDataStruct technique;
    for (const PassBinary& pass : passes) {
      std::vector<uint8_t> bytes(4 + pass.binary.size());
      // Same byte order as block() reads: format 513 is stored as 01 02 00 00. Changing one side
      // alone would make existing entries unreadable.
      for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(pass.format >> (8 * i));
      // An empty vector may return a null pointer, which memcpy must not be given even for zero
      // bytes.
      if (!pass.binary.empty())
        std::memcpy(bytes.data() + 4, pass.binary.data(), pass.binary.size());
      technique.set_data_var(pass.pass_position, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    // A technique without passes still gets its record, because block() finds techniques by their
    // index in this array.
    records.push_back(technique);
  }
  DynamicDataStruct record;
  record.set_dynamic_data_struct_array_var("techniques", &records);
  record.set_str_var("source_digest", digest.c_str());
  record.set_str_var("driver", driver_text.c_str());
  std::vector<uint8_t> out;
  record.pack(out);
  return out;
}

std::string shader_source_digest(const DynamicDataStruct& parse_record,
                                 std::string_view shader_text) {
  MD5 md5;
  const DynamicDataStruct::Var* defines = parse_record.lookup("defines");
  if (defines && defines->type() == DynamicDataStruct::T_STRING_ARRAY) {
    for (const std::string& line : std::get<std::vector<std::string>>(defines->value)) {
      feed(md5, line);
    }
  }
  // Marks where the list of defines ends, as the number of defines is not fed.
  feed(md5, "shader");
  feed(md5, shader_text);
  const DynamicDataStruct::Var* includes = parse_record.lookup("includes");
  if (includes && includes->type() == DynamicDataStruct::T_DDS) {
    DynamicDataStruct list = std::get<DynamicDataStruct>(includes->value);
    // The keys of "includes" are the paths to read; the values play no part in the digest.
    for (auto it = list.begin(); it != list.end(); ++it) feed_file(md5, it.key().to_string());
  }
  std::string dir = shader_directory();
  for (const std::string& name : shader_pass_source_files(parse_record)) {
    // A name that is_contained_shader_name() rejects is never read; a fixed word takes its place
    // in the digest.
    if (!is_contained_shader_name(name)) {
      feed(md5, "outside");
      continue;
    }
    feed_file(md5, dir + "/" + name);
  }
  md5.finalize();
  std::unique_ptr<char[]> hex = md5.hex_digest();
  return hex ? std::string(hex.get()) : std::string();
}

std::string shader_driver_text() {
  if (!has_shader_capabilities()) return {};
  std::string out;
  for (GLenum name : {GL_VENDOR, GL_RENDERER, GL_VERSION}) {
    // Each string ends in a newline even when GL returns null, so the three fields keep their
    // places.
    const GLubyte* text = glGetString(name);
    if (text) out += reinterpret_cast<const char*>(text);
    out += '\n';
  }
  return out;
}
