#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/engine3d/renderer/render_target_template.h"
#include "core_engine/graphics/engine3d/renderizer/custom_renderer.h"
#include "core_engine/graphics/engine3d/renderizer/gui_mesh_lists.h"
#include "core_engine/graphics/engine3d/renderizer/i_input_manager.h"
#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/renderizer/i_material_loader.h"
#include "core_engine/graphics/engine3d/renderizer/i_shader.h"
#include "core_engine/graphics/engine3d/renderizer/i_texture_loader.h"
#include "core_engine/graphics/engine3d/renderizer/light_set.h"
#include "core_engine/graphics/engine3d/renderizer/render_mode.h"
#include "core_engine/graphics/engine3d/renderizer/render_pass.h"
#include "core_engine/graphics/engine3d/renderizer/render_target.h"
#include "core_engine/graphics/engine3d/renderizer/texture_handle.h"
#include "core_engine/graphics/engine3d/renderizer/video_mode.h"
#include "core_engine/graphics/engine3d/resources/index_buffer.h"
#include "core_engine/graphics/engine3d/resources/vertex_buffer.h"
#include "core_engine/graphics/engine3d/types/fog_defaults.h"
#include "core_engine/graphics/readers/image.h"
#include "core_engine/graphics/types/bitmap.h"
#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/graphics/types/texture.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/hash_string.h"
#include "core_engine/platform/condition.h"
#include "core_engine/platform/mutex.h"
#include "core_engine/platform/stopwatch.h"
#include "core_engine/platform/thread.h"

class ColorCorrection;
class CustomRenderList;
class FrameState;
class MaterialParameter;
class Mesh;
class RenderListSet;

// Name keys of the renderer's maps hash with the engine's string hash.
struct RenderizerNameHash {
  size_t operator()(const std::string& key) const { return hash_string(key.data(), key.size()); }
};

// The engine's one renderer: an abstract front end that the graphics back
// end derives from. The front end owns the image worker, the frame step,
// the options reset, the custom-renderer registry, the named render
// targets, the video modes and the registered loaders.
//
// Threads: queue_job, queue_job_with_id and queue_texture_id may be called
// from any thread; the worker runs `run`; everything else is the main
// thread's. Lock rule: never take result_mutex or release_mutex while
// holding job_mutex, nor job_mutex while holding either of them.
class Renderizer : public Thread, public sigc::trackable {
 public:
  struct RenderJob {
    uint32_t texture_id = 0;
    CountedPtr<Image> image;
    uint32_t scale = 1;
  };
  struct RenderJobResult {
    uint32_t texture_id = 0;
    CSPTexture texture;
    bool more = true;
  };
  // Why the last video mode change failed; code 0 and an empty text when
  // nothing failed since it was last read.
  struct VideoError {
    int32_t code = 0;
    std::string text;
  };
  // The codes of VideoError.
  enum VideoErrorCode : int32_t {
    VIDEO_ERROR_NONE = 0,
    // The mode asked for is the one set.
    VIDEO_ERROR_SAME_MODE = 1,
    // A width or height of 0.
    VIDEO_ERROR_EMPTY_SIZE = 2,
    // The window system refused the mode.
    VIDEO_ERROR_REFUSED = 3,
  };
  // What a back-end factory makes for create_renderer.
  using BackEndFactory = Renderizer* (*)(int argument_count, char** arguments);
  // The texture registry as piece callers see it.
  class TextureRegistry {
   public:
    explicit TextureRegistry(Renderizer& owner) : r(owner) {}
    uint32_t add(const CSPTexture& texture) { return r.add_texture(texture); }
    void release(uint32_t texture_id) { r.queue_texture_id(texture_id); }

   private:
    Renderizer& r;
  };

  ~Renderizer() override;
  Renderizer(const Renderizer&) = delete;
  Renderizer& operator=(const Renderizer&) = delete;

