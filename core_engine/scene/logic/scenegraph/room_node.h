#pragma once

#include <cstdint>
#include <list>
#include <utility>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/scene/logic/nodes/node.h"
#include "core_engine/scene/logic/nodes/node_list.h"

namespace Scene {

class SceneInfluencer;

// A room groups what lies in it: five member lists (the third holds its
// objects) and the scene influencers that light it. None of its lists
// owns its members.
class RoomNode : public Node {
 public:
  using Influencers = std::list<SceneInfluencer*>;

  RoomNode();
  ~RoomNode() override;

  void set_room_id(int32_t id) { room_id_ = id; }
  int32_t get_room_id() const { return room_id_; }

  // Each appends the node to its list and makes it a child.
  void add_object(Node* node);
  void add_member_1(Node* node);
  void add_member_4(Node* node);
  void add_member_5(Node* node);
  const NodeList& get_objects() const { return members_[2]; }
  // The fifth member list.
  const NodeList& get_member_5_range() const { return members_[4]; }

  // The influencer leaves the room, every entry of it, when it goes away.
  void add_influencer(SceneInfluencer* influencer);
  Influencers::const_iterator influencers_begin() const { return influencers_.begin(); }
  Influencers::const_iterator influencers_end() const { return influencers_.end(); }
  size_t get_influencer_count() const { return influencers_.size(); }

 private:
  void add_member(NodeList& list, Node* node);
  void on_influencer_destroyed(SceneInfluencer* influencer);

  int32_t room_id_ = 0;
  NodeList members_[5];
  Influencers influencers_;
  // One connection per influencer held, dropped when the room goes first.
  std::vector<std::pair<SceneInfluencer*, sigc::connection>> influencer_connections_;
};

}  // namespace Scene
