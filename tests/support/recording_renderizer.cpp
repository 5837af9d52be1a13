/*
 * Stands in for a graphics back end in tests: calls are logged by name, integer arguments and
 * thread, and small in-memory objects are handed out where a real back end would make graphics
 * resources. Many methods log first and then pass the call to Renderizer, while others answer from
 * public fields that a test sets beforehand. Textures and handles live in two maps keyed by the
 * same id and guarded by job_mutex; the call log has its own calls_mutex. A gate made of
 * gate_mutex and gate_cv lets a test stop a thread other than the constructing one inside
 * get_texture. The factory must be installed before Renderizer is asked to create a renderer, and
 * the gate must be armed before the load it should catch.
 */
#include "tests/support/recording_renderizer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/renderizer/camera.h"
#include "core_engine/graphics/engine3d/renderizer/instance_render_state.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "tests/support/memory_index_buffer.h"
#include "tests/support/memory_material.h"
#include "tests/support/memory_render_mode.h"
#include "tests/support/memory_render_pass.h"
#include "tests/support/memory_render_target.h"
#include "tests/support/memory_vertex_buffer.h"

// The constructing thread is remembered as the main thread, and get_texture holds back only other
// threads. Construct the object on the thread that runs the test, or the gate would stop the test
// itself.
RecordingRenderizer::RecordingRenderizer() : main_thread(std::this_thread::get_id()) {
  // Id 0 is the error texture.
  auto error = CSPTexture::adopt(new Texture());
  // next_id starts at 1, so no id handed out later can replace this entry.
  textures[0] = error;
  handles[0] = CountedPtr<Handle>::adopt(new Handle());
  handles[0]->state = TextureHandle::RENDERER_OWNED;
  // The temporary returned by make lives until the end of the statement, so its raw pointer is
  // still valid while the pointer to the base type is built from it.
  default_material = CountedPtr<IMaterial>(MemoryMaterial::make("material.basic", {}).get());
  publish_instance(this);
}

RecordingRenderizer::~RecordingRenderizer() {
  // The worker calls into this object: stop it before the members go.
  stop_worker();
  // Withdraws the pointer published by the constructor, and does so only once the worker has been
  // stopped.
  publish_instance(nullptr);
}

// Only stores the address of create; no renderer exists until the factory is called. Run it before
// Renderizer::create_renderer, as the fixture's SetUp does.
void RecordingRenderizer::install_factory() {
  set_back_end_factory(&RecordingRenderizer::create);
}

Renderizer* RecordingRenderizer::create(int, char**) {
  return new RecordingRenderizer();
}

