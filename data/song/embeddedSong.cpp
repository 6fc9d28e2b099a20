/*
 * Hands out the song bytes linked in at build time, with their length.
 */
#include "data/song/embeddedSong.h"

extern const unsigned char orvaluneSongData[];
extern const unsigned long orvaluneSongData_size;

const unsigned char* embeddedSong() { return orvaluneSongData; }
size_t embeddedSongSize() { return size_t(orvaluneSongData_size); }
