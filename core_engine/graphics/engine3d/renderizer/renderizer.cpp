/*
 * Does the renderer's work that needs no graphics API and leaves the rest to a back end. Image
 * jobs go from the queueing thread to a worker, which makes the textures, and come back through a
 * result queue that end_frame empties, installing each texture under its id. Pending jobs, results
 * and ids to delete have a mutex each. Shader and material requests are passed to the registered
 * loader. The worker starts with the first job and, once stopped, is not started again.
 */
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"

#include <cstring>
#include <utility>
#include <vector>

#include "core_engine/graphics/engine3d/render_lists/frame_state.h"
#include "core_engine/graphics/engine3d/renderizer/color_correction.h"
#include "core_engine/graphics/engine3d/renderizer/factory_registry.h"
#include "core_engine/graphics/engine3d/renderizer/shadow_normal_bias.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"

namespace {

// Filled by publish_instance and cleared by the destructor; create_renderer only checks it.
std::atomic<Renderizer*> g_instance{nullptr};
std::atomic<Renderizer::BackEndFactory> g_back_end_factory{nullptr};

constexpr int64_t kOneSecondUs = 1000000;
constexpr uint32_t kHardwareBones = 48;

// Both presets are stored as floats; is_float picks the setter, and the other values are cast back
// to integers.
struct PresetRow {
  const char* name;
  float low;
  float high;
  bool is_float;
};

// vg_max_current_shader_model is written apart: the high preset moves the
// shader model in between.
constexpr PresetRow kPreset[] = {
    {"vg_rendering_quality", 0, 1, false},
    {"vg_texture_lod", 1, 1, false},
    {"vg_animation_quality", 75, 100, true},
    {"vg_character_lod", 0, 3, true},
    {"vg_antialiasing", 1, 1, false},
    {"vg_enable_fxaa", 0, 0, false},
    {"vg_anisotropic_filter", 1, 1, false},
    {"vg_vertical_sync", 0, 0, false},
    {"cl_terrain_load_radius", 2, 3, false},
    {"vg_camera_objects_far_plane", 300, 400, true},
    {"vg_camera_far_plane", 300, 1000, true},
    {"vg_water_lod", 0, 1, false},
    {"vg_terrain_texture_quality", 0, 2, false},
    {"vg_cluster_object_enabled", 0, 1, false},
    {"vg_cluster_object_factor", 0, 30, false},
    {"vg_enable_color_correction", 0, 1, false},
    {"vg_enable_bloom", 0, 1, false},
    {"vg_enable_ssao", 0, 0, false},
    {"vg_enable_trail", 0, 1, false},
    {"vg_enable_beams", 0, 1, false},
    {"vg_enable_weather_efects", 0, 1, false},
    {"vg_enable_particle_fx", 0, 1, false},
    {"vg_enable_shadowmaps", 0, 1, false},
    {"vg_terrain_cast_shadows", 0, 1, false},
    {"vg_shadow_quality", 0, 1, false},
    {"vg_shadow_filtering_quality", 0, 0, false},
    {"vg_shadow_distance", 0, 1, false},
};

}  // namespace

Renderizer::Renderizer() {
  render_targets.max_load_factor(1.0f);
  custom_renderers.max_load_factor(1.0f);
  int hw_skinning = 0;
  // Read once, at construction: a missing option or a 0 leaves max_hardware_bones at its initial
  // value.
  if (GlobalVars::read_locked_int("vg_enable_hw_skinning", hw_skinning) && hw_skinning != 0) {
    max_hardware_bones = kHardwareBones;
  }
}

Renderizer::~Renderizer() {
  color_correction.reset();
  FactoryRegistry::clear();
  // The worker uses this object's queues and mutexes, so it has to be joined before the members
  // are destroyed.
  stop_worker();
  // Renderers that unregister themselves must not touch the map being
  // emptied.
  auto renderers = std::move(custom_renderers);
  custom_renderers.clear();
  renderers.clear();
  Renderizer* self = this;
  // Cleared only if this object is the published one, so destroying another renderer leaves the
  // live instance reachable.
  g_instance.compare_exchange_strong(self, nullptr);
}

