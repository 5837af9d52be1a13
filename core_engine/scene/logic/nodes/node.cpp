#include "core_engine/scene/logic/nodes/node.h"

#include <algorithm>
#include <new>

#include "core_engine/misc/basic_types/string_pool.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/platform/aligned_memory.h"
#include "core_engine/scene/logic/nodes/node_id_pool.h"

namespace Scene {

namespace {

const char* const MODULE = "Node";
const char* const SOURCE = "core_engine/scene/logic/nodes/node";

std::atomic<bool> scene_locking{false};

// Destructors nested this deep take the rest of their subtree apart leaf
// by leaf instead of recursing: a long chain would overflow the stack.
constexpr int RECURSIVE_DELETE_DEPTH = 128;
thread_local int delete_depth = 0;

// Node names live as long as the process: nodes in static objects may
// outlive any static pool.
StringPool& name_pool() {
  union Holder {
    Holder() : pool() {}
    ~Holder() {}
    StringPool pool;
  };
  static Holder holder;
  return holder.pool;
}

void log_cycle_refused() {
  // Scripts reach the tree operations; a cycle would send the subtree walks
  // into endless recursion.
  log_message("Node cycle refused\n", MODULE, Logger::ERROR_MINOR, SOURCE, __LINE__);
}

}  // namespace

void* Node::operator new(size_t size) {
  void* p = aligned_malloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}

void Node::operator delete(void* p) noexcept {
  aligned_free(p);
}

Node::Node() {
  children_.set_erase_request([this](NodeList::Entry entry) { on_child_erase(entry); });
  if (scene_locking.load(std::memory_order_acquire))
    mutex_.store(std::make_unique<Mutex>().release());
  id_ = NodeIdPool::instance().take();
}

Node::~Node() {
  NodeIdPool::instance().give_back(id_);
  ++delete_depth;
  if (delete_depth > RECURSIVE_DELETE_DEPTH) delete_descendants_leaf_first();
  clear_children();
  --delete_depth;
  if (parent_) leave_parent();
  destroyed.emit();
  std::unique_ptr<Mutex> owned(mutex_.exchange(nullptr));
}

void Node::delete_descendants_leaf_first() {
  // Each node deleted here has no children left, so its own destructor
  // does not recurse; it leaves its parent's list on the way out.
  Node* n = this;
  for (;;) {
    while (Node* child = n->children_.front()) n = child;
    if (n == this) return;
    Node* up = n->parent_;
    delete n;
    n = up;
  }
}

void Node::clear_children() {
  lock();
  children_.clear();
  unlock();
}

// ---- hooks ----

void Node::entered_tree() {}
void Node::leaving_tree() {}
void Node::visibility_changed(bool) {}
void Node::flags_changed(uint8_t, uint8_t) {}
void Node::own_transform_changed(const TransformChange&) {}
void Node::ancestor_transform_changed(const TransformChange&) {}
void Node::nearby_collision_removed() {}
void Node::further_hook() {}

const Matrix4D& Node::cached_world_matrix() {
  if (!parent_) return local_ ? *local_ : IDENTITY;
  if (!(flags_ & CAN_ROTATE)) world_.clear_rotation_scaling();
  return world_;
}

const Matrix4D& Node::get_world_matrix() {
  if (!parent_ || !dirty_) return cached_world_matrix();
  // The dirty ancestors, nearest first, up to a clean one or the root;
  // then each is composed from the one above it.
  std::vector<Node*> chain;
  Node* top = this;
  for (; top->parent_ && top->dirty_; top = top->parent_) chain.push_back(top);
  const Matrix4D* above = &top->cached_world_matrix();
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    Node* n = *it;
    n->world_ = n->local_ ? *above * *n->local_ : *above;
    n->dirty_ = false;
    above = &n->cached_world_matrix();
  }
  return *above;
}

// ---- structure ----

bool Node::contains(const Node* node) const {
  // A leaf holds only itself; this keeps adding to a deep chain cheap.
  if (children_.empty()) return node == this;
  for (; node; node = node->parent_) {
    if (node == this) return true;
  }
  return false;
}

bool Node::refuse_cycle(const Node* child) const {
  if (child && !child->contains(this)) return false;
  log_cycle_refused();
  return true;
}

NodeList::Entry Node::add_child(Node* child, bool lock) {
  if (refuse_cycle(child)) return children_.end_entry();
  child->set_parent(this);
  child->set_tree(tree_);
  child->mark_dirty();
  if (lock) this->lock();
  const NodeList::Entry entry = children_.push_back(child);
  if (lock) this->unlock();
  return entry;
}

