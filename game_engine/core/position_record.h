#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The player's own position as sent to the server: 32 bytes, little-endian.
//   0 i16 checksum of bytes 2-31   2 u16 elapsed   4 i32 counter
//   8 f32 x   12 f32 y   16 f32 z   20 f32 speed   24 i32 flags
//   28 i16 quantised rot_y   30 u16 sequence
using PositionRecord = std::array<uint8_t, 32>;

// Elements of "location_info" that packing reads: x, y, z, rot_y, speed.
inline constexpr size_t kLocationInfoX = 0;
inline constexpr size_t kLocationInfoY = 1;
inline constexpr size_t kLocationInfoZ = 2;
inline constexpr size_t kLocationInfoRotY = 4;
inline constexpr size_t kLocationInfoSpeed = 6;
inline constexpr size_t kLocationInfoMinSize = 7;

// Builds the record from "location_info" and the message's values. False,
// with `record` unchanged, when the array is shorter than
// kLocationInfoMinSize. Non-finite values are sent as 0 (with a warning);
// rot_y is wrapped into its range first.
bool pack_position_record(const std::vector<float>& location_info, uint32_t counter,
                          int32_t elapsed, int32_t sequence, int32_t flags, PositionRecord& record);

// rot_y wrapped into its range and quantised as the record carries it.
int16_t quantise_rot_y(float rot_y);

// Writes the checksum into bytes 0-1 and returns it.
int16_t position_record_checksum(PositionRecord& record);
// True for a 32-byte record whose bytes 0-1 hold the checksum of bytes 2-31.
bool position_record_checksum_valid(const uint8_t* record, size_t size);
