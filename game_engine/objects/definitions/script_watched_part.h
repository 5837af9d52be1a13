#pragma once

// A part of a game object that can end before its owner (a removed mesh
// entry, a replaced visual or record, a removed action). Scripts may hold it,
// so as it ends it has the scripting layer empty its boxes, through a hook
// the game packages install: the object libraries link no Lua.
class ScriptWatchedPart {
 public:
  using ScriptDestroyHook = void (*)(const void* object);
  static void set_script_destroy_hook(ScriptDestroyHook hook);

  // The game packages mark a part as they push it, with the pointer they
  // push (the class's own, which need not be this base's address).
  void set_script_watched(const void* object) { watched_as = object; }
  bool is_script_watched() const { return watched_as != nullptr; }

 protected:
  ScriptWatchedPart() = default;
  // A copy is another object, unknown to any script.
  ScriptWatchedPart(const ScriptWatchedPart&) {}
  ScriptWatchedPart& operator=(const ScriptWatchedPart&) { return *this; }
  ~ScriptWatchedPart();

 private:
  const void* watched_as = nullptr;
};
