#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "core_engine/entity_system/entity_info.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/resource_system/resource.h"

// One requested resource id on its way through the resource manager's chain
// of retrievers, with everyone who asked for it. Owned by the manager and
// touched only by the thread that runs its iterations.
class alignas(64) ResourceRequest {
 public:
  static constexpr size_t kLine = 64;

  enum State : int32_t {
    STATE_ASK = 0,
    STATE_POLL = 1,
    STATE_FAILED = 2,
    STATE_FAILED_HERE = 3,
    STATE_DONE_HERE = 4,
    STATE_FINISHED = 6
  };

  // A request's place in the active or failed set: its ordering fields as
  // they were when it went in, so the set compares without reaching into
  // the requests (thousands of them, scattered in memory).
  struct Key {
    uint32_t retriever_index = 0;
    int32_t priority = 0;
    int32_t state = 0;
    int32_t id = 0;
    ResourceRequest* request = nullptr;
  };
  // Order of the active and failed sets, first = worked on first: retriever
  // index ascending, priority descending, state descending, id ascending.
  struct Order {
    bool operator()(const Key& a, const Key& b) const;
  };
  // Gives each set element a cache line of its own: a node (four words and
  // a key) fills one, and straddling two would double what a walk touches.
  template <typename T>
  struct LineAllocator {
    using value_type = T;
    LineAllocator() = default;
    template <typename U>
    explicit LineAllocator(const LineAllocator<U>&) {}
    T* allocate(size_t n) {
      return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{kLine}));
    }
    // Unsized: clang before 19 declares no sized deallocation by default.
    void deallocate(T* p, size_t) { ::operator delete (p, std::align_val_t{kLine}); }
    friend bool operator==(const LineAllocator&, const LineAllocator&) { return true; }
  };
  using Set = std::set<Key, Order, LineAllocator<Key>>;
  // PLACE_FINISHED: finished and waiting for the manager's finished list;
  // active, but in neither set.
  enum Place : int32_t { PLACE_NONE = 0, PLACE_ACTIVE = 1, PLACE_FAILED = 2, PLACE_FINISHED = 3 };

  // One who asked for the resource, with the metadata of its request.
  struct Requester {
    std::string name;
    int32_t instance = 0;
    DynamicDataStruct metadata;
  };

  Key key() { return Key{retriever_index, priority, state, id, this}; }

  // Back to a new request's state but for the texts, which activation
  // sets; the lists keep their storage for the next request made from
  // this one.
  void reset();
  void add_requester(const EntityInfo& requester, const DynamicDataStruct& metadata);
  size_t requester_count() const { return requesters; }
  // In the order they asked; i < requester_count().
  const Requester& requester(size_t i) const {
    return i == 0 ? first_requester : more_requesters[i - 1];
  }
  // The requesters' instances, names and metadata as three lists, in order.
  void copy_requesters(std::vector<int32_t>& instances, std::vector<std::string>& names,
                       std::vector<DynamicDataStruct>& metadata) const;
  // "name(instance), name(instance)".
  std::string requesters_text() const;

  // Laid out by use, in cache lines (the request is line aligned): the
  // first holds what a step and the finished pass read, the second the
  // first requester and what only activation and the status write; the
  // texts come last, as only activation, the status and failures use them.
  int32_t id = 0;
  int32_t state = STATE_ASK;
  uint32_t retriever_index = 0;
  int32_t priority = 0;
  // For id 0 the best version found so far.
  uint32_t version = 0;
  int32_t size = 0;
  int32_t progress = 0;
  // The set that holds the request and its element there; kept by the
  // manager.
  int32_t place = PLACE_NONE;
  Set::iterator position;
  std::unique_ptr<Resource> resource;
  bool just_download = false;
  bool only_get_data = false;
  bool immediate = false;
  bool dont_fail = false;
  bool reload = false;
  // Usually there is one: it lives in the request, so a request has no
  // block of its own to fill and read. more_requesters holds the others.
  uint32_t requesters = 0;

  Requester first_requester;
  // Length of the dependency expansion, capped; it weighs the progress.
  int32_t dependence_count = 0;
  // Central timer milliseconds when the request became active.
  int64_t created = 0;

  std::vector<Requester> more_requesters;
  // Set at every activation (a reset leaves them).
  std::string name;
  std::string description;
};