// Answers null for an API name other than "opengl", while an instance is published, and when no
// factory has been set.
Renderizer* Renderizer::create_renderer(const char* api_name, int argument_count,
                                        char** arguments) {
  if (!api_name || std::strcmp(api_name, "opengl") != 0) return nullptr;
  if (g_instance.load()) return nullptr;
  BackEndFactory factory = g_back_end_factory.load();
  if (!factory) return nullptr;
  return factory(argument_count, arguments);
}

Renderizer* Renderizer::get_instance() {
  return g_instance.load();
}

void Renderizer::set_back_end_factory(BackEndFactory factory) {
  g_back_end_factory = factory;
}

void Renderizer::publish_instance(Renderizer* renderer) {
  g_instance = renderer;
}

bool Renderizer::is_texture_ready(uint32_t texture_id) {
  CSPTextureHandle handle = get_texture_handle(texture_id);
  // An id without a handle counts as not ready.
  return handle && handle->is_ready();
}

// ---- Jobs and the frame step.

void Renderizer::start_worker_once() {
  if (worker_stopped.load()) return;
  bool expected = false;
  // One caller alone flips the flag from false to true, so two threads queueing at once start a
  // single worker.
  if (!worker_running.compare_exchange_strong(expected, true)) return;
  if (start() == 0) {
    // Kept apart from worker_running, which is already false when stop_worker asks whether there
    // is a thread to join.
    worker_started = true;
  } else {
    // The flag goes back after a failed start, so the next queued job tries again.
    worker_running = false;
  }
}

// The id is answered at once, before its texture exists; the worker and complete_jobs fill it in
// later.
uint32_t Renderizer::queue_job(const CountedPtr<Image>& image, uint32_t scale) {
  uint32_t id = new_texture_id();
  queue_job_with_id(id, image, scale);
  return id;
}

// The id has to be one that get_texture knows, both when the worker reaches the job and when the
// result is installed, or the job is dropped. The answer is true once the job is queued, whether
// or not a worker is running.
bool Renderizer::queue_job_with_id(uint32_t texture_id, const CountedPtr<Image>& image,
                                   uint32_t scale) {
  {
    MutexLock hold(job_mutex);
    pending_jobs.push_back({texture_id, image, scale});
  }
  start_worker_once();
  // After the job is in: the worker checks the queue under the condition's
  // mutex before it waits, so this wake-up cannot fall between the two.
  job_ready.signal_if([] { return true; });
  return true;
}

// The texture stays until end_frame deletes it, on the thread that runs the frame.
void Renderizer::queue_texture_id(uint32_t texture_id) {
  MutexLock hold(release_mutex);
  release_queue.push_back(texture_id);
}

void Renderizer::run() {
  while (worker_running.load()) {
    std::deque<RenderJob> jobs;
    {
      MutexLock hold(job_mutex);
      // Taking the whole queue in one swap keeps job_mutex free while images are turned into
      // textures, so queueing threads do not wait for that work.
      jobs.swap(pending_jobs);
    }
    if (jobs.empty()) {
      // Job_mutex is taken inside the condition's mutex here and never the
      // other way round: queue_job_with_id signals after releasing it.
      job_ready.wait_unless([this] {
        // A stop has to end the wait too, or the join in stop_worker would hang on an empty queue.
        if (!worker_running.load()) return true;
        MutexLock hold(job_mutex);
        return !pending_jobs.empty();
      });
      continue;
    }
    std::deque<RenderJobResult> results;
    for (RenderJob& job : jobs) {
      if (!get_texture(job.texture_id)) continue;  // released meanwhile
      CSPTexture texture =
          job.image ? job.image->create_texture(static_cast<int>(job.scale)) : CSPTexture();
      // A job without an image lands here as well; it leaves no result, so the id keeps the
      // texture it had.
      if (!texture) {
        log_message("Image job for texture " + std::to_string(job.texture_id) + " gave no texture",
                    "Engine3D", Logger::WARNING, __FILE__, __LINE__);
        continue;
      }
      texture->set_persistent(true);
      results.push_back({job.texture_id, std::move(texture), true});
    }
    if (!results.empty()) {
      // The batch is handed over under one short lock, after the slow conversion is done.
      MutexLock hold(result_mutex);
      for (RenderJobResult& r : results) completed_jobs.push_back(std::move(r));
    }
  }
  worker_running = false;
}

