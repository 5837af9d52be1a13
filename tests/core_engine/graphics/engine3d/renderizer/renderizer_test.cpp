#include "core_engine/graphics/engine3d/renderizer/renderizer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/factory_registry.h"
#include "core_engine/graphics/engine3d/renderizer/shadow_normal_bias.h"
#include "core_engine/graphics/engine3d/resources/stream_info.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/core_engine/graphics/engine3d/renderizer/renderizer_fixture.h"
#include "tests/support/memory_material.h"
#include "tests/support/recording_logger.h"

namespace {

using Names = std::vector<std::string>;

// Uses no fixture because it needs to start without a renderer; the fixture's SetUp would already
// have occupied the single instance.
TEST(RenderizerCreation, NamesSlotAndInstance) {
  RecordingRenderizer::install_factory();
  EXPECT_EQ(Renderizer::get_instance(), nullptr);
  Renderizer* first = Renderizer::create_renderer("opengl", 2, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Renderizer::get_instance(), first);
  // While the first renderer lives, creation returns null for each of these names, even for the
  // valid "opengl", and the registered instance does not change.
  for (const char* name : {"OpenGL", "opengl ", "", "opengl"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Renderizer::create_renderer(name, 0, nullptr), nullptr);
    EXPECT_EQ(Renderizer::get_instance(), first);
  }
  delete first;
  EXPECT_EQ(Renderizer::get_instance(), nullptr);

  // With the instance slot free again, the missing factory is the only reason left for this
  // creation to fail.
  Renderizer::set_back_end_factory(nullptr);
  EXPECT_EQ(Renderizer::create_renderer("opengl", 0, nullptr), nullptr);

  RecordingRenderizer::install_factory();
  Renderizer* second = Renderizer::create_renderer("opengl", 0, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Renderizer::get_instance(), second);
  delete second;
  EXPECT_EQ(Renderizer::get_instance(), nullptr);
}

TEST_F(RenderizerTest, HardwareBonesReadOnceAtConstruction) {
  EXPECT_EQ(renderer->max_hardware_bones, 48u);
  vars->set_int_var("vg_enable_hw_skinning", 0);
  EXPECT_EQ(renderer->max_hardware_bones, 48u);
  // The old renderer must be gone before the next is created. In the single statement below,
  // create_renderer runs before reset deletes the old object, so without this line it would meet a
  // living instance and return null.
  renderer.reset();
  renderer.reset(
      static_cast<RecordingRenderizer*>(Renderizer::create_renderer("opengl", 0, nullptr)));
  EXPECT_EQ(renderer->max_hardware_bones, 0u);
  vars->set_int_var("vg_enable_hw_skinning", 1);
  EXPECT_EQ(renderer->max_hardware_bones, 0u);
}

struct VideoModeCase {
  VideoMode mode;
  uint32_t applied_width, applied_height;
};

TEST_F(RenderizerTest, ChangeVideoModeAppliesRequestedOrDisplaySize) {
  renderer->display_mode = {1024, 768, 32, 0};
  renderer->current_mode = {640, 480, 16, 1};
  // A zero in either dimension discards the whole request: 0x600 and 800x0 both apply the
  // display's 1024x768, never a mix such as 800x768. Only 800x600, with both sides set, is applied
  // as given.
  const VideoModeCase cases[] = {
      {{0, 600, 32, 0}, 1024, 768},
      {{800, 0, 32, 0}, 1024, 768},
      {{800, 600, 32, 0}, 800, 600},
  };
  for (const VideoModeCase& c : cases) {
    renderer->clear_calls();
    renderer->change_video_mode(c.mode);
    auto calls = renderer->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "apply_display_size");
    EXPECT_EQ(calls[0].args, (std::vector<int64_t>{c.applied_width, c.applied_height}));
    // The request is stored as it came, zeros included, while current_mode keeps the values set
    // above, so change_video_mode alone does not make the new mode current.
    EXPECT_EQ(renderer->requested_mode.width, c.mode.width);
    EXPECT_EQ(renderer->requested_mode.height, c.mode.height);
    EXPECT_EQ(renderer->current_mode.width, 640u);
    EXPECT_EQ(renderer->current_mode.fullscreen, 1);
  }
}

