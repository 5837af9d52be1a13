#pragma once

#include <string>

// What composite animation names ask of the object they are built for; the
// game's object implements it, so the naming data needs no object library.
class AnimationNamingSource {
 public:
  virtual ~AnimationNamingSource() = default;
  virtual bool is_moving() const = 0;
  virtual bool is_mounted() const = 0;
  // Holding its weapons ready.
  virtual bool is_armed() const = 0;
  // Whether the object has an animation of that name (the checked form of
  // the composite name keeps only suffixes it has).
  virtual bool has_animation(const std::string& name) const = 0;
};
