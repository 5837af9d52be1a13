#pragma once

#include <cstddef>
#include <cstdint>

#include "core_engine/network/tcp_client.h"

// The scrambling of outgoing packet bodies, shared by the client's send path
// and the test game server that undoes it. XOR is its own inverse, so the
// same call scrambles and unscrambles given the same state and counter.
class StreamScrambler {
 public:
  // Feedback taps of the 32-bit Galois shift register; the server uses the
  // same ones.
  static constexpr uint32_t kFeedbackMask = 0x80200003u;
  static constexpr uint32_t kInitialState = TcpClient::kInitialScrambleState;

  // One step: shift right, feeding the mask back when a 1 falls out.
  static constexpr uint32_t step(uint32_t state) {
    const bool out = (state & 1u) != 0;
    state >>= 1;
    return out ? state ^ kFeedbackMask : state;
  }

  // Scrambles `size` bytes in place. The state advances every fourth byte
  // across calls (through `count`); the byte index restarts at each call.
  static void apply(uint8_t* bytes, size_t size, uint32_t& state, uint32_t& count) {
    for (size_t i = 0; i < size; ++i) {
      if (++count > 3) {
        state = step(state);
        count = 0;
      }
      bytes[i] ^= static_cast<uint8_t>(state >> (8 * (i % 4)));
    }
  }
};
