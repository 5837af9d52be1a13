/*
 * Checks a list that collects signal connections and cuts them together, on request or when the
 * list is destroyed. The tests emit the signals afterwards and expect the counters not to move.
 * Cutting also empties the list, which can then be filled again.
 */
#include <memory>

#include <gtest/gtest.h>
#include <sigc++/sigc++.h>

#include "core_engine/misc/utilities/signal_connection_list.h"

TEST(SignalConnectionList, DisconnectAllCutsEveryConnection) {
  sigc::signal<void> a, b;
  int calls = 0;
  SignalConnectionList list;
  list.disconnect_all();  // empty: nothing
  list.add(a.connect([&] { ++calls; }));
  list.add(b.connect([&] { ++calls; }));
  list.add(a.connect([&] { ++calls; }));
  a.emit();
  b.emit();
  EXPECT_EQ(calls, 3);
  list.disconnect_all();
  EXPECT_EQ(list.size(), 0u);
  list.disconnect_all();
  a.emit();
  b.emit();
  EXPECT_EQ(calls, 3);
  list.add(b.connect([&] { calls += 10; }));
  b.emit();
  EXPECT_EQ(calls, 13);
}

TEST(SignalConnectionList, ConnectionsAddedWhileDisconnectingAreCutToo) {
  sigc::signal<void> s;
  int calls = 0;
  SignalConnectionList list;
  // Disconnecting the first slot destroys a functor whose destructor adds
  // another connection to the list.
  struct AddsOnDestroy {
    SignalConnectionList* list;
    sigc::signal<void>* s;
    int* calls;
    // Passing the functor to the slot makes copies, and each copy's destructor runs. They share
    // this pointer, so a use count of 1 marks the last copy, and the new connection is added once.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    void operator()() const {}
    ~AddsOnDestroy() {
      if (alive.use_count() == 1) list->add(s->connect([c = calls] { ++*c; }));
    }
  };
  list.add(s.connect(AddsOnDestroy{&list, &s, &calls}));
  // One pass over the old entries would miss the connection added meanwhile, and the emit below
  // would raise calls to 1.
  list.disconnect_all();
  s.emit();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(list.size(), 0u);
}

TEST(SignalConnectionList, DestructionDisconnects) {
  sigc::signal<void> s;
  int calls = 0;
  {
    SignalConnectionList list;
    list.add(s.connect([&] { ++calls; }));
    sigc::connection gone = s.connect([] {});
    gone.disconnect();
    list.add(gone);  // already cut: disconnecting again does nothing
  }
  s.emit();
  EXPECT_EQ(calls, 0);
}
