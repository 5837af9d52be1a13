/*
 * Ties each room's member lists to the child links of the tree and follows the lifetime of its
 * influencers. A node added through any of the add methods ends up in one list and among the
 * children under a single lock. Influencers may be listed more than once but are watched through
 * one connection, whose signal clears them out.
 */
#include "core_engine/scene/logic/scenegraph/room_node.h"

#include <algorithm>

#include "core_engine/scene/logic/scenegraph/scene_influencer.h"

namespace Scene {

RoomNode::RoomNode() {
  set_name("Room Node");
  for (NodeList& list : members_) {
    // The callback keeps a reference to its list, which lies inside this room, so the room must
    // stay at its address.
    list.set_erase_request([this, &list](NodeList::Entry entry) {
      lock();
      list.erase(entry);
      unlock();
    });
  }
}

RoomNode::~RoomNode() {
  for (auto& [influencer, connection] : influencer_connections_) connection.disconnect();
}

void RoomNode::add_member(NodeList& list, Node* node) {
  if (!node) return;
  lock();
  list.push_back(node);
  add_child(node, false);
  unlock();
}

void RoomNode::add_object(Node* node) {
  add_member(members_[2], node);
}

void RoomNode::add_member_1(Node* node) {
  add_member(members_[0], node);
}

void RoomNode::add_member_4(Node* node) {
  add_member(members_[3], node);
}

void RoomNode::add_member_5(Node* node) {
  add_member(members_[4], node);
}

void RoomNode::add_influencer(SceneInfluencer* influencer) {
  if (!influencer) return;
  influencers_.push_back(influencer);
  if (!influencer->registered) {
    influencer->registered = 1;
    // A std::list never moves its elements, so this address survives other insertions and
    // removals.
    influencer->entry = &influencers_.back();
  }
  const bool connected = std::any_of(influencer_connections_.begin(), influencer_connections_.end(),
                                     [influencer](const auto& c) { return c.first == influencer; });
  if (!connected) {
    influencer_connections_.emplace_back(
        influencer, influencer->destroyed.connect(
                        [this](SceneInfluencer* gone) { on_influencer_destroyed(gone); }));
  }
}

void RoomNode::on_influencer_destroyed(SceneInfluencer* influencer) {
  influencers_.remove(influencer);
  std::erase_if(influencer_connections_,
                [influencer](const auto& c) { return c.first == influencer; });
}

}  // namespace Scene
