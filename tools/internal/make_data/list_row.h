#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

// Made for the resource tests first, hence the namespace; the data folder
// builder writes its lists with them too.
namespace resource_test {

// One entry of a resource list.
struct ListRow {
  ListRow(int32_t id_, std::string description_, std::string name_ = "TEXTURE",
          std::string filename_ = "", int32_t version_ = 1, int32_t size_ = 0,
          std::string md5_ = "", std::string dependencies_ = "")
      : id(id_),
        description(std::move(description_)),
        name(std::move(name_)),
        filename(std::move(filename_)),
        version(version_),
        size(size_),
        md5(std::move(md5_)),
        dependencies(std::move(dependencies_)) {}

  int32_t id;
  std::string description;
  std::string name;
  std::string filename;
  int32_t version;
  int32_t size;
  std::string md5;
  std::string dependencies;
};

// The columns of a resource list as a store keeps it: ids, versions, type
// names, descriptions, file names and sizes, one entry per row.
inline void set_list_columns(DynamicDataStruct& list, const std::vector<ListRow>& rows) {
  std::vector<int32_t> ids, versions, sizes;
  std::vector<std::string> names, descriptions, filenames;
  for (const ListRow& row : rows) {
    ids.push_back(row.id);
    versions.push_back(row.version);
    names.push_back(row.name);
    descriptions.push_back(row.description);
    filenames.push_back(row.filename);
    sizes.push_back(row.size);
  }
  list.set_int_array_var("ids", &ids);
  list.set_int_array_var("versions", &versions);
  list.set_string_array_var("names", &names);
  list.set_string_array_var("descriptions", &descriptions);
  list.set_string_array_var("filenames", &filenames);
  list.set_int_array_var("sizes", &sizes);
}

}  // namespace resource_test
