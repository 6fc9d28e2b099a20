// orvalune-songc SRC OUT [--midi FILE.mid]
// Compiles a readable song source into the player's song format. With --midi the score
// comes from a Standard MIDI File and the patches, effects and texts from the source.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/safeOutput.h"
#include "tools/songc/songSource.h"

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    std::string midi;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--midi") == 0 && i + 1 < argc) {
            midi = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(
                "usage: orvalune-songc SRC OUT [--midi FILE.mid]\n"
                "Compiles the song source SRC into the song format file OUT.\n"
                "  --midi FILE.mid  take the score from a Standard MIDI File (type 0 or 1)\n");
            return 0;
        } else {
            positional.push_back(argv[i]);
        }
    }
    if (positional.size() != 2) {
        std::fprintf(stderr, "usage: orvalune-songc SRC OUT [--midi FILE.mid]\n");
        return 1;
    }
    std::vector<uint8_t> bytes;
    std::vector<std::string> messages;
    const bool ok = songc::compileSongFile(positional[0], bytes, messages, midi);
    for (const auto& m : messages) std::fprintf(stderr, "%s\n", m.c_str());
    if (!ok) return 1;

    // Written beside the target and renamed over it: a failed write never
    // leaves a partial song or harms the old one.
    std::string error;
    if (!writeFileSafely(positional[1], bytes.data(), bytes.size(), error)) {
        std::fprintf(stderr, "orvalune-songc: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
