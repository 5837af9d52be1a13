#pragma once

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_engine/graphics/api/opengl/capabilities_gl.h"
#include "core_engine/graphics/api/opengl/cursor_cache_entry.h"
#include "core_engine/graphics/api/opengl/frame_draw_context.h"
#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/api/opengl/named_slot_cache.h"
#include "core_engine/graphics/api/opengl/render_pass_gl.h"
#include "core_engine/graphics/api/opengl/render_path_gl.h"
#include "core_engine/graphics/api/opengl/render_target_gl.h"
#include "core_engine/graphics/api/opengl/renderizer_gl_extensions_loader.h"
#include "core_engine/graphics/api/opengl/texture_gl.h"
#include "core_engine/graphics/engine3d/render_lists/frame_state.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/engine3d/renderizer/video_mode.h"
#include "core_engine/graphics/engine3d/resources/index_buffer.h"
#include "core_engine/graphics/engine3d/resources/vertex_buffer.h"
#include "core_engine/graphics/engine3d/types/fog.h"
#include "core_engine/graphics/types/bitmap.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/math/vector4d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/utilities/constant_id_list.h"
#include "core_engine/platform/stopwatch.h"

class Surface;

// Fills the front end's factory slot for "opengl" with RenderizerGL::create.
// An explicit call: a self-registering initialiser in a static library would
// be dropped by the linker.
void register_opengl_back_end();

// The OpenGL back end of the renderer: the window and its context, the
// capabilities and quality profile derived from the card, the watched video
// settings, the frame step and the work other threads hand to the main
// thread. One instance at most.
//
// Threads: queue_deferred_job and queue_deleted_buffer_name may be called
// from any thread; everything else is the main thread's, with the context
// current. job_mutex ("Renderizer Mutex", recursive) guards the front end's
// pending_jobs and the back end's deferred_gl_jobs and deleted_buffer_names.
// Lock rule: never take result_mutex or release_mutex while holding
// job_mutex, nor job_mutex while holding either of them.
class alignas(16) RenderizerGL : public Renderizer {
 public:
  // A main-thread job: buffer uploads of buffers made on other threads and
  // other OpenGL work.
  using DeferredJob = std::function<void()>;

  struct QualityProfile {
    int32_t level = 0;
    uint32_t feature_mask = 0;
    uint8_t max_water_lod = 0;
    uint8_t max_post_process_quality = 0;
    uint8_t max_shadow_distance = 0;
  };

  // How a cursor is made from a texture, with the hot spot's y beside it.
  struct CursorOptions {
    bool monochrome = false;
    int32_t hot_x = 0;
  };

  // A bitmap that render_gui draws with its first row at (x, y).
  struct BitmapPlacement {
    const BitMap* bitmap = nullptr;
    int32_t x = 0;
    int32_t y = 0;
  };

  // Top-left window coordinates.
  struct Scissor {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
  };

  struct Viewport {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool depth_test = false;
    bool clear_depth = false;
    bool clear_color = false;
  };

  // What the watched configuration variables set.
  struct Settings {
    int32_t anisotropy = 1;
    int32_t samples = 1;
    bool transparency_antialias = false;
    bool trilinear = false;
    bool fog_enabled = true;
    bool wireframe = false;
    bool gui_wireframe = false;
    bool force_safe_mode = false;
    bool shaders_enabled = true;
    bool occlusion_queries = false;
    int32_t texture_lod = 0;
    bool uncompress_textures = false;
    bool animated_textures = true;
    float gamma = 1.0f;
  };

