#pragma once
// The process-wide random generator. All generated content depends on the
// exact sequence it yields, so it is our own rather than the C library's:
// a linear congruential generator on a 32-bit state, multiplier 214013,
// increment 2531011, returning bits 16..30 (0..32767).
//
// randomSeed / randomNext play the roles of srand / rand; they carry their
// own names so they never clash with (or get mistaken for) the C library's.
//
// Each thread has its own sequence (starting at seed 1). The film draws on
// the loader's thread; a builder handed to another thread starts from a seed
// of its own and hands back where its sequence ended (randomState), so the
// loader's thread goes on with exactly the draws it would have seen.

#include <cstdint>

constexpr int kRandomMax = 32767;

// Restarts the sequence (srand).
void randomSeed(std::uint32_t seed);
// Next value in 0..32767 (rand).
int randomNext();
// Where the sequence stands: randomSeed(randomState()) goes on with the same draws.
std::uint32_t randomState();

// randomNext scaled by 1/32767: uniform in [0, 1], both ends possible.
float random01();

// The calling thread's sequence held in a local while a builder draws many
// numbers in a row (the same draws as randomNext and random01, without
// reaching the thread's state for each); handed back when it goes.
class RandomRun {
public:
    RandomRun() : state_(randomState()) {}
    ~RandomRun() { randomSeed(state_); }
    RandomRun(const RandomRun&) = delete;
    RandomRun& operator=(const RandomRun&) = delete;

    int next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7fffu);
    }
    float next01() { return static_cast<float>(next()) * (1.0f / 32767.0f); }

private:
    std::uint32_t state_;
};
// a + random01 * (b - a).
float randomRange(float a, float b);
// +1 or -1.
float randomSign();
// mean + deviation * Box-Muller radius with a random sign (no cosine factor).
// Draws the sign first, then the radius.
float randomGaussian(float mean, float deviation);
