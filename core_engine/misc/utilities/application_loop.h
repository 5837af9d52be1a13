#pragma once

class LoopClient;

// The client's application loop. The process has at most one: the first
// loop constructed, or the one set_client makes, becomes the holder that
// get_main_loop_holder() returns (scripts' `iterate`, modal pop-ups), until
// it is destroyed.
class ApplicationLoop {
 public:
  ApplicationLoop();
  ApplicationLoop(const ApplicationLoop&) = delete;
  ApplicationLoop& operator=(const ApplicationLoop&) = delete;

  // Runs one frame; true when the application is to quit.
  virtual bool run_frame() = 0;
  // Whether the application asks to be started again once it has quit.
  virtual bool restart_requested() { return false; }

  virtual ~ApplicationLoop();

  // Makes the holder that drives `client` (not owned). False, changing
  // nothing, while any holder exists.
  static bool set_client(LoopClient* client);
  // Deletes the holder set_client made and clears it. A loop constructed
  // directly belongs to its creator and is left alone.
  static void destroy();
};

// The loop that is the holder, or null.
ApplicationLoop* get_main_loop_holder();
