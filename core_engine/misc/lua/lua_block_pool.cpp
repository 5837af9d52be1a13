#include "core_engine/misc/lua/lua_block_pool.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The panic function luaL_newstate installs, taken from a state it made.
lua_CFunction standard_panic() {
  static const lua_CFunction panic = [] {
    lua_State* L = luaL_newstate();
    if (!L) return static_cast<lua_CFunction>(nullptr);
    const lua_CFunction found = lua_atpanic(L, nullptr);
    lua_close(L);
    return found;
  }();
  return panic;
}

}  // namespace

const bool LuaBlockPool::kPoolsByDefault = !kSanitized;

lua_State* LuaBlockPool::new_state(bool pool_blocks) {
  auto* pool = new (std::nothrow) LuaBlockPool(pool_blocks);
  if (!pool) return nullptr;
  bool gone = false;
  pool->gone_ = &gone;
  lua_State* L = lua_newstate(&LuaBlockPool::allocate, pool);
  if (!L) {
    // A state that failed after its own block was made has closed the pool.
    if (!gone) delete pool;
    return nullptr;
  }
  pool->gone_ = nullptr;
  lua_atpanic(L, standard_panic());
  return L;
}

LuaBlockPool::~LuaBlockPool() {
  for (void* slab : slabs_) std::free(slab);
}

void* LuaBlockPool::allocate(void* ud, void* ptr, size_t osize, size_t nsize) {
  auto* pool = static_cast<LuaBlockPool*>(ud);
  if (nsize == 0) {
    if (!ptr) return nullptr;
    if (ptr == pool->state_block_) {
      pool->close(ptr);
      return nullptr;
    }
    pool->give(ptr, osize);
    return nullptr;
  }
  if (!ptr) {
    if (!pool->state_block_) {
      // Its own block, from the C library whatever its size.
      pool->state_block_ = std::malloc(nsize);
      return pool->state_block_;
    }
    return pool->take(nsize);
  }
  return pool->resize(ptr, osize, nsize);
}

void LuaBlockPool::close(void* state_block) {
  // The state is closed: its own block is the last one it frees.
  std::free(state_block);
  if (gone_) *gone_ = true;
  delete this;
}

void* LuaBlockPool::resize(void* ptr, size_t osize, size_t nsize) {
  const bool small_before = pooling_ && osize <= kMaxPooled;
  const bool small_after = pooling_ && nsize <= kMaxPooled;
  if (!small_before && !small_after) return std::realloc(ptr, nsize);
  if (small_before && small_after &&
      (osize + kGrain - 1) / kGrain == (nsize + kGrain - 1) / kGrain) {
    return ptr;
  }
  void* block = take(nsize);
  // Lua expects a failed shrink to keep the old block; a failed growth
  // leaves it too.
  if (!block) return nsize <= osize ? ptr : nullptr;
  std::memcpy(block, ptr, osize < nsize ? osize : nsize);
  give(ptr, osize);
  return block;
}

void* LuaBlockPool::take(size_t size) {
  if (!pooling_ || size > kMaxPooled) return std::malloc(size);
  const size_t index = (size + kGrain - 1) / kGrain - 1;
  if (FreeBlock* block = free_[index]) {
    free_[index] = block->next;
    // The collector freed the next block of the class a while ago: its line
    // is fetched now, long before the next block of this size is taken.
    __builtin_prefetch(block->next, 1);
    return block;
  }
  return carve(index);
}

void* LuaBlockPool::carve(size_t index) {
  const size_t bytes = (index + 1) * kGrain;
  if (static_cast<size_t>(slab_end_ - slab_next_) < bytes) {
    void* slab = std::malloc(kSlabBytes);
    if (!slab) return nullptr;
    try {
      slabs_.push_back(slab);
    } catch (const std::bad_alloc&) {
      std::free(slab);
      return nullptr;
    }
    // The old slab's rest is dropped: less than one block of this class.
    slab_next_ = static_cast<char*>(slab);
    slab_end_ = slab_next_ + kSlabBytes;
  }
  void* block = slab_next_;
  slab_next_ += bytes;
  return block;
}

void LuaBlockPool::give(void* block, size_t size) {
  if (!pooling_ || size > kMaxPooled) {
    std::free(block);
    return;
  }
  const size_t index = (size + kGrain - 1) / kGrain - 1;
  auto* free_block = static_cast<FreeBlock*>(block);
  free_block->next = free_[index];
  free_[index] = free_block;
}
