#pragma once

#include "core_engine/misc/config/global_vars.h"

// The registry level of the resource code: download logging and resource
// debugging.
class ResourceGlobalVars : public GlobalVars {
 public:
  ResourceGlobalVars() = default;

  void register_vars(bool set_values) override;

  int res_download_log = 0;
  int dbg_http_retriever = 0;

 private:
  void register_body(int which);
};