// Callers may hold job_mutex here, as new_texture_id does, so the lock order is job_mutex first
// and calls_mutex second. Code that holds calls_mutex must neither take job_mutex nor call record,
// because std::mutex cannot be locked twice by one thread. The thread id is stored so that a test
// can tell worker calls from its own.
void RecordingRenderizer::record(const std::string& name, std::vector<int64_t> args) {
  std::lock_guard<std::mutex> hold(calls_mutex);
  recorded.push_back({name, std::move(args), std::this_thread::get_id()});
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on
// recording.
std::vector<RecordingRenderizer::Call> RecordingRenderizer::calls() {
  std::lock_guard<std::mutex> hold(calls_mutex);
  return recorded;
}

// Filters the copy from calls(), so no lock is held during the loop. Names must match in full: a
// call logged as "remove_render_target:shadow" is not kept by "remove_render_target". With calls
// new_texture_id, set_texture, set_texture and only = {"set_texture"}, the result has two entries;
// an empty set keeps them all.
std::vector<std::string> RecordingRenderizer::call_names(const std::set<std::string>& only) {
  std::vector<std::string> out;
  for (const Call& c : calls()) {
    if (only.empty() || only.count(c.name)) out.push_back(c.name);
  }
  return out;
}

// Empties the call log and the set_texture states together, so both start from the same moment.
// Textures, targets, registered materials and captured frames stay.
void RecordingRenderizer::clear_calls() {
  std::lock_guard<std::mutex> hold(calls_mutex);
  recorded.clear();
  states_seen.clear();
}

std::vector<std::vector<int32_t>> RecordingRenderizer::set_texture_states() {
  std::lock_guard<std::mutex> hold(calls_mutex);
  return states_seen;
}

// Arms the gate for one texture id. gate_reached is cleared so that an arrival from an earlier
// round does not satisfy the next wait_for_gate. Arm it before the load is queued, or the worker
// may already have passed.
void RecordingRenderizer::hold_worker_at(uint32_t id) {
  std::lock_guard<std::mutex> hold(gate_mutex);
  gate_id = id;
  gate_armed = true;
  gate_reached = false;
}

// The predicate is checked before sleeping, so a worker that arrived earlier is still noticed, and
// spurious wake-ups are ignored. The time limit turns a worker that never comes into a false
// result instead of a hanging test.
bool RecordingRenderizer::wait_for_gate() {
  std::unique_lock<std::mutex> hold(gate_mutex);
  return gate_cv.wait_for(hold, std::chrono::seconds(10), [&] { return gate_reached; });
}

// The worker waits for gate_armed to become false, so the flag must change before the
// notification. Without this call a held worker stays in get_texture. gate_reached keeps its value
// until the next hold_worker_at.
void RecordingRenderizer::release_gate() {
  std::lock_guard<std::mutex> hold(gate_mutex);
  gate_armed = false;
  gate_cv.notify_all();
}

// Drops the maps' references to the texture and its handle; an unknown id is logged and otherwise
// ignored. The id is not given out again, since next_id only counts up.
void RecordingRenderizer::delete_texture(uint32_t texture_id) {
  record("delete_texture", {texture_id});
  MutexLock hold(job_mutex);
  textures.erase(texture_id);
  handles.erase(texture_id);
}

CountedPtr<VertexBuffer> RecordingRenderizer::new_vertex_buffer() {
  record("new_vertex_buffer");
  return CountedPtr<VertexBuffer>::adopt(new MemoryVertexBuffer());
}

CountedPtr<IndexBuffer> RecordingRenderizer::new_index_buffer() {
  record("new_index_buffer");
  return CountedPtr<IndexBuffer>::adopt(new MemoryIndexBuffer());
}

void RecordingRenderizer::reload_back_end_shaders() {
  record("reload_back_end_shaders");
}

void RecordingRenderizer::frame_step() {
  record("frame_step");
}

void RecordingRenderizer::apply_display_size(uint32_t width, uint32_t height) {
  record("apply_display_size", {width, height});
}

// The call is logged in either case, but the set is read only when capture_gui_lists is on. Each
// captured call adds exactly one frame, even when the set has no GUI list, so frame positions
// match the order of the captured calls.
void RecordingRenderizer::render_frame_to(RenderListSet& target) {
  record("render_frame_to");
  if (!capture_gui_lists) return;
  GuiListFrame frame;
  frame.view = IDENTITY;
  if (target.frame_state && target.frame_state->cameras[0]) {
    frame.view = target.frame_state->cameras[0]->view;
  }
  // Empty slots and instances without a state are passed over, so matrices can hold fewer entries
  // than the list, and a position in it need not be the instance's position.
  if (CustomRenderList* list = target.lists[RenderListSet::LIST_GUI].get()) {
    for (CustomRenderInstance* instance : list->instances) {
      if (instance && instance->state) frame.matrices.push_back(instance->state->world_matrix);
    }
  }
  gui_list_frames.push_back(std::move(frame));
}

// Call arguments are integers only, so a text argument is joined to the call name after a colon.
// Tests have to look for the joined form; the other methods that log a name work the same way.
void RecordingRenderizer::remove_render_target(const std::string& name) {
  record("remove_render_target:" + name);
  targets.erase(name);
}

// Makes an empty texture and a handle in its initial NOT_LOADED state, both under the new id. The
// id is taken and logged under one hold of job_mutex, so ids appear in the log in rising order
// even when several threads ask for them.
uint32_t RecordingRenderizer::new_texture_id() {
  MutexLock hold(job_mutex);
  uint32_t id = next_id++;
  record("new_texture_id", {id});
  // The worker must find the id until it is deleted.
  textures[id] = CSPTexture::adopt(new Texture());
  auto handle = CountedPtr<Handle>::adopt(new Handle());
  handle->texture_id = id;
  handles[id] = handle;
  return id;
}

// A null texture gives 0, the id of the error texture, without a log entry or a used-up id.
// Otherwise the handle starts as LOADED, because the texture is already there, and is_ready
// answers true at once.
uint32_t RecordingRenderizer::add_texture(const CSPTexture& texture) {
  if (!texture) return 0;
  MutexLock hold(job_mutex);
  uint32_t id = next_id++;
  record("add_texture", {id});
  textures[id] = texture;
  auto handle = CountedPtr<Handle>::adopt(new Handle());
  handle->texture_id = id;
  handle->state = TextureHandle::LOADED;
  handles[id] = handle;
  return id;
}

// Logs the call and the handle's state before anything is stored, so a refused null texture also
// leaves a trace. On null the earlier texture stays in place. The handle's state is only read
// here; changing it is left to the caller.
bool RecordingRenderizer::set_texture(uint32_t texture_id, const CSPTexture& texture) {
  MutexLock hold(job_mutex);
  record("set_texture", {texture_id});
  auto h = handles.find(texture_id);
  // -1 marks an id that has no handle at this moment, for example one that was deleted while its
  // load was still running.
  int32_t state = h == handles.end() ? -1 : h->second->get_state();
  {
    std::lock_guard<std::mutex> hold_calls(calls_mutex);
    states_seen.push_back({static_cast<int32_t>(texture_id), state});
  }
  if (!texture) return false;
  textures[texture_id] = texture;
  return true;
}

// A thread other than the main one stops here when the gate is armed for this id: it reports its
// arrival, then sleeps until release_gate. The wait comes before job_mutex is taken; holding that
// lock while asleep would block the main thread in new_texture_id or delete_texture, which a test
// may want to call meanwhile. An unknown id gives an empty pointer.
CSPTexture RecordingRenderizer::get_texture(uint32_t texture_id) {
  record("get_texture", {texture_id});
  if (std::this_thread::get_id() != main_thread) {
    std::unique_lock<std::mutex> hold(gate_mutex);
    if (gate_armed && gate_id == texture_id) {
      gate_reached = true;
      // The test and the worker sleep on the same condition variable, each with its own predicate,
      // so all sleepers are woken rather than one that might be the wrong one.
      gate_cv.notify_all();
      gate_cv.wait(hold, [&] { return !gate_armed; });
    }
  }
  MutexLock hold(job_mutex);
  auto it = textures.find(texture_id);
  return it == textures.end() ? CSPTexture() : it->second;
}

// Leaves no entry in the call log. An unknown id gives an empty handle.
CSPTextureHandle RecordingRenderizer::get_texture_handle(uint32_t texture_id) {
  MutexLock hold(job_mutex);
  auto it = handles.find(texture_id);
  return it == handles.end() ? CSPTextureHandle() : CSPTextureHandle(it->second.get());
}

// Logged before the resources go, so any calls that the release causes stand after "shutdown" in
// the log.
bool RecordingRenderizer::shutdown() {
  record("shutdown");
  release_resources();
  return true;
}

// One buffer is shared by all requests and is made at full size on first use, whatever count is
// asked for. A request for 32768 vertices is served; 32769 gets an empty pointer. The buffer is
// stored only after init succeeds, so a failed init is tried again on the next call.
CountedPtr<VertexBuffer> RecordingRenderizer::get_skinning_buffer(uint32_t vertex_count) {
  record("get_skinning_buffer", {vertex_count});
  if (vertex_count > kSkinningVertices) return {};
  if (!skinning_buffer) {
    auto buffer = CountedPtr<VertexBuffer>::adopt(new MemoryVertexBuffer());
    if (!buffer->init(StreamInfo(4, kSkinningVertices, 1), nullptr, 0)) return {};
    skinning_buffer = buffer;
  }
  return skinning_buffer;
}

// A known name is overwritten in place instead of being removed and appended, because
// find_render_target_template hands out positions and these must stay the same.
void RecordingRenderizer::add_render_target_template(const std::string& name,
                                                     const RenderTargetTemplate& descriptor) {
  record("add_render_target_template:" + name);
  for (auto& entry : templates) {
    if (entry.first == name) {
      entry.second = descriptor;
      return;
    }
  }
  templates.emplace_back(name, descriptor);
}

void RecordingRenderizer::add_render_target(const std::string& name,
                                            const CSPRenderTarget& target) {
  record("add_render_target:" + name);
  targets[name] = target;
}

int32_t RecordingRenderizer::find_render_target_template(const std::string& name) {
  for (size_t i = 0; i < templates.size(); ++i) {
    if (templates[i].first == name) return static_cast<int32_t>(i);
  }
  return -1;
}

// The -1 that the find method gives for an unknown name may be passed straight in; it yields a
// default-made template, as does an index past the end.
RenderTargetTemplate RecordingRenderizer::get_render_target_template(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= templates.size()) return {};
  return templates[static_cast<size_t>(index)].second;
}

