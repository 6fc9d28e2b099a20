#pragma once
// The song player: parses a song, sequences it and plays it through the synthesizer,
// either live through the sound output or offline into a buffer.
//
// Live (the demo's loader; one process-wide player):
//
//   stopSong();                      // first loading stage: nothing was opened yet,
//   closeSoundOutput();              //   both calls are harmless
//   ...
//   if (playSong(song, songSize))    // last stage: parse, open the output (silent)
//       restartSong();               //   and start from tick 0
//
//   The song bytes must stay valid while the music plays. Without a sound device the
//   output runs on a silent device that keeps time, so nothing else changes.
//
// Offline (tools, tests):
//
//   SongPlayer player;
//   std::string error;
//   if (!player.load(bytes, size, &error)) { ...error... }
//   player.restart();
//   player.render(frames, count);    // interleaved stereo floats, nominal +-1

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "synth/engine.h"
#include "synth/song.h"

namespace synth {

// One engine, one sequencer and the directory of the song they play.
class SongPlayer {
public:
    SongPlayer();

    // Parses the song (which must outlive playback), rewinds and leaves the player
    // stopped and silent. False with a one-line reason for a damaged song.
    bool load(const std::uint8_t* song, std::size_t size, std::string* error = nullptr);
    // Back to tick 0 with a fresh engine, then playing.
    void restart();
    // Stopped and silent.
    void stop();
    // The render callback body: the sequenced song, zeros while silent, release tails
    // after the end.
    void render(float* out, std::uint32_t frames);
    static void renderCallback(void* context, float* out, std::uint32_t frames);

    bool loaded() const { return loaded_; }
    // True until the last event has been dispatched.
    bool playing() const { return sequencer_.running != 0; }
    const SongDirectory& song() const { return song_; }
    SynthEngine& engine() { return *engine_; }
    Sequencer& sequencer() { return sequencer_; }

private:
    void rewind();

    std::unique_ptr<SynthEngine> engine_;
    Sequencer sequencer_;
    SongDirectory song_;
    bool loaded_ = false;
};

// Process-wide player with live output.
// Parses the song, rewinds, opens the sound output (silent until restartSong) with
// volume 1. A damaged song is refused (false, and a line on stdout); nothing opens.
bool playSong(const std::uint8_t* song, std::size_t size);
// Stops, rewinds to tick 0 under the output's lock, and plays.
void restartSong();
// The frame of the live song the listener hears now, counted from the song's first
// frame (negative while the first one is still on its way to the speaker). False when
// no output is open or no song was started.
bool heardSongFrame(std::int64_t* frame);
// Stopped and silent; the output keeps running with zeros.
void stopSong();
// Closes the sound output; harmless when it was never opened or is already closed.
void closeSoundOutput();
// "sdl", "silent" or "none".
const char* soundOutputDeviceName();
// The process-wide player (for inspection).
SongPlayer& songPlayer();

}  // namespace synth
