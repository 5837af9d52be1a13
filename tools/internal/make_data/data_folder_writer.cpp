/*
 * Turns a text table into two store files: it builds the text resources in memory, derives the
 * list from them, then writes the list and the texts to their groups. The list has to come from
 * the same vector that is stored, since it repeats the ids, versions and packed sizes found there.
 * Errors travel back as false plus a message, and the first one ends the run.
 */
#include "tools/internal/make_data/data_folder_writer.h"

#include <filesystem>
#include <memory>

#include "core_engine/resource_system/sdb/sdb_file.h"
#include "tools/internal/make_data/list_row.h"
#include "tools/internal/make_data/text_table.h"

namespace {
std::string group_name(int32_t group) {
  return "data" + std::to_string(group);
}

// A fresh store: earlier files (and their index caches) go first, since a
// stored key cannot be written again.
std::unique_ptr<SDB_File> fresh_file(const std::string& folder, int32_t group) {
  const std::filesystem::path base = std::filesystem::path(folder) / group_name(group);
  std::error_code ignored;
  std::filesystem::remove(base.string() + ".sdb", ignored);
  std::filesystem::remove(base.string() + ".idx", ignored);
  return std::make_unique<SDB_File>(folder, group_name(group), false);
}

bool store(SDB_File& file, const Resource& resource, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!resource.write_raw_data(bytes, false)) {
    error = "cannot pack resource " + std::to_string(resource.get_id());
    return false;
  }
  // A non-zero result means that the pair was not written.
  if (file.write_pair("resource_" + std::to_string(resource.get_id()), bytes.data(), bytes.size(),
                      resource.get_version(),
                      resource.get_name() + "::" + resource.get_description(), "")) {
    error = "cannot write resource " + std::to_string(resource.get_id()) + " to " + file.get_path();
    return false;
  }
  return true;
}

bool store_all(const std::string& folder, int32_t group, const std::vector<Resource>& resources,
               std::string& error) {
  std::unique_ptr<SDB_File> file = fresh_file(folder, group);
  if (file->get_status() != SDB_File::STATUS_OK) {
    error = "cannot create " + file->get_path();
    return false;
  }
  for (const Resource& resource : resources) {
    if (!store(*file, resource, error)) return false;
  }
  return true;
}
}  // namespace

std::vector<Resource> DataFolderWriter::text_resources(const TextTable& table) {
  std::vector<Resource> out;
  const std::vector<std::string> categories = table.categories();
  // The id grows across both loops: with two languages and three categories the first language
  // gets 5000 to 5002 and the second 5003 to 5005.
  int32_t id = kFirstTextId;
  for (size_t language = 0; language < table.languages().size(); ++language) {
    for (const std::string& category : categories) {
      Resource text;
      text.set_id(id++);
      text.set_version(kVersion);
      text.set_name("TEXT");
      text.set_description(table.languages()[language] + "_" + category);
      for (const TextTable::Row& row : table.rows()) {
        // An empty text leaves its key out, but the resource is still emitted, even without
        // strings, so later ids do not shift. Each row needs a text slot for every language.
        if (row.category == category && !row.texts[language].empty())
          text.set_str_var(row.key, row.texts[language].c_str());
      }
      out.push_back(std::move(text));
    }
  }
  return out;
}

Resource DataFolderWriter::resource_list(const std::vector<Resource>& resources) {
  std::vector<resource_test::ListRow> rows;
  for (const Resource& r : resources) {
    std::vector<uint8_t> bytes;
    // Packed only to learn the size, with the same flag as in store(), so the listed size matches
    // the stored bytes.
    r.write_raw_data(bytes, false);
    rows.emplace_back(r.get_id(), r.get_description(), r.get_name(), "",
                      static_cast<int32_t>(r.get_version()), static_cast<int32_t>(bytes.size()));
  }
  Resource list;
  list.set_id(0);
  list.set_version(kVersion);
  list.set_name("RESOURCE_LIST");
  list.set_description("resource list");
  resource_test::set_list_columns(list, rows);
  return list;
}

bool DataFolderWriter::write(const std::string& folder, const TextTable& table,
                             std::string& error) {
  const std::vector<Resource> texts = text_resources(table);
  // A failed list ends the expression, so the text file is then left as it was.
  return store_all(folder, kListGroup, {resource_list(texts)}, error) &&
         store_all(folder, kTextGroup, texts, error);
}