TEST_F(RenderizerTest, RenderAtSizeRestoresDisplaySize) {
  renderer->display_mode = {1024, 768, 32, 0};
  // The set is only passed through; its type comes later.
  alignas(16) unsigned char storage[64] = {};
  // The storage is raw zeroed memory and not a real RenderListSet, so this works only as long as
  // neither the renderer nor the recording back end reads from the reference.
  renderer->render_at_size(*reinterpret_cast<RenderListSet*>(storage), 256, 128);
  auto calls = renderer->calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].name, "apply_display_size");
  EXPECT_EQ(calls[0].args, (std::vector<int64_t>{256, 128}));
  EXPECT_EQ(calls[1].name, "render_frame_to");
  // The size goes back to display_mode and not to whatever was applied before, hence 1024x768
  // after the 256x128 rendering.
  EXPECT_EQ(calls[2].name, "apply_display_size");
  EXPECT_EQ(calls[2].args, (std::vector<int64_t>{1024, 768}));
}

// Logs the calls the renderer is expected to forward, in one list so that their order can be
// compared as well. The remaining overrides return empty or false and leave no trace in the log.
class TestMaterialLoader : public IMaterialLoader {
 public:
  CountedPtr<IShader> get_shader(const char* name) override {
    calls.push_back(std::string("get_shader:") + name);
    return {};
  }
  CountedPtr<IMaterial> create_material(const char* name) override {
    calls.push_back(std::string("create_material:") + name);
    return CountedPtr<IMaterial>(MemoryMaterial::make("basic", {}).get());
  }
  CountedPtr<IMaterial> create_texture_material(uint32_t) override { return {}; }
  // The entry joins name, id and flag with colons, so id 4 with keep set gives
  // "create_material_ex:material.ground_mesh:4:1".
  CountedPtr<IMaterial> create_material_ex(const char* name, uint32_t id, bool keep) override {
    calls.push_back(std::string("create_material_ex:") + name + ":" + std::to_string(id) + ":" +
                    (keep ? "1" : "0"));
    return CountedPtr<IMaterial>(MemoryMaterial::make("basic", {}).get());
  }
  void resolve_material_textures(IMaterial*) override {}
  void release_material_textures(IMaterial*) override {}
  void reload_shaders() override { calls.push_back("reload_shaders"); }
  void clear_materials() override { calls.push_back("clear_materials"); }
  std::unique_ptr<DynamicBuffer> read_shader_file(const char*) override { return nullptr; }
  bool has_shader_file(const char*) override { return false; }
  std::unique_ptr<DynamicBuffer> read_cache_file(const char*) override { return nullptr; }
  bool write_cache_file(const char*, const DynamicBuffer&) override { return false; }
  bool has_shader_cache() override { return false; }

  std::vector<std::string> calls;
};

TEST_F(RenderizerTest, MaterialLoaderRegistrationAndWrappers) {
  // Without a loader: wrappers answer none, the reload reaches the back end.
  renderer->set_material_loader(nullptr);
  EXPECT_FALSE(renderer->get_material("material.basic"));
  EXPECT_FALSE(renderer->create_material("material.flat"));
  EXPECT_FALSE(renderer->create_material_ex("material.ground_mesh", 4, true));
  renderer->reload_shaders();
  EXPECT_EQ(renderer->call_names(), Names{"reload_back_end_shaders"});

  TestMaterialLoader first, second;
  renderer->set_material_loader(&first);
  // Replacing one loader by another sends nothing to the old one; clear_materials goes out only
  // when the loader is removed, as the end of this test shows.
  renderer->set_material_loader(&second);
  EXPECT_TRUE(first.calls.empty());

  renderer->clear_calls();
  // The result is not checked because this loader's get_shader returns an empty pointer; the log
  // entry proves the forwarding.
  renderer->get_material("material.basic");
  EXPECT_TRUE(renderer->create_material("material.flat"));
  EXPECT_TRUE(renderer->create_material_ex("material.ground_mesh", 4, true));
  renderer->reload_shaders();
  // With a loader present the reload goes to it alone, so the back end's own reload must not
  // appear here.
  EXPECT_TRUE(renderer->call_names().empty());
  EXPECT_EQ(second.calls, (Names{"get_shader:material.basic", "create_material:material.flat",
                                 "create_material_ex:material.ground_mesh:4:1", "reload_shaders"}));

  second.calls.clear();
  // Removing the loader also matters for lifetime: second is a local that dies with this test
  // body, while the renderer lives on until TearDown and would keep a dangling pointer.
  renderer->set_material_loader(nullptr);
  EXPECT_EQ(second.calls, Names{"clear_materials"});
  EXPECT_EQ(renderer->material_loader, nullptr);
}