  // Null for any name but "opengl", an empty factory slot, or while a
  // renderer exists. The arguments are passed on unused.
  static Renderizer* create_renderer(const char* api_name, int argument_count, char** arguments);
  static Renderizer* get_instance();
  static void set_back_end_factory(BackEndFactory factory);

  // ---- Front end.
  CountedPtr<VertexBuffer> create_vertex_buffer() { return new_vertex_buffer(); }
  CountedPtr<IndexBuffer> create_index_buffer() { return new_index_buffer(); }
  bool is_texture_ready(uint32_t texture_id);
  bool is_texture_pending(uint32_t texture_id) { return !is_texture_ready(texture_id); }
  uint32_t register_texture(const CSPTexture& texture) { return add_texture(texture); }
  uint32_t upload_texture(const CSPTexture& texture) { return add_texture(texture); }
  TextureRegistry get_texture_registry() { return TextureRegistry(*this); }
  CSPTextureHandle get_job(uint32_t texture_id) { return get_texture_handle(texture_id); }

  uint32_t queue_job(const CountedPtr<Image>& image, uint32_t scale);
  bool queue_job_with_id(uint32_t texture_id, const CountedPtr<Image>& image, uint32_t scale);
  bool requeue_job(uint32_t texture_id, const CountedPtr<Image>& image, uint32_t scale) {
    return queue_job_with_id(texture_id, image, scale);
  }
  void queue_texture_id(uint32_t texture_id);
  void end_frame();
  void stop_worker();
  void complete_jobs();
  void release_queued_textures();

  void set_render_target(const std::string& name, const CSPRenderTarget& target);
  CSPRenderTarget get_render_target(const std::string& name);
  // Makes the colour correction (replacing one made before); the back end
  // calls it when its display opens.
  void create_color_correction();
  void change_video_mode(const VideoMode& mode);

  // ---- Display queries, for callers that know no back end.
  // The modes the back end offers, in its order (see video_mode_less); those
  // the display can switch to whole have the full-screen flag.
  virtual std::vector<VideoMode> get_video_mode_list();
  // The last video error, cleared by reading it.
  VideoError take_video_error();
  // Kept until read; a back end calls it whenever set_display_mode fails.
  void set_video_error(int32_t code, const std::string& text);
  // The graphics device's own description (for OpenGL its renderer string);
  // empty before the display opens.
  const std::string& get_video_device_description() const { return video_device_description; }
  void render_at_size(RenderListSet& target, uint32_t width, uint32_t height);
  void release_resources();

  void set_texture_loader(Engine3D::ITextureLoader* loader) { texture_loader = loader; }
  void set_input_manager(Engine3D::IInputManager* manager) { input_manager = manager; }
  void set_material_loader(IMaterialLoader* loader);
  CountedPtr<IShader> get_material(const char* name);
  CountedPtr<IMaterial> create_material(const char* name);
  CountedPtr<IMaterial> create_material_ex(const char* name, uint32_t texture_id, bool persistent);
  void reload_shaders();

  // Custom-renderer registry; CustomRenderer calls these.
  void register_custom_renderer(CustomRenderer* renderer);
  void unregister_custom_renderer(CustomRenderer* renderer);
  CustomRenderer* find_custom_renderer(const std::string& name);