CSPRenderMode RecordingRenderizer::get_render_mode(const std::string& name) {
  auto it = modes.find(name);
  return it == modes.end() ? CSPRenderMode() : it->second;
}

void RecordingRenderizer::add_render_path_object(const std::string& name,
                                                 const CSPRenderMode& mode) {
  record("add_render_path_object:" + name);
  modes[name] = mode;
}

void RecordingRenderizer::set_wireframe(bool on) {
  record("set_wireframe", {on ? 1 : 0});
}

// Later templates move down by one: with a, b, c at 0, 1, 2, removing a puts b at 0 and c at 1, so
// indices looked up earlier must be fetched again. The loop returns right after the erase, which
// invalidates its iterator.
void RecordingRenderizer::remove_render_target_template(const std::string& name) {
  record("remove_render_target_template:" + name);
  for (auto it = templates.begin(); it != templates.end(); ++it) {
    if (it->first == name) {
      templates.erase(it);
      return;
    }
  }
}

void RecordingRenderizer::remove_render_mode(const std::string& name) {
  record("remove_render_mode:" + name);
  modes.erase(name);
}

CountedPtr<IShader> RecordingRenderizer::get_shader(int32_t shader_id) {
  if (shader_id < 0 || static_cast<size_t>(shader_id) >= shaders.size()) return {};
  return shaders[static_cast<size_t>(shader_id)];
}