// A target without any graphics resource, enough to watch reference counts as the renderer stores
// and drops it.
class CountedTarget : public RenderTarget {
 public:
  bool create(const RenderTargetTemplate&, const char*) override { return true; }
  const std::string& get_name() const override { return name; }
  const RenderTargetTemplate& get_descriptor() const override { return descriptor; }
  std::string name;
  RenderTargetTemplate descriptor;
};

TEST_F(RenderizerTest, RenderTargetStoredTwiceKeepsSecond) {
  CSPRenderTarget a = CSPRenderTarget::adopt(new CountedTarget());
  CSPRenderTarget b = CSPRenderTarget::adopt(new CountedTarget());
  renderer->set_render_target("Main", a);
  // One reference belongs to the local pointer and one to the renderer. Storing b under the same
  // name gives a's second one back.
  EXPECT_EQ(a->ref_count, 2);
  renderer->set_render_target("Main", b);
  EXPECT_EQ(a->ref_count, 1);
  CSPRenderTarget got = renderer->get_render_target("Main");
  EXPECT_EQ(got.get(), b.get());
  // The three holders are b itself, the renderer's table and got.
  EXPECT_EQ(b->ref_count, 3);
  EXPECT_FALSE(renderer->get_render_target("Missing"));
}

TEST_F(RenderizerTest, AliasesAnswerAsTheirOperations) {
  auto texture = CSPTexture::adopt(new Texture());
  uint32_t registered = renderer->register_texture(texture);
  uint32_t uploaded = renderer->upload_texture(texture);
  uint32_t added = renderer->get_texture_registry().add(texture);
  EXPECT_NE(registered, 0u);
  // The same texture gets a new id on each call, n, n+1 and n+2, so the three ways of adding share
  // one counter and do not look for duplicates. An empty pointer uses up no texture slot and
  // answers 0, which therefore cannot be a valid id.
  EXPECT_EQ(uploaded, registered + 1);
  EXPECT_EQ(added, uploaded + 1);
  EXPECT_EQ(renderer->upload_texture(CSPTexture()), 0u);

  EXPECT_TRUE(renderer->is_texture_ready(added));
  EXPECT_FALSE(renderer->is_texture_pending(added));
  uint32_t reserved = renderer->new_texture_id();
  EXPECT_TRUE(renderer->is_texture_pending(reserved));
  // A job has no object of its own: asking for the job of an id gives the very handle that the
  // texture lookup gives.
  EXPECT_EQ(renderer->get_job(reserved).get(), renderer->get_texture_handle(reserved).get());
  EXPECT_FALSE(renderer->is_texture_ready(9999));

  // Releasing through the registry only queues the id; the texture itself is deleted in the next
  // frame step. The queue is shared between threads, so it is read under its mutex.
  renderer->get_texture_registry().release(added);
  {
    MutexLock hold(renderer->release_mutex);
    EXPECT_EQ(renderer->release_queue, std::deque<uint32_t>{added});
  }

  renderer->create_vertex_buffer();
  renderer->create_index_buffer();
  // Naming the two calls leaves out whatever else the steps above recorded.
  EXPECT_EQ(renderer->call_names({"new_vertex_buffer", "new_index_buffer"}),
            (Names{"new_vertex_buffer", "new_index_buffer"}));

  renderer->shader_model = 0;
  EXPECT_TRUE(renderer->is_fixed_pipeline());
  renderer->shader_model = 2;
  EXPECT_FALSE(renderer->is_fixed_pipeline());
}