// A second call joins nothing, since worker_started is exchanged for false; release_resources and
// the destructor can therefore both call this.
void Renderizer::stop_worker() {
  // Set first, so that a start_worker_once call arriving from here on returns early.
  worker_stopped = true;
  worker_running = false;
  // Wakes a worker waiting on an empty queue; it finds worker_running false and leaves its loop.
  job_ready.signal_if([] { return true; });
  // A batch the worker has already taken is finished before join returns; jobs still in the queue
  // are not run.
  if (worker_started.exchange(false)) join();
}

void Renderizer::complete_jobs() {
  for (;;) {
    RenderJobResult entry;
    {
      // The lock covers only the removal of one result, so the worker can add more while
      // set_texture runs.
      MutexLock hold(result_mutex);
      if (completed_jobs.empty()) return;
      entry = std::move(completed_jobs.front());
      completed_jobs.pop_front();
    }
    // The id may have been deleted after the worker's own check; its result is then dropped.
    if (get_texture(entry.texture_id)) {
      CSPTextureHandle handle = get_texture_handle(entry.texture_id);
      // The handle reads as not loaded during the exchange and as loaded only once the new texture
      // is in place.
      if (handle) handle->set_state(TextureHandle::NOT_LOADED);
      set_texture(entry.texture_id, entry.texture);
      if (handle) handle->set_state(TextureHandle::LOADED);
    }
    // A result without the more flag ends this frame's work; those behind it wait for the next
    // call.
    if (!entry.more) return;
  }
}

void Renderizer::release_queued_textures() {
  std::deque<uint32_t> ids;
  {
    MutexLock hold(release_mutex);
    // The ids are moved out before any is deleted, so one queued during the deletions waits for
    // the next frame.
    ids.swap(release_queue);
  }
  for (uint32_t id : ids) delete_texture(id);
}

void Renderizer::end_frame() {
  int64_t us = frame_clock.get_elapsed();
  frame_clock.restart();
  // A negative clock reading counts as no time, since the cast would turn it into a huge number.
  elapsed_us += static_cast<uint64_t>(us > 0 ? us : 0);
  ++frames_this_second;
  if (elapsed_us > static_cast<uint64_t>(kOneSecondUs)) {
    fps = frames_this_second;
    frames_this_second = 0;
    // The remainder carries over: at 1016000 microseconds the frame count becomes fps and 16000
    // stay for the next second.
    elapsed_us -= kOneSecondUs;
  }
  complete_jobs();
  // Comes after complete_jobs, so an id whose job finished in this same frame is filled first and
  // then deleted.
  release_queued_textures();
  frame_step();
  // A renderer's end_frame may register or drop renderers: walk a copy.
  std::vector<CSPCustomRenderer> renderers;
  renderers.reserve(custom_renderers.size());
  // The copies hold references, so a renderer dropped by another one's end_frame lives until the
  // walk is over.
  for (auto& [name, renderer] : custom_renderers) renderers.push_back(renderer);
  for (auto& renderer : renderers) renderer->end_frame();
  ++frame_number;
  // Taken after the renderers' end_frame, so whatever they add to the counters still belongs to
  // this frame.
  last_frame_surfaces = std::exchange(frame_surfaces, 0);
  last_frame_polygons = std::exchange(frame_polygons, 0);
  last_frame_gui_polygons = std::exchange(frame_gui_polygons, 0);
}

// ---- Targets, modes, loaders.

void Renderizer::set_render_target(const std::string& name, const CSPRenderTarget& target) {
  render_targets[name] = target;
}

CSPRenderTarget Renderizer::get_render_target(const std::string& name) {
  // Uses find rather than indexing, so asking for an unknown name adds no empty entry to the map.
  auto it = render_targets.find(name);
  return it == render_targets.end() ? CSPRenderTarget() : it->second;
}

void Renderizer::change_video_mode(const VideoMode& mode) {
  VideoMode kept = current_mode;
  requested_mode = mode;
  current_mode = mode;
  // If either side is 0, as in 1920 by 0, the present display size is applied instead.
  if (requested_mode.width != 0 && requested_mode.height != 0) {
    apply_display_size(requested_mode.width, requested_mode.height);
  } else {
    apply_display_size(display_mode.width, display_mode.height);
  }
  // current_mode shows the new mode only while the size is being applied; afterwards the request
  // survives in requested_mode.
  current_mode = kept;
}

std::vector<VideoMode> Renderizer::get_video_mode_list() {
  return {};
}