// The id is the shader's position in the list. A null shader is not refused; it takes up an id
// too, and get_shader then answers empty for it.
int32_t RecordingRenderizer::register_shader(const CountedPtr<IShader>& shader) {
  record("register_shader");
  shaders.push_back(shader);
  return static_cast<int32_t>(shaders.size() - 1);
}

// The call is logged before the error is thrown, so a test can check the requested mode even when
// opening fails. The thrown record carries its text under "error_string".
bool RecordingRenderizer::open_display(uint32_t width, uint32_t height, uint32_t bpp,
                                       bool fullscreen, bool developer_mode) {
  record("open_display",
         {static_cast<int64_t>(width), static_cast<int64_t>(height), static_cast<int64_t>(bpp),
          static_cast<int64_t>(fullscreen), static_cast<int64_t>(developer_mode)});
  if (open_display_error) {
    DynamicDataStruct error;
    error.set_str_var("error_string", open_display_error->c_str());
    throw error;
  }
  return Renderizer::open_display(width, height, bpp, fullscreen, developer_mode);
}

void RecordingRenderizer::create_standard_materials() {
  record("create_standard_materials", {});
  Renderizer::create_standard_materials();
}

bool RecordingRenderizer::must_not_idle() {
  record("must_not_idle", {});
  return Renderizer::must_not_idle();
}

// Answers from a field that the test sets, without asking Renderizer; is_deferred,
// is_input_active, is_frame_skipped and supports_video do the same.
bool RecordingRenderizer::ignores_resize() {
  record("ignores_resize", {});
  return ignores_resize_answer;
}

void RecordingRenderizer::set_window_title(const std::string& title) {
  record("set_window_title" + std::string(":") + title, {});
  Renderizer::set_window_title(title);
}

void RecordingRenderizer::add_cursor_image(const void* image) {
  record("add_cursor_image", {});
  Renderizer::add_cursor_image(image);
}

void RecordingRenderizer::set_window_shown(bool on) {
  record("set_window_shown", {static_cast<int64_t>(on)});
  Renderizer::set_window_shown(on);
}

void RecordingRenderizer::set_second_switch(bool on) {
  record("set_second_switch", {static_cast<int64_t>(on)});
  Renderizer::set_second_switch(on);
}