class CountingInput : public Engine3D::IInputManager {
 public:
  void process_events() override { ++frames; }
  int frames = 0;
};

TEST_F(RenderizerTest, ProcessEventsReachesInputManager) {
  // No input manager is set yet, so this call must pass without effect; the two later ones account
  // for the count of 2.
  renderer->process_events();
  CountingInput input;
  renderer->set_input_manager(&input);
  renderer->process_events();
  renderer->process_events();
  EXPECT_EQ(input.frames, 2);
}

struct FpsCase {
  std::vector<int64_t> frames_us;
  uint32_t fps;
  uint64_t left_us;
};

TEST_F(RenderizerTest, FrameStepCountsFramesPerSecond) {
  // The rate is refreshed only when the elapsed time exceeds one second, and one second is then
  // subtracted. Exactly 1000000 us leaves fps at 0 with everything carried over, and 1000001 us
  // gives 1 frame with 1 us left. Three frames of 400000 us cross the limit at 1200000, giving 3
  // frames and 200000 us left.
  const FpsCase cases[] = {
      {{1000000}, 0, 1000000},
      {{1000001}, 1, 1},
      {{400000, 400000, 400000}, 3, 200000},
  };
  for (const FpsCase& c : cases) {
    ManualClock clock;
    renderer->fps = 0;
    renderer->elapsed_us = 0;
    renderer->frames_this_second = 0;
    // The manual clock has to exist before this restart, so that the frame clock takes its
    // starting point from it. The counters are zeroed too because all cases share one renderer.
    renderer->frame_clock.restart();
    for (int64_t us : c.frames_us) {
      clock.advance_microseconds(us);
      renderer->end_frame();
    }
    EXPECT_EQ(renderer->get_fps(), c.fps);
    EXPECT_EQ(renderer->elapsed_us, c.left_us);
  }
}

// Its end_frame records an apply_display_size of 7 by 7, a size no other step here uses, so the
// custom renderer's turn shows up in the same log as the back end calls. The optional flag reports
// destruction, which lets a test check ownership without touching a deleted object.
class RecordingCustom : public CustomRenderer {
 public:
  RecordingCustom(const std::string& n, RecordingRenderizer& r, bool* destroyed = nullptr)
      : CustomRenderer(n), rec(r), gone(destroyed) {}
  ~RecordingCustom() override {
    if (gone) *gone = true;
  }
  void render(RenderPass*) override {}
  void end_frame() override { rec.apply_display_size(7, 7); }
  RecordingRenderizer& rec;
  bool* gone;
};