Renderizer::VideoError Renderizer::take_video_error() {
  // Reading the error also clears it, so one error is reported once.
  return std::exchange(video_error, VideoError{});
}

void Renderizer::set_video_error(int32_t code, const std::string& text) {
  video_error.code = code;
  video_error.text = text;
}

void Renderizer::render_at_size(RenderListSet& target, uint32_t width, uint32_t height) {
  // Copied before the first resize, because display_mode may hold the temporary size by the time
  // the old one is restored.
  uint32_t kept_width = display_mode.width;
  uint32_t kept_height = display_mode.height;
  apply_display_size(width, height);
  render_frame_to(target);
  apply_display_size(kept_width, kept_height);
}

void Renderizer::release_resources() {
  for (auto& material : particle_materials) material = {};
  // The map is emptied before the targets are released, so code reached from their destruction
  // finds no half-removed entries.
  auto targets = std::move(render_targets);
  render_targets.clear();
  targets.clear();
  auto renderers = std::move(custom_renderers);
  custom_renderers.clear();
  renderers.clear();
  color_correction.reset();
  remove_render_target("ShadowMap.Depth");
  remove_render_target("ShadowMap.Color");
  // From here on start_worker_once returns early, so images queued later stay in the queue.
  stop_worker();
}

void Renderizer::create_color_correction() {
  // The old object's texture goes before the new one asks for its own.
  color_correction.reset();
  color_correction = std::make_unique<ColorCorrection>();
}

void Renderizer::set_material_loader(IMaterialLoader* loader) {
  // Removing the loader clears its materials while material_loader still points to it; replacing
  // one loader directly with another clears nothing.
  if (!loader && material_loader) material_loader->clear_materials();
  material_loader = loader;
}

// Answers a shader, found through the loader's get_shader, and an empty pointer when there is no
// loader.
CountedPtr<IShader> Renderizer::get_material(const char* name) {
  return material_loader ? material_loader->get_shader(name) : CountedPtr<IShader>();
}

CountedPtr<IMaterial> Renderizer::create_material(const char* name) {
  return material_loader ? material_loader->create_material(name) : CountedPtr<IMaterial>();
}

CountedPtr<IMaterial> Renderizer::create_material_ex(const char* name, uint32_t texture_id,
                                                     bool persistent) {
  return material_loader ? material_loader->create_material_ex(name, texture_id, persistent)
                         : CountedPtr<IMaterial>();
}

void Renderizer::reload_shaders() {
  if (material_loader) {
    material_loader->reload_shaders();
  } else {
    // The back end's own reload is only the fallback for when no loader is registered.
    reload_back_end_shaders();
  }
}

void Renderizer::process_events() {
  if (input_manager) input_manager->process_events();
}

// ---- Custom renderers.

void Renderizer::register_custom_renderer(CustomRenderer* renderer) {
  // The registry takes over the creator's reference. The earlier entry is
  // released after the map is consistent again.
  auto adopted = CSPCustomRenderer::adopt(renderer);
  // A second renderer with the same name takes over the entry instead of being added beside it.
  CSPCustomRenderer& slot = custom_renderers[renderer->get_name()];
  std::swap(slot, adopted);
}

void Renderizer::unregister_custom_renderer(CustomRenderer* renderer) {
  auto it = custom_renderers.find(renderer->get_name());
  // After a replacement the name may belong to a different renderer, which has to stay registered.
  if (it == custom_renderers.end() || it->second.get() != renderer) return;
  // The object is being destroyed: the entry's release must not delete it
  // again.
  ++renderer->ref_count;
  custom_renderers.erase(it);
}

// The pointer carries no reference, so it must not be kept past the point where the renderer is
// dropped.
CustomRenderer* Renderizer::find_custom_renderer(const std::string& name) {
  auto it = custom_renderers.find(name);
  return it == custom_renderers.end() ? nullptr : it->second.get();
}

// ---- Options reset.