void Node::add_children(const std::vector<Node*>& nodes, bool lock) {
  std::vector<Node*> added;
  added.reserve(nodes.size());
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    Node* n = *it;
    if (refuse_cycle(n)) continue;
    // A node listed twice would be owned, and deleted, twice.
    if (std::find(added.begin(), added.end(), n) != added.end()) continue;
    n->set_parent(this);
    n->set_tree(tree_);
    n->mark_dirty();
    added.push_back(n);
  }
  if (lock) this->lock();
  for (Node* n : added) children_.push_back(n);
  if (lock) this->unlock();
}

void Node::leave_parent() {
  parent_ = nullptr;
  set_tree(nullptr);
  detached.emit();
  detached.clear();
}

void Node::set_parent(Node* parent) {
  if (parent == this || (parent && contains(parent))) {
    log_cycle_refused();
    return;
  }
  if (parent_) {
    leave_parent();
    log_message("Reassigning parent\n", MODULE, Logger::WARNING, SOURCE, 93);
  }
  parent_ = parent;
  mark_dirty_and_notify({true, true});
}

void Node::detach_from_parent() {
  if (parent_) leave_parent();
}

bool Node::take_tree(Node* root) {
  if (!root) {
    if (!tree_) return false;
    leaving_tree();
    tree_ = nullptr;
  } else if (!tree_) {
    tree_ = root;
    entered_tree();
  } else if (tree_ != root) {
    log_message("Trying to change the tree of a node? this shouldnt be done\n", MODULE,
                Logger::ERROR_MINOR, SOURCE, 376);
    return false;
  }
  return true;
}

void Node::push_children(std::vector<Node*>& stack) {
  // Reversed, so that the first child comes off the stack first.
  lock();
  const size_t at = stack.size();
  for (Node* child : children_) stack.push_back(child);
  unlock();
  std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(at), stack.end());
}

void Node::set_tree(Node* root) {
  std::vector<Node*> stack{this};
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    if (n->take_tree(root)) n->push_children(stack);
  }
}

void Node::replace_with(Node* other) {
  // Handing the place to a node of this subtree, or to an ancestor, would
  // loop or orphan it.
  if (!other || contains(other) || other->contains(this)) {
    log_cycle_refused();
    return;
  }
  lock();
  while (Node* child = children_.front()) {
    child->leave_parent();
    other->add_child(child, true);
  }
  if (Node* parent = parent_) {
    leave_parent();
    other->detach_from_parent();
    parent->add_child(other, true);
  }
  unlock();
}

void Node::collect_subtree(std::vector<Node*>& list) {
  // Post-order is pre-order with the children taken last to first, reversed.
  const size_t at = list.size();
  std::vector<Node*> stack{this};
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    list.push_back(n);
    n->lock();
    for (Node* child : n->children_) stack.push_back(child);
    n->unlock();
  }
  std::reverse(list.begin() + static_cast<std::ptrdiff_t>(at), list.end());
}

void Node::on_child_erase(NodeList::Entry entry) {
  lock();
  children_.erase(entry);
  unlock();
}

// ---- transforms ----

Matrix4D& Node::local_matrix() {
  if (!local_) local_ = std::make_unique<Matrix4D>(IDENTITY);
  return *local_;
}

const Matrix4D& Node::get_transform() {
  return local_matrix();
}

void Node::set_transform(const Matrix4D& matrix) {
  local_matrix() = matrix;
  mark_dirty_and_notify({true, true});
}

void Node::set_position(const Vector3D& position) {
  local_matrix().set_translation(position);
  mark_dirty_and_notify({false, true});
}

void Node::set_position(float x, float y, float z) {
  set_position(Vector3D(x, y, z));
}

void Node::set_rotation(float x, float y, float z) {
  Matrix4D& local = local_matrix();
  local.clear_rotation_scaling();
  local.rotate_y(y);
  local.rotate_x(x);
  local.rotate_z(z);
  if (scale_) local.scale(*scale_);
  mark_dirty_and_notify({true, true});
}

void Node::set_rotation(const Vector3D& angles) {
  set_rotation(angles.x, angles.y, angles.z);
}

void Node::set_rotation(const Matrix4D& rotation) {
  Matrix4D& local = local_matrix();
  local.clear_rotation_scaling();
  Matrix4D r = rotation;
  r.m[12] = r.m[13] = r.m[14] = 0.0f;
  local = local * r;
  mark_dirty_and_notify({true, true});
}