void RecordingRenderizer::center_window() {
  record("center_window", {});
  Renderizer::center_window();
}

bool RecordingRenderizer::is_deferred() {
  record("is_deferred", {});
  return deferred_answer;
}

void RecordingRenderizer::set_draw_state(int32_t state) {
  record("set_draw_state", {static_cast<int64_t>(state)});
  Renderizer::set_draw_state(state);
}

CSPTextureHandle RecordingRenderizer::get_last_frame_texture() {
  record("get_last_frame_texture", {});
  return Renderizer::get_last_frame_texture();
}

void RecordingRenderizer::capture_last_frame_texture() {
  record("capture_last_frame_texture", {});
  Renderizer::capture_last_frame_texture();
}

void RecordingRenderizer::release_last_frame_texture() {
  record("release_last_frame_texture", {});
  Renderizer::release_last_frame_texture();
}

void RecordingRenderizer::apply_lighting_settings() {
  record("apply_lighting_settings", {});
  Renderizer::apply_lighting_settings();
}

CountedPtr<IManagedObject> RecordingRenderizer::get_render_setup(const std::string& name) {
  record("get_render_setup" + std::string(":") + name, {});
  return Renderizer::get_render_setup(name);
}

// Answers a position in the targets map, not an id from the textures map. The map is sorted by
// name, so positions depend on what else is in it: with "bloom" and "shadow", "shadow" is 1, and
// after "depth" is added it is 2.
int32_t RecordingRenderizer::get_texture_id(const std::string& name) {
  record("get_texture_id:" + name);
  int32_t position = 0;
  for (const auto& entry : targets) {
    if (entry.first == name) return position;
    ++position;
  }
  return -1;
}

// Reverses get_texture_id by walking the same sorted map, so a position is good only until a
// target is added or removed. A -1 passed on from there becomes the largest uint32_t and finds
// nothing.
CSPRenderTarget RecordingRenderizer::get_texture_record(uint32_t texture_id) {
  record("get_texture_record", {static_cast<int64_t>(texture_id)});
  uint32_t position = 0;
  for (const auto& entry : targets) {
    if (position++ == texture_id) return entry.second;
  }
  return {};
}

// The failure switch is copied into the target when it is made, so changing fail_target_create
// later has no effect on targets already handed out.
CSPRenderTarget RecordingRenderizer::new_render_target() {
  record("new_render_target", {});
  auto* target = new MemoryRenderTarget();
  target->fail_create = fail_target_create;
  return CSPRenderTarget::adopt(target);
}

CSPRenderMode RecordingRenderizer::new_render_pass_list() {
  record("new_render_pass_list", {});
  return CSPRenderMode::adopt(new MemoryRenderMode());
}

CSPRenderPass RecordingRenderizer::new_render_pass() {
  record("new_render_pass", {});
  return CSPRenderPass::adopt(new MemoryRenderPass());
}

// Like new_texture_id, but answers the handle instead of the id. The failure switch for
// create_volume is copied in at this point, so it must be set before the record is made.
CSPTextureHandle RecordingRenderizer::new_texture_record() {
  MutexLock hold(job_mutex);
  uint32_t id = next_id++;
  record("new_texture_record", {id});
  textures[id] = CSPTexture::adopt(new Texture());
  auto handle = CountedPtr<Handle>::adopt(new Handle());
  handle->texture_id = id;
  handle->fail_create_volume = fail_create_volume;
  handles[id] = handle;
  return CSPTextureHandle(handle.get());
}

// The first factor is widened to size_t so that the whole product is computed in that type. A 4 x
// 4 x 4 volume gets 64 zeroed texels; a second call replaces the old contents.
bool RecordingRenderizer::Handle::create_volume(uint32_t width, uint32_t height, uint32_t depth) {
  if (fail_create_volume) return false;
  volume_texels.assign(static_cast<size_t>(width) * height * depth, 0);
  state = RENDERER_OWNED;
  return true;
}

// The size comes from the last create_volume, so data must hold that many texels of four bytes:
// 256 bytes for 4 x 4 x 4. Before any create_volume nothing is copied, yet the upload is still
// counted.
bool RecordingRenderizer::Handle::update_volume(const void* data) {
  if (fail_update_volume) return false;
  std::memcpy(volume_texels.data(), data, volume_texels.size() * sizeof(uint32_t));
  ++volume_uploads;
  return true;
}

