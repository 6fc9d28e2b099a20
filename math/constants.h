#pragma once
// Numeric constants shared by the generators.

constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 2.0f * kPi;
constexpr float kHalfPi = 0.5f * kPi;
constexpr float kDegreesToRadians = kPi / 180.0f;
