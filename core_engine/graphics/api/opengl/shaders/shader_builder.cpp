/*
 * Turns a shader record into the data a shader draws with: a sorted property table, GL programs
 * and a chain of passes for each technique. build_shader first collects the pass states, then
 * looks for a matching cache entry, fills the properties and compiles inline programs, so that all
 * of this is ready when the passes get their programs. A pass takes its program from a cached
 * binary or from attached and linked sources, and may end up with none. Binding comes last,
 * because bindings and pass links hold addresses inside vectors that must not grow afterwards. The
 * GL calls act on the context current on the calling thread.
 */
#include "core_engine/graphics/api/opengl/shaders/shader_builder.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/shaders/pass_state_reader.h"
#include "core_engine/graphics/api/opengl/shaders/shader_cache_entry.h"
#include "core_engine/graphics/api/opengl/shaders/shader_data_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_environment.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_objects.h"
#include "core_engine/graphics/api/opengl/shaders/shader_text_conversions.h"
#include "core_engine/graphics/api/opengl/shaders/uniform_shadow.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/misc/logging/logger.h"

namespace {

const char kModule[] = "ShaderGL";
// Size of the table of taken units in bind_pass, so automatic assignment hands out units 0 to 15.
constexpr int kTextureUnits = 16;

struct PassSource {
  // Index among all entries of the technique record, counting those that are not passes. With a
  // pass, a number and a pass, the two passes get positions 0 and 2, although their indices in the
  // list are 0 and 1.
  int32_t position = 0;
  PassDescriptionGL description;
};

// Kept in step with the finished data: technique t and pass p here describe technique t and pass p
// there, which the final binding loop relies on.
struct TechniqueSource {
  std::string name;
  std::vector<PassSource> passes;
};

// Returns null both for a missing key and for a value of another type, so callers can use std::get
// on the result without a std::bad_variant_access.
const DynamicDataStruct::Var* find_var(const DynamicDataStruct& record, const char* key,
                                       int32_t type) {
  const DynamicDataStruct::Var* var = record.lookup(key);
  return var && var->type() == type ? var : nullptr;
}

// A missing key and a value that is not text both give an empty string; callers can't tell them
// apart.
std::string string_var(const DynamicDataStruct& record, const char* key) {
  const DynamicDataStruct::Var* var = find_var(record, key, DynamicDataStruct::T_STRING);
  return var ? std::get<std::string>(var->value) : std::string();
}

// The numbers of a value: a float, a float list or a text of numbers
// between braces and commas.
std::vector<float> value_numbers(const DynamicDataStruct::Var* value) {
  std::vector<float> out;
  if (!value) return out;
  switch (value->type()) {
    case DynamicDataStruct::T_FLOAT_ARRAY:
      return std::get<std::vector<float>>(value->value);
    case DynamicDataStruct::T_STRING: {
      std::string text = std::get<std::string>(value->value);
      // Braces become blanks instead of being removed, so only commas separate numbers: "{1, 0.5}"
      // is cut into " 1" and " 0.5 ".
      for (char& c : text) {
        if (c == '{' || c == '}') c = ' ';
      }
      size_t start = 0;
      // The test is <= so that the piece after the last comma is read as well. For "1,2" start
      // goes 0, 2, 4 and the loop ends past size 3. An empty text still yields one number, and so
      // does the empty piece after a trailing comma.
      while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        out.push_back(shader_text_to_float(text.substr(start, comma - start)));
        start = comma + 1;
      }
      return out;
    }
    case DynamicDataStruct::T_INT:
    case DynamicDataStruct::T_FLOAT:
    case DynamicDataStruct::T_DOUBLE:
    case DynamicDataStruct::T_SHORT_INT:
    case DynamicDataStruct::T_BOOL:
      out.push_back(value->to_float());
      return out;
    default:
      return out;
  }
}

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Vector i receives identity row i % 4, so each run of four vectors forms one identity matrix;
// vector 5, for example, gets 0, 1, 0, 0.
void set_identities(ShaderPropertyGL& property) {
  for (size_t i = 0; i < property.vector_values.size(); ++i) {
    std::copy(kIdentity + (i % 4) * 4, kIdentity + (i % 4) * 4 + 4, property.vector_values[i].v);
  }
}

