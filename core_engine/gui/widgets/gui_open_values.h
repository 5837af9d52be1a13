#pragma once

// Fixed values of the GUI's drawing arithmetic.

// Alpha products are a × (b / kAlphaDivisor), truncated.
constexpr float kAlphaDivisor = 255.0f;
// The gradient's centre factor; also the offset that back ends with
// coordinate convention 2 need on every untextured vertex, and the
// text renderer's centring offset.
constexpr float kPixelCentre = 0.5f;
// How far right and down of x + w and y + h an outline's far edges lie.
constexpr float kOutlineOffset = 0.0f;
