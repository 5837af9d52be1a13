/*
 * Exercises the path of an image job: a queued image waits in pending_jobs, a worker thread
 * decodes it into completed_jobs, and end_frame on the test thread installs the texture under its
 * id. The helpers poll the result list and the call log up to a time limit, so waiting on a stuck
 * worker ends in a failed assertion. Worker calls are told from the test's own by thread id, and
 * the shared queues are read under their mutexes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "tests/core_engine/graphics/engine3d/renderizer/renderizer_fixture.h"
#include "tests/support/recording_logger.h"

namespace {

using Names = std::vector<std::string>;

class RenderizerJobs : public RenderizerTest {
 protected:
  // Waits until `count` results wait for the frame step; false after 10 s.
  bool wait_for_completed(size_t count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        // The lock ends with this block, before the sleep, so the worker can append its result
        // between two polls.
        MutexLock hold(renderer->result_mutex);
        if (renderer->completed_jobs.size() >= count) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // Waits until the worker has taken every pending job and gone idle.
  bool wait_for_worker_idle(uint32_t texture_id) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      // A get_texture of this id recorded on another thread shows that the worker has reached that
      // job, even when it drops it and leaves no result. The search reads the call log, so
      // clear_calls belongs after this wait.
      for (auto& c : renderer->calls()) {
        if (c.name == "get_texture" && c.thread != std::this_thread::get_id() &&
            c.args == std::vector<int64_t>{texture_id}) {
          return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  std::set<std::thread::id> worker_threads() {
    std::set<std::thread::id> out;
    for (auto& c : renderer->calls()) {
      if (c.name == "get_texture" && c.thread != std::this_thread::get_id()) out.insert(c.thread);
    }
    return out;
  }
};

TEST_F(RenderizerJobs, TwoJobsOneWorkerCompletedInOneStepInOrder) {
  uint32_t a = renderer->queue_job(png_image(8, 10), 1);
  uint32_t b = renderer->queue_job(png_image(4, 20), 1);
  EXPECT_TRUE(renderer->is_texture_pending(a));
  EXPECT_TRUE(renderer->is_texture_pending(b));
  ASSERT_TRUE(wait_for_completed(2));
  EXPECT_TRUE(renderer->is_texture_pending(a));
  EXPECT_TRUE(renderer->is_texture_pending(b));
  EXPECT_EQ(worker_threads().size(), 1u);

  renderer->clear_calls();
  renderer->end_frame();
  EXPECT_EQ(renderer->set_texture_states(),
            (std::vector<std::vector<int32_t>>{{static_cast<int32_t>(a), 0},
                                               {static_cast<int32_t>(b), 0}}));
  EXPECT_FALSE(renderer->is_texture_pending(a));
  EXPECT_FALSE(renderer->is_texture_pending(b));
  EXPECT_EQ(renderer->get_texture_handle(a)->get_state(), TextureHandle::LOADED);
  EXPECT_EQ(renderer->get_texture(a)->get_width(), 8u);
  EXPECT_EQ(renderer->get_texture(b)->get_width(), 4u);
  EXPECT_TRUE(renderer->get_texture(b)->is_persistent());
}

TEST_F(RenderizerJobs, JobOfReleasedIdIsDropped) {
  uint32_t a = renderer->new_texture_id();
  // The worker is held at a, which leaves b pending while the frame step carries out b's release.
  // Once the gate opens, a completes normally, but the lookup of b finds nothing and its job
  // yields no result.
  renderer->hold_worker_at(a);
  renderer->queue_job_with_id(a, png_image(4, 1), 1);
  uint32_t b = renderer->queue_job(png_image(4, 2), 1);
  ASSERT_TRUE(renderer->wait_for_gate());
  renderer->queue_texture_id(b);
  renderer->end_frame();
  renderer->release_gate();
  ASSERT_TRUE(wait_for_completed(1));
  // Let the worker pass b (dropped) before the step.
  ASSERT_TRUE(wait_for_worker_idle(b));
  renderer->clear_calls();
  renderer->end_frame();
  auto states = renderer->set_texture_states();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0][0], static_cast<int32_t>(a));
}

TEST_F(RenderizerJobs, DamagedImageKeepsPlaceholder) {
  RecordingLogger logger;
  auto good = png_image(16, 3);
  const DynamicBuffer& bytes = good->get_data();
  // Half of the bytes keep the start of the PNG but cut off the rest, so decoding fails.
  auto damaged = CountedPtr<Image>::adopt(new Image(bytes.data, bytes.size / 2, IMAGE_FORMAT_PNG));
  uint32_t id = renderer->queue_job(damaged, 1);
  uint32_t after = renderer->queue_job(png_image(2, 3), 1);
  // One result is enough to wait for: jobs run in queue order, so once the second is complete the
  // damaged one has already failed without adding any.
  ASSERT_TRUE(wait_for_completed(1));
  renderer->end_frame();
  auto states = renderer->set_texture_states();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0][0], static_cast<int32_t>(after));
  EXPECT_TRUE(renderer->is_texture_pending(id));
  EXPECT_TRUE(renderer->get_texture(id));
  int lines = 0;
  for (auto& c : logger.take()) {
    if (c.message == "Image job for texture " + std::to_string(id) + " gave no texture" &&
        c.module == "Engine3D" && c.level == Logger::WARNING)
      ++lines;
  }
  EXPECT_EQ(lines, 1);
}

TEST_F(RenderizerJobs, StopWorkerThenJobStartsNothing) {
  renderer->stop_worker();
  EXPECT_FALSE(renderer->worker_running.load());
  uint32_t id = renderer->queue_job(png_image(4, 1), 1);
  EXPECT_FALSE(renderer->worker_running.load());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(worker_threads().empty());
  MutexLock hold(renderer->job_mutex);
  ASSERT_EQ(renderer->pending_jobs.size(), 1u);
  EXPECT_EQ(renderer->pending_jobs.front().texture_id, id);
}

TEST_F(RenderizerJobs, DeletedWithWorkerRunningWithoutShutdown) {
  renderer->queue_job(png_image(4, 1), 1);
  EXPECT_TRUE(renderer->worker_running.load());
  // No release_resources call comes first, so the destructor itself has to end the worker.
  // TearDown resets the pointer again, which does nothing on an empty one.
  renderer.reset();
  EXPECT_EQ(Renderizer::get_instance(), nullptr);
}

TEST_F(RenderizerJobs, ReleaseResourcesStopsWorker) {
  renderer->queue_job(png_image(4, 1), 1);
  renderer->release_resources();
  EXPECT_FALSE(renderer->worker_running.load());
}

class RenderizerThreads : public RenderizerJobs {};

TEST_F(RenderizerThreads, TwoThreadsQueueingFirstJobStartOneWorker) {
  auto image = png_image(2, 5);
  uint32_t a = renderer->new_texture_id();
  uint32_t b = renderer->new_texture_id();
  std::atomic<int> ready{0};
  auto queue = [&](uint32_t id) {
    ready.fetch_add(1);
    // Both threads spin here until the second arrives, so their calls to queue_job_with_id overlap
    // as closely as possible and compete to start the worker.
    while (ready.load() < 2) {
    }
    renderer->queue_job_with_id(id, image, 1);
  };
  std::thread t1(queue, a), t2(queue, b);
  t1.join();
  t2.join();
  ASSERT_TRUE(wait_for_completed(2));
  std::set<std::thread::id> workers;
  // The test thread is not filtered out here, so this must run before end_frame, which makes
  // get_texture calls of its own.
  for (auto& c : renderer->calls()) {
    if (c.name == "get_texture") workers.insert(c.thread);
  }
  EXPECT_EQ(workers.size(), 1u);
  renderer->end_frame();
  EXPECT_EQ(renderer->set_texture_states().size(), 2u);
}

TEST_F(RenderizerThreads, WorkerMainAndQueueingThreadTogether) {
  constexpr int kImages = 50;
  std::vector<CountedPtr<Image>> images;
  // Widths run from 4 to 11. The 50 jobs share these 8 images, so image 0 alone serves jobs 0, 8
  // and on to 48, seven in all.
  for (int i = 0; i < 8; ++i) images.push_back(png_image(4 + i, static_cast<uint8_t>(i)));
  std::atomic<bool> done{false};
  std::thread other([&] {
    for (int i = 0; i < kImages; ++i) {
      uint32_t id = renderer->new_texture_id();
      renderer->queue_job_with_id(id, images[i % images.size()], 1);
      // Releases every fifth id, 10 of the 50, while its job may be pending, decoding or
      // completed.
      if (i % 5 == 0) renderer->queue_texture_id(id);
    }
    done = true;
  });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done.load() && std::chrono::steady_clock::now() < deadline) {
    uint32_t id = renderer->add_texture(CSPTexture::adopt(new Texture()));
    renderer->set_texture(id, CSPTexture::adopt(new Texture()));
    renderer->queue_texture_id(id);
    renderer->end_frame();
  }
  other.join();
  ASSERT_TRUE(done.load());
  // Decoded jobs keep arriving; the worker is stopped with the rest.
  for (int i = 0; i < 20; ++i) {
    renderer->end_frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  renderer->release_resources();
  EXPECT_FALSE(renderer->worker_running.load());
}

}  // namespace