TEST_F(RenderizerTest, EndFrameOrderAndStatistics) {
  uint32_t a = renderer->new_texture_id();
  uint32_t b = renderer->new_texture_id();
  // The base constructor registers the object with the living renderer, which then holds the only
  // reference; deleting it here by hand would free it twice.
  new RecordingCustom("one", *renderer);
  renderer->queue_texture_id(b);
  renderer->queue_texture_id(a);
  // The second entry for b is deliberate: the queue keeps duplicates, and the frame step issues a
  // delete for each entry.
  renderer->queue_texture_id(b);
  // A result the worker would hand over, and one whose id went meanwhile.
  uint32_t gone = renderer->new_texture_id();
  renderer->delete_texture(gone);
  {
    // The results are placed by hand under the mutex the worker would use, which makes the order
    // exact and needs no thread or image.
    MutexLock hold(renderer->result_mutex);
    renderer->completed_jobs.push_back({a, CSPTexture::adopt(new Texture()), true});
    renderer->completed_jobs.push_back({gone, CSPTexture::adopt(new Texture()), true});
  }
  renderer->frame_polygons = 10;
  renderer->frame_surfaces = 3;
  renderer->frame_gui_polygons = 4;
  // Clearing after the setup keeps the delete_texture of the vanished id out of the expected list.
  renderer->clear_calls();
  uint32_t before = renderer->frame_number;

  renderer->end_frame();

  auto calls = renderer->calls();
  std::vector<std::string> got;
  // Shortens each call to its name and first argument, for instance "delete_texture:5", or the
  // bare name when there are no arguments.
  for (auto& c : calls)
    got.push_back(c.name + (c.args.empty() ? "" : ":" + std::to_string(c.args[0])));
  // The completed job first (its vanished neighbour dropped), the releases
  // in queue order, the back end's step, then the custom renderers.
  EXPECT_EQ(got,
            (Names{"get_texture:" + std::to_string(a), "set_texture:" + std::to_string(a),
                   "get_texture:" + std::to_string(gone), "delete_texture:" + std::to_string(b),
                   "delete_texture:" + std::to_string(a), "delete_texture:" + std::to_string(b),
                   "frame_step", "apply_display_size:7"}));
  // Completed jobs are applied before releases, so a is still set once although the same step
  // deletes it afterwards.
  EXPECT_EQ(renderer->set_texture_states(),
            (std::vector<std::vector<int32_t>>{{static_cast<int32_t>(a), 0}}));
  EXPECT_EQ(renderer->frame_number, before + 1);
  EXPECT_EQ(renderer->get_polygon_count(), 10u);
  EXPECT_EQ(renderer->get_surface_count(), 3u);
  EXPECT_EQ(renderer->get_gui_polygon_count(), 4u);
  // The frame step moves the running counters into the values behind the getters and starts again
  // from zero.
  EXPECT_EQ(renderer->frame_polygons, 0u);

  // Polygons counted during a frame stay invisible to the getter until that frame ends: it still
  // answers 10 here, and 5 after the next end_frame.
  renderer->frame_polygons = 5;
  EXPECT_EQ(renderer->get_polygon_count(), 10u);
  renderer->end_frame();
  EXPECT_EQ(renderer->get_polygon_count(), 5u);
}

TEST_F(RenderizerTest, CustomRendererUnderTakenNameReplacesFirst) {
  bool first_gone = false, second_gone = false;
  auto* first = new RecordingCustom("instancing", *renderer, &first_gone);
  EXPECT_EQ(first->ref_count, 1);
  EXPECT_EQ(renderer->find_custom_renderer("instancing"), first);
  auto* second = new RecordingCustom("instancing", *renderer, &second_gone);
  // Registering the second under the same name drops the renderer's reference to the first. That
  // was the only one, so the first is destroyed at once and its pointer must not be used from here
  // on.
  EXPECT_TRUE(first_gone);
  EXPECT_EQ(renderer->find_custom_renderer("instancing"), second);
  EXPECT_EQ(renderer->custom_renderers.size(), 1u);

  CSPRenderTarget target = CSPRenderTarget::adopt(new CountedTarget());
  renderer->set_render_target("Main", target);
  renderer->release_resources();
  EXPECT_TRUE(second_gone);
  EXPECT_TRUE(renderer->custom_renderers.empty());
  EXPECT_TRUE(renderer->render_targets.empty());
  // The renderer has dropped its reference, and the target survives because the test still holds
  // one.
  EXPECT_EQ(target->ref_count, 1);
  EXPECT_EQ(
      renderer->call_names(
          {"remove_render_target:ShadowMap.Depth", "remove_render_target:ShadowMap.Color"}),
      (Names{"remove_render_target:ShadowMap.Depth", "remove_render_target:ShadowMap.Color"}));
}

TEST(CustomRendererAlone, WithoutRendererRegistersNothing) {
  class Plain : public CustomRenderer {
   public:
    using CustomRenderer::CustomRenderer;
    void render(RenderPass*) override {}
  };
  // The test depends on this: with a renderer alive, the constructor would register the object
  // there and the count below would not be 1.
  ASSERT_EQ(Renderizer::get_instance(), nullptr);
  auto held = CSPCustomRenderer::adopt(new Plain("lonely"));
  EXPECT_EQ(held->ref_count, 1);
}