void Node::rotate(float x, float y, float z) {
  Matrix4D& local = local_matrix();
  local.rotate_y(y);
  local.rotate_x(x);
  local.rotate_z(z);
  mark_dirty_and_notify({true, false});
}

void Node::rotate(const Vector3D& angles) {
  rotate(angles.x, angles.y, angles.z);
}

void Node::rotate_y(float angle) {
  local_matrix().rotate_y(angle);
  mark_dirty_and_notify({true, false});
}

void Node::set_scale(const Vector3D& scale) {
  if (!scale_) scale_ = std::make_unique<Vector3D>(1.0f, 1.0f, 1.0f);
  auto factor = [](float now, float old) { return old == 0.0f ? 0.0f : now / old; };
  local_matrix().scale(factor(scale.x, scale_->x), factor(scale.y, scale_->y),
                       factor(scale.z, scale_->z));
  *scale_ = scale;
  mark_dirty_and_notify({true, true});
}

void Node::set_scale(float scale) {
  set_scale(Vector3D(scale, scale, scale));
}

void Node::translate(const Vector3D& offset) {
  if (!(flags_ & MOVABLE)) return;
  Matrix4D& local = local_matrix();
  local.m[12] += offset.x;
  local.m[13] += offset.y;
  local.m[14] += offset.z;
  mark_dirty_and_notify({true, true});
}

void Node::translate(float x, float y, float z) {
  translate(Vector3D(x, y, z));
}

Vector3D Node::get_position() const {
  return local_ ? local_->get_translation() : Vector3D();
}

Vector3D Node::get_world_position() {
  return get_world_matrix().get_translation();
}

Vector3D Node::get_scale() const {
  return scale_ ? *scale_ : Vector3D(1.0f, 1.0f, 1.0f);
}

void Node::mark_dirty() {
  std::vector<Node*> stack{this};
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    n->dirty_ = true;
    n->push_children(stack);
  }
}

void Node::notify_transform_changed(const TransformChange& change) {
  // Each node hears its own change, then its subtree does, then (below the
  // first) it hears its ancestor's; a null entry marks that last step.
  std::vector<Node*> stack{this};
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    if (!n) {
      Node* finished = stack.back();
      stack.pop_back();
      finished->ancestor_transform_changed(change);
      continue;
    }
    n->own_transform_changed(change);
    if (n != this) {
      stack.push_back(n);
      stack.push_back(nullptr);
    }
    n->push_children(stack);
  }
}

void Node::mark_dirty_and_notify(const TransformChange& change) {
  mark_dirty();
  notify_transform_changed(change);
}

// ---- switches and identity ----

void Node::set_visible(bool on) {
  if (visible_ == on) return;
  visible_ = on;
  visibility_changed(on);
}

void Node::set_can_rotate(bool on) {
  const uint8_t old = flags_;
  flags_ = on ? (flags_ | CAN_ROTATE) : (flags_ & ~CAN_ROTATE);
  // The cache may hold the orientation the flag now drops, or lack the one
  // it now keeps.
  if (flags_ != old) mark_dirty();
  flags_changed(old, flags_);
}

void Node::set_movable(bool on) {
  const uint8_t old = flags_;
  flags_ = on ? (flags_ | MOVABLE) : (flags_ & ~MOVABLE);
  flags_changed(old, flags_);
}

void Node::set_name(const char* name) {
  if (!name) {
    name_.store(nullptr, std::memory_order_release);
    return;
  }
  lock();
  name_.store(name_pool().intern(name), std::memory_order_release);
  unlock();
}

void Node::lock() {
  if (!scene_locking.load(std::memory_order_acquire)) return;
  Mutex* m = mutex_.load(std::memory_order_acquire);
  if (!m) {
    // Two threads locking a fresh node at once must end with one mutex.
    auto fresh = std::make_unique<Mutex>(get_name());
    if (mutex_.compare_exchange_strong(m, fresh.get(), std::memory_order_acq_rel)) {
      m = fresh.release();
    }
  }
  m->lock();
}

void Node::unlock() {
  if (!scene_locking.load(std::memory_order_acquire)) return;
  if (Mutex* m = mutex_.load(std::memory_order_acquire)) m->unlock();
}

void Node::set_scene_locking(bool on) {
  scene_locking.store(on, std::memory_order_release);
}

bool Node::get_scene_locking() {
  return scene_locking.load(std::memory_order_acquire);
}

uint32_t Node::get_node_id_limit() {
  return NodeIdPool::instance().get_limit();
}

}  // namespace Scene