// Fills the storage by type code; false (with a log line) when the record
// asks for an impossible element count.
bool fill_property(ShaderPropertyGL& property, int32_t type, const DynamicDataStruct& source,
                   const std::string& name) {
  std::string type_str = string_var(source, "type_str");
  const DynamicDataStruct::Var* value = source.lookup("value");
  // A value of unknown type counts as absent, so the defaults below apply as if the key were not
  // there.
  if (value && value->type() == DynamicDataStruct::T_UNKNOWN) value = nullptr;
  const DynamicDataStruct::Var* size_var = source.lookup("size");
  // Held in 64 bits so that the same check serves this number and the length of a float list;
  // without a size the count is 1.
  int64_t size = size_var ? size_var->to_int() : 1;
  auto bad_count = [&](int64_t n) {
    // The count is narrowed to 16 bits afterwards. Without this range check 65536 would wrap to 0
    // and -1 would become 65535.
    if (n >= 0 && n <= 0xFFFF) return false;
    log_message("Invalid size " + std::to_string(n) + " of shader property " + name + "\n", kModule,
                Logger::ERROR_SEVERE, __FILE__, __LINE__);
    return true;
  };
  auto count_of = [](int64_t n) { return static_cast<uint16_t>(n); };
  switch (type) {
    case ShaderPropertyGL::kFloat: {
      // A float list decides the element count by its own length; type_str and size are not
      // consulted in that case.
      if (value && value->type() == DynamicDataStruct::T_FLOAT_ARRAY) {
        std::vector<float> numbers = value_numbers(value);
        if (bad_count(static_cast<int64_t>(numbers.size()))) return false;
        property.allocate(ShaderPropertyGL::kFloat, count_of(numbers.size()));
        std::copy(numbers.begin(), numbers.end(), property.float_values.begin());
        property.is_array = true;
      } else if (type_str == "float[]") {
        if (bad_count(size)) return false;
        property.allocate(ShaderPropertyGL::kFloat, count_of(size));
        property.is_array = true;
      } else {
        property.allocate(ShaderPropertyGL::kFloat, 1);
        if (value) property.float_values[0] = value->to_float();
      }
      return true;
    }
    case ShaderPropertyGL::kVec4: {
      if (type_str == "vec4[]") {
        if (bad_count(size)) return false;
        property.allocate(ShaderPropertyGL::kVec4, count_of(size));
        property.is_array = true;
      } else {
        property.allocate(ShaderPropertyGL::kVec4, 1);
        std::vector<float> numbers = value_numbers(value);
        // Numbers after the fourth are ignored, and a shorter list leaves the remaining components
        // as allocate set them: "1,2" writes only the first two.
        for (size_t i = 0; i < numbers.size() && i < 4; ++i) {
          property.vector_values[0].v[i] = numbers[i];
        }
      }
      return true;
    }
    case ShaderPropertyGL::kMatrix: {
      // An array of matrices is made only when there is no value. With a value the property is a
      // single matrix, whatever type_str says.
      if (!value && type_str == "matrix[]") {
        if (bad_count(size)) return false;
        property.allocate(ShaderPropertyGL::kMatrix, count_of(size));
        property.is_array = true;
        set_identities(property);
      } else {
        property.allocate(ShaderPropertyGL::kMatrix, 1);
        // The identity goes in first so that a short list replaces only the leading elements:
        // three numbers overwrite m[0] to m[2], and m[3] to m[15] keep their identity values.
        set_identities(property);
        std::vector<float> numbers = value_numbers(value);
        float* m = property.vectors();
        for (size_t i = 0; i < numbers.size() && i < 16; ++i) m[i] = numbers[i];
      }
      return true;
    }
    case ShaderPropertyGL::kTexture: {
      property.allocate(ShaderPropertyGL::kTexture, 1);
      // A resource number takes precedence over a buffer name. The name is resolved through the
      // renderer, and when there is no renderer or the id is -1, the property keeps the texture
      // value it had after allocate.
      if (const DynamicDataStruct::Var* resource = source.lookup("resource")) {
        property.texture_value = {static_cast<uint32_t>(resource->to_int()), 0, false};
      } else if (source.lookup("buffer")) {
        Renderizer* renderer = Renderizer::get_instance();
        int32_t index = renderer ? renderer->get_texture_id(string_var(source, "buffer")) : -1;
        if (index != -1) property.texture_value = {0, static_cast<uint32_t>(index), true};
      }
      return true;
    }
    case ShaderPropertyGL::kInt: {
      int32_t number = value ? value->to_int() : 0;
      if (type_str == "int[]") {
        if (bad_count(size)) return false;
        property.allocate(ShaderPropertyGL::kInt, count_of(size));
        property.is_array = true;
      } else {
        property.allocate(ShaderPropertyGL::kInt, 1);
      }
      // One number fills all elements of an int array; without a value that number is 0.
      std::fill(property.int_values.begin(), property.int_values.end(), number);
      return true;
    }
    default:
      // An unknown code, including the -1 that build_shader passes for a missing type, is refused
      // without a log line, and the caller drops the property.
      return false;
  }
}

