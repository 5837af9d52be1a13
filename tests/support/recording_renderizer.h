#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/math/matrix4d.h"

// A back end without graphics for tests: records each back-end call in
// order, keeps textures by id with one handle per id. Install it with
// install_factory, then make it with Renderizer::create_renderer("opengl").
class RecordingRenderizer : public Renderizer {
 public:
  struct Call {
    std::string name;
    std::vector<int64_t> args;
    std::thread::id thread;
  };

  class Handle : public TextureHandle {
   public:
    int32_t get_state() const override { return state.load(); }
    void set_state(int32_t s) override { state = s; }
    bool is_ready() const override { return state.load() == LOADED; }
    int32_t get_texture_resource_id() const override { return resource_id; }
    void set_texture_resource_id(int32_t id) override { resource_id = id; }
    uint32_t get_texture_id() const override { return texture_id; }
    void set_texture_id(uint32_t id) override { texture_id = id; }
    // Keeps width × height × depth zeroed texels; state 3, as the renderer
    // makes it for itself.
    bool create_volume(uint32_t width, uint32_t height, uint32_t depth) override;
    // Copies the texels in and counts the upload.
    bool update_volume(const void* data) override;

    std::atomic<int32_t> state{NOT_LOADED};
    int32_t resource_id = -1;
    uint32_t texture_id = 0;
    // Test switches: the call answers false and changes nothing.
    bool fail_create_volume = false;
    bool fail_update_volume = false;
    std::vector<uint32_t> volume_texels;
    int volume_uploads = 0;
  };

  RecordingRenderizer();
  ~RecordingRenderizer() override;

  static void install_factory();
  static Renderizer* create(int argument_count, char** arguments);

  std::vector<Call> calls();
  // Names of the recorded calls, in order; `only` keeps those names.
  std::vector<std::string> call_names(const std::set<std::string>& only = {});
  void clear_calls();

  // Holds a worker-thread get_texture of `id` until release_gate.
  void hold_worker_at(uint32_t id);
  // Waits until the worker sits in the gate; false after 10 s.
  bool wait_for_gate();
  void release_gate();

  // ---- Back end.
  void delete_texture(uint32_t texture_id) override;
  CountedPtr<VertexBuffer> new_vertex_buffer() override;
  CountedPtr<IndexBuffer> new_index_buffer() override;
  void reload_back_end_shaders() override;
  void frame_step() override;
  void apply_display_size(uint32_t width, uint32_t height) override;
  void render_frame_to(RenderListSet& target) override;
  void remove_render_target(const std::string& name) override;
  uint32_t new_texture_id() override;
  uint32_t add_texture(const CSPTexture& texture) override;
  bool set_texture(uint32_t texture_id, const CSPTexture& texture) override;
  CSPTexture get_texture(uint32_t texture_id) override;
  CSPTextureHandle get_texture_handle(uint32_t texture_id) override;
  bool shutdown() override;
  CountedPtr<VertexBuffer> get_skinning_buffer(uint32_t vertex_count) override;
  bool is_minimal_mode() override { return minimal_mode; }
  bool fixed_pipeline_in_use() const override {
    return fixed_pipeline ? *fixed_pipeline : shader_model <= 0;
  }
  void add_render_target_template(const std::string& name,
                                  const RenderTargetTemplate& descriptor) override;
  void add_render_target(const std::string& name, const CSPRenderTarget& target) override;
  int32_t find_render_target_template(const std::string& name) override;
  RenderTargetTemplate get_render_target_template(int32_t index) override;
  CSPRenderMode get_render_mode(const std::string& name) override;
  void add_render_path_object(const std::string& name, const CSPRenderMode& mode) override;
  void remove_render_target_template(const std::string& name) override;
  void remove_render_mode(const std::string& name) override;
  // Recorded as "set_wireframe" with 1 or 0.
  void set_wireframe(bool on) override;
  CountedPtr<IShader> get_shader(int32_t shader_id) override;
  int32_t register_shader(const CountedPtr<IShader>& shader) override;