CountedPtr<IShader> RecordingRenderizer::new_shader() {
  record("new_shader", {});
  return shader_factory ? shader_factory() : Renderizer::new_shader();
}

// The OpenGL back end's shader description files.
std::string RecordingRenderizer::get_shader_extension() {
  record("get_shader_extension", {});
  return ".gl";
}

// material_factory has the first say, even for a null shader. Without it, the cast gives null both
// for no shader and for a shader that is not a MemoryShader; the material is then made without a
// shader and its parameters are not filled from one.
CountedPtr<IMaterial> RecordingRenderizer::new_material(IShader* shader) {
  record("new_material", {});
  if (material_factory) return material_factory(shader);
  auto* memory = dynamic_cast<MemoryShader*>(shader);
  auto made =
      CountedPtr<MemoryMaterial>::adopt(new MemoryMaterial(CountedPtr<MemoryShader>(memory), {}));
  if (memory) made->parameters = MemoryMaterial::parameters_of(*memory);
  return CountedPtr<IMaterial>(made.get());
}

CountedPtr<IMaterial> RecordingRenderizer::get_registered_material(int32_t material_id) {
  record("get_registered_material", {static_cast<int64_t>(material_id)});
  if (material_id < 0 || static_cast<size_t>(material_id) >= registered_materials.size()) return {};
  return registered_materials[static_cast<size_t>(material_id)];
}

// Without a fixed id the material is appended and its position is the answer; null is refused with
// -1 and takes no slot. With fixed_material_id = 3 and an empty list, the list grows to four
// entries, 0 to 2 stay empty, and each later registration overwrites entry 3. The fixed id must
// not be negative, since it is cast to an unsigned index.
int32_t RecordingRenderizer::register_material(const CountedPtr<IMaterial>& material) {
  record("register_material", {});
  if (!material) return -1;
  if (fixed_material_id) {
    const auto at = static_cast<size_t>(*fixed_material_id);
    if (registered_materials.size() <= at) registered_materials.resize(at + 1);
    registered_materials[at] = material;
    return *fixed_material_id;
  }
  registered_materials.push_back(material);
  return static_cast<int32_t>(registered_materials.size() - 1);
}

void RecordingRenderizer::process_events() {
  record("process_events", {});
  Renderizer::process_events();
}

void RecordingRenderizer::set_cursor(uint32_t cursor, uint64_t pair, uint32_t extra) {
  record("set_cursor",
         {static_cast<int64_t>(cursor), static_cast<int64_t>(pair), static_cast<int64_t>(extra)});
  Renderizer::set_cursor(cursor, pair, extra);
}

void RecordingRenderizer::set_cursor_visible(bool visible) {
  record("set_cursor_visible", {static_cast<int64_t>(visible)});
  Renderizer::set_cursor_visible(visible);
}

void RecordingRenderizer::set_scene_enabled(bool on) {
  record("set_scene_enabled", {static_cast<int64_t>(on)});
  Renderizer::set_scene_enabled(on);
}

bool RecordingRenderizer::is_input_active() {
  record("is_input_active", {});
  return input_active_answer;
}

// A refusal is tested first, so it wins when both switches are set, and it leaves the current mode
// untouched. Acceptance writes the same values to display_mode and current_mode, so the two agree
// afterwards.
bool RecordingRenderizer::set_display_mode(uint32_t width, uint32_t height, uint32_t bpp,
                                           bool fullscreen) {
  record("set_display_mode", {static_cast<int64_t>(width), static_cast<int64_t>(height),
                              static_cast<int64_t>(bpp), static_cast<int64_t>(fullscreen)});
  if (refuse_display_mode) {
    set_video_error(refuse_display_mode->code, refuse_display_mode->text);
    return false;
  }
  if (accept_display_mode) {
    current_mode = display_mode = {width, height, bpp, static_cast<uint8_t>(fullscreen)};
    return true;
  }
  return Renderizer::set_display_mode(width, height, bpp, fullscreen);
}

bool RecordingRenderizer::is_frame_skipped() {
  record("is_frame_skipped", {});
  return frame_skipped_answer;
}

