#pragma once

#include "core_engine/resource_system/retrievers/http/http_retriever.h"

// The retriever of plain static web servers: resource `id` is the file
// "res_" + id in the database folder of each server, the resource's raw
// data form compressed as one LZMA stream. A fetched body is checked against
// the MD5 digest the resource list holds for the id (not for the list
// itself, id 0, nor for ids the list does not hold) and must parse; the
// resource carries the version asked for, or the one the server names in
// "X-Resource-version: ".
class LighttpdRetriever : public HTTPRetriever {
 public:
  LighttpdRetriever() = default;

 protected:
  bool process_body(DownloadRecord& record) override;
};
