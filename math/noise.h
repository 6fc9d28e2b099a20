#pragma once
// Seeded value noise with cosine interpolation and octave summation (terrain
// heights).

#include <cstdint>
#include <vector>

// b at t = 0, a at t = 1 (note the order).
float cosineInterpolate(float a, float b, float t);

class NoiseGenerator {
public:
    // Reseeds the shared random generator with `seed` and fills a table of
    // size^dimensions values, size = 2^lastOctave + 1, with random01 in index
    // order.
    void init(std::int32_t seed, int firstOctave, int lastOctave, int dimensions, float persistence);

    // One octave of value noise at table coordinates (x, y). Reads cells
    // (i, j) .. (i + 1, j + 1); cells beyond the table take the value of the
    // nearest cell, so the closed range up to size - 1 is safe.
    float noise2D(float x, float y) const;
    // Sum over k = firstOctave..lastOctave of noise2D(x*2^k, y*2^k) * persistence^k.
    float fractalNoise(float x, float y) const;

    std::int32_t seed = 0;
    std::vector<float> table;
    int firstOctave = 0;
    int lastOctave = 0;
    float persistence = 0.0f;
    int dimensions = 0;
    int size = 0;

private:
    float cell(int row, int column) const;

    // Each octave's frequency 2^k and weight persistence^k, from init (the
    // same powers fractalNoise would take, so the sums are the same); used
    // while the octave fields are still the ones init was given.
    struct Octave {
        float frequency, weight;
    };
    std::vector<Octave> octaves;
    int octavesFrom = 0, octavesTo = -1;
    float octavesPersistence = 0.0f;
};
