/*
 * Reads the embedded camera key table, rejects it if any segment's path has too few keys, and then
 * moves the camera along the timeline. loadCameraPaths must fill cameraPaths before placeAtStart
 * or advance can place anything; until then both leave viewMatrix as it is. advance and place
 * share segment and segmentStart: advance turns the timeline time into a time local to the
 * segment, and place evaluates one spline per key channel to build the look-at matrix. restart
 * resets only the segment state; it does not touch the paths or the matrix.
 */
#include "demo/filmCamera.h"

#include <cstdio>
#include <string>

#include "demo/cameraKeys.h"
#include "math/spline.h"

bool FilmCamera::loadCameraPaths() {
    CameraKeyTable keys;
    std::string error;
    if (!parseCameraKeys(embeddedCameraKeyText(), embeddedCameraKeySize(), keys, error)) {
        std::printf("camera key table: %s\n", error.c_str());
        return false;
    }
    // Within a segment the keys sit one unit apart, so a path needs at least
    // one key more than its segment lasts; otherwise the spline would run out.
    for (int i = 0; i < segmentCount; ++i) {
        // A segment lasting 8 units reads keys 0 to 8, so it needs 9 keys; a path with 8 keys
        // gives 7 < 8 and is rejected.
        if (keys.keyCount(i) - 1 < segmentDurations[i]) {
            std::printf("camera key table: path %d has %d keys, too few for its segment\n", i, keys.keyCount(i));
            return false;
        }
    }
    // Paths are copied only after every path has passed the check, so a failure leaves all of them
    // empty.
    for (int i = 0; i < segmentCount; ++i) cameraPaths[i] = keys.paths[i];
    return true;
}

void FilmCamera::placeAtStart() {
    if (cameraKeyCount(0) == 0) return;
    const float* key = cameraPaths[0].data();
    viewMatrix =
        viewTowards(Vector3(key[0], key[1], key[2]), Vector3(key[3], key[4], key[5]), Vector3(0.0f, 0.0f, 1.0f));
}

void FilmCamera::restart() {
    segment = 0;
    segmentStart = 0.0f;
}

bool FilmCamera::advance(float T) {
    if (segment >= segmentCount) return false;
    float local = T - segmentStart;
    // With a duration of 5, segmentStart 0 and T 5.5, local becomes 0.5 in segment 1, which starts
    // at 5; a jump past two boundaries still moves only one.
    if (local >= segmentDurations[segment]) {
        segmentStart += segmentDurations[segment];
        local -= segmentDurations[segment];
        segment += 1;
    }
    if (segment >= segmentCount) return false;
    place(local);
    return true;
}

void FilmCamera::place(float local) {
    const int count = cameraKeyCount(segment);
    if (count == 0) return;
    const float* keys = cameraPaths[segment].data();
    float v[6];
    // keys + c with a stride of 6 gives channel c of every key: the eye's xyz, then the target's
    // xyz.
    for (int c = 0; c < 6; ++c) v[c] = evaluateSpline(keys + c, 6, count, local);
    viewMatrix = viewTowards(Vector3(v[0], v[1], v[2]), Vector3(v[3], v[4], v[5]), Vector3(0.0f, 0.0f, 1.0f));
}