  // ---- Virtual operations, with their ordinals. 1 is Thread::run; 2 and 3
  // are the destructors.
  void run() override;                                       // 1
  virtual void delete_texture(uint32_t texture_id) = 0;      // 6
  virtual CountedPtr<VertexBuffer> new_vertex_buffer() = 0;  // 7
  virtual CountedPtr<IndexBuffer> new_index_buffer() = 0;    // 8
  virtual void reload_back_end_shaders() = 0;                // 9
  virtual void frame_step() = 0;                             // 10
  virtual bool open_display(uint32_t width, uint32_t height, uint32_t bpp, bool fullscreen,
                            bool developer_mode);           // 11
  virtual void create_standard_materials();                 // 12
  virtual bool must_not_idle();                             // 14
  virtual bool ignores_resize();                            // 15
  virtual void set_window_title(const std::string& title);  // 16
  virtual void add_cursor_image(const void* image);         // 18
  virtual void set_window_shown(bool on);                   // 19
  virtual void set_second_switch(bool on);                  // 20
  virtual void center_window();                             // 21
  virtual bool is_deferred();                               // 22
  virtual void set_draw_state(int32_t state);               // 24
  virtual CSPTextureHandle get_last_frame_texture();        // 25
  virtual void capture_last_frame_texture();                // 26
  virtual void release_last_frame_texture();                // 27
  virtual void apply_lighting_settings();                   // 28
  virtual void add_render_target_template(const std::string& name,
                                          const RenderTargetTemplate& descriptor);         // 29
  virtual void add_render_target(const std::string& name, const CSPRenderTarget& target);  // 30
  virtual int32_t find_render_target_template(const std::string& name);                    // 31
  virtual int32_t get_texture_id(const std::string& name);                                 // 32
  virtual RenderTargetTemplate get_render_target_template(int32_t index);                  // 34
  virtual CountedPtr<IManagedObject> get_render_setup(const std::string& name);            // 35
  virtual CSPRenderTarget get_texture_record(uint32_t texture_id);                         // 36
  virtual void apply_display_size(uint32_t width, uint32_t height) = 0;                    // 37
  virtual CSPRenderTarget new_render_target();                                             // 38
  virtual CSPRenderMode new_render_pass_list();                                            // 39
  virtual CSPRenderPass new_render_pass();                                                 // 40
  virtual CSPRenderMode get_render_mode(const std::string& name);                          // 41
  virtual void add_render_path_object(const std::string& name,
                                      const CSPRenderMode& mode);              // 42
  virtual CSPTextureHandle new_texture_record();                               // 43
  virtual void remove_render_target_template(const std::string& name);         // 44
  virtual void remove_render_target(const std::string& name);                  // 45
  virtual void remove_render_mode(const std::string& name);                    // 46
  virtual CountedPtr<IShader> new_shader();                                    // 47
  virtual CountedPtr<IShader> get_shader(int32_t shader_id);                   // 49
  virtual int32_t register_shader(const CountedPtr<IShader>& shader);          // 50
  virtual std::string get_shader_extension();                                  // 52
  virtual CountedPtr<IMaterial> new_material(IShader* shader);                 // 53
  virtual CountedPtr<IMaterial> get_registered_material(int32_t material_id);  // 55
  virtual int32_t register_material(const CountedPtr<IMaterial>& material);    // 56
  virtual void process_events();                                               // 58
  virtual uint32_t get_fps() { return fps; }                                   // 60
  virtual uint32_t get_video_memory() { return video_memory; }                 // 61
  virtual bool is_fixed_pipeline() final { return shader_model <= 0; }         // 62
  // The material drawn where one is missing or not ready; none here.
  virtual CountedPtr<IMaterial> get_default_material() const;
  // Whether the shaders cannot be used: the back end may also answer true when
  // the driver lacks what they need.
  virtual bool fixed_pipeline_in_use() const { return shader_model <= 0; }
  virtual bool is_minimal_mode();  // 63
  // Whether the back end scales the fog distances it draws with.
  virtual bool scales_fog();
  // False when there was nothing to shut down.
  virtual bool shutdown();                                                  // 64
  virtual void set_cursor(uint32_t cursor, uint64_t pair, uint32_t extra);  // 65
  virtual void set_scene_enabled(bool on);                                  // 66
  virtual bool is_input_active();                                           // 67
  virtual bool set_display_mode(uint32_t width, uint32_t height, uint32_t bpp,
                                bool fullscreen);                                         // 68
  virtual void window_resized(uint32_t width, uint32_t height);                           // 69
  virtual uint32_t get_surface_count() { return last_frame_surfaces; }                    // 70
  virtual uint32_t get_polygon_count() { return last_frame_polygons; }                    // 71
  virtual uint32_t get_gui_polygon_count() { return last_frame_gui_polygons; }            // 72
  virtual uint32_t new_texture_id() = 0;                                                  // 74
  virtual uint32_t add_texture(const CSPTexture& texture) = 0;                            // 75
  virtual bool set_texture(uint32_t texture_id, const CSPTexture& texture) = 0;           // 76
  virtual void unload_texture(uint32_t texture_id);                                       // 77
  virtual CSPTexture get_texture(uint32_t texture_id) = 0;                                // 78
  virtual CSPTextureHandle get_texture_handle(uint32_t texture_id) = 0;                   // 80
  virtual uint32_t get_default_texture_id();                                              // 83
  virtual uint32_t get_texture_count();                                                   // 87
  virtual bool supports_video();                                                          // 88
  virtual uint32_t create_dynamic_texture(uint32_t width, uint32_t height, bool flag);    // 89
  virtual void update_dynamic_texture(uint32_t texture_id, const void* pixels);           // 90
  virtual void set_pass_texture(int32_t slot, const CountedPtr<IManagedObject>& object);  // 91
  virtual void delete_dynamic_texture(uint32_t texture_id);                               // 92
  virtual void gui_end_drawing();                                                         // 96
  virtual void read_pixels(int32_t x, int32_t y, BitMap& out);                            // 97
  virtual void set_clip_enabled(bool on);                                                 // 99
  virtual void draw_custom_instances(RenderPass* pass, CustomRenderList& list);           // 100
  virtual void render_frame_to(RenderListSet& target) = 0;                                // 101
  virtual void gui_draw_quad(uint32_t texture_id, float x, float y, float width,
                             float height);                    // 103
  virtual bool save_screenshot(const std::string& file_name);  // 105
  // The name a screenshot is about to be saved under; the front end keeps
  // nothing of it.
  virtual void note_screenshot_name(const std::string& /*name*/) {}
  virtual MaterialParameter* get_global_parameter(const char* name);                 // 107
  virtual void debug_draw(const float* position, uint32_t color, float a, float b);  // 110
  // Forgets the debugging primitives gathered so far (the scene's frame
  // setup calls it when it drops the previous frame's debug meshes).
  virtual void clear_debug_draw();
  virtual void draw_impostors(IMaterial* material, Mesh& mesh, const void* vertices,
                              uint16_t quad_count);                                      // 117
  virtual void set_global_texture(const char* name, const CSPTextureHandle& texture);    // 119
  virtual CountedPtr<VertexBuffer> get_skinning_buffer(uint32_t vertex_count);           // 120
  virtual void set_global_vector(const char* name, float x, float y, float z, float w);  // 121
  // Puts the graphics options back to the presets for the detected
  // hardware when vg_reset_options asks for it.
  virtual void reset_options();
  // What a back end keeps with the impostor list while it draws it; none
  // unless a back end answers one.
  virtual CountedPtr<IManagedObject> get_impostor_context();
  // Draws a GUI mesh and its embedded meshes translated to (x, y, depth),
  // surfaces in their order.
  virtual void draw_gui_mesh(float x, float y, float depth, Mesh* mesh,
                             const GuiEmbeddedMeshList& embedded, const GuiTextRecordList& texts);
  // Replaces every scissor by one rectangle in top-left window coordinates.
  virtual void set_scissor(int32_t x, int32_t y, int32_t width, int32_t height);
  // Drops every scissor and switches the test off.
  virtual void disable_scissor();
  // Begins drawing into a viewport whose y counts from the window's top;
  // pop_viewport_and_matrix ends it.
  virtual void push_viewport_top_left(int32_t x, int32_t y, int32_t width, int32_t height,
                                      bool depth_test, bool clear_depth, bool clear_color);
  virtual void pop_viewport_and_matrix();
  virtual void set_wireframe(bool on);
  virtual void set_cursor_visible(bool visible);
  // The frame-skip test: true while a frame would not be seen (the window is
  // minimised or hidden), so that the caller draws nothing.
  virtual bool is_frame_skipped();

