#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/resource_system/resource.h"

class TextTable;

// Writes a client data folder as the disk retriever reads it: the resource
// list (resource 0) in "data3.sdb" and one TEXT resource per language and
// category of a text table in "data5.sdb", each stored as the pair
// "resource_<id>" with the label "<type>::<description>".
class DataFolderWriter {
 public:
  // The SDB groups start-up gives the two types.
  static constexpr int32_t kListGroup = 3;
  static constexpr int32_t kTextGroup = 5;
  // Text resources are numbered from here: language by language in the
  // table's order, within each its categories in the order of their first
  // row.
  static constexpr int32_t kFirstTextId = 5000;
  static constexpr uint32_t kVersion = 1;

  // The TEXT resources of the table: description "<language>_<category>",
  // one string variable per key with a text in that language.
  static std::vector<Resource> text_resources(const TextTable& table);
  // The resource list that names `resources`.
  static Resource resource_list(const std::vector<Resource>& resources);

  // Writes both files into `folder` (which must exist), replacing what
  // they held. False, with `error` saying why, when a file cannot be
  // written.
  static bool write(const std::string& folder, const TextTable& table, std::string& error);
};
