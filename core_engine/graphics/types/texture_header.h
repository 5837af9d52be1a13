#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core_engine/graphics/types/texture_format.h"

// A texture's description as one 64-byte record. TEXTURE resources store it
// byte for byte, so its layout is a file format: the offsets below must not
// move. Padding bytes are zero so that stored headers are reproducible.
struct TextureHeader {
  uint8_t header_flag = 1;
  uint8_t padding0[3] = {};
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 1;
  uint32_t frame_duration = 100;  // milliseconds per frame
  uint32_t compression_mode = 0;
  uint32_t aux_value = 0;
  uint32_t s_wrap_mode = 0;  // 0 repeat, 1 clamp
  uint32_t t_wrap_mode = 0;
  uint8_t scissor = 0;
  uint8_t padding1[3] = {};
  uint32_t format = TF_RGBA;
  uint32_t data_component_size = 1;
  uint32_t mipmaps_mode = MIPMAPS_NONE;
  uint32_t bit_depth_flag = 0;
  uint32_t priority = 3;
  uint8_t aux_flag = 0;
  uint8_t padding2[3] = {};
};

// set_header copies this much: the trailing padding stays the texture's own.
constexpr size_t TEXTURE_HEADER_COPIED_BYTES = 61;

static_assert(std::is_standard_layout_v<TextureHeader>);
static_assert(std::is_trivially_copyable_v<TextureHeader>);
static_assert(sizeof(TextureHeader) == 64);
static_assert(offsetof(TextureHeader, header_flag) == 0);
static_assert(offsetof(TextureHeader, width) == 4);
static_assert(offsetof(TextureHeader, height) == 8);
static_assert(offsetof(TextureHeader, depth) == 12);
static_assert(offsetof(TextureHeader, frame_duration) == 16);
static_assert(offsetof(TextureHeader, compression_mode) == 20);
static_assert(offsetof(TextureHeader, aux_value) == 24);
static_assert(offsetof(TextureHeader, s_wrap_mode) == 28);
static_assert(offsetof(TextureHeader, t_wrap_mode) == 32);
static_assert(offsetof(TextureHeader, scissor) == 36);
static_assert(offsetof(TextureHeader, format) == 40);
static_assert(offsetof(TextureHeader, data_component_size) == 44);
static_assert(offsetof(TextureHeader, mipmaps_mode) == 48);
static_assert(offsetof(TextureHeader, bit_depth_flag) == 52);
static_assert(offsetof(TextureHeader, priority) == 56);
static_assert(offsetof(TextureHeader, aux_flag) == 60);