  // Every other slot: recorded, then the front end's neutral answer;
  // open_display throws as the OpenGL back end does when
  // open_display_error is set.
  bool open_display(uint32_t width, uint32_t height, uint32_t bpp, bool fullscreen,
                    bool developer_mode) override;
  void create_standard_materials() override;
  bool must_not_idle() override;
  bool ignores_resize() override;
  void set_window_title(const std::string& title) override;
  void add_cursor_image(const void* image) override;
  void set_window_shown(bool on) override;
  void set_second_switch(bool on) override;
  void center_window() override;
  bool is_deferred() override;
  void set_draw_state(int32_t state) override;
  CSPTextureHandle get_last_frame_texture() override;
  void capture_last_frame_texture() override;
  void release_last_frame_texture() override;
  void apply_lighting_settings() override;
  CountedPtr<IManagedObject> get_render_setup(const std::string& name) override;
  // Slot 32 answers a target's position among `targets`, slot 36 the target
  // at a position; 38 to 40 make memory doubles.
  int32_t get_texture_id(const std::string& name) override;
  CSPRenderTarget get_texture_record(uint32_t texture_id) override;
  CSPRenderTarget new_render_target() override;
  CSPRenderMode new_render_pass_list() override;
  CSPRenderPass new_render_pass() override;
  CSPTextureHandle new_texture_record() override;
  CountedPtr<IShader> new_shader() override;
  std::string get_shader_extension() override;
  // Slot 53 makes a memory material on a memory shader (with its handles), or
  // without a shader, unless `material_factory` is set; 56 appends to
  // `registered_materials` and answers the position, which 55 looks up.
  CountedPtr<IMaterial> new_material(IShader* shader) override;
  // A memory material made at construction, so that tests tell it from none.
  CountedPtr<IMaterial> get_default_material() const override { return default_material; }
  CountedPtr<IMaterial> get_registered_material(int32_t material_id) override;
  int32_t register_material(const CountedPtr<IMaterial>& material) override;
  void process_events() override;
  void set_cursor(uint32_t cursor, uint64_t pair, uint32_t extra) override;
  void set_cursor_visible(bool visible) override;
  void set_scene_enabled(bool on) override;
  bool is_input_active() override;
  // Refuses with refuse_display_mode's error when that is set; else, with
  // accept_display_mode, makes the mode current and answers true; else the
  // front end's false.
  bool set_display_mode(uint32_t width, uint32_t height, uint32_t bpp, bool fullscreen) override;
  // video_mode_list, unrecorded.
  std::vector<VideoMode> get_video_mode_list() override { return video_mode_list; }
  // Recorded; answers frame_skipped_answer.
  bool is_frame_skipped() override;
  void window_resized(uint32_t width, uint32_t height) override;
  void unload_texture(uint32_t texture_id) override;
  uint32_t get_default_texture_id() override;
  uint32_t get_texture_count() override;
  bool supports_video() override;
  uint32_t create_dynamic_texture(uint32_t width, uint32_t height, bool flag) override;
  void update_dynamic_texture(uint32_t texture_id, const void* pixels) override;
  void delete_dynamic_texture(uint32_t texture_id) override;
  void set_pass_texture(int32_t slot, const CountedPtr<IManagedObject>& object) override;
  void gui_end_drawing() override;
  void read_pixels(int32_t x, int32_t y, BitMap& out) override;
  void set_clip_enabled(bool on) override;
  void set_scissor(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void disable_scissor() override;
  // Recorded as {x, y, width, height, depth test, clear depth, clear colour}.
  void push_viewport_top_left(int32_t x, int32_t y, int32_t width, int32_t height, bool depth_test,
                              bool clear_depth, bool clear_color) override;
  void pop_viewport_and_matrix() override;
  // Recorded as {x, y, depth, the mesh's address, the embedded count}, the
  // floats truncated.
  void draw_gui_mesh(float x, float y, float depth, Mesh* mesh, const GuiEmbeddedMeshList& embedded,
                     const GuiTextRecordList& texts) override;
  void draw_custom_instances(RenderPass* pass, CustomRenderList& list) override;
  void gui_draw_quad(uint32_t texture_id, float x, float y, float width, float height) override;
  bool save_screenshot(const std::string& file_name) override;
  MaterialParameter* get_global_parameter(const char* name) override;
  void debug_draw(const float* position, uint32_t color, float a, float b) override;
  // Recorded as "clear_debug_draw".
  void clear_debug_draw() override;
  void draw_impostors(IMaterial* material, Mesh& mesh, const void* vertices,
                      uint16_t quad_count) override;
  void set_global_texture(const char* name, const CSPTextureHandle& texture) override;
  void set_global_vector(const char* name, float x, float y, float z, float w) override;
  void reset_options() override;

  // The skinning buffer holds at most this many vertices.
  static constexpr uint32_t kSkinningVertices = 32768;

  std::vector<std::pair<std::string, RenderTargetTemplate>> templates;
  std::map<std::string, CSPRenderTarget> targets;
  std::map<std::string, CSPRenderMode> modes;
  std::vector<CountedPtr<IShader>> shaders;
  // What new_shader answers after recording the call; none when unset.
  std::function<CountedPtr<IShader>()> shader_factory;
  CountedPtr<IMaterial> default_material;
  // What new_material answers after recording the call, when set.
  std::function<CountedPtr<IMaterial>(IShader*)> material_factory;
  // The materials register_material was given, by id.
  std::vector<CountedPtr<IMaterial>> registered_materials;
  // When set (0 or more), register_material puts every material under this id.
  std::optional<int32_t> fixed_material_id;
  CountedPtr<VertexBuffer> skinning_buffer;
  // What is_minimal_mode answers.
  bool minimal_mode = false;
  // What fixed_pipeline_in_use answers; unset follows the shader model.
  std::optional<bool> fixed_pipeline;
  // The render targets new_render_target makes fail their create.
  bool fail_target_create = false;
  // What ignores_resize answers.
  bool ignores_resize_answer = false;
  // What is_input_active answers.
  bool input_active_answer = true;
  // What supports_video answers.
  bool supports_video_answer = false;
  // The switch that makes set_display_mode refuse, with this error.
  std::optional<VideoError> refuse_display_mode;
  // When set, open_display throws a record with this "error_string".
  std::optional<std::string> open_display_error;
  // Whether set_display_mode takes a mode when it does not refuse.
  bool accept_display_mode = false;
  // What get_video_mode_list answers.
  std::vector<VideoMode> video_mode_list;
  // What is_frame_skipped answers.
  bool frame_skipped_answer = false;
  // When set, create_dynamic_texture makes an entry in dynamic_texture_pixels
  // (answering its id) for any non-empty size, and update_dynamic_texture
  // copies width x height x 4 bytes into it.
  bool dynamic_texture_answer = false;
  struct DynamicTexture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
    int uploads = 0;
  };
  // Main thread only.
  std::map<uint32_t, DynamicTexture> dynamic_texture_pixels;
  // What is_deferred answers.
  bool deferred_answer = false;
  // When set, each render_frame_to reads its set (tests that pass a set
  // through unread leave it off) and keeps the world matrices of list 3's
  // drawables with that frame's main camera view (identity without one).
  bool capture_gui_lists = false;
  struct GuiListFrame {
    std::vector<Matrix4D> matrices;
    Matrix4D view;
  };
  std::vector<GuiListFrame> gui_list_frames;
  // Copied into each record that new_texture_record makes.
  bool fail_create_volume = false;
  // What set_global_vector and set_global_texture were last given by name.
  std::map<std::string, std::array<float, 4>> global_vectors;
  std::map<std::string, CSPTextureHandle> global_textures;

  // Handle states seen around each set_texture: {id, before, after}.
  std::vector<std::vector<int32_t>> set_texture_states();

 private:
  void record(const std::string& name, std::vector<int64_t> args = {});

  std::mutex calls_mutex;
  std::vector<Call> recorded;
  std::vector<std::vector<int32_t>> states_seen;
  // Under job_mutex.
  std::map<uint32_t, CSPTexture> textures;
  std::map<uint32_t, CountedPtr<Handle>> handles;
  uint32_t next_id = 1;

  std::thread::id main_thread;
  std::mutex gate_mutex;
  std::condition_variable gate_cv;
  uint32_t gate_id = 0;
  bool gate_armed = false;
  bool gate_reached = false;
};
