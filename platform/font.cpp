#include "platform/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>

#include "platform/fontBackend.h"
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Faces the program names that no Linux system ships, and what stands in for them.
// The families are tried in order; the generic name at the end always matches.
// "New Courier" is no installed face on any system: asked for it, the Windows font
// mapper falls back to its plain sans, so a bold sans stands in for it. Where a line
// of text does not fit at a face's height, fitting tries the narrower face named
// beside it before it makes the text smaller.
struct FaceAlias {
    const char* name;
    const char* families[5];
    bool condensed;
    const char* narrower;
};

const FaceAlias faceAliases[] = {
    {"New Courier", {"Liberation Sans", "DejaVu Sans", "FreeSans", "sans-serif", nullptr}, false, "Arial Narrow"},
    {"Courier New", {"Liberation Mono", "DejaVu Sans Mono", "FreeMono", "monospace", nullptr}, false, nullptr},
    {"Arial Narrow",
     {"Liberation Sans Narrow", "DejaVu Sans Condensed", "FreeSans", "sans-serif", nullptr},
     true,
     nullptr},
    {"Impact", {"Liberation Sans Narrow", "DejaVu Sans Condensed", "FreeSans", "sans-serif", nullptr}, true, nullptr},
};

const FaceAlias* findAlias(const char* face) {
    for (const FaceAlias& alias : faceAliases) {
        if (face && strcasecmp(face, alias.name) == 0) return &alias;
    }
    return nullptr;
}

int fontconfigWeight(int weight) {
    if (weight <= 0) return FC_WEIGHT_REGULAR;
    return FcWeightFromOpenType(std::min(weight, 1000));
}

struct FaceMatch {
    std::string file;
    int index = 0;
    int weight = FC_WEIGHT_REGULAR;  // of the face found, fontconfig's scale
    int slant = FC_SLANT_ROMAN;
};

bool matchFace(const char* face, int italic, int weight, FaceMatch* out) {
    if (!FcInit()) return false;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return false;
    const FaceAlias* alias = findAlias(face);
    if (alias) {
        for (const char* family : alias->families) {
            if (family) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
        }
        if (alias->condensed) FcPatternAddInteger(pattern, FC_WIDTH, FC_WIDTH_CONDENSED);
    } else if (face && face[0]) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face));
    }
    FcPatternAddInteger(pattern, FC_WEIGHT, fontconfigWeight(weight));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);

    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;

    bool found = false;
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
        out->file = reinterpret_cast<const char*>(file);
        FcPatternGetInteger(match, FC_INDEX, 0, &out->index);
        FcPatternGetInteger(match, FC_WEIGHT, 0, &out->weight);
        FcPatternGetInteger(match, FC_SLANT, 0, &out->slant);
        found = true;
    }
    FcPatternDestroy(match);
    return found;
}

// A one-bit glyph picture in glBitmap's terms: rows bottom to top, the origin (the
// raster position) at (xorig, yorig) from the lower-left corner.
struct GlyphBitmap {
    int width = 0;
    int height = 0;
    float xorig = 0.0f;
    float yorig = 0.0f;
    float advance = 0.0f;
    std::vector<unsigned char> bits;  // packed, most significant bit first, byte-aligned rows
};

