/*
 * Returns the library paths that the build supplies as macros.
 */
#include "tests/support/fake_steamworks/fake_steamworks_paths.h"

const char* fake_steamworks_path() {
  return ORV_FAKE_STEAMWORKS;
}

const char* foreign_steamworks_path() {
  return ORV_FOREIGN_STEAMWORKS;
}
