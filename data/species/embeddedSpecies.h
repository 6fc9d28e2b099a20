// The forest's tree species in the binary species format, compiled from
// data/species/tree.species at build time.
#pragma once

#include <cstddef>

const unsigned char* embeddedSpecies();
size_t embeddedSpeciesSize();