// Pixel rectangle relative to the glyph origin, y pointing up, [x0, x1) × [y0, y1).
struct PixelRect {
    int x0, y0, x1, y1;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

PixelRect unite(const PixelRect& a, const PixelRect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

class GlyphRasteriser {
public:
    GlyphRasteriser(FT_Face face, bool embolden, bool slant, bool underline)
        : face_(face), embolden_(embolden), underline_(underline) {
        if (slant) {
            // The usual synthetic oblique: shear x by about 0.21 of y.
            FT_Matrix shear = {0x10000, 0x0366A, 0, 0x10000};
            FT_Set_Transform(face_, &shear, nullptr);
        }
        const FT_Size_Metrics& metrics = face_->size->metrics;
        emboldenStrength_ = FT_MulFix(face_->units_per_EM, metrics.y_scale) / 24;
        if (underline_) {
            long position = FT_MulFix(face_->underline_position, metrics.y_scale);
            long thickness = std::max<long>(64, FT_MulFix(face_->underline_thickness, metrics.y_scale));
            underlineTop_ = static_cast<int>(std::lround((position + thickness / 2) / 64.0));
            underlineBottom_ = underlineTop_ - std::max(1, static_cast<int>(std::lround(thickness / 64.0)));
        }
    }

    GlyphBitmap rasterise(unsigned long codePoint) const {
        GlyphBitmap glyph;
        FT_UInt index = FT_Get_Char_Index(face_, codePoint);
        if (FT_Load_Glyph(face_, index, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) != 0) return glyph;
        FT_GlyphSlot slot = face_->glyph;
        long advance = slot->advance.x;
        if (embolden_ && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            FT_Outline_EmboldenXY(&slot->outline, emboldenStrength_, 0);
            advance += emboldenStrength_;
        }
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return glyph;
        const FT_Bitmap& source = slot->bitmap;

        int advancePixels = static_cast<int>(std::lround(advance / 64.0));
        PixelRect ink = {slot->bitmap_left, slot->bitmap_top - static_cast<int>(source.rows),
                         slot->bitmap_left + static_cast<int>(source.width), slot->bitmap_top};
        PixelRect line = {0, underlineBottom_, advancePixels, underlineTop_};
        PixelRect area = underline_ ? unite(ink, line) : ink;

        glyph.advance = static_cast<float>(advancePixels);
        if (area.empty()) return glyph;
        glyph.width = area.x1 - area.x0;
        glyph.height = area.y1 - area.y0;
        glyph.xorig = static_cast<float>(-area.x0);
        glyph.yorig = static_cast<float>(-area.y0);
        const int rowBytes = (glyph.width + 7) / 8;
        glyph.bits.assign(static_cast<size_t>(rowBytes) * glyph.height, 0);

        auto setPixel = [&](int x, int y) {  // origin-relative, y up
            int column = x - area.x0;
            int row = y - area.y0;  // 0 = bottom row
            glyph.bits[static_cast<size_t>(row) * rowBytes + column / 8] |=
                static_cast<unsigned char>(0x80 >> (column % 8));
        };
        for (unsigned int r = 0; r < source.rows; ++r) {
            const unsigned char* sourceRow = source.buffer + static_cast<long>(r) * source.pitch;
            for (unsigned int c = 0; c < source.width; ++c) {
                if (sourceRow[c / 8] & (0x80 >> (c % 8))) {
                    setPixel(ink.x0 + static_cast<int>(c), ink.y1 - 1 - static_cast<int>(r));
                }
            }
        }
        if (underline_) {
            for (int y = line.y0; y < line.y1; ++y)
                for (int x = line.x0; x < line.x1; ++x) setPixel(x, y);
        }
        return glyph;
    }

private:
    FT_Face face_;
    bool embolden_;
    bool underline_;
    long emboldenStrength_ = 0;
    int underlineTop_ = 0;
    int underlineBottom_ = 0;
};

// Sets the face's pixel size the way the program's font requests mean it.
bool setFaceSize(FT_Face face, int height, int width) {
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const double unitsPerEm = face->units_per_EM ? face->units_per_EM : 2048;
    double emHeight = 16.0;
    if (height < 0) {
        emHeight = -static_cast<double>(height);
    } else if (height > 0) {
        // A positive height is the whole cell, ascent plus descent.
        double cell = os2 ? double(os2->usWinAscent) + double(os2->usWinDescent)
                          : double(face->ascender) - double(face->descender);
        emHeight = cell > 0 ? height * unitsPerEm / cell : height;
    }
    double emWidth = emHeight;
    if (width > 0) {
        double average = (os2 && os2->xAvgCharWidth > 0) ? os2->xAvgCharWidth : unitsPerEm / 2;
        emWidth = width * unitsPerEm / average;
    }
    FT_UInt pixelsHigh = static_cast<FT_UInt>(std::max(1L, std::lround(emHeight)));
    FT_UInt pixelsWide = static_cast<FT_UInt>(std::max(1L, std::lround(emWidth)));
    return FT_Set_Pixel_Sizes(face, pixelsWide, pixelsHigh) == 0;
}

// The face a font request resolves to, opened at its pixel size, and the weight and
// slant it has to synthesise (only what the face itself lacks).
class SizedFace {
public:
    SizedFace(const char* face, int height, int width, int italic, int weight) {
        ready_ = matchFace(face, italic, weight, &match_) && FT_Init_FreeType(&library_) == 0 &&
                 FT_New_Face(library_, match_.file.c_str(), match_.index, &face_) == 0 &&
                 setFaceSize(face_, height, width);
        embolden_ = weight >= 600 && match_.weight < FC_WEIGHT_DEMIBOLD;
        slant_ = italic && match_.slant == FC_SLANT_ROMAN;
    }
    ~SizedFace() {
        if (face_) FT_Done_Face(face_);
        if (library_) FT_Done_FreeType(library_);
    }
    SizedFace(const SizedFace&) = delete;
    SizedFace& operator=(const SizedFace&) = delete;

    bool ready() const { return ready_; }
    GlyphRasteriser rasteriser(bool underline) const { return GlyphRasteriser(face_, embolden_, slant_, underline); }

private:
    FaceMatch match_;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    bool ready_ = false;
    bool embolden_ = false;
    bool slant_ = false;
};

// One past the rightmost lit column of a glyph picture, 0 when nothing is lit (the
// picture's box can be wider than its ink).
int litColumns(const GlyphBitmap& glyph) {
    const int rowBytes = (glyph.width + 7) / 8;
    int lit = 0;
    for (int row = 0; row < glyph.height; ++row) {
        for (int column = glyph.width - 1; column >= lit; --column) {
            if (glyph.bits[static_cast<size_t>(row) * rowBytes + column / 8] & (0x80 >> (column % 8))) {
                lit = column + 1;
                break;
            }
        }
    }
    return lit;
}

int inkWidth(const GlyphRasteriser& rasteriser, const char* text) {
    int pen = 0;
    int right = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        GlyphBitmap glyph = rasteriser.rasterise(*c);
        // glBitmap puts the picture's left column at the pen column minus xorig.
        const int lit = litColumns(glyph);
        if (lit > 0) right = std::max(right, pen + lit - static_cast<int>(glyph.xorig));
        pen += static_cast<int>(glyph.advance);
    }
    return right;
}

}  // namespace

