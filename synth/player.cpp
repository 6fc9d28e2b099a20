/*
 * Bundles a synth engine and a sequencer into one song player, and exposes a single process-wide
 * player that plays through the sound output. load parses a song into song_ and hands it to the
 * sequencer. restart and stop drive the sequencer's running and silent flags. The output thread
 * calls render through renderCallback, so playSong loads under the output's lock.
 */
#include "synth/player.h"

#include <cstdio>
#include <mutex>

#include "synth/soundOutput.h"

namespace synth {

SongPlayer::SongPlayer() : engine_(std::make_unique<SynthEngine>()), sequencer_(engine_.get()) {}

bool SongPlayer::load(const std::uint8_t* song, std::size_t size, std::string* error) {
    // Silences the sequencer before song_ is overwritten by parsing.
    stop();
    loaded_ = parseSong(song, size, song_, error);
    if (!loaded_) {
        // On a failed parse, song_ is reset and the sequencer is given no song, so nothing refers
        // to a partly parsed directory.
        song_ = SongDirectory();
        sequencer_.setSong(nullptr);
        return false;
    }
    sequencer_.setSong(&song_);
    rewind();
    return true;
}

void SongPlayer::rewind() {
    sequencer_.rewind();
    // The first callback dispatches the first event at once.
    sequencer_.setSamplesToNextEvent(0);
}

void SongPlayer::restart() {
    // Stops and silences first, so with no song loaded the player stays quiet.
    sequencer_.running = 0;
    sequencer_.silent = 1;
    if (!loaded_) return;
    rewind();
    sequencer_.silent = 0;
    sequencer_.running = 1;
}

void SongPlayer::stop() {
    sequencer_.running = 0;
    sequencer_.silent = 1;
}

void SongPlayer::render(float* out, std::uint32_t frames) { sequencer_.render(out, frames); }

void SongPlayer::renderCallback(void* context, float* out, std::uint32_t frames) {
    static_cast<SongPlayer*>(context)->render(out, frames);
}

// The live player is never destroyed: the output thread may use it until the very
// end of the process.
SongPlayer& songPlayer() {
    static SongPlayer* player = new SongPlayer();
    return *player;
}

bool playSong(const std::uint8_t* song, std::size_t size) {
    SongPlayer& player = songPlayer();
    std::string error;
    bool ok;
    {
        // The output may already be running the previous song.
        std::lock_guard<std::mutex> guard(soundOutput().lock());
        ok = player.load(song, size, &error);
    }
    if (!ok) {
        std::printf("song refused: %s\n", error.c_str());
        return false;
    }
    SoundOutput& output = soundOutput();
    // The device opens only on the first successful song; later songs reuse the open output.
    if (!output.isOpen()) output.open(&SongPlayer::renderCallback, &player, openSoundDevice());
    output.setVolume(1.0f);
    return true;
}

void restartSong() {
    SongPlayer& player = songPlayer();
    player.stop();
    // Stops at once, then hands the restart to the output; the captured reference stays valid
    // because the player is never destroyed.
    soundOutput().startSong([&player] { player.restart(); });
}

bool heardSongFrame(std::int64_t* frame) { return soundOutput().heardSongFrame(frame); }

void stopSong() { songPlayer().stop(); }

void closeSoundOutput() { soundOutput().close(); }

const char* soundOutputDeviceName() { return soundOutput().deviceName(); }

}  // namespace synth