// Switches through the renderer's state cache when there is one, so that the cache learns of the
// change; the direct GL call serves only when no renderer or cache exists. Passing 0 unbinds.
void use_program_object(GLhandleARB program) {
  RenderizerGL* renderer = RenderizerGL::get_instance();
  if (renderer && renderer->get_state_cache()) {
    renderer->get_state_cache()->use_program(program);
  } else {
    gl::glUseProgramObjectARB(program);
  }
}

GLint object_parameter(GLhandleARB object, GLenum name) {
  // Starts at 0 because GL leaves the output untouched when the query fails; a link status read
  // that way then counts as not linked.
  GLint value = 0;
  gl::glGetObjectParameterivARB(object, name, &value);
  return value;
}

// Sampler uniforms of texture properties get units 0, 1, ... in table order.
void set_sampler_units(GLhandleARB program, const std::vector<ShaderPropertyGL>& properties) {
  // glUniform1iARB writes to the program in use, so the program has to be bound before the loop.
  use_program_object(program);
  GLint unit = 0;
  for (const ShaderPropertyGL& property : properties) {
    GLint location = gl::glGetUniformLocationARB(program, property.name.c_str());
    if (location != -1 && property.type == ShaderPropertyGL::kTexture) {
      // The unit advances only for textures the program really has. If textures A, B and C are in
      // the table and B has no location, A gets 0 and C gets 1. bind_pass walks the same sorted
      // table and counts in the same way.
      gl::glUniform1iARB(location, unit++);
    }
  }
  use_program_object(0);
}

// Whether the driver reads binaries of that format; others are refused
// before glProgramBinary, which would leave a GL error behind.
bool is_driver_binary_format(uint32_t format) {
  GLint count = 0;
  glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &count);
  // The count sizes the vector that GL then fills, so it is bounded first. Zero, which also
  // remains after a failed query, means that no binary can be loaded.
  if (count <= 0 || count > 256) return false;
  std::vector<GLint> formats(static_cast<size_t>(count));
  glGetIntegerv(GL_PROGRAM_BINARY_FORMATS, formats.data());
  return std::find(formats.begin(), formats.end(), static_cast<GLint>(format)) != formats.end();
}

// Attribute locations take effect at the next link, so this has to run before link_program. The
// cached path doesn't need it, since a program binary carries its linked locations.
void bind_attributes(GLhandleARB program) {
  gl::glBindAttribLocationARB(program, 4, "SecColor");
  gl::glBindAttribLocationARB(program, 12, "Color2");
  gl::glBindAttribLocationARB(program, 13, "Tangents");
  gl::glBindAttribLocationARB(program, 14, "SkinIndices");
  gl::glBindAttribLocationARB(program, 15, "SkinWeights");
}

