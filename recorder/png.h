// The recorder's pictures as PNG files.
#pragma once

#include <string>
#include <vector>

// Writes an RGB PNG from bottom-up RGBA rows (as glReadPixels gives them).
// Returns false with a reason when the file cannot be written.
bool writePng(const std::string& path, int width, int height, const std::vector<unsigned char>& rgbaBottomUp,
              std::string& error);