void Renderizer::reset_options() {
  GlobalVars* vars = GlobalVars::get_instance();
  // Runs only on request: the option has to exist and be other than 0.
  if (!vars || !vars->is_var("vg_reset_options")) return;
  if (vars->get_int_var("vg_reset_options") == 0) return;

  static const char* const kDepthBias[4] = {
      "vg_shadowmaps_depth_bias_0", "vg_shadowmaps_depth_bias_1", "vg_shadowmaps_depth_bias_2",
      "vg_shadowmaps_depth_bias_3"};
  static const char* const kNormalBias[4] = {
      "vg_shadowmaps_depth_normal_bias_0", "vg_shadowmaps_depth_normal_bias_1",
      "vg_shadowmaps_depth_normal_bias_2", "vg_shadowmaps_depth_normal_bias_3"};
  static const char* const kToDefault[] = {"vg_ssao_intensity", "vg_ssao_range_check",
                                           "vg_terrain_specular_power",
                                           "vg_terrain_specular_factor"};
  auto restore_default = [&](const char* name) {
    // Without a registered default there is nothing to go back to.
    if (vars->is_var(name, GlobalVars::VAR)) {
      vars->set_float_var(name, vars->get_float_var(name, GlobalVars::VAR));
    }
  };
  // The four normal biases come from a fixed table, unlike the depth biases, which go back to
  // their registered defaults.
  for (int i = 0; i < 4; ++i) vars->set_float_var(kNormalBias[i], kResetShadowNormalBias[i]);
  for (const char* name : kDepthBias) restore_default(name);
  for (const char* name : kToDefault) restore_default(name);

  log_message("Reset Options to default", "Engine3D", Logger::INFO, __FILE__, __LINE__);

  const bool high = detected_shader_model >= 3;
  if (high) {
    vars->set_int_var("vg_max_current_shader_model", 3);
    shader_model = 3;
  } else {
    // The low preset changes the option alone and leaves the shader_model member as it is.
    vars->set_int_var("vg_max_current_shader_model", 2);
  }
  for (const PresetRow& row : kPreset) {
    // For example, vg_character_lod becomes the float 3 with the high preset and 0 with the low
    // one, while vg_water_lod becomes the integer 1 or 0.
    float value = high ? row.high : row.low;
    if (row.is_float) {
      vars->set_float_var(row.name, value);
    } else {
      vars->set_int_var(row.name, static_cast<int>(value));
    }
  }
  // Cleared before saving, or the stored options would ask for the same reset again.
  vars->set_int_var("vg_reset_options", 0);
  vars->save("");
}

// ---- Back-end operations a back end leaves alone: neutral answers.

