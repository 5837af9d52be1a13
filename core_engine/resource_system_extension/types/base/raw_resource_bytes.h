#pragma once

#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/resource_system/resource.h"

// Appends the packed resource's raw data from its read position to its end;
// the buffer grows in whole pages.
inline void append_unread_raw_data(const Resource& packed, DynamicBuffer& out) {
  const DynamicBuffer& raw = packed.get_raw_buffer();
  if (raw.remaining() == 0) return;
  out.append_bytes(raw.data + raw.position, raw.remaining());
}
