#pragma once

// What the application loop's holder drives: the client application, which
// lives above this library and so is reached only through this interface.
class LoopClient {
 public:
  // One frame of the client.
  virtual void frame() = 0;
  virtual bool quit_requested() const = 0;
  virtual bool restart_requested() const = 0;

 protected:
  ~LoopClient() = default;
};