  // What new_shader and new_material make; the shader library fills them
  // (register_opengl_shaders). Empty factories make nothing.
  using ShaderFactory = CountedPtr<IShader> (*)(RenderizerGL& renderer);
  using MaterialFactory = CountedPtr<IMaterial> (*)(IShader* shader);
  static void set_shader_factories(ShaderFactory shader, MaterialFactory material);
  // The global shader variables live with the shader library, which fills
  // these too: find by name in any letter case, and make (name, type code,
  // element count).
  using GlobalFinder = MaterialParameter* (*)(const std::string& name);
  using GlobalMaker = MaterialParameter* (*)(const std::string& name, int32_t type, int32_t count);
  static void set_shader_global_functions(GlobalFinder finder, GlobalMaker maker);
  // The draw context is the shader library's too: open_display makes it
  // through this factory, shutdown destroys it.
  using DrawContextFactory = std::shared_ptr<void> (*)(RenderizerGL& renderer);
  static void set_draw_context_factory(DrawContextFactory factory);
  void* get_draw_context() const { return draw_context.get(); }
  // The renderer's view of the draw context, made by the shader library
  // over the draw context right after it: frames, the queue slot and the
  // impostor slot reach the draw context through it.
  using FrameContextFactory = std::unique_ptr<FrameDrawContext> (*)(RenderizerGL& renderer,
                                                                    void* draw_context);
  static void set_frame_context_factory(FrameContextFactory factory);
  FrameDrawContext* get_frame_context() const { return frame_context.get(); }
  void draw_custom_instances(RenderPass* pass, CustomRenderList& list) override;
  void draw_impostors(IMaterial* material, Mesh& mesh, const void* vertices,
                      uint16_t quad_count) override;

  // Null when an instance exists. The arguments are not used.
  static Renderizer* create(int argument_count = 0, char** arguments = nullptr);
  static RenderizerGL* get_instance();
  static void destroy_instance();

  // Test seam: runs on the detected capability record right after detection
  // (an empty function removes it).
  static void set_capabilities_override(std::function<void(CapabilitiesGL&)> change);

  ~RenderizerGL() override;
  RenderizerGL(const RenderizerGL&) = delete;
  RenderizerGL& operator=(const RenderizerGL&) = delete;

