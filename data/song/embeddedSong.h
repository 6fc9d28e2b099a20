// The demo's song in the player's format, compiled from data/song/orvalune.song at
// build time. Hand embeddedSong() to playSong at the last loading stage.
#pragma once

#include <cstddef>

const unsigned char* embeddedSong();
size_t embeddedSongSize();
