// The camera key table: ten camera paths, one per timeline segment.
//
// The table is a readable text (data/camera/keys.txt) built into the program.
// Each key is six numbers, eye x, y, z and target x, y, z, stored as signed
// 16-bit integers; the loader turns them into floats. The reader checks every
// line and every value and reports the first damaged line instead of guessing.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct CameraKeyTable {
    static constexpr int pathCount = 10;
    static constexpr int floatsPerKey = 6;

    // Path i: keyCount(i) keys of six floats each (eye xyz, target xyz).
    std::vector<float> paths[pathCount];

    int keyCount(int path) const { return static_cast<int>(paths[path].size()) / floatsPerKey; }
};

// Reads the text form: '#' starts a comment, blank lines are skipped, every
// other line holds "path key eyeX eyeY eyeZ targetX targetY targetZ" as
// integers. Paths run 0..9 in order, each with at least one key, and keys are
// numbered 0, 1, ... within their path. Reads at most `size` bytes. On failure
// returns false, leaves `table` unchanged and puts "line N: reason" into `error`.
bool parseCameraKeys(const char* text, std::size_t size, CameraKeyTable& table, std::string& error);

// The embedded table of the film (data/camera/keys.txt).
const char* embeddedCameraKeyText();
std::size_t embeddedCameraKeySize();