  // ---- Slots of the front end.
  void delete_texture(uint32_t texture_id) override;
  CountedPtr<VertexBuffer> new_vertex_buffer() override;
  CountedPtr<IndexBuffer> new_index_buffer() override;
  void reload_back_end_shaders() override;
  // Runs the deferred work, then presents the frame.
  void frame_step() override;
  // Opens the window and the context. False when already open; throws a
  // DynamicDataStruct with "error_string" when the card or the window fails.
  bool open_display(uint32_t width, uint32_t height, uint32_t bpp, bool fullscreen,
                    bool developer_mode) override;
  void create_standard_materials() override;
  void set_window_title(const std::string& title) override;
  // SDL's hide and show.
  void set_window_shown(bool on) override;
  // Centres the window on its display.
  void center_window() override;
  // Rebuilds the main frame buffers and every render target at the new
  // size; targets sized relative to the screen scale with it.
  void apply_display_size(uint32_t width, uint32_t height) override;
  // Render-target templates, render targets and render modes by name. A
  // render target's id is its slot in the render-target cache.
  void add_render_target_template(const std::string& name,
                                  const RenderTargetTemplate& descriptor) override;
  void add_render_target(const std::string& name, const CSPRenderTarget& target) override;
  int32_t find_render_target_template(const std::string& name) override;
  int32_t get_texture_id(const std::string& name) override;
  RenderTargetTemplate get_render_target_template(int32_t index) override;
  // The render target of a render-target id.
  CSPRenderTarget get_texture_record(uint32_t texture_id) override;
  // Null without framebuffer objects and rectangle textures.
  CSPRenderTarget new_render_target() override;
  CSPRenderMode new_render_pass_list() override;
  CSPRenderPass new_render_pass() override;
  CSPRenderMode get_render_mode(const std::string& name) override;
  // Also attaches the render targets of every pass of the mode.
  void add_render_path_object(const std::string& name, const CSPRenderMode& mode) override;
  void remove_render_target_template(const std::string& name) override;
  void remove_render_target(const std::string& name) override;
  void remove_render_mode(const std::string& name) override;
  // False before open_display.
  bool shutdown() override;
  // A width, height or depth of 0 keeps the current one; false for the mode
  // already in use. Every false sets the video error.
  bool set_display_mode(uint32_t width, uint32_t height, uint32_t bpp, bool fullscreen) override;
  // get_video_modes.
  std::vector<VideoMode> get_video_mode_list() override { return video_modes; }
  // True while the window is minimised or hidden.
  bool is_frame_skipped() override;
  void window_resized(uint32_t width, uint32_t height) override;
  uint32_t new_texture_id() override;
  uint32_t add_texture(const CSPTexture& texture) override;
  bool set_texture(uint32_t texture_id, const CSPTexture& texture) override;
  CSPTexture get_texture(uint32_t texture_id) override;
  CSPTextureHandle get_texture_handle(uint32_t texture_id) override;
  void unload_texture(uint32_t texture_id) override;
  CSPTextureHandle new_texture_record() override;
  uint32_t get_default_texture_id() override { return default_texture_id; }
  uint32_t get_texture_count() override;
  // Render textures: non-power-of-two or rectangle textures.
  bool supports_video() override;
  // A zero-filled BGRA texture; `flag` is accepted and unused. 0 when the
  // size is empty or above the card's limit.
  uint32_t create_dynamic_texture(uint32_t width, uint32_t height, bool flag) override;
  // Replaces the whole level 0 with width × height BGRA pixels.
  void update_dynamic_texture(uint32_t texture_id, const void* pixels) override;
  void delete_dynamic_texture(uint32_t texture_id) override;
  CSPTextureHandle get_last_frame_texture() override;
  // A copy of the colour buffer as a new texture id.
  void capture_last_frame_texture() override;
  // The captured id goes at the next frame step.
  void release_last_frame_texture() override;
  // Runs the set's render path (the fixed path without one) for the set's
  // frame state, camera 0 the main camera.
  void render_frame_to(RenderListSet& target) override;
  // The projection whose near plane is `plane` (world space, a x + b y +
  // c z + d = 0), oriented so that the camera's side is clipped; the far
  // plane tilts with it. The projection comes back unchanged when the
  // plane does not cut the view volume in front of the camera.
  static Matrix4D apply_oblique_clip_plane(const Matrix4D& view, const Matrix4D& projection,
                                           const Vector4D& plane);
  // The plane reflections clip at: the mirror plane of the reflection
  // pass, facing up.
  static Vector4D reflection_clip_plane();
  // Bit 0 enables the reflection pass. 0 until set.
  static constexpr uint32_t FLAG_REFLECTIONS = 1;
  void set_renderer_flags(uint32_t flags) { renderer_flags = flags; }
  uint32_t get_renderer_flags() const { return renderer_flags; }
  // Impostor capture: impostor passes draw with an orthographic camera of
  // this size divided by kImpostorSizeDivisor.
  static constexpr float kImpostorSizeDivisor = 2.0f;
  void set_impostor_capture(bool on, float size) {
    impostor_capture = on;
    impostor_size = size;
  }
  // The large scratch buffer for up to 32768 vertices; none above.
  CountedPtr<VertexBuffer> get_skinning_buffer(uint32_t vertex_count) override;
  // An empty shader of this renderer.
  CountedPtr<IShader> new_shader() override;
  // Null, with a log line, for an id that is not registered.
  CountedPtr<IShader> get_shader(int32_t shader_id) override;
  int32_t register_shader(const CountedPtr<IShader>& shader) override;
  std::string get_shader_extension() override { return ".gl"; }
  CountedPtr<IMaterial> new_material(IShader* shader) override;
  // The table of atomically counted objects: the registered materials.
  CountedPtr<IMaterial> get_registered_material(int32_t material_id) override;
  int32_t register_material(const CountedPtr<IMaterial>& material) override;
  MaterialParameter* get_global_parameter(const char* name) override;
  // Makes the texture global when it does not exist yet.
  void set_global_texture(const char* name, const CSPTextureHandle& texture) override;
  void set_global_vector(const char* name, float x, float y, float z, float w) override;
  // The final-composite material and the two basic materials (default
  // texture, error texture); null until create_standard_materials.
  IMaterial* get_final_composite_material() const { return final_composite_material.get(); }
  IMaterial* get_basic_material(int index) const {
    return index == 0 || index == 1 ? basic_materials[index].get() : nullptr;
  }
  // Drawn in place of a missing or unready material: the basic material
  // with the default texture.
  CountedPtr<IMaterial> get_default_material() const override { return basic_materials[0]; }
  // The render target "LightBuffer", when there is one, into the shader
  // global of that name.
  void bind_light_buffer();
  int32_t get_registered_material_count() const { return registered_materials.count(); }
  int32_t get_shader_count() const { return shaders.count(); }

