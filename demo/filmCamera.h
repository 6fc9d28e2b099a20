#pragma once
// The film's camera: ten camera paths, one per timeline segment, and the
// segment the timeline is in. Within a segment the eye and the target follow
// their path's keys, one key per timeline unit; cuts between segments are hard.

#include <vector>

#include "demo/cueSheet.h"
#include "math/matrix.h"
#include "math/vector.h"

class FilmCamera {
public:
    // Reads the film's camera key table (no GL needed). A damaged table is
    // reported on stdout and leaves the paths empty, so the camera stays
    // where it is.
    bool loadCameraPaths();
    // Number of keys of camera path `path` (0 before the paths are loaded).
    int cameraKeyCount(int path) const { return static_cast<int>(cameraPaths[path].size()) / 6; }

    // The view of the first key of the first path.
    void placeAtStart();
    // Enters the next segment when the current one is over (at most one
    // boundary per call) and places the camera on its path. Returns false
    // once the last segment is over; the camera then stays where it was.
    bool advance(float T);
    // Back to the first segment.
    void restart();

    std::vector<float> cameraPaths[segmentCount];  // six floats per key: eye xyz, target xyz
    int segment = 0;                               // current timeline segment
    float segmentStart = 0.0f;                     // timeline time at which it began
    Matrix4 viewMatrix;                            // look-at matrix of the eye and target

private:
    void place(float local);
};