std::string resolveFontFile(const char* face, int italic, int weight) {
    FaceMatch match;
    return matchFace(face, italic, weight, &match) ? match.file : std::string();
}

int createBitmapFont(GLuint* listBaseOut, int height, const char* face, int width, int italic, int weight,
                     int underline) {
    GLuint base = glGenLists(256);
    *listBaseOut = base;
    if (base == 0) {
        fprintf(stderr, "orvalune: no display lists for font \"%s\" (no GL context?)\n", face ? face : "");
        return 1;
    }

    SizedFace sized(face, height, width, italic, weight);
    if (!sized.ready()) {
        fprintf(stderr, "orvalune: no installed font for \"%s\"; its text stays invisible\n", face ? face : "");
        compileEmptyLists(base);
        return 1;
    }
    GlyphRasteriser rasteriser = sized.rasteriser(underline != 0);

    // Pixel-store state is applied when the lists are compiled, not when they run,
    // so tight packing here is all the lists ever need.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    for (GLuint c = 0; c < 256; ++c) {
        GlyphBitmap glyph = rasteriser.rasterise(c);  // Latin-1 code = code point
        glNewList(base + c, GL_COMPILE);
        glBitmap(glyph.width, glyph.height, glyph.xorig, glyph.yorig, glyph.advance, 0.0f,
                 glyph.bits.empty() ? nullptr : glyph.bits.data());
        glEndList();
    }
    glPopClientAttrib();
    return 1;
}

int textInkWidth(const char* text, int height, const char* face, int width, int italic, int weight) {
    SizedFace sized(face, height, width, italic, weight);
    if (!sized.ready() || !text) return 0;
    return inkWidth(sized.rasteriser(false), text);
}

int widestLineInk(const char* face, int height, int weight, const std::vector<std::string>& lines) {
    SizedFace sized(face, -height, 0, 0, weight);
    if (!sized.ready()) return 0;
    GlyphRasteriser rasteriser = sized.rasteriser(false);
    int width = 0;
    for (const std::string& line : lines) width = std::max(width, inkWidth(rasteriser, line.c_str()));
    return width;
}

const char* narrowerFace(const char* face) {
    const FaceAlias* alias = findAlias(face);
    return alias ? alias->narrower : nullptr;
}