// Its create returns the entry's own label, so a test can tell which of several entries answered.
// The returned text belongs to the entry and is valid only while that entry lives.
class TestFactory : public FactoryEntry {
 public:
  TestFactory(const char* a, const char* b, const char* label, bool* destroyed = nullptr)
      : FactoryEntry(a, b, label), gone(destroyed) {}
  ~TestFactory() override {
    if (gone) *gone = true;
  }
  void* create(void*) override { return const_cast<char*>(label.c_str()); }
  bool* gone;
};

TEST_F(RenderizerTest, FactoryRegistryOrderAndClear) {
  // The registry is static and outlives single tests, so it is emptied before sizes and positions
  // are compared.
  FactoryRegistry::clear();
  auto reg = [](TestFactory* f) {
    FactoryRegistry::register_entry(f);
    // Registration adds a reference to the one from new, making two. Taking one off by hand leaves
    // the entry to the registry, so that replacing or removing it destroys it.
    f->ref_count--;  // the registry holds the only reference now
  };
  reg(new TestFactory("mesh", "a", "first"));
  reg(new TestFactory("mesh", "b", "second"));
  reg(new TestFactory("mesh", "c", "third"));
  bool older_gone = false;
  auto* older = new TestFactory("mesh", "e", "older", &older_gone);
  reg(older);
  reg(new TestFactory("mesh", "e", "newer-e"));
  EXPECT_TRUE(older_gone);
  FactoryRegistry::unregister("mesh", "e");
  // The key is the pair of names, and a new entry under a taken key replaces the old one. After e
  // is removed, the entries are first, second and third; this one takes over from first at index
  // 0, so the size stays 3. The null registered next is ignored.
  reg(new TestFactory("mesh", "a", "newer"));
  FactoryRegistry::register_entry(nullptr);
  ASSERT_EQ(FactoryRegistry::size(), 3u);
  EXPECT_EQ(FactoryRegistry::entry_at(0)->label, "newer");
  EXPECT_STREQ(static_cast<char*>(FactoryRegistry::create("mesh", "a", nullptr)), "newer");
  EXPECT_EQ(FactoryRegistry::create("mesh", "z", nullptr), nullptr);
  // The trailing blank makes this a different key, as names are compared exactly.
  EXPECT_EQ(FactoryRegistry::create("mesh ", "a", nullptr), nullptr);

  FactoryRegistry::unregister("mesh", "b");
  ASSERT_EQ(FactoryRegistry::size(), 2u);
  EXPECT_EQ(FactoryRegistry::entry_at(0)->label, "newer");
  // Removal closes the gap and keeps the order, so third moves from index 2 to 1.
  EXPECT_EQ(FactoryRegistry::entry_at(1)->label, "third");

  bool gone = false;
  reg(new TestFactory("mesh", "d", "last", &gone));
  // Destroying the renderer also clears the registry, which releases the last reference to each
  // entry.
  renderer.reset();
  EXPECT_EQ(FactoryRegistry::size(), 0u);
  EXPECT_TRUE(gone);
}

