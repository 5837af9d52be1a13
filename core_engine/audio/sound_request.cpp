/*
 * Turns a sound request into a key-value record and back. to_dds writes each field under its own
 * name, and from_dds reads the same keys through helpers that check the type first. A new field
 * has to be added to both lists with the same key and type, or it is lost on the way.
 */
#include "core_engine/audio/sound_request.h"

namespace {

// The field is passed by reference and written only on a match, so the caller's value serves as
// the default.
void read_int(const DynamicDataStruct& record, const char* key, int32_t& field) {
  const DynamicDataStruct::Var* var = record.lookup(key);
  if (var && var->type() == DynamicDataStruct::T_INT) field = var->to_int();
}

void read_bool(const DynamicDataStruct& record, const char* key, bool& field) {
  const DynamicDataStruct::Var* var = record.lookup(key);
  if (var && var->type() == DynamicDataStruct::T_BOOL) field = var->to_bool();
}

// There is no conversion between number types: an integer 2 stored under "pitch" is ignored and
// does not become 2.0.
void read_float(const DynamicDataStruct& record, const char* key, float& field) {
  const DynamicDataStruct::Var* var = record.lookup(key);
  if (var && var->type() == DynamicDataStruct::T_FLOAT) field = var->to_float();
}

}  // namespace

DynamicDataStruct SoundRequest::to_dds() const {
  DynamicDataStruct record;
  record.set_int_var("sound_id", sound_id);
  record.set_int_var("source_id", source_id);
  record.set_bool_var("play_delayed", play_delayed);
  record.set_int_var("loops", loops);
  record.set_int_var("vol", vol);
  record.set_bool_var("spatial", spatial);
  record.set_int_var("fadein_time", fadein_time);
  record.set_int_var("fadeout_time", fadeout_time);
  record.set_float_var("pitch", pitch);
  record.set_bool_var("play_raw", play_raw);
  record.set_int_var("rate", rate);
  record.set_int_var("channels", channels);
  return record;
}

// A partial record works as an update: one with only sound_id 7 and vol 64 changes these two and
// leaves, for example, loops and pitch as they were.
void SoundRequest::from_dds(const DynamicDataStruct& record) {
  read_int(record, "sound_id", sound_id);
  read_int(record, "source_id", source_id);
  read_bool(record, "play_delayed", play_delayed);
  read_int(record, "loops", loops);
  read_int(record, "vol", vol);
  read_bool(record, "spatial", spatial);
  read_int(record, "fadein_time", fadein_time);
  read_int(record, "fadeout_time", fadeout_time);
  read_float(record, "pitch", pitch);
  read_bool(record, "play_raw", play_raw);
  read_int(record, "rate", rate);
  read_int(record, "channels", channels);
}