// One stage's list of a pass: true when every name was attached.
bool attach_sources(ShaderDataGL& data, const std::string& pass_name,
                    const std::vector<std::string>& names, bool vertex) {
  // An empty list returns true, so a pass with only one kind of stage can still be linked.
  bool ok = true;
  for (const std::string& name : names) {
    // A name that is already known, such as an inline program, is attached as it is: its source is
    // not loaded again and the object is not added to the list a second time.
    if (vertex ? has_vertex_shader(name) : has_fragment_shader(name)) {
      attach_to_program(pass_name,
                        vertex ? get_vertex_shader_object(name) : get_fragment_shader_object(name));
      continue;
    }
    GLhandleARB object = vertex ? get_vertex_shader_object(name) : get_fragment_shader_object(name);
    // Recorded before loading, so the handle belongs to the data even if its source is not found.
    if (object != 0) data.objects.push_back(object);
    if (!load_shader_source(object, name, true)) {
      log_message(std::string(vertex ? "Vertex" : "Fragment") + " shader <" + name + "> not found",
                  kModule, Logger::WARNING, __FILE__, __LINE__);
      ok = false;
      // Goes on with the other names after a failure, so that one build logs every missing source
      // of the stage.
      continue;
    }
    attach_to_program(pass_name, object);
    // Remembers the source's path with its modification time, in the table that later also
    // receives the record's includes.
    data.dependencies.insert(shader_source_path(object, name)).value =
        shader_source_mtime(object, name);
  }
  return ok;
}

// These names get a binding in a pass without a program even though no texture unit is given for
// them.
bool is_special_property(const std::string& name) {
  return name == "material_parameters" || name == "SkyParameters" || name == "OverrideColor" ||
         name == "MaterialColor";
}

// Fills the pass's bindings and settles its texture count. The bindings store pointers into
// properties, so that vector must be complete and sorted before the call and must not be resized
// or reordered later.
void bind_pass(PassGL& pass, const PassDescriptionGL& description,
               std::vector<ShaderPropertyGL>& properties, bool shaders) {
  pass.bindings.clear();
  int32_t computed = 0;
  if (!shaders || pass.program == 0) {
    for (ShaderPropertyGL& property : properties) {
      const auto* unit = property.type == ShaderPropertyGL::kTexture
                             ? description.texture_units.find(property.name)
                             : nullptr;
      // Without a program there is no uniform location, so -1 is stored and the unit comes from
      // the pass description.
      if (unit) {
        pass.bindings.push_back({&property, -1, unit->value, false});
        property.active = true;
      } else if (is_special_property(property.name)) {
        pass.bindings.push_back({&property, -1, 0, false});
        property.active = true;
      } else {
        property.active = pass.all_params_active;
      }
    }
  } else {
    use_program_object(pass.program);
    std::array<bool, kTextureUnits> taken{};
    for (ShaderPropertyGL& property : properties) {
      GLint location = gl::glGetUniformLocationARB(pass.program, property.name.c_str());
      if (location == -1) {
        // The program doesn't use this name, so no binding is made; the property counts as active
        // only if the pass asks for all parameters.
        property.active = pass.all_params_active;
        continue;
      }
      int32_t unit = 0;
      if (property.type == ShaderPropertyGL::kTexture) {
        // Takes the lowest free unit. Three textures found in the program get units 0, 1 and 2,
        // and the search after the loop then gives 3 as the computed count.
        auto free = std::find(taken.begin(), taken.end(), false);
        unit = free == taken.end() ? 0 : static_cast<int32_t>(free - taken.begin());
        taken[static_cast<size_t>(unit)] = true;
        gl::glUniform1iARB(location, unit);
      }
      pass.bindings.push_back({&property, location, unit, false});
      property.active = true;
    }
    auto free = std::find(taken.begin(), taken.end(), false);
    computed = free == taken.end() ? 0 : static_cast<int32_t>(free - taken.begin());
    use_program_object(0);
  }
  int32_t model = current_shader_model();
  // A texture count given by the pass survives only if the pass does not run as a shader here:
  // with minimum 0, or with minimum 3 on model 2. With minimum 2 on model 3 the computed count
  // replaces it.
  bool keep =
      pass.texture_count_set && (pass.min_shader_model == 0 || pass.min_shader_model > model);
  if (!keep) pass.texture_count = computed;
}

}  // namespace