  // ---- Life cycle.
  void update_capabilities();
  CountedPtr<IMaterial> make_standard_material(const char* shader_name);
  // Points the final composite's "texture_base" at the main colour texture,
  // which the multisampled buffer resolves into, sampled with nearest
  // filtering. Again after every rebuild of the main buffers, whose texture
  // then has a new id.
  void bind_present_texture();
  void apply_quality_profile();
  void apply_settings();
  void present();
  void flush_deferred_work();
  // Logs a pending OpenGL error with the caller's place and returns it.
  GLenum check_gl_error(const char* file, int line);
  // The framebuffer status (0 when complete or without framebuffer
  // objects); incomplete states are logged with the caller's place.
  GLenum check_framebuffer_status(const char* file, int line);
  // Writes the message and an end of line to standard error.
  static void APIENTRY debug_message_callback(GLenum source, GLenum type, GLuint id,
                                              GLenum severity, GLsizei length,
                                              const GLchar* message, const void* user_data);

  // ---- Textures. Every access to the table holds job_mutex.
  // Engine format and compression mode to GL pixel and internal formats.
  void translate_texture_format(uint32_t format, int compression_mode, GLenum& pixel_format,
                                GLenum& internal_format) const;
  void release_all_textures();
  // Sets the animated flag of every record and of records made later.
  void set_animated_textures(bool on);
  // The record without a new reference; null for a bad id.
  TextureGL* get_texture_gl(uint32_t texture_id);
  // The texture as GL holds it (or the kept pixels of a texture that keeps
  // them); null for a placeholder, an unsupported format or a GL error.
  CSPTexture download_texture(uint32_t texture_id);
  // Copies the texture's first frame into a dynamic texture; false when
  // the frame is smaller than the GL level.
  bool update_render_texture(uint32_t texture_id, const CSPTexture& texture);
  // A record around an existing GL texture.
  uint32_t wrap_texture(GLuint name, GLenum target);
  // Binds the record's current name on `unit` (the default texture while
  // it is a placeholder) and marks it used.
  void bind_texture_by_id(uint32_t texture_id, int unit);
  uint32_t get_error_texture_id() const { return error_texture_id; }
  uint32_t get_random_texture_id() const { return random_texture_id; }

