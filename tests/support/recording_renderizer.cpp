#include "tests/support/recording_renderizer.h"

#include <chrono>
#include <utility>

#include "tests/support/memory_index_buffer.h"
#include "tests/support/memory_vertex_buffer.h"

RecordingRenderizer::RecordingRenderizer() : main_thread(std::this_thread::get_id()) {
  // Id 0 is the error texture.
  auto error = CSPTexture::adopt(new Texture());
  textures[0] = error;
  handles[0] = CountedPtr<Handle>::adopt(new Handle());
  handles[0]->state = TextureHandle::RENDERER_OWNED;
  publish_instance(this);
}

RecordingRenderizer::~RecordingRenderizer() {
  // The worker calls into this object: stop it before the members go.
  stop_worker();
  publish_instance(nullptr);
}

void RecordingRenderizer::install_factory() {
  set_back_end_factory(&RecordingRenderizer::create);
}

Renderizer* RecordingRenderizer::create(int, char**) {
  return new RecordingRenderizer();
}

void RecordingRenderizer::record(const std::string& name, std::vector<int64_t> args) {
  std::lock_guard<std::mutex> hold(calls_mutex);
  recorded.push_back({name, std::move(args), std::this_thread::get_id()});
}

std::vector<RecordingRenderizer::Call> RecordingRenderizer::calls() {
  std::lock_guard<std::mutex> hold(calls_mutex);
  return recorded;
}

std::vector<std::string> RecordingRenderizer::call_names(const std::set<std::string>& only) {
  std::vector<std::string> out;
  for (const Call& c : calls()) {
    if (only.empty() || only.count(c.name)) out.push_back(c.name);
  }
  return out;
}

void RecordingRenderizer::clear_calls() {
  std::lock_guard<std::mutex> hold(calls_mutex);
  recorded.clear();
  states_seen.clear();
}

std::vector<std::vector<int32_t>> RecordingRenderizer::set_texture_states() {
  std::lock_guard<std::mutex> hold(calls_mutex);
  return states_seen;
}

void RecordingRenderizer::hold_worker_at(uint32_t id) {
  std::lock_guard<std::mutex> hold(gate_mutex);
  gate_id = id;
  gate_armed = true;
  gate_reached = false;
}

bool RecordingRenderizer::wait_for_gate() {
  std::unique_lock<std::mutex> hold(gate_mutex);
  return gate_cv.wait_for(hold, std::chrono::seconds(10), [&] { return gate_reached; });
}

void RecordingRenderizer::release_gate() {
  std::lock_guard<std::mutex> hold(gate_mutex);
  gate_armed = false;
  gate_cv.notify_all();
}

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

void RecordingRenderizer::render_frame_to(RenderListSet&) {
  record("render_frame_to");
}

void RecordingRenderizer::remove_render_target(const std::string& name) {
  record("remove_render_target:" + name);
  targets.erase(name);
}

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

bool RecordingRenderizer::set_texture(uint32_t texture_id, const CSPTexture& texture) {
  MutexLock hold(job_mutex);
  record("set_texture", {texture_id});
  auto h = handles.find(texture_id);
  int32_t state = h == handles.end() ? -1 : h->second->get_state();
  {
    std::lock_guard<std::mutex> hold_calls(calls_mutex);
    states_seen.push_back({static_cast<int32_t>(texture_id), state});
  }
  if (!texture) return false;
  textures[texture_id] = texture;
  return true;
}

CSPTexture RecordingRenderizer::get_texture(uint32_t texture_id) {
  record("get_texture", {texture_id});
  if (std::this_thread::get_id() != main_thread) {
    std::unique_lock<std::mutex> hold(gate_mutex);
    if (gate_armed && gate_id == texture_id) {
      gate_reached = true;
      gate_cv.notify_all();
      gate_cv.wait(hold, [&] { return !gate_armed; });
    }
  }
  MutexLock hold(job_mutex);
  auto it = textures.find(texture_id);
  return it == textures.end() ? CSPTexture() : it->second;
}

CSPTextureHandle RecordingRenderizer::get_texture_handle(uint32_t texture_id) {
  MutexLock hold(job_mutex);
  auto it = handles.find(texture_id);
  return it == handles.end() ? CSPTextureHandle() : CSPTextureHandle(it->second.get());
}

void RecordingRenderizer::shutdown() {
  record("shutdown");
  release_resources();
}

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

int32_t RecordingRenderizer::register_shader(const CountedPtr<IShader>& shader) {
  record("register_shader");
  shaders.push_back(shader);
  return static_cast<int32_t>(shaders.size() - 1);
}