void RecordingRenderizer::window_resized(uint32_t width, uint32_t height) {
  record("window_resized", {static_cast<int64_t>(width), static_cast<int64_t>(height)});
  Renderizer::window_resized(width, height);
}

void RecordingRenderizer::unload_texture(uint32_t texture_id) {
  record("unload_texture", {static_cast<int64_t>(texture_id)});
  Renderizer::unload_texture(texture_id);
}

uint32_t RecordingRenderizer::get_default_texture_id() {
  record("get_default_texture_id", {});
  return Renderizer::get_default_texture_id();
}

uint32_t RecordingRenderizer::get_texture_count() {
  record("get_texture_count", {});
  return Renderizer::get_texture_count();
}

bool RecordingRenderizer::supports_video() {
  record("supports_video", {});
  return supports_video_answer;
}

// An empty size or a switched-off dynamic_texture_answer falls through to Renderizer. Otherwise
// the id comes from new_texture_id, which logs itself, so the log shows "create_dynamic_texture"
// followed by "new_texture_id". A 16 x 8 texture gets 16 * 8 * 4 = 512 zeroed bytes.
uint32_t RecordingRenderizer::create_dynamic_texture(uint32_t width, uint32_t height, bool flag) {
  record("create_dynamic_texture",
         {static_cast<int64_t>(width), static_cast<int64_t>(height), static_cast<int64_t>(flag)});
  if (!dynamic_texture_answer || width == 0 || height == 0) {
    return Renderizer::create_dynamic_texture(width, height, flag);
  }
  const uint32_t id = new_texture_id();
  DynamicTexture& made = dynamic_texture_pixels[id];
  made.width = width;
  made.height = height;
  made.pixels.assign(static_cast<size_t>(width) * height * 4, 0);
  return id;
}

// The number of bytes copied is fixed by the size given at creation, so pixels must point to at
// least that many. An unknown id or null pixels changes no stored data and counts no upload, but
// the call still goes on to Renderizer.
void RecordingRenderizer::update_dynamic_texture(uint32_t texture_id, const void* pixels) {
  record("update_dynamic_texture", {static_cast<int64_t>(texture_id)});
  auto found = dynamic_texture_pixels.find(texture_id);
  if (found != dynamic_texture_pixels.end() && pixels != nullptr) {
    const auto* bytes = static_cast<const uint8_t*>(pixels);
    std::copy(bytes, bytes + found->second.pixels.size(), found->second.pixels.begin());
    ++found->second.uploads;
  }
  Renderizer::update_dynamic_texture(texture_id, pixels);
}

// The texture and handle are removed only if the id had an entry in dynamic_texture_pixels, so an
// ordinary texture's id passed here keeps its entries in both maps.
void RecordingRenderizer::delete_dynamic_texture(uint32_t texture_id) {
  record("delete_dynamic_texture", {static_cast<int64_t>(texture_id)});
  if (dynamic_texture_pixels.erase(texture_id) != 0) {
    MutexLock hold(job_mutex);
    textures.erase(texture_id);
    handles.erase(texture_id);
  }
  Renderizer::delete_dynamic_texture(texture_id);
}

void RecordingRenderizer::set_pass_texture(int32_t slot, const CountedPtr<IManagedObject>& object) {
  record("set_pass_texture", {static_cast<int64_t>(slot)});
  Renderizer::set_pass_texture(slot, object);
}

void RecordingRenderizer::gui_end_drawing() {
  record("gui_end_drawing", {});
  Renderizer::gui_end_drawing();
}

void RecordingRenderizer::read_pixels(int32_t x, int32_t y, BitMap& out) {
  record("read_pixels", {static_cast<int64_t>(x), static_cast<int64_t>(y)});
  Renderizer::read_pixels(x, y, out);
}

void RecordingRenderizer::set_scissor(int32_t x, int32_t y, int32_t width, int32_t height) {
  record("set_scissor", {int64_t{x}, int64_t{y}, int64_t{width}, int64_t{height}});
  Renderizer::set_scissor(x, y, width, height);
}

