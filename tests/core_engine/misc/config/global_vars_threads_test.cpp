#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/config/engine_global_vars.h"
#include "tests/core_engine/misc/config/global_vars_test_support.h"

namespace global_vars_test {
namespace {

// Sends descriptor 1 to /dev/null: getters of variables that a load has
// just cleared print their diagnostics there.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = dup(1);
    int fd = open("/dev/null", O_WRONLY);
    dup2(fd, 1);
    close(fd);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};

// Readers on four threads while the main thread sets, saves and loads; run
// under the sanitizers, any unlocked access or shared record body shows.
TEST_F(GlobalVarsTest, LockedGettersFromFourThreads) {
  EngineGlobalVars vars;
  vars.register_vars(true);
  const std::string path = dir.file("game.cfg");
  auto fill = [&](int i) {
    DynamicDataStruct inner;
    inner.set_int_var("i", i);
    inner.set_str_var("s", "inner");
    DynamicDataStruct rec;
    rec.set_dynamic_data_struct_var("inner", &inner);
    rec.set_int_var("i", i);
    vars.set_dynamic_data_struct_var("rec", &rec);
    std::vector<DynamicDataStruct> list{rec, inner};
    vars.set_dynamic_data_struct_array_var("list", &list);
    vars.set_int_var("counter", i);
    vars.set_str_var("log_path", dir.path().c_str());
  };
  fill(0);

  std::atomic<bool> stop{false};
  std::atomic<long> reads{0};
  QuietStdout quiet;
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      while (!stop.load()) {
        long sum = vars.get_int_var("cl_msg_size_limit") + vars.get_int_var("counter");
        sum += static_cast<long>(vars.get_str_var("log_path").size());
        sum += static_cast<long>(vars.get_float_var("vg_gui_scale"));
        DynamicDataStruct rec = vars.get_dynamic_data_struct_var("rec");
        sum += rec.get_var_count();
        std::vector<DynamicDataStruct> list = vars.get_dynamic_data_struct_array_var("list");
        for (DynamicDataStruct& r : list) {
          sum += r.get_var_count();
          r.set_int_var("touched", t);  // private copies: writes reach nobody
        }
        sum += vars.is_var("rec") + vars.get_var_count() + vars.get_var_type("counter");
        sum += static_cast<long>(vars.get_var_name(0).size());
        sum += static_cast<long>(get_log_path().size());
        if (sum != 0) reads.fetch_add(1);
      }
    });
  }
  for (int i = 1; i <= 60; ++i) {
    fill(i);
    vars.set_var("vg_gui_scale", std::to_string(i) + ".5");
    ASSERT_TRUE(vars.save(path));
    ASSERT_TRUE(vars.load(path));
    vars.reset_var("vg_gui_scale");
  }
  // Keep the main thread busy until every reader has made progress.
  for (int i = 0; reads.load() < 100 && i < 100000; ++i) fill(i);
  stop.store(true);
  for (std::thread& t : readers) t.join();
  EXPECT_GE(reads.load(), 100);
  EXPECT_EQ(vars.get_int_var("counter", GlobalVars::DEFAULT_VAR) >= 0, true);
}

}  // namespace
}  // namespace global_vars_test
