#pragma once
// Pictures the recorder wrote, read back for comparison.

#include <string>
#include <vector>

// The PNG at `path` as 8-bit RGB rows into `rgb`; false when it cannot be read.
bool readRgb(const std::string& path, std::vector<unsigned char>& rgb);

// Mean absolute difference per channel of two pictures of the same size
// (255 when the sizes differ or both are empty).
double meanDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b);
