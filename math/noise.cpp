/*
 * Fills a seeded table of random values in init and samples it as smooth value noise. noise2D
 * blends the four cells around a point with cosine weights. fractalNoise sums octaves at doubling
 * frequencies, using the powers cached by init while the public octave fields still match. Before
 * init, cell returns 0.
 */
#include "math/noise.h"

#include <cmath>

#include "math/constants.h"
#include "math/random.h"

float cosineInterpolate(float a, float b, float t) {
    // d rises from 0 to 1 as t does; t = 0.5 gives an even mix.
    const float d = (1.0f - std::cos(t * kPi)) * 0.5f;
    return (1.0f - d) * b + d * a;
}

void NoiseGenerator::init(std::int32_t seed_, int firstOctave_, int lastOctave_, int dimensions_, float persistence_) {
    seed = seed_;
    firstOctave = firstOctave_;
    lastOctave = lastOctave_;
    dimensions = dimensions_;
    persistence = persistence_;
    // lastOctave 8 gives size 257, so a 2D table holds 66049 values.
    size = static_cast<int>(std::pow(2.0f, static_cast<float>(lastOctave)) + 1.0f);
    std::size_t cells = 1;
    for (int d = 0; d < dimensions; ++d) cells *= static_cast<std::size_t>(size);
    table.assign(cells, 0.0f);
    randomSeed(static_cast<std::uint32_t>(seed));
    {
        RandomRun draws;
        for (float& value : table) value = draws.next01();
    }

    octaves.clear();
    for (int k = firstOctave; k <= lastOctave; ++k)
        octaves.push_back({std::pow(2.0f, static_cast<float>(k)), std::pow(persistence, static_cast<float>(k))});
    octavesFrom = firstOctave;
    octavesTo = lastOctave;
    octavesPersistence = persistence;
}

float NoiseGenerator::cell(int row, int column) const {
    if (size <= 0 || table.empty()) return 0.0f;
    if (row < 0) row = 0;
    if (row > size - 1) row = size - 1;
    if (column < 0) column = 0;
    if (column > size - 1) column = size - 1;
    return table[static_cast<std::size_t>(row) * size + column];
}

float NoiseGenerator::noise2D(float x, float y) const {
    // Integer part and fraction of each coordinate; for non-negative input fx is in [0, 1).
    const int i = static_cast<int>(x);
    const float fx = x - static_cast<float>(i);
    const int j = static_cast<int>(y);
    const float fy = y - static_cast<float>(j);
    // Blends along rows at column j; cell(i, j) comes second because cosineInterpolate returns its
    // second argument at t = 0.
    const float a = cosineInterpolate(cell(i + 1, j), cell(i, j), fx);
    const float b = cosineInterpolate(cell(i + 1, j + 1), cell(i, j + 1), fx);
    return cosineInterpolate(b, a, fy);
}

float NoiseGenerator::fractalNoise(float x, float y) const {
    float sum = 0.0f;
    // The cache serves only while the fields equal the values init stored; otherwise each sample
    // recomputes the same powers.
    if (octavesFrom == firstOctave && octavesTo == lastOctave && octavesPersistence == persistence) {
        for (const Octave& octave : octaves) sum += noise2D(x * octave.frequency, y * octave.frequency) * octave.weight;
        return sum;
    }
    for (int k = firstOctave; k <= lastOctave; ++k) {
        const float frequency = std::pow(2.0f, static_cast<float>(k));
        sum += noise2D(x * frequency, y * frequency) * std::pow(persistence, static_cast<float>(k));
    }
    return sum;
}
