#include "core_engine/resource_system/manager/resource_request.h"

bool ResourceRequest::Order::operator()(const Key& a, const Key& b) const {
  if (a.retriever_index != b.retriever_index) return a.retriever_index < b.retriever_index;
  if (a.priority != b.priority) return a.priority > b.priority;
  if (a.state != b.state) return a.state > b.state;
  return a.id < b.id;
}

void ResourceRequest::reset() {
  id = 0;
  name.clear();
  description.clear();
  requester_names.clear();
  requester_instances.clear();
  metadata_list.clear();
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
  position = Set::iterator();
}

void ResourceRequest::add_requester(const EntityInfo& requester,
                                    const DynamicDataStruct& metadata) {
  requester_names.emplace_back(requester.name);
  requester_instances.push_back(requester.instance);
  metadata_list.push_back(metadata);
}

std::string ResourceRequest::requesters_text() const {
  std::string text;
  for (size_t i = 0; i < requester_names.size(); ++i) {
    if (i) text += ", ";
    text += requester_names[i] + "(" + std::to_string(requester_instances[i]) + ")";
  }
  return text;
}
