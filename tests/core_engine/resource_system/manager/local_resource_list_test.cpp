/*
 * Checks that a local resource list file is unpacked and parsed into a record, and that a file
 * which cannot be read is reported with the step that failed. Each case passes bytes to
 * read_local_resource_list and compares the returned fault; the good ones must also yield the ids
 * column.
 */
#include "core_engine/resource_system/manager/local_resource_list.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/codecs/compressor.h"
#include "core_engine/resource_system/resource.h"
#include "tests/core_engine/resource_system/manager/list_resource.h"

namespace {

std::string compressed(const std::vector<uint8_t>& raw, int method) {
  Compressor packer(raw.data(), raw.size(), method);
  // Built with an explicit size, because compressed bytes may contain zeros.
  return std::string(reinterpret_cast<const char*>(packer.output.data), packer.output.size);
}

// The list file as the client writes it (legacy LZMA) and as xz writes it,
// and files that fail at each step.
TEST(LocalResourceList, ReadsTheFileFormsAndNamesTheFailingStep) {
  std::vector<uint8_t> raw;
  ASSERT_TRUE(resource_test::list_resource({{5, "DATA"}}).write_raw_data(raw, false));
  const std::string lzma = compressed(raw, 3);
  // These bytes compress and unpack without trouble but hold no resource, so the failure comes
  // from parsing and not from decompression.
  const std::vector<uint8_t> junk(40, 0x5a);
  struct Case {
    const char* name;
    std::string bytes;
    LocalResourceListFault fault;
  };
  for (const Case& c :
       {Case{"legacy LZMA", lzma, LocalResourceListFault::kNone},
        Case{"xz", compressed(raw, 2), LocalResourceListFault::kNone},
        Case{"not compressed", std::string(raw.begin(), raw.end()),
             LocalResourceListFault::kDecompress},
        Case{"cut short", lzma.substr(0, lzma.size() / 2), LocalResourceListFault::kDecompress},
        Case{"empty", "", LocalResourceListFault::kDecompress},
        Case{"no resource inside", compressed(junk, 3), LocalResourceListFault::kParse}}) {
    SCOPED_TRACE(c.name);
    DynamicDataStruct record;
    EXPECT_EQ(read_local_resource_list(c.bytes.data(), c.bytes.size(), record), c.fault);
    if (c.fault == LocalResourceListFault::kNone) {
      ASSERT_TRUE(record.is_var("ids"));
      // The list was written with the single row 5, so the ids column holds just that.
      EXPECT_EQ(record.get_int_array_var("ids"), std::vector<int32_t>{5});
    }
  }
}

}  // namespace
