// A program on client_main whose client reports what it sees, for the
// program entry's tests, which run it as a child process. Its settings come
// from the environment:
//   ORV_PROBE_REPORT  the file its lines are appended to;
//   ORV_PROBE_ACTION  "restart": the first run asks for a restart on its
//                     third frame; anything else: a quit;
//   ORV_PROBE_PAUSE   a folder: once start-up has run, each run writes
//                     "ready<run>" there and waits for "go<run>".
// Each run writes "run", "pid", "digest", "count", one "arg" per argument,
// "username" and "password" (or "no credentials"), "shutdown" with its
// frame count.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/misc/utilities/application_loop.h"
#include "core_engine/platform/steamworks/steamworks_library.h"
#include "game_engine/core/client_base.h"
#include "game_engine/core/client_main.h"
#include "games/orvane_online/lib/client/make_connect_message.h"
#include "tests/support/quiet_global_vars.h"

namespace {

const char* setting(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void report(const std::string& line) {
  std::ofstream(setting("ORV_PROBE_REPORT"), std::ios::app) << line << '\n';
}

int run_number() {
  return std::atoi(setting("ORV_PROBE_RUN")) > 1 ? 2 : 1;
}

void pause_if_asked() {
  const std::filesystem::path folder = setting("ORV_PROBE_PAUSE");
  if (folder.empty()) return;
  const std::string run = std::to_string(run_number());
  std::ofstream(folder / ("ready" + run)) << getpid();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(folder / ("go" + run)) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

class ProbeClient : public ClientBase {
 public:
  explicit ProbeClient(const char* digest) : digest_(digest) {}

  std::unique_ptr<GlobalVars> create_global_vars() override {
    auto vars = std::make_unique<QuietGlobalVars>();
    vars->set_int_var("cl_cpu_idle_time", 0, GlobalVars::VAR);
    vars->set_int_var("dbg_enable_cycle_debuggers", 0, GlobalVars::VAR);
    vars->set_int_var("net_fake_lag", 0, GlobalVars::VAR);
    return vars;
  }

  bool init(int count, char** list) override {
    ClientBase::init(count, list);
    register_program_entity();
    ApplicationLoop::set_client(this);
    report("run " + std::to_string(run_number()));
    report("pid " + std::to_string(getpid()));
    report("digest " + digest_);
    report("count " + std::to_string(count));
    for (int i = 0; i < count; ++i) report("arg " + std::string(list[i]));
    if (list[count] != nullptr) report("list not ended");
    std::string user;
    std::unique_ptr<Message> connect =
        make_connect_message(*this, "localhost", 7000, count, list, user);
    if (connect) {
      report("username " + connect->get_str_var("username"));
      report("password " + connect->get_str_var("password"));
    } else {
      report("no credentials");
    }
    pause_if_asked();
    return true;
  }

  void frame() override {
    if (++frames_ == 3) {
      const bool restart = std::string(setting("ORV_PROBE_ACTION")) == "restart";
      get_entity_system()->post_message(
          restart && run_number() == 1 ? "request_restart" : "request_quit", "program", 0);
    }
    ClientBase::frame();
  }

  void shutdown() override {
    report("shutdown " + std::to_string(frames_));
    ApplicationLoop::destroy();
    shutdown_entity_system();
    ClientBase::shutdown();
    // A restarted run knows it is the second.
    setenv("ORV_PROBE_RUN", "2", 1);
  }

 private:
  std::string digest_;
  int frames_ = 0;
};

std::unique_ptr<ClientBase> make_probe(const char* digest) {
  return std::make_unique<ProbeClient>(digest);
}

}  // namespace

int main(int argc, char** argv) {
  SteamworksLibrary::get_instance().set_path_override("/nonexistent/libsteam_api.so");
  return client_main(argc, argv, "\\x01\\x02", &make_probe);
}
