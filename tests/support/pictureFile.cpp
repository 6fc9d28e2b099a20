/*
 * Reads PNG files into tightly packed 8-bit RGB with libpng's simplified API and compares two such
 * buffers byte by byte.
 */
#include "support/pictureFile.h"

#include <png.h>

#include <cstdlib>

bool readRgb(const std::string& path, std::vector<unsigned char>& rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    // Setting the format to RGB converts whatever the file holds; the size is then width * height
    // * 3, with row stride 0 meaning packed rows.
    rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

double meanDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    if (a.size() != b.size() || a.empty()) return 255.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / static_cast<double>(a.size());
}
