/*
 * Hands out the tree species bytes linked in at build time, with their length.
 */
#include "data/species/embeddedSpecies.h"

extern const unsigned char treeSpeciesData[];
extern const unsigned long treeSpeciesData_size;

const unsigned char* embeddedSpecies() { return treeSpeciesData; }
size_t embeddedSpeciesSize() { return size_t(treeSpeciesData_size); }
