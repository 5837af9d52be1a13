#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

// The uniform values each program was last given through the shader
// object, so that a value a program already holds is not uploaded again
// (materials re-write their parameters for every draw). Programs are
// shared between passes and shaders by name: the record is kept per
// program, not per pass. Linking or loading a program resets its uniforms,
// so both forget the program. One GL context per process; rendering
// thread only.
class UniformShadow {
 public:
  // True when the program's uniform at `location` last received these
  // `size` bytes; otherwise records them (the caller uploads them).
  // Program 0 and negative locations are never recorded.
  bool unchanged(GLhandleARB program, GLint location, const void* bytes, size_t size);
  // Every value of the program is unknown again.
  void forget(GLhandleARB program);
  void clear();

 private:
  struct Value {
    bool known = false;
    std::vector<uint8_t> bytes;
  };
  using Table = std::vector<Value>;

  std::unordered_map<GLhandleARB, Table> programs;
  // The table of the last program asked about: uploads come in runs per
  // program.
  GLhandleARB last_program = 0;
  Table* last_table = nullptr;
};

// The process's record, shared by every shader object.
UniformShadow& program_uniform_shadow();
