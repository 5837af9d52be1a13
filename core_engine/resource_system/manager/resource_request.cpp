/*
 * Orders requests for the manager's sets, clears a request for reuse and keeps its requesters.
 * add_requester fills the inline slot first and the vector after it, and the copying and text
 * methods read both back through requester(i). The count in `requesters` ties them together: it
 * picks the slot to write and bounds each loop.
 */
#include "core_engine/resource_system/manager/resource_request.h"

bool ResourceRequest::Order::operator()(const Key& a, const Key& b) const {
  if (a.retriever_index != b.retriever_index) return a.retriever_index < b.retriever_index;
  if (a.priority != b.priority) return a.priority > b.priority;
  if (a.state != b.state) return a.state > b.state;
  // The id settles the last tie. Keys equal in all four fields are equivalent to a std::set, which
  // would keep just one of them.
  return a.id < b.id;
}

void ResourceRequest::reset() {
  id = 0;
  // Only a request with several requesters touches their list.
  if (requesters > 1) more_requesters.clear();
  requesters = 0;
  first_requester.name.clear();
  first_requester.instance = 0;
  first_requester.metadata.clear();
  dependence_count = 0;
  retriever_index = 0;
  progress = 0;
  created = 0;
  state = STATE_ASK;
  version = 0;
  size = 0;
  priority = 0;
  just_download = false;
  only_get_data = false;
  immediate = false;
  dont_fail = false;
  reload = false;
  resource.reset();
  place = PLACE_NONE;
  // This only overwrites the iterator. An element still in a set would keep pointing at this
  // request, so it has to be erased before the reset.
  position = Set::iterator();
}

void ResourceRequest::add_requester(const EntityInfo& requester,
                                    const DynamicDataStruct& metadata) {
  Requester& to = requesters == 0 ? first_requester : more_requesters.emplace_back();
  to.name = requester.name;
  to.instance = requester.instance;
  to.metadata = metadata;
  // Raised last, because the slot choice above reads the old count: at 1 the new entry becomes
  // more_requesters[0], which is what requester(1) returns.
  ++requesters;
}

void ResourceRequest::copy_requesters(std::vector<int32_t>& instances,
                                      std::vector<std::string>& names,
                                      std::vector<DynamicDataStruct>& metadata) const {
  // Assigned over what the lists hold: a list filled before keeps its
  // strings' storage.
  instances.resize(requesters);
  names.resize(requesters);
  metadata.resize(requesters);
  for (size_t i = 0; i < requesters; ++i) {
    const Requester& r = requester(i);
    instances[i] = r.instance;
    names[i] = r.name;
    metadata[i] = r.metadata;
  }
}

std::string ResourceRequest::requesters_text() const {
  std::string text;
  for (size_t i = 0; i < requesters; ++i) {
    if (i) text += ", ";
    const Requester& r = requester(i);
    text += r.name + "(" + std::to_string(r.instance) + ")";
  }
  return text;
}
