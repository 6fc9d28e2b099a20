/*
 * Hands out the bird model bytes linked in at build time, with their length as std::size_t.
 */
#include "data/model/embeddedModel.h"

extern const unsigned char orvaluneBirdModelData[];
extern const unsigned long orvaluneBirdModelData_size;

const std::uint8_t* embeddedBirdModel() { return orvaluneBirdModelData; }
std::size_t embeddedBirdModelSize() { return std::size_t(orvaluneBirdModelData_size); }
