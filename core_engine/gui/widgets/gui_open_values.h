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
// A widget's scale while it has no draw area.
constexpr float kDefaultScale = 1.0f;
// The autoscale factor along a dimension whose reference size is not positive.
constexpr float kDefaultAutoscaleFactor = 1.0f;
