#pragma once

#include <cstddef>
#include <iterator>
#include <list>

#include <sigc++/sigc++.h>

namespace Scene {

class Node;

// A list of nodes that members leave by themselves: each member's detached
// signal is connected to a relay that asks the list's owner to erase the
// member's entry, so a child that is destroyed, re-parented or detached
// leaves every list it was pushed into.
class NodeList {
 private:
  struct Item {
    Node* node;
    // The member's detached signal connected to this list.
    sigc::connection connection;
  };
  using Items = std::list<Item>;

 public:
  // Stable while the member stays in the list.
  using Entry = Items::iterator;
  using ConstEntry = Items::const_iterator;

  explicit NodeList(bool owns = false) : owns_(owns) {}
  ~NodeList() { clear(); }
  NodeList(const NodeList&) = delete;
  NodeList& operator=(const NodeList&) = delete;

  Entry push_back(Node* node);
  // Disconnects every member, then deletes them when the list owns them.
  void clear();
  // Unlinks an entry and drops its member's connection. The owner's erase
  // handler calls this under the owner's lock.
  void erase(Entry entry);

  // The owner's erase handler, set once. Members call it from the thread
  // that detaches or destroys them, so it is a slot that is only ever
  // invoked, never a signal emitted from several threads; without one the
  // list erases the entry itself.
  void set_erase_request(sigc::slot<void(Entry)> handler) { erase_request_ = std::move(handler); }

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  bool owns() const { return owns_; }
  Node* front() const { return items_.empty() ? nullptr : items_.front().node; }
  Node* back() const { return items_.empty() ? nullptr : items_.back().node; }

  // Iterates the members' nodes.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Node*;
    using difference_type = std::ptrdiff_t;
    using pointer = Node* const*;
    using reference = Node*;

    explicit const_iterator(ConstEntry e) : e_(e) {}
    Node* operator*() const { return e_->node; }
    const_iterator& operator++() {
      ++e_;
      return *this;
    }
    bool operator==(const const_iterator& o) const { return e_ == o.e_; }
    bool operator!=(const const_iterator& o) const { return e_ != o.e_; }

   private:
    ConstEntry e_;
  };
  const_iterator begin() const { return const_iterator(items_.begin()); }
  const_iterator end() const { return const_iterator(items_.end()); }

  static Node* node_of(Entry entry) { return entry->node; }
  // The entry that stands for no member (what a refused add answers).
  Entry end_entry() { return items_.end(); }

 private:
  // What a member's detached signal calls: a plain functor, so connecting
  // and disconnecting it edits only the member's own signal.
  struct Relay {
    NodeList* list;
    Entry entry;
    void operator()() const { list->request_erase(entry); }
  };

  void request_erase(Entry entry);

  Items items_;
  sigc::slot<void(Entry)> erase_request_;
  bool owns_;
};

}  // namespace Scene