  // ---- Frame buffers and render targets.
  // The main frame buffer set, its texture and the "default" render target.
  void create_frame_buffers();
  // The size rule of render targets: powers of two when the card has
  // neither non-power-of-two nor rectangle textures.
  void get_render_target_size(uint32_t& width, uint32_t& height) const;
  // Copies the multisampled main colour buffer into the main colour texture.
  void resolve_multisample();
  // Attachment 0 is depth, 1 to 4 colour outputs 0 to 3. False for id -1
  // or an id that names no target.
  bool attach_render_target(RenderPassGL& pass, int attachment, int32_t target_id);
  // Begins the pass and, the first time, attaches its render targets; the
  // pass's first colour target becomes the current render target.
  void prepare_render_pass(RenderPassGL& pass);
  // Hands the render targets named by the texture bindings of every pass
  // of every render mode to the passes' shaders again.
  void rebind_render_path_textures();
  // A changed text re-binds the render modes' textures.
  void set_texture_binding_tag(const std::string& tag);
  const std::string& get_texture_binding_tag() const { return texture_binding_tag; }
  // -1 is the main render target.
  void set_current_render_target(int32_t target_id) { current_render_target = target_id; }
  bool is_current_render_target_multisampled();
  // The two framebuffers of the main set that targets resolve and copy
  // through; made on first use when the set was not made.
  GLuint get_spare_framebuffer(int index);
  GLuint get_main_framebuffer() const { return frame_buffers[0]; }
  GLuint get_resolve_framebuffer() const { return frame_buffers[1]; }
  GLuint get_main_color_renderbuffer() const { return main_color_renderbuffer; }
  GLuint get_main_color_texture() const { return main_color_texture; }
  GLuint get_main_depth_renderbuffer() const { return main_depth_renderbuffer; }
  GLenum get_screen_texture_target() const { return screen_texture_target; }
  uint32_t get_main_width() const { return main_width; }
  uint32_t get_main_height() const { return main_height; }
  RenderTargetGL* get_main_render_target() const { return main_render_target.get(); }
  const NamedSlotCache<RenderTargetTemplate>& get_template_cache() const { return templates; }
  const NamedSlotCache<CSPRenderTargetGL>& get_target_cache() const { return targets; }
  const NamedSlotCache<CSPRenderPathGL>& get_mode_cache() const { return modes; }
  // Drops a texture id from the table without deleting its GL names, which
  // belong to a render target.
  void forget_texture(uint32_t texture_id);

  // ---- Work handed over by other threads.
  void queue_deferred_job(DeferredJob job);
  void queue_deleted_buffer_name(GLuint name);

  // ---- Draw calls. Each adds its primitives to frame_polygons, whether or
  // not the state cache lets it draw; a zero count draws and adds nothing.
  // Indices are 16-bit.
  void draw_arrays(GLenum mode, uint32_t base_vertex, uint32_t vertex_count);
  // True when the draw reached OpenGL.
  bool draw_indexed(GLenum mode, uint32_t base_vertex, uint32_t range_start, uint32_t vertex_count,
                    uint32_t start_index, uint32_t index_count);
  // The indexed draw made last, again (its base vertex and buffers), with
  // these counts: for callers that know nothing was bound since and that
  // it reached OpenGL with the same range, which is neither recorded nor
  // checked again.
  void redraw_indexed(GLenum mode, uint32_t range_start, uint32_t vertex_count,
                      uint32_t start_index, uint32_t index_count);
  // Draws only with draw_instanced.
  void draw_indexed_instanced(GLenum mode, uint32_t base_vertex, uint32_t range_start,
                              uint32_t vertex_count, uint32_t start_index, uint32_t index_count,
                              uint32_t instance_count);
  // 32-byte vertices of stream kind 3, drawn through the user-primitive
  // buffer; more than it holds go in chunks of whole primitives.
  void draw_user_primitives(uint32_t primitive_type, const void* vertices, uint32_t vertex_count,
                            uint32_t primitive_count);
  // A PolyArray primitive type as a GL mode; unknown types draw points.
  static GLenum primitive_gl_mode(uint32_t primitive_type);

  // ---- Immediate drawing from client memory.
  // One surface at its current level, counted in frame_gui_polygons. Hidden
  // surfaces, other primitive types and colour or texture-coordinate sets
  // whose count is not the vertex count draw nothing.
  void draw_surface_immediate(Surface& surface);
  // The GUI pass: the 2D projection and fixed-function state, then the
  // mesh's surfaces translated by (x, y, z), then the bitmaps.
  void render_gui(float x, float y, float z, Mesh* mesh,
                  const std::vector<BitmapPlacement>* placements);
  // Text records are not drawn.
  void draw_gui_mesh(float x, float y, float depth, Mesh* mesh, const GuiEmbeddedMeshList& embedded,
                     const GuiTextRecordList& texts) override;

