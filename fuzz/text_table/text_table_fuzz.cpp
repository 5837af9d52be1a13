#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tools/internal/make_data/data_folder_writer.h"
#include "tools/internal/make_data/text_table.h"

// Input: a text table as orvane_make_data reads it. A table that parses
// gives one TEXT resource per language and category, and a list naming
// each of them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TextTable table;
  std::string error;
  if (!table.parse(std::string_view(reinterpret_cast<const char*>(data), size), error)) {
    if (error.empty() || !table.rows().empty() || !table.languages().empty()) std::abort();
    return 0;
  }
  for (const TextTable::Row& row : table.rows()) {
    if (row.texts.size() != table.languages().size()) std::abort();
  }
  const std::vector<Resource> texts = DataFolderWriter::text_resources(table);
  if (texts.size() != table.languages().size() * table.categories().size()) std::abort();
  const Resource list = DataFolderWriter::resource_list(texts);
  if (list.get_int_array_var("ids").size() != texts.size()) std::abort();
  return 0;
}