bool Renderizer::open_display(uint32_t, uint32_t, uint32_t, bool, bool) {
  return false;
}
void Renderizer::create_standard_materials() {}
bool Renderizer::must_not_idle() {
  return false;
}
bool Renderizer::ignores_resize() {
  return false;
}
void Renderizer::set_window_title(const std::string&) {}
void Renderizer::add_cursor_image(const void*) {}
void Renderizer::set_window_shown(bool) {}
void Renderizer::set_second_switch(bool) {}
void Renderizer::center_window() {}
bool Renderizer::is_deferred() {
  return false;
}
void Renderizer::set_draw_state(int32_t) {}
// An empty handle, which callers have to test before use; the same goes for the other empty
// pointers answered below.
CSPTextureHandle Renderizer::get_last_frame_texture() {
  return {};
}
void Renderizer::capture_last_frame_texture() {}
void Renderizer::release_last_frame_texture() {}
void Renderizer::apply_lighting_settings() {}
void Renderizer::add_render_target_template(const std::string&, const RenderTargetTemplate&) {}
void Renderizer::add_render_target(const std::string&, const CSPRenderTarget&) {}
// Answers -1 because 0 could be a real index; the other index lookups and registrations below do
// the same.
int32_t Renderizer::find_render_target_template(const std::string&) {
  return -1;
}
int32_t Renderizer::get_texture_id(const std::string&) {
  return -1;
}
RenderTargetTemplate Renderizer::get_render_target_template(int32_t) {
  return {};
}
CountedPtr<IManagedObject> Renderizer::get_render_setup(const std::string&) {
  return {};
}
CSPRenderTarget Renderizer::get_texture_record(uint32_t) {
  return {};
}
CSPRenderTarget Renderizer::new_render_target() {
  return {};
}
CSPRenderMode Renderizer::new_render_pass_list() {
  return {};
}
CSPRenderPass Renderizer::new_render_pass() {
  return {};
}
CSPRenderMode Renderizer::get_render_mode(const std::string&) {
  return {};
}
void Renderizer::add_render_path_object(const std::string&, const CSPRenderMode&) {}
CSPTextureHandle Renderizer::new_texture_record() {
  return {};
}
void Renderizer::remove_render_target_template(const std::string&) {}
void Renderizer::remove_render_target(const std::string&) {}
void Renderizer::remove_render_mode(const std::string&) {}
CountedPtr<IShader> Renderizer::new_shader() {
  return {};
}
CountedPtr<IShader> Renderizer::get_shader(int32_t) {
  return {};
}
int32_t Renderizer::register_shader(const CountedPtr<IShader>&) {
  return -1;
}
std::string Renderizer::get_shader_extension() {
  return {};
}
CountedPtr<IMaterial> Renderizer::new_material(IShader*) {
  return {};
}
CountedPtr<IMaterial> Renderizer::get_default_material() const {
  return {};
}
CountedPtr<IMaterial> Renderizer::get_registered_material(int32_t) {
  return {};
}
int32_t Renderizer::register_material(const CountedPtr<IMaterial>&) {
  return -1;
}
bool Renderizer::is_minimal_mode() {
  return false;
}
bool Renderizer::scales_fog() {
  return false;
}
// A back end that overrides this has to call release_resources itself, or the worker runs on until
// the destructor.
bool Renderizer::shutdown() {
  release_resources();
  return true;
}
void Renderizer::set_cursor(uint32_t, uint64_t, uint32_t) {}
void Renderizer::set_scene_enabled(bool) {}
// Input counts as active unless a back end says otherwise.
bool Renderizer::is_input_active() {
  return true;
}
bool Renderizer::set_display_mode(uint32_t, uint32_t, uint32_t, bool) {
  return false;
}
// Both modes take the new size, so a later change_video_mode call without a size falls back to
// what the window really has; current_mode is not touched.
void Renderizer::window_resized(uint32_t width, uint32_t height) {
  display_mode.width = requested_mode.width = width;
  display_mode.height = requested_mode.height = height;
}
void Renderizer::unload_texture(uint32_t) {}
uint32_t Renderizer::get_default_texture_id() {
  return 0;
}
uint32_t Renderizer::get_texture_count() {
  return 0;
}
bool Renderizer::supports_video() {
  return false;
}
uint32_t Renderizer::create_dynamic_texture(uint32_t, uint32_t, bool) {
  return 0;
}
void Renderizer::update_dynamic_texture(uint32_t, const void*) {}
void Renderizer::set_pass_texture(int32_t, const CountedPtr<IManagedObject>&) {}
void Renderizer::delete_dynamic_texture(uint32_t) {}
void Renderizer::gui_end_drawing() {}
// The bitmap is left as it was, and nothing tells the caller that no pixels were read.
void Renderizer::read_pixels(int32_t, int32_t, BitMap&) {}
void Renderizer::draw_gui_mesh(float, float, float, Mesh*, const GuiEmbeddedMeshList&,
                               const GuiTextRecordList&) {}
void Renderizer::set_scissor(int32_t, int32_t, int32_t, int32_t) {}
void Renderizer::disable_scissor() {}
void Renderizer::push_viewport_top_left(int32_t, int32_t, int32_t, int32_t, bool, bool, bool) {}
void Renderizer::pop_viewport_and_matrix() {}
void Renderizer::set_wireframe(bool) {}
void Renderizer::set_cursor_visible(bool) {}
bool Renderizer::is_frame_skipped() {
  return false;
}
void Renderizer::set_clip_enabled(bool) {}
void Renderizer::draw_custom_instances(RenderPass*, CustomRenderList&) {}
void Renderizer::gui_draw_quad(uint32_t, float, float, float, float) {}
bool Renderizer::save_screenshot(const std::string&) {
  return false;
}
// Null here, so callers have to check the parameter before writing to it.
MaterialParameter* Renderizer::get_global_parameter(const char*) {
  return nullptr;
}
void Renderizer::debug_draw(const float*, uint32_t, float, float) {}
void Renderizer::clear_debug_draw() {}
void Renderizer::draw_impostors(IMaterial*, Mesh&, const void*, uint16_t) {}
CountedPtr<IManagedObject> Renderizer::get_impostor_context() {
  return {};
}
void Renderizer::set_global_texture(const char*, const CSPTextureHandle&) {}
CountedPtr<VertexBuffer> Renderizer::get_skinning_buffer(uint32_t) {
  return {};
}
void Renderizer::set_global_vector(const char*, float, float, float, float) {}
