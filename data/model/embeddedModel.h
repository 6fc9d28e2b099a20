// The bird model in the model format, built from data/model/bird.model at
// build time. The birds' loading stage reads it straight from memory.
#pragma once

#include <cstddef>
#include <cstdint>

const std::uint8_t* embeddedBirdModel();
std::size_t embeddedBirdModelSize();
