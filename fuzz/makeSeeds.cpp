// Writes seed songs for the fuzzer (and a long test song) into a directory:
//   make-seeds DIR
#include <cstdio>
#include <string>
#include <vector>

#include "synth/busySong.h"
#include "synth/songWriter.h"

namespace {
// Returns false if the file cannot be opened, if fewer bytes are written than given, or if closing
// fails. The file is closed even after a short write.
bool write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}
}  // namespace

int main(int argc, char** argv) {
    // Exit status 2 is for wrong usage, kept apart from 1, which means a failed write.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    using namespace synth;
    SongWriter small;
    small.tempo(0, 371519);
    small.program(0, 0, 0);
    small.note(0, 0, 60, 100);
    small.note(0, 64, 60, 0);
    small.controller(0, 4, 10, 70);
    small.pitchBend(0, 5, 1, 2);
    small.setGlobal(defaultGlobalBlock());
    small.setPatches(buildPatchBlock({basicPatch()}));
    small.setTexts({"!DHAX_ 4ah s", "m"});
    PatchRecord routed = basicPatch();
    routed.routes = {{8, 90, 21}, {1, 0, 60}, {12, 80, 0}};
    SongWriter speech;
    speech.tempo(0, 371519);
    speech.tempo(128, 300000);
    // The loop makes 16 pairs of note calls on channel 15, at t = 0, 32, ..., 480, with the second
    // call of each pair 30 after the first.
    for (int t = 0; t < 512; t += 32) {
        speech.note(15, static_cast<std::uint32_t>(t), 48, 100);
        speech.note(15, static_cast<std::uint32_t>(t + 30), 48, 0);
    }
    speech.controller(15, 4, 0, 1);
    speech.controller(15, 5, 64, 90);
    speech.setGlobal(defaultGlobalBlock());
    speech.setPatches(buildPatchBlock({routed, basicPatch()}));
    speech.setTexts({"s", "!kwIH_k !br4AH_UHn"});
    // The writes are joined by &&, so after the first failure the remaining seeds are not written.
    const bool ok = write(dir + "/small.song", small.build()) && write(dir + "/speech.song", speech.build()) &&
                    write(dir + "/busy.song", makeBusySong(4));
    // Not a seed: the long busy song for timing the renderer.
    if (argc == 2 && ok) write(dir + "/../busy230.song", makeBusySong(230));
    return ok ? 0 : 1;
}