  // Debug lines: pairs of points, drawn white by draw_debug_lines with the
  // matrices last set (identity until then), then forgotten.
  void add_debug_line(const Vector3D& from, const Vector3D& to);
  void clear_debug_draw() override;
  void draw_debug_lines();
  void set_debug_line_matrices(const GLfloat view[16], const GLfloat projection[16]);
  const std::vector<Vector3D>& get_debug_lines() const { return debug_lines; }

  // ---- Cursors, saved pictures and the platform.
  // Makes the cursor from the texture and caches it; the next call with
  // the same texture, flag and hot spot shows it. Other values make it
  // anew. Unsupported formats log and change nothing.
  void set_cursor_from_texture(uint32_t texture_id, CursorOptions options, int32_t hot_y);
  // The option record packed as it lies in memory: the flag in the low
  // byte, the hot spot's x in the high 32 bits; `extra` is the hot spot's y.
  void set_cursor(uint32_t cursor, uint64_t pair, uint32_t extra) override;
  bool has_cached_cursor(uint32_t texture_id) const;
  // Null for a texture without a cached cursor.
  const PlatformCursor* get_cached_cursor(uint32_t texture_id) const;
  void set_cursor_visible(bool visible) override;
  bool is_cursor_visible() const { return cursor_visible; }
  // Level 0 of the texture as a JPEG, top row first; depth formats as
  // grey, colour formats as RGB. False for other internal formats or when
  // nothing was written.
  bool save_texture_buffer(GLuint name, const std::string& file_name, GLenum target);
  // "render_" + the pass name (letters, digits, '.', '_' and '-' only) +
  // ".jpg", so that dumps stay in the working folder.
  static std::string render_pass_dump_name(const std::string& pass_name);
  // "render_" + the index as "%02u" + "_" + the pass name (kept as above)
  // + "_" + suffix + ".jpg".
  static std::string render_attachment_dump_name(uint32_t index, const std::string& pass_name,
                                                 const std::string& suffix);
  // Saves the targets of pass `index` of the frame: the single target as
  // "color0", else each attachment under its suffix. Missing targets are
  // skipped.
  void dump_pass_targets(RenderPassGL& pass, uint32_t index);
  // Saves the pass's first colour target (the main colour texture for the
  // main target) in the working folder.
  void dump_render_pass(RenderPassGL& pass);
  // Borderless when fullscreen.
  void set_window_style(bool fullscreen);
  // Pumps the platform's event queue, then hands over to the input manager.
  void process_events() override;
  // Windowed only: puts the pointer back where the desktop says it is.
  void pointer_step();
  void platform_flag_step(bool on);
  // Reloads the final-composite material and its shader when their files
  // changed, then drops the objects kept for release.
  void reload_present_material();
  void keep_for_release(const CountedPtr<IManagedObject>& object) {
    released_objects.push_back(object);
  }
  Engine3D::Fog get_default_fog() const;
  // A bad id does nothing.
  void release_shader(int32_t shader_id);
  void release_handle(int32_t object_id);
  // The window is always resized with the screen widget.
  bool ignores_resize() override { return false; }
  bool is_input_active() override { return true; }
  void set_scene_enabled(bool) override {}

