/*
 * Walks the free functions behind the type labels through one life of their shared table: empty,
 * filled, one label replaced, emptied and filled again.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/resource_system/resource_type_labels.h"

TEST(ResourceTypeLabels, RegisterReplaceAndForget) {
  EXPECT_EQ(get_resource_type_label("MATERIAL"), "");
  EXPECT_TRUE(get_resource_type_names().empty());
  // Forgetting a type that was never registered has to pass without effect.
  unregister_resource_type_label("MATERIAL");

  register_resource_type_label("TEXTURE", "Texture");
  register_resource_type_label("MATERIAL", "Material");
  register_resource_type_label("MESH", "Mesh");
  register_resource_type_label("TEXTURE", "Image");
  EXPECT_EQ(get_resource_type_label("TEXTURE"), "Image");
  EXPECT_EQ(get_resource_type_label("texture"), "");
  // Sorted by name, not by order of registration; TEXTURE appears once despite its two
  // registrations.
  EXPECT_EQ(get_resource_type_names(), (std::vector<std::string>{"MATERIAL", "MESH", "TEXTURE"}));

  for (const char* type : {"MESH", "TEXTURE", "MATERIAL"}) unregister_resource_type_label(type);
  EXPECT_TRUE(get_resource_type_names().empty());
  EXPECT_EQ(get_resource_type_label("MESH"), "");
  // Usable again after the map went away.
  register_resource_type_label("SOUND", "Sound");
  EXPECT_EQ(get_resource_type_label("SOUND"), "Sound");
  // Leaves the shared table as empty as the first checks expect it.
  unregister_resource_type_label("SOUND");
}