// Ordering for the property table: a render target named "z" comes before a plain texture named
// "a", and otherwise names compare by character. Two entries equal in both respects keep their
// record order through stable_sort.
bool compare_properties(const ShaderPropertyGL& a, const ShaderPropertyGL& b) {
  // Render targets lead the whole table, not only the textures: ranking them
  // only against textures would not be an ordering once other types sit
  // between them by name.
  bool a_target = a.type == ShaderPropertyGL::kTexture && a.texture_value.is_render_target;
  bool b_target = b.type == ShaderPropertyGL::kTexture && b.texture_value.is_render_target;
  if (a_target != b_target) return a_target;
  return a.name < b.name;
}

// Returns false only if the properties or techniques table is missing; a failed source, link or
// property still gives true. The shader may be null, in which case everything is built but handed
// to nobody. On false the shader keeps its former data, though its name may already have been
// filled in.
bool build_shader(ShaderGL* shader, const DynamicDataStruct& record, std::string_view shader_text) {
  CountedPtr<ShaderDataGL> data = CountedPtr<ShaderDataGL>::adopt(new ShaderDataGL());
  // A shader without a name takes its source's.
  if (shader && shader->get_name().empty()) shader->set_name(string_var(record, "shader_source"));
  std::string name = shader ? shader->get_name() : string_var(record, "shader_source");
  set_shader_build_name(name);

  const DynamicDataStruct::Var* properties_var =
      find_var(record, "properties", DynamicDataStruct::T_DDS);
  const DynamicDataStruct::Var* techniques_var =
      find_var(record, "techniques", DynamicDataStruct::T_DDS);
  if (!properties_var || !techniques_var) {
    std::cerr << "Shader " << name << " is missing properties or techniques." << std::endl;
    return false;
  }
  const CapabilitiesGL& caps = shader_capabilities();

  // Every pass's states, read once: the cache check needs the source names.
  std::vector<TechniqueSource> technique_sources;
  {
    DynamicDataStruct techniques = std::get<DynamicDataStruct>(techniques_var->value);
    for (auto t = techniques.begin(); t != techniques.end(); ++t) {
      if (t->type() != DynamicDataStruct::T_DDS) continue;
      TechniqueSource source;
      source.name = t.key().to_string();
      DynamicDataStruct technique = t->dds();
      int32_t position = 0;
      for (auto p = technique.begin(); p != technique.end(); ++p, ++position) {
        if (p->type() != DynamicDataStruct::T_DDS) continue;
        source.passes.push_back({position, read_pass_states(p->dds())});
      }
      // A technique without passes is kept too, because the index t used for cache blocks counts
      // every technique that is a record.
      technique_sources.push_back(std::move(source));
    }
  }

  // Program cache: only an entry naming exactly these sources and this
  // driver is trusted.
  std::optional<ShaderCacheEntry> cache;
  IMaterialLoader* loader = current_material_loader();
  if (caps.shaders && caps.get_program_binary && loader && loader->has_shader_cache()) {
    std::unique_ptr<DynamicBuffer> bytes =
        loader->read_cache_file(string_var(record, "shader_source").c_str());
    ShaderCacheEntry entry;
    if (bytes && entry.read(bytes->data, static_cast<size_t>(bytes->size))) {
      // Both must match: the digest covers the record and the text, the driver text the GL side.
      // On any mismatch cache stays empty and all passes are built from source.
      if (entry.get_source_digest() == shader_source_digest(record, shader_text) &&
          entry.get_driver() == shader_driver_text()) {
        cache = std::move(entry);
      }
    }
  }

  // Properties.
  {
    DynamicDataStruct properties = std::get<DynamicDataStruct>(properties_var->value);
    for (auto it = properties.begin(); it != properties.end(); ++it) {
      if (it->type() != DynamicDataStruct::T_DDS) continue;
      const DynamicDataStruct& source = it->dds();
      std::string property_name = it.key().to_string();
      const DynamicDataStruct::Var* type_var = source.lookup("type");
      int32_t type = type_var ? type_var->to_int() : -1;
      ShaderPropertyGL property;
      // A refused property is left out, and the build continues with the others.
      if (!fill_property(property, type, source, property_name)) continue;
      // For a texture, "buffer" names a render target; for other types the same key asks for a
      // uniform buffer, which is granted only with bindable uniform support.
      property.uniform_buffer =
          source.lookup("buffer") && caps.bindable_uniform && type != ShaderPropertyGL::kTexture;
      property.name = property_name;
      property.description = string_var(source, "description");
      if (const auto* global = find_var(source, "GlobalVar", DynamicDataStruct::T_STRING)) {
        data->global_variables.insert(std::get<std::string>(global->value)).value = property_name;
      }
      const DynamicDataStruct::Var* flag = source.lookup("property");
      property.is_property = flag && flag->to_bool();
      data->properties.push_back(std::move(property));
    }
  }
  // Has to happen before the passes are handled: sampler units follow this order and bindings
  // point at these elements.
  std::stable_sort(data->properties.begin(), data->properties.end(), compare_properties);

  // Inline programs of the file.
  if (const auto* programs_var = find_var(record, "programs", DynamicDataStruct::T_DDS)) {
    DynamicDataStruct programs = std::get<DynamicDataStruct>(programs_var->value);
    for (auto it = programs.begin(); it != programs.end(); ++it) {
      if (it->type() != DynamicDataStruct::T_DDS) continue;
      const DynamicDataStruct& program = it->dds();
      std::string program_name = it.key().to_string();
      std::string type = string_var(program, "type");
      int32_t size = 0;
      const DynamicDataStruct::Var* source_var =
          find_var(program, "source", DynamicDataStruct::T_DATA);
      std::string source;
      if (source_var) {
        const char* bytes = static_cast<const char*>(program.get_data_var("source", size));
        // The data comes with a separate length. Copying it into a string gives the terminated
        // text that the compile calls below take; a missing source leaves the string empty.
        if (bytes && size > 0) source.assign(bytes, static_cast<size_t>(size));
      }
      if (type == "vertex") {
        // Without support for the stage nothing is created, so no handle enters the list.
        if (!caps.vertex_shader) continue;
        GLhandleARB object = get_vertex_shader_object(program_name);
        compile_shader_object(object, source.c_str(), program_name, true);
        data->objects.push_back(object);
      } else if (type == "fragment") {
        if (!caps.fragment_shader) continue;
        GLhandleARB object = get_fragment_shader_object(program_name);
        compile_shader_object(object, source.c_str(), program_name, true);
        data->objects.push_back(object);
      } else if (type == "vp" || type == "fp") {
        bool vertex = type == "vp";
        if (!(vertex ? caps.vertex_program : caps.fragment_program)) continue;
        GLuint id =
            vertex ? get_arb_vertex_program(program_name) : get_arb_fragment_program(program_name);
        load_assembly_program(vertex ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB, id,
                              source.c_str(), program_name, true);
        // Assembly programs have ids of their own and go into a separate list from the GLSL
        // objects.
        data->arb_programs.push_back(id);
      } else {
        log_message("Invalid program type: " + type, kModule, Logger::ERROR_SEVERE, __FILE__,
                    __LINE__);
      }
    }
  }

  // Techniques and passes.
  int32_t model = current_shader_model();
  for (size_t t = 0; t < technique_sources.size(); ++t) {
    const TechniqueSource& source = technique_sources[t];
    TechniqueGL technique;
    technique.name = source.name;
    for (const PassSource& pass_source : source.passes) {
      const PassDescriptionGL& description = pass_source.description;
      PassGL pass = description.pass;
      pass.record_position = pass_source.position;
      // When several passes give a priority, the last one read wins.
      if (description.priority && shader) shader->priority = *description.priority;
      if (caps.shaders) {
        const std::string& pass_name = pass.name;
        // A minimum of 0 marks a pass that uses no GLSL program. On model 3, a pass with minimum 2
        // qualifies and one with minimum 4 does not.
        bool sm_ok = pass.min_shader_model != 0 && pass.min_shader_model <= model;
        bool done = false;
        std::optional<ShaderCacheEntry::ProgramBlock> block;
        // Looked up by position in the record, not by index in the pass list; the two differ once
        // the technique holds entries that are not passes.
        if (cache && sm_ok) block = cache->block(t, pass_source.position);
        if (block && !is_driver_binary_format(block->format)) block.reset();
        if (block) {
          GLhandleARB program = get_program_object(pass_name);
          gl::glProgramBinary(program, block->format, block->binary,
                              static_cast<GLsizei>(block->size));
          // Loading a binary resets the program's uniforms, so values remembered for this handle
          // no longer hold and must be dropped before anything is compared with them.
          program_uniform_shadow().forget(program);
          if (object_parameter(program, GL_OBJECT_LINK_STATUS_ARB) == 1) {
            set_sampler_units(program, data->properties);
            pass.program = program;
            data->objects.push_back(program);
            done = true;
          } else {
            // A binary the driver refuses (a driver update, a damaged
            // file) is built from source instead.
            delete_program(pass_name);
          }
        }
        if (!done) {
          // The && order means that nothing is attached for an unsupported stage or model. The two
          // stages are evaluated separately, so missing fragment sources are logged even if the
          // vertex stage has failed.
          bool vs_ok = caps.vertex_shader && sm_ok &&
                       attach_sources(*data, pass_name, description.vertex_shaders, true);
          bool fs_ok = caps.fragment_shader && sm_ok &&
                       attach_sources(*data, pass_name, description.fragment_shaders, false);
          bool any = !description.vertex_shaders.empty() || !description.fragment_shaders.empty();
          if (vs_ok && fs_ok && any) {
            GLhandleARB program = get_program_object(pass_name);
            bind_attributes(program);
            if (link_program(pass_name)) {
              set_sampler_units(program, data->properties);
              pass.program = program;
            } else {
              // Drawing with an unlinked program is a GL error on every
              // draw: the pass draws without program instead.
              std::cerr << "Shader " << name << " link failed" << std::endl;
              log_message("Shader " + name + " link failed", kModule, Logger::ERROR_SEVERE,
                          __FILE__, __LINE__);
            }
            // Added whether or not the link succeeded, so the handle is kept with the data in both
            // cases.
            data->objects.push_back(program);
          } else if (has_program(pass_name)) {
            // Made by attaching inline programs; it belongs to this shader.
            data->objects.push_back(get_program_object(pass_name));
          }
          // Separates a pass that should have had a program from one that never wanted any: with
          // minimum 0 or empty source lists this stays false.
          pass.program_failed = sm_ok && any && pass.program == 0;
        }
      }
      technique.passes.push_back(std::move(pass));
    }
    data->techniques.push_back(std::move(technique));
  }

  if (const auto* includes_var = find_var(record, "includes", DynamicDataStruct::T_DDS)) {
    DynamicDataStruct includes = std::get<DynamicDataStruct>(includes_var->value);
    for (auto it = includes.begin(); it != includes.end(); ++it) {
      data->dependencies.insert(it.key().to_string()).value = it->to_int();
    }
  }

  for (ShaderPropertyGL& property : data->properties) property.owner = data.get();

  // Runs only after all techniques and passes are in place, since next and owner hold plain
  // addresses and a growing vector would move the passes they refer to.
  for (size_t t = 0; t < data->techniques.size(); ++t) {
    TechniqueGL& technique = data->techniques[t];
    technique.owner = data.get();
    // Starts anew for each technique, so a chain never runs from one technique into the next.
    PassGL* previous = nullptr;
    for (size_t p = 0; p < technique.passes.size(); ++p) {
      PassGL& pass = technique.passes[p];
      bind_pass(pass, technique_sources[t].passes[p].description, data->properties, caps.shaders);
      if (previous) previous->next = &pass;
      previous = &pass;
    }
  }

  // The shader receives the new data only here, complete and bound; until this point it still
  // holds what it had before.
  if (shader) shader->data = data;
  return true;
}