// Only the number of embedded meshes is logged, and nothing of the texts. The casts drop the
// fraction, so x = 12.9 is logged as 12 and a depth between 0 and 1 as 0. The mesh address serves
// for comparison with a mesh the test still holds.
void RecordingRenderizer::draw_gui_mesh(float x, float y, float depth, Mesh* mesh,
                                        const GuiEmbeddedMeshList& embedded,
                                        const GuiTextRecordList& texts) {
  record("draw_gui_mesh",
         {static_cast<int64_t>(x), static_cast<int64_t>(y), static_cast<int64_t>(depth),
          static_cast<int64_t>(reinterpret_cast<intptr_t>(mesh)),
          static_cast<int64_t>(embedded.size())});
  Renderizer::draw_gui_mesh(x, y, depth, mesh, embedded, texts);
}

void RecordingRenderizer::push_viewport_top_left(int32_t x, int32_t y, int32_t width,
                                                 int32_t height, bool depth_test, bool clear_depth,
                                                 bool clear_color) {
  record("push_viewport_top_left",
         {int64_t{x}, int64_t{y}, int64_t{width}, int64_t{height}, int64_t{depth_test},
          int64_t{clear_depth}, int64_t{clear_color}});
  Renderizer::push_viewport_top_left(x, y, width, height, depth_test, clear_depth, clear_color);
}

void RecordingRenderizer::pop_viewport_and_matrix() {
  record("pop_viewport_and_matrix");
  Renderizer::pop_viewport_and_matrix();
}

void RecordingRenderizer::disable_scissor() {
  record("disable_scissor", {});
  Renderizer::disable_scissor();
}

void RecordingRenderizer::set_clip_enabled(bool on) {
  record("set_clip_enabled", {static_cast<int64_t>(on)});
  Renderizer::set_clip_enabled(on);
}

void RecordingRenderizer::draw_custom_instances(RenderPass* pass, CustomRenderList& list) {
  // The list's address, so tests can tell which list was drawn.
  record("draw_custom_instances", {static_cast<int64_t>(reinterpret_cast<intptr_t>(&list))});
  Renderizer::draw_custom_instances(pass, list);
}

// Only the texture id reaches the log; position and size do not.
void RecordingRenderizer::gui_draw_quad(uint32_t texture_id, float x, float y, float width,
                                        float height) {
  record("gui_draw_quad", {static_cast<int64_t>(texture_id)});
  Renderizer::gui_draw_quad(texture_id, x, y, width, height);
}

bool RecordingRenderizer::save_screenshot(const std::string& file_name) {
  record("save_screenshot" + std::string(":") + file_name, {});
  return Renderizer::save_screenshot(file_name);
}

// The parameter's name is not logged, so the log tells how often parameters were asked for but not
// which ones.
MaterialParameter* RecordingRenderizer::get_global_parameter(const char* name) {
  record("get_global_parameter", {});
  return Renderizer::get_global_parameter(name);
}

void RecordingRenderizer::debug_draw(const float* position, uint32_t color, float a, float b) {
  record("debug_draw", {static_cast<int64_t>(color)});
  Renderizer::debug_draw(position, color, a, b);
}

// Logged only: unlike debug_draw, it does not go on to Renderizer.
void RecordingRenderizer::clear_debug_draw() {
  record("clear_debug_draw");
}

void RecordingRenderizer::draw_impostors(IMaterial* material, Mesh& mesh, const void* vertices,
                                         uint16_t quad_count) {
  record("draw_impostors", {static_cast<int64_t>(quad_count)});
  Renderizer::draw_impostors(material, mesh, vertices, quad_count);
}

// A null name is kept away from the map, because building a std::string key from a null pointer is
// undefined; the call is still logged and passed on. Setting a name again replaces its value, so
// the map shows the last texture and the log shows how many calls there were.
void RecordingRenderizer::set_global_texture(const char* name, const CSPTextureHandle& texture) {
  record("set_global_texture", {});
  if (name) global_textures[name] = texture;
  Renderizer::set_global_texture(name, texture);
}

// Keeps the last four values per name under the same null check as set_global_texture. The log
// entry has neither name nor values, so tests read global_vectors for them; clear_calls does not
// empty it.
void RecordingRenderizer::set_global_vector(const char* name, float x, float y, float z, float w) {
  record("set_global_vector", {});
  if (name) global_vectors[name] = {x, y, z, w};
  Renderizer::set_global_vector(name, x, y, z, w);
}

void RecordingRenderizer::reset_options() {
  record("reset_options", {});
  Renderizer::reset_options();
}
