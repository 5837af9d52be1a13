#include "core_engine/resource_system/manager/resource_request.h"

bool ResourceRequest::Order::operator()(const ResourceRequest* a, const ResourceRequest* b) const {
  if (a->retriever_index != b->retriever_index) return a->retriever_index < b->retriever_index;
  if (a->priority != b->priority) return a->priority > b->priority;
  if (a->state != b->state) return a->state > b->state;
  return a->id < b->id;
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