TEST_F(RenderizerTest, RecordingBackEndBuffersAndTables) {
  auto vb = renderer->create_vertex_buffer();
  ASSERT_TRUE(vb);
  StreamInfo info(1, 2, 0);
  std::vector<uint8_t> data(info.get_byte_size() * 2, 7);
  ASSERT_TRUE(vb->init(info, nullptr, 0));
  // A starting value that no append would return, so it is visible that the call wrote the index.
  uint32_t first = 99;
  ASSERT_TRUE(vb->append(data.data(), 1, first));
  ASSERT_TRUE(vb->append(data.data(), 1, first));
  EXPECT_EQ(first, 1u);
  // The buffer has room for two vertices, which the appends at 0 and 1 have used up. A third
  // append fails, as does an update of 3 vertices.
  EXPECT_FALSE(vb->append(data.data(), 1, first));
  EXPECT_FALSE(vb->update(data.data(), 3, 0));
  auto ib = renderer->create_index_buffer();
  ASSERT_TRUE(ib);
  const uint16_t indices[3] = {0, 1, 2};
  ASSERT_TRUE(ib->init({0, 3, 2}, indices));
  uint32_t size = 0;
  auto back = ib->read_back(size);
  // Three 16-bit indices of 2 bytes each make 6 bytes; the size is reported in bytes and not in
  // indices.
  ASSERT_EQ(size, 6u);
  EXPECT_EQ(std::memcmp(back.get(), indices, 6), 0);

  auto skin = renderer->get_skinning_buffer(RecordingRenderizer::kSkinningVertices);
  ASSERT_TRUE(skin);
  EXPECT_EQ(skin->get_desc().kind, 4u);
  EXPECT_EQ(skin->get_desc().vertex_count, RecordingRenderizer::kSkinningVertices);
  // A smaller request gets the same shared buffer back, so its contents are common to all callers.
  // One vertex more than the limit gives an empty pointer and no larger buffer.
  EXPECT_EQ(renderer->get_skinning_buffer(100).get(), skin.get());
  EXPECT_FALSE(renderer->get_skinning_buffer(RecordingRenderizer::kSkinningVertices + 1));

  renderer->clear_calls();
  renderer->open_display(800, 600, 32, true, false);
  renderer->set_window_title("Client");
  renderer->window_resized(640, 480);
  auto calls = renderer->calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].name, "open_display");
  // Flags are recorded as numbers, true as 1 and false as 0. The window title is text and cannot
  // go into the integer arguments, so it is appended to the call's name.
  EXPECT_EQ(calls[0].args, (std::vector<int64_t>{800, 600, 32, 1, 0}));
  EXPECT_EQ(calls[1].name, "set_window_title:Client");
  EXPECT_EQ(calls[2].args, (std::vector<int64_t>{640, 480}));
  EXPECT_EQ(renderer->display_mode.width, 640u);

  RenderTargetTemplate t;
  renderer->add_render_target_template("ShadowMap", t);
  renderer->add_render_target_template("Bloom", t);
  EXPECT_EQ(renderer->find_render_target_template("Bloom"), 1);
  renderer->remove_render_target_template("ShadowMap");
  // The result is a position in the list: removing ShadowMap moves Bloom from 1 to 0. A position
  // found earlier is therefore not valid after a removal. A name that is not there gives -1.
  EXPECT_EQ(renderer->find_render_target_template("Bloom"), 0);
  EXPECT_EQ(renderer->find_render_target_template("ShadowMap"), -1);
}

// ---- Options reset.

const char* const kFloatVars[] = {"vg_animation_quality",
                                  "vg_camera_far_plane",
                                  "vg_camera_objects_far_plane",
                                  "vg_character_lod",
                                  "vg_shadowmaps_depth_bias_0",
                                  "vg_shadowmaps_depth_bias_1",
                                  "vg_shadowmaps_depth_bias_2",
                                  "vg_shadowmaps_depth_bias_3",
                                  "vg_shadowmaps_depth_normal_bias_0",
                                  "vg_shadowmaps_depth_normal_bias_1",
                                  "vg_shadowmaps_depth_normal_bias_2",
                                  "vg_shadowmaps_depth_normal_bias_3",
                                  "vg_ssao_intensity"};

// Starts with current values that differ from what a reset should leave, so each restored option
// is visible. The logger is created last and removed first, which keeps it inside the lifetime of
// the renderer and the variables.
class ResetOptionsTest : public RenderizerTest {
 protected:
  void SetUp() override {
    RenderizerTest::SetUp();
    for (const char* name : kFloatVars) vars->set_float_var(name, 0.5f, GlobalVars::VAR);
    vars->set_float_var("vg_shadowmaps_depth_bias_2", 0.0005f, GlobalVars::VAR);
    for (const char* name : kFloatVars) vars->set_float_var(name, 0.5f);
    // The default for this variable is 0.0005 and its current value is now 9, so a reset that
    // restores defaults can be told from one that leaves the value alone.
    vars->set_float_var("vg_shadowmaps_depth_bias_2", 9.0f);
    for (const char* name : {"vg_reset_options", "vg_max_current_shader_model", "vg_enable_ssao"}) {
      vars->set_int_var(name, 1, GlobalVars::VAR);
      vars->set_int_var(name, 4);
    }
    logger = std::make_unique<RecordingLogger>();
  }
  void TearDown() override {
    logger.reset();
    RenderizerTest::TearDown();
  }
  // Taking the lines also empties the logger, so each call counts only the resets since the
  // previous one.
  int reset_lines() {
    int n = 0;
    for (auto& c : logger->take()) {
      if (c.message == "Reset Options to default" && c.module == "Engine3D" &&
          c.level == Logger::INFO)
        ++n;
    }
    return n;
  }
  std::unique_ptr<RecordingLogger> logger;
};

