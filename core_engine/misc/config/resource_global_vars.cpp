/*
 * Registers two integer variables once the base has cleared both records: current values first if
 * asked, then defaults with bound fields.
 */
#include "core_engine/misc/config/resource_global_vars.h"

void ResourceGlobalVars::register_vars(bool set_values) {
  GlobalVars::register_vars(set_values);
  if (set_values) register_body(DEFAULT_VAR);
  register_body(VAR);
}

void ResourceGlobalVars::register_body(int which) {
  set_int_var("res_download_log", 0, which, 0, &res_download_log);
  set_int_var("dbg_http_retriever", 0, which, 0, &dbg_http_retriever);
}
