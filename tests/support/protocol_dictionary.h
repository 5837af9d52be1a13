/*
 * Supplies a matching pair: add_rich_sections teaches a Protocol the names and types of fields,
 * and fill_rich_message fills a Message of the "state_update" type with values for them. Nested
 * records have sections named after the fields that hold them, such as "pos" and "items". A name
 * or type changed in one function therefore has to change in the other.
 */
#pragma once

// A dictionary with a field of every wire type, and a message that uses all
// of them: shared by the protocol tests, its fuzz targets and its benchmark.
#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/protocol.h"

namespace protocol_test {

using DDS = DynamicDataStruct;

// Registers each section before adding fields to it.
inline void add_rich_sections(Protocol& p) {
  p.register_section("state_update", -1);
  for (auto [name, type] :
       std::vector<std::pair<const char*, uint32_t>>{{"i", DDS::T_INT},
                                                     {"f", DDS::T_FLOAT},
                                                     {"s", DDS::T_STRING},
                                                     {"p", DDS::T_POINTER},
                                                     {"d", DDS::T_DATA},
                                                     {"ia", DDS::T_INT_ARRAY},
                                                     {"sa", DDS::T_STRING_ARRAY},
                                                     {"fa", DDS::T_FLOAT_ARRAY},
                                                     {"pos", DDS::T_DDS},
                                                     {"items", DDS::T_DDS_ARRAY},
                                                     {"si", DDS::T_SHORT_INT},
                                                     {"sia", DDS::T_SHORT_INT_ARRAY},
                                                     {"ba", DDS::T_BOOL_ARRAY},
                                                     {"x", DDS::T_DOUBLE},
                                                     {"da", DDS::T_DOUBLE_ARRAY},
                                                     {"b", DDS::T_BOOL},
                                                     {"zone", Protocol::T_DICTIONARY_STRING},
                                                     {"blob", Protocol::T_COMPRESSED_DATA}}) {
    // For the record types, T_DDS and T_DDS_ARRAY, the name must also be that of a section
    // registered below.
    p.add_field("state_update", name, type);
  }
  p.register_section("state_update_metadata", -1);
  // These two names are the ones fill_rich_message sets on the message's metadata.
  p.add_field("state_update_metadata", "request", DDS::T_INT);
  p.add_field("state_update_metadata", "route", DDS::T_STRING);
  p.register_section("pos", -1);
  p.add_field("pos", "x", DDS::T_DOUBLE);
  p.add_field("pos", "y", DDS::T_DOUBLE);
  // Takes the nesting one level further, so "level" sits in "inner" within "pos" within the
  // message.
  p.add_field("pos", "inner", DDS::T_DDS);
  p.register_section("inner", -1);
  p.add_field("inner", "level", DDS::T_INT);
  p.register_section("items", -1);
  p.add_field("items", "id", DDS::T_INT);
  p.add_field("items", "label", DDS::T_STRING);
  // Two sections that nest in each other, for deep records.
  p.register_section("even", -1);
  // The field names a section that is registered only afterwards, which a cycle can't avoid.
  p.add_field("even", "odd", DDS::T_DDS);
  p.add_field("even", "depth", DDS::T_INT);
  p.register_section("odd", -1);
  p.add_field("odd", "even", DDS::T_DDS);
  p.add_field("odd", "depth", DDS::T_INT);
  // Sections named like dictionary strings.
  p.register_section("northern_marches", -1);
  p.add_field("northern_marches", "weather", DDS::T_INT);
}

// Every wire type but pointer arrays, named and id-keyed, with metadata.
// Doubles are multiples of 1/Protocol::kFractionScale.
inline void fill_rich_message(Message& m) {
  m.set_type("state_update");
  m.set_sender("game_core", 0);
  m.set_recipient("player_connection", 3);
  m.set_int_var("i", -104233);
  m.set_float_var("f", 1520.25f);
  m.set_str_var("s", "Grimbold the Unyielding");
  // The value is the message's own address, which differs between runs, so no fixed bytes can be
  // expected for this field.
  m.set_pointer_var("p", &m);
  // Holds a zero byte first, so it has to travel by its length of 5 and not as a terminated
  // string.
  const uint8_t block[] = {0, 1, 2, 0xFE, 0xFF};
  m.set_data_var("d", block, sizeof block);
  // Covers both signs and the edges of ranges: -64 and 63 are the ends of a signed 7-bit number,
  // 64 is the first beyond it, and the last two are the ends of 32 bits.
  std::vector<int32_t> ints{0, -1, 1, 63, -64, 64, INT32_MAX, INT32_MIN};
  m.set_int_array_var("ia", &ints);
  // An empty text, a short one, and one of 300 characters, whose length doesn't fit in a single
  // byte.
  std::vector<std::string> texts{"", "north", std::string(300, 'w')};
  m.set_string_array_var("sa", &texts);
  // Binary fractions and a whole number that a float holds exactly, so they can be compared for
  // equality.
  std::vector<float> floats{0.5f, -1.25f, 3.0e7f};
  m.set_float_array_var("fa", &floats);
  DDS pos;
  pos.set_double_var("x", -380.75);
  // Three of the smallest steps above 12, to show whether the fraction keeps its full resolution.
  pos.set_double_var("y", 12.0 + 3.0 / Protocol::kFractionScale);
  DDS inner;
  inner.set_int_var("level", 2);
  // Records are built from the inside out, so each is complete before it is handed to the one that
  // holds it.
  pos.set_dynamic_data_struct_var("inner", &inner);
  m.set_dynamic_data_struct_var("pos", &pos);
  std::vector<DDS> items(3);
  // Gives ids 1000 to 1002 with the labels "item 0" to "item 2", so a swapped or lost element
  // shows.
  for (int k = 0; k < 3; ++k) {
    items[k].set_int_var("id", 1000 + k);
    items[k].set_str_var("label", ("item " + std::to_string(k)).c_str());
  }
  m.set_dynamic_data_struct_array_var("items", &items);
  m.set_short_int_var("si", -12);
  std::vector<int16_t> shorts{-32768, 0, 32767};
  m.set_short_int_array_var("sia", &shorts);
  // Nine flags are one more than a byte has bits, so packing them eight to a byte needs a second
  // one.
  std::vector<bool> bits{true, false, true, true, false, false, false, true, true};
  m.set_bool_array_var("ba", &bits);
  m.set_double_var("x", 1718101234.125);
  std::vector<double> doubles{0.1, -2.5e300, 1.0 / 3.0};
  m.set_double_array_var("da", &doubles);
  m.set_bool_var("b", true);
  // From here some values are keyed by number instead of name, one of them negative, beside the
  // named fields above.
  m.set_int_var(7, -3);
  m.set_double_var(-2, -0.5);
  DDS by_id;
  by_id.set_int_var("i", 5);
  m.set_dynamic_data_struct_var(9, &by_id);
  // Metadata is a structure of its own, so "request" can't clash with a field of the message.
  m.metadata.set_int_var("request", 42);
  m.metadata.set_str_var("route", "main");
}

}  // namespace protocol_test