TEST_F(ResetOptionsTest, ZeroChangesNothing) {
  vars->set_int_var("vg_reset_options", 0);
  // A detected model is set so that the zero in vg_reset_options is the only thing holding the
  // reset back.
  renderer->detected_shader_model = 4;
  renderer->reset_options();
  EXPECT_EQ(vars->get_int_var("vg_max_current_shader_model"), 4);
  EXPECT_FLOAT_EQ(vars->get_float_var("vg_shadowmaps_depth_bias_2"), 9.0f);
  EXPECT_EQ(vars->saves, 0);
  EXPECT_EQ(reset_lines(), 0);
  EXPECT_EQ(renderer->shader_model, 0);
}

struct PresetCase {
  int32_t detected;
  int max_model;
  int32_t shader_model_after;
  float animation_quality, far_plane;
  int shadow_distance, cluster_factor, ssao;
};

TEST_F(ResetOptionsTest, PresetsByDetectedModel) {
  // Detected model 2 gets the low preset and leaves shader_model at the 7 set before the reset.
  // Detected model 4 gets the high preset, with the maximum limited to 3 and shader_model lowered
  // from 7 to 3. Ambient occlusion ends at 0 in both, although SetUp had set it to 4.
  const PresetCase cases[] = {
      {2, 2, 7, 75.0f, 300.0f, 0, 0, 0},
      {4, 3, 3, 100.0f, 1000.0f, 1, 30, 0},
  };
  for (const PresetCase& c : cases) {
    SCOPED_TRACE(c.detected);
    // A reset sets this variable back to 0, so it must be switched on again for each case, just as
    // the save count is cleared.
    vars->set_int_var("vg_reset_options", 1);
    vars->saves = 0;
    renderer->shader_model = 7;
    renderer->detected_shader_model = c.detected;
    renderer->reset_options();
    EXPECT_EQ(vars->get_int_var("vg_max_current_shader_model"), c.max_model);
    EXPECT_EQ(renderer->shader_model, c.shader_model_after);
    EXPECT_FLOAT_EQ(vars->get_float_var("vg_animation_quality"), c.animation_quality);
    EXPECT_FLOAT_EQ(vars->get_float_var("vg_camera_far_plane"), c.far_plane);
    EXPECT_EQ(vars->get_int_var("vg_shadow_distance"), c.shadow_distance);
    EXPECT_EQ(vars->get_int_var("vg_cluster_object_factor"), c.cluster_factor);
    EXPECT_EQ(vars->get_int_var("vg_enable_ssao"), c.ssao);
    EXPECT_FLOAT_EQ(vars->get_float_var("vg_shadowmaps_depth_bias_2"), 0.0005f);
    for (int i = 0; i < 4; ++i) {
      std::string name = "vg_shadowmaps_depth_normal_bias_" + std::to_string(i);
      // These four come from the kResetShadowNormalBias table, not from the 0.5 registered as
      // their default in SetUp.
      EXPECT_FLOAT_EQ(vars->get_float_var(name.c_str()), kResetShadowNormalBias[i]);
    }
    EXPECT_EQ(vars->get_int_var("vg_reset_options"), 0);
    // However many variables the reset changes, the registry is saved once, and one line is
    // logged.
    EXPECT_EQ(vars->saves, 1);
    EXPECT_EQ(reset_lines(), 1);
  }
}

}  // namespace