  // ---- Viewports, scissors and the 2D projection.
  void push_viewport(int32_t x, int32_t y, int32_t width, int32_t height, bool depth_test,
                     bool clear_depth, bool clear_color);
  void pop_viewport();
  // y counts from the window's top; also pushes the model-view matrix and
  // loads the identity, which pop_viewport_and_matrix pops.
  void push_viewport_top_left(int32_t x, int32_t y, int32_t width, int32_t height, bool depth_test,
                              bool clear_depth, bool clear_color) override;
  void pop_viewport_and_matrix() override;
  // Top-left coordinates; each scissor is cut to the one below it.
  void push_scissor(int32_t x, int32_t y, int32_t width, int32_t height);
  void pop_scissor();
  void set_scissor(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void disable_scissor() override;
  void set_wireframe(bool on) override;
  bool below_shader_model_3() const;
  // Kept in the state cache, which clears it on reset.
  void set_draw_state(int32_t state) override;

  // ---- Read-back.
  // Fills the bitmap (format, size and pixels set by the caller) from the
  // colour buffer at (x, y) counted from the top left, top row first.
  void read_pixels(int32_t x, int32_t y, BitMap& out) override;
  // width × height RGBA bytes from (0, 0), top row first.
  void read_pixels(uint32_t width, uint32_t height, void* buffer);
  // Replaces the texture's pixels with a rectangle of the screen.
  void capture_to_texture(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t texture_id);
  void set_gui_projection();
  void set_gamma(float value);

  // ---- Queries.
  static const char* get_api_name() { return "OpenGL"; }
  // Shader model 0, or shaders switched off.
  bool fixed_pipeline_in_use() const override;
  bool can_render_primitives(bool require_vertex_buffer) const;
  bool is_initialised() const { return initialised; }
  StateCacheGL* get_state_cache() { return state_cache.get(); }
  const CapabilitiesGL& get_capabilities() const { return capabilities; }
  const Settings& get_settings() const { return settings; }
  const QualityProfile& get_quality_profile() const { return current_profile; }
  uint8_t get_water_lod() const { return water_lod; }
  uint8_t get_post_process_quality() const { return post_process_quality; }
  uint8_t get_shadow_distance() const { return shadow_distance; }
  const std::vector<VideoMode>& get_video_modes() const { return video_modes; }
  const std::vector<Viewport>& get_viewports() const { return viewports; }
  const std::vector<Scissor>& get_scissors() const { return scissors; }
  const std::string& get_window_title() const { return window_title; }
  bool is_gui_projection_set() const { return gui_projection; }
  VertexBuffer* get_user_primitive_buffer() const { return user_primitive_buffer.get(); }
  VertexBuffer* get_small_scratch_buffer() const { return small_buffer.get(); }

  // The view and projection the draw context set last.
  Matrix4D current_view = IDENTITY;
  Matrix4D current_projection = IDENTITY;

 private:
  RenderizerGL();

  void connect_watched_variables();
  // What lives only during one render_frame_to.
  struct FrameRun {
    // Shadow-map passes seen so far; selects the cascade list.
    uint32_t cascade = 0;
  };
  static constexpr uint32_t kCascadeLists = 4;
  void draw_pass(RenderPassGL& pass, RenderListSet& set, FrameRun& run);
  void draw_fixed_path(RenderListSet& set);
  // Resolves the main buffer and copies it into the window's back buffer
  // over `rect` with the final-composite material.
  void draw_final_composite(const Viewport& rect);
  // The pass's first colour target is the render target "default".
  bool targets_window(const RenderPassGL& pass) const;
  // Init's built-in textures: the error texture (id 0), the default and
  // the random-vector texture.
  void create_builtin_textures();
  // Uploads every frame into the record's names, which must exist.
  bool upload_into_record(const CSPTexture& texture, TextureGL& record);
  bool is_s3tc_upload(uint32_t format, GLenum internal_format) const;
  bool set_texture_once(uint32_t texture_id, const CSPTexture& texture, bool uncompress);
  // Replaces an S3TC texture by its pixels as GL decodes them.
  void uncompress_texture(uint32_t texture_id);
  // Reads every frame (and its levels) back from GL; null on a GL error.
  CSPTexture read_back_texture(TextureGL& record);
  // Deletes the record's GL names unless they are borrowed from record 0.
  void delete_record_names(TextureGL& record);
  // Makes a record whose upload failed show the error texture.
  void become_error_texture(TextureGL& record);
  // Registers a named texture of a render target in the table.
  uint32_t add_render_texture(const std::string& name, const CSPTextureGL& record);
  // None for a card that passes; otherwise the hardware check's message in
  // the player's language (empty for other languages).
  std::optional<std::string> find_missing_capabilities() const;
  // Storage of the main buffers at the size, and their attachments.
  void allocate_main_buffers(uint32_t width, uint32_t height);
  void wrap_main_buffers();
  void delete_frame_buffers();
  static void throw_error(const std::string& text);
  void count_primitives(GLenum mode, uint32_t count);
  // Texture unit 0's combine environment of immediate drawing.
  void set_immediate_combine();
  // Modulate or replace on the active unit.
  void set_immediate_env(GLint mode);
  void apply_scissor(const Scissor& scissor);

  std::unique_ptr<StateCacheGL> state_cache;
  std::optional<ExtensionLoaderGL> extension_loader;
  CapabilitiesGL capabilities;
  Settings settings;
  std::array<QualityProfile, 5> profiles{};
  QualityProfile current_profile;
  uint8_t water_lod = 0;
  uint8_t post_process_quality = 0;
  uint8_t shadow_distance = 0;
  uint32_t feature_mask = 0;

  bool initialised = false;
  bool signals_connected = false;
  // Set while flush_deferred_work runs jobs: a job queued by a job waits
  // for the next flush.
  bool running_jobs = false;
  std::deque<DeferredJob> deferred_gl_jobs;
  std::deque<GLuint> deleted_buffer_names;

  CountedPtr<VertexBuffer> user_primitive_buffer;
  CountedPtr<VertexBuffer> small_buffer;
  CountedPtr<VertexBuffer> skinning_buffer;

  std::vector<Viewport> viewports;
  std::vector<Scissor> scissors;
  std::vector<Vector3D> debug_lines;
  std::unordered_map<uint32_t, std::unique_ptr<CursorCacheEntry>> cursors;
  bool cursor_visible = true;
  std::vector<CountedPtr<IManagedObject>> released_objects;
  std::array<GLfloat, 16> debug_view{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::array<GLfloat, 16> debug_projection{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  bool gui_projection = false;
  bool second_2d_mode = false;
  std::vector<VideoMode> video_modes;
  // The mode as it stood at the last resize.
  VideoMode resized_mode;
  std::string window_title;
  void* native_window = nullptr;
  void* native_context = nullptr;

  Stopwatch memory_poll_clock{true};

  ConstantIDList<TextureGL> textures;
  ConstantIDList<IShader> shaders;
  ConstantIDList<IMaterial> registered_materials;
  std::shared_ptr<void> draw_context;
  // Destroyed before draw_context, which it refers to.
  std::unique_ptr<FrameDrawContext> frame_context;
  uint32_t renderer_flags = 0;
  bool impostor_capture = false;
  float impostor_size = 0.0f;
  CountedPtr<IMaterial> final_composite_material;
  // Its id in the registered materials, for the next run to drop it.
  int32_t final_composite_id = -1;
  CountedPtr<IMaterial> basic_materials[2];
  std::unordered_map<std::string, CSPTextureGL> render_textures;
  uint32_t error_texture_id = 0;
  uint32_t default_texture_id = 0;
  uint32_t random_texture_id = 0;
  CSPTextureGL last_frame_texture;

  // Main, resolve and the two spares.
  std::array<GLuint, 4> frame_buffers{};
  GLuint main_color_renderbuffer = 0;
  GLuint main_color_texture = 0;
  GLuint main_depth_renderbuffer = 0;
  GLenum screen_texture_target = GL_TEXTURE_2D;
  uint32_t main_width = 0;
  uint32_t main_height = 0;
  // The size the frame buffers were last made for, before the size rule.
  uint32_t screen_width = 0;
  uint32_t screen_height = 0;
  CSPRenderTargetGL main_render_target;
  int32_t current_render_target = -1;
  NamedSlotCache<RenderTargetTemplate> templates;
  NamedSlotCache<CSPRenderTargetGL> targets;
  NamedSlotCache<CSPRenderPathGL> modes;
  std::string texture_binding_tag;
};
