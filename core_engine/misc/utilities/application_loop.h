#pragma once

// The client's application loop. The process has at most one: the first
// loop constructed becomes the holder that get_main_loop_holder() returns
// (scripts' `iterate`, modal pop-ups), until it is destroyed.
class ApplicationLoop {
 public:
  ApplicationLoop();
  ApplicationLoop(const ApplicationLoop&) = delete;
  ApplicationLoop& operator=(const ApplicationLoop&) = delete;

  // Runs one frame; true when the application is to quit.
  virtual bool iterate() = 0;

  virtual ~ApplicationLoop();
};

// The loop that is the holder, or null.
ApplicationLoop* get_main_loop_holder();
