#pragma once
// The landscape's textures, synthesised on the processor: the ground colour, the
// random 3D volume and the ground normal map (stage pylonLine), and the sky's
// random float texture (stage sky). Each texel builder is separate from its upload so
// the content can be checked without a GL context. The builders draw from the
// shared random generator (or reseed it through a NoiseGenerator), so they
// must run in the loader's order.

#include <GL/gl.h>

#include <cstdint>
#include <vector>

// 256 x 256 RGB bytes, rows along j: a brown scale from black to (200, 150, 0)
// over two octaves of noise seeded 4545, brightest where the noise peaks.
std::vector<std::uint8_t> groundTexels();
// The next smaller mipmap level of a square RGB8 level of `size` texels a
// side (size / 2, at least 1): each texel the mean of its 2 x 2 block, the
// two texels along a row first and then those two means, each rounded half
// up ((a + b + 1) / 2), as the driver's own mipmap generation does it.
std::vector<std::uint8_t> halvedRgbLevel(const std::vector<std::uint8_t>& level, int size);
// 512 x 512 x 8 RGBA bytes, four draws per texel (the third unused):
// red c, green b, blue a, alpha a.
std::vector<std::uint8_t> noiseVolumeTexels();
// 512 x 512 RGB bytes: the slope normals of the first landscape's noise
// (seed 2348) raised to the fourth power, packed as (n + 1) * 127.5.
std::vector<std::uint8_t> bumpTexels();
// 2048 x 2048 floats, one random01 each in texel order.
std::vector<float> randomTexels();

// The GL textures built from them; each returns the new texture name and
// leaves texture 0 bound to its target. Those given texels take them from
// the builder named beside them.
GLuint makeGroundTexture();
GLuint makeGroundTexture(const std::vector<std::uint8_t>& texels);  // groundTexels()
GLuint makeNoiseVolume();
GLuint makeNoiseVolume(const std::vector<std::uint8_t>& texels);  // noiseVolumeTexels()
GLuint makeBumpTexture();
GLuint makeBumpTexture(const std::vector<std::uint8_t>& texels);  // bumpTexels()
GLuint makeRandomTexture();
GLuint makeRandomTexture(const std::vector<float>& texels);  // randomTexels()
