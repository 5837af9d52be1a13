#pragma once

#include <cstddef>
#include <vector>

#include <lua.hpp>

// The allocator of a Lua state that keeps the state's small blocks (boxes,
// short strings, small tables) on free lists of its own, carved from larger
// slabs: a state that makes and drops a box per message call would otherwise
// pay the C library's allocator twice per box. Larger blocks go to the C
// library. The pool belongs to its state and goes when the state is closed;
// like the state, it is used by one thread at a time.
//
// Under the address sanitizer every block goes to the C library by default,
// so that the sanitizer still sees each block's life.
class LuaBlockPool {
 public:
  // Largest block size kept on the free lists.
  static constexpr size_t kMaxPooled = 256;
  // Whether new_state() pools: false under the address sanitizer.
  static const bool kPoolsByDefault;

  // A new state with the standard panic function (as luaL_newstate makes
  // it); null when memory runs out. Without `pool_blocks` every block goes
  // to the C library.
  static lua_State* new_state() { return new_state(kPoolsByDefault); }
  static lua_State* new_state(bool pool_blocks);

  LuaBlockPool(const LuaBlockPool&) = delete;
  LuaBlockPool& operator=(const LuaBlockPool&) = delete;

 private:
  static constexpr size_t kGrain = 16;
  static constexpr size_t kClasses = kMaxPooled / kGrain;
  static constexpr size_t kSlabBytes = 16384;

  struct FreeBlock {
    FreeBlock* next;
  };

  explicit LuaBlockPool(bool pooling) : pooling_(pooling) {}
  ~LuaBlockPool();

  static void* allocate(void* ud, void* ptr, size_t osize, size_t nsize);
  // Out of line, so that taking and giving blocks saves no registers.
  [[gnu::noinline]] void* resize(void* ptr, size_t osize, size_t nsize);
  // Frees the state's own block and the pool.
  [[gnu::noinline]] void close(void* state_block);
  void* take(size_t size);
  // A new block of the class at `index` from the newest slab (out of line:
  // most blocks come from the free lists).
  [[gnu::noinline]] void* carve(size_t index);
  void give(void* block, size_t size);

  const bool pooling_;
  FreeBlock* free_[kClasses] = {};
  // The rest of the newest slab.
  char* slab_next_ = nullptr;
  char* slab_end_ = nullptr;
  std::vector<void*> slabs_;
  // The state's own block: the first one allocated and the last one freed.
  void* state_block_ = nullptr;
  // Set when the pool went while lua_newstate was still running.
  bool* gone_ = nullptr;
};