  // ---- Named fields.
  VideoMode current_mode;
  uint32_t caps = 0;
  uint32_t max_hardware_bones = 0;
  int32_t detected_shader_model = 0;
  int32_t shader_model = 0;
  // The byte order of vertex colours: 0 red first, 2 blue first (B, G, R, A).
  int32_t color_order = 0;
  // While set, the passes that honour it (the beam renderer's) draw nothing
  // in the frame; false at construction.
  bool skip_flag = false;
  // The shared particle materials by blending mode (additive, modulate,
  // lerp, replace), made by the first particle effect; empty until then and
  // again once the resources are released.
  std::array<CountedPtr<IMaterial>, 4> particle_materials;
  int32_t hardware_class = 0;
  int32_t api_kind = 0;
  std::unordered_map<std::string, CSPRenderTarget, RenderizerNameHash> render_targets;
  IMaterialLoader* material_loader = nullptr;
  Engine3D::ITextureLoader* texture_loader = nullptr;
  Engine3D::IInputManager* input_manager = nullptr;
  std::unique_ptr<ColorCorrection> color_correction;
  // Emitted when textures and shader globals must be set again (the back
  // end's standard materials were made anew).
  sigc::signal<void> resources_reset;
  // Distance fog and sky, written by the weather and read by the back end
  // each frame. Sky colours: bright horizon, horizon, zenith, clouds.
  RGBA_Color fog_color{0, 0, 0, 255};
  float fog_start = FOG_DEFAULT_START;
  float fog_end = FOG_DEFAULT_END;
  std::array<RGBA_Color, 4> sky_colors{};
  // Sky state the weather writes for the back end: how much the stars show
  // and the clouds blend (0 to 1), and where the sun's billboard stands.
  float star_visibility = 0.0f;
  float cloud_blend = 0.0f;
  Vector3D sun_position;
  Mutex job_mutex{"Renderizer Mutex"};
  uint32_t last_frame_gui_polygons = 0;
  uint32_t last_frame_surfaces = 0;
  uint32_t last_frame_polygons = 0;
  uint32_t frame_gui_polygons = 0;
  uint32_t frame_surfaces = 0;
  uint32_t frame_polygons = 0;
  uint32_t fps = 0;
  uint32_t video_memory = 0;
  std::atomic<bool> worker_running{false};
  Stopwatch frame_clock{true};
  uint64_t elapsed_us = 0;
  uint32_t frames_this_second = 0;
  uint32_t frame_number = 0;
  // This frame's lights, copied from the main lists' registry by the scene's
  // frame setup; entries point at lights without counting them.
  CountedPtr<LightSet> frame_lights;
  // The view the back end is drawing (its camera list), set by the back end
  // for each frame; custom renderers read its main camera here.
  CountedPtr<FrameState> current_camera;
  VideoMode display_mode;
  VideoMode requested_mode;
  std::unordered_map<std::string, CSPCustomRenderer, RenderizerNameHash> custom_renderers;
  Mutex result_mutex;
  std::deque<RenderJobResult> completed_jobs;
  std::deque<RenderJob> pending_jobs;
  Mutex release_mutex;
  std::deque<uint32_t> release_queue;
  VideoError video_error;
  std::string video_device_description;

 protected:
  // The back end publishes itself at the end of its constructor.
  Renderizer();
  static void publish_instance(Renderizer* renderer);

 private:
  void start_worker_once();
  // Set by stop_worker: later jobs stay queued and start nothing.
  std::atomic<bool> worker_stopped{false};
  // Guards start and join of the one worker thread.
  std::atomic<bool> worker_started{false};
  // Wakes the idle worker when a job is queued or the worker is stopped.
  Condition job_ready;
};
