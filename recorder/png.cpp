#include "recorder/png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

#include "platform/safeOutput.h"

namespace {

// libpng's complaints become part of our one line instead of lines of its own.
struct PngMessages {
    std::string error;
};

void pngError(png_structp png, png_const_charp message) {
    auto* messages = static_cast<PngMessages*>(png_get_error_ptr(png));
    if (messages && messages->error.empty()) messages->error = message ? message : "libpng error";
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

}  // namespace

bool writePng(const std::string& path, int width, int height, const std::vector<unsigned char>& rgbaBottomUp,
              std::string& error) {
    if (width <= 0 || height <= 0 || rgbaBottomUp.size() < static_cast<std::size_t>(width) * height * 4) {
        error = "no picture to write to " + path;
        return false;
    }
    // Written beside the target and renamed over it once complete: a full disk
    // or a signal never leaves a truncated picture.
    SafeOutput out(path);
    if (!out.open(error)) return false;
    PngMessages messages;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &messages, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        error = "cannot write " + path + ": out of memory";
        return false;
    }
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        // A failed write tells its own reason (and commit() then fails);
        // otherwise libpng's is the reason.
        if (std::ferror(out.file()) && !out.commit(error)) return false;
        out.abandon();
        error = "cannot write " + path + ": " + messages.error;
        return false;
    }
    png_init_io(png, out.file());
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // GL rows run bottom-up; PNG rows top-down. Alpha is dropped: the
    // picture is opaque whatever the framebuffer's alpha holds.
    for (int y = height - 1; y >= 0; --y) {
        const unsigned char* src = rgbaBottomUp.data() + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            row[3 * x + 0] = src[4 * x + 0];
            row[3 * x + 1] = src[4 * x + 1];
            row[3 * x + 2] = src[4 * x + 2];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out.commit(error);
}
