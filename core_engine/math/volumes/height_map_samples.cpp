/*
 * Drops a reference to shared height samples, deleting the holder at zero.
 */
#include "core_engine/math/volumes/height_map_samples.h"

void HeightMapSamples::release(HeightMapSamples* samples) {
  if (samples && --samples->references == 0) delete samples;
}
