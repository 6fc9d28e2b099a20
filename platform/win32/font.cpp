// Bitmap fonts on Windows: GDI renders the glyphs of a font made with CreateFontA and
// wglUseFontBitmapsA compiles them into the current context's display lists. Faces
// the system does not have are replaced by GDI's own font mapping. Texts are fitted to
// their window as on Linux (fontFit.cpp), measured with GDI's glyph metrics.
#include "platform/font.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/fontBackend.h"

namespace {

// A memory DC on the screen with `font` selected; gives the previous font back and
// deletes both on destruction.
class FontDc {
public:
    explicit FontDc(HFONT font) : font_(font) {
        HDC screen = GetDC(nullptr);
        dc_ = CreateCompatibleDC(screen);
        ReleaseDC(nullptr, screen);
        if (dc_ && font_) previous_ = SelectObject(dc_, font_);
    }
    ~FontDc() {
        if (dc_ && previous_) SelectObject(dc_, previous_);
        if (font_) DeleteObject(font_);
        if (dc_) DeleteDC(dc_);
    }
    FontDc(const FontDc&) = delete;
    FontDc& operator=(const FontDc&) = delete;

    HDC dc() const { return dc_; }
    bool ready() const { return dc_ && previous_; }

private:
    HFONT font_;
    HDC dc_ = nullptr;
    HGDIOBJ previous_ = nullptr;
};

HFONT createFont(int height, const char* face, int width, int italic, int weight, int underline) {
    // A negative height asks for that many pixels of character height (without the
    // internal leading), a positive one for the whole cell.
    return CreateFontA(height, width, 0, 0, weight, italic ? TRUE : FALSE, underline ? TRUE : FALSE, FALSE,
                       ANSI_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, 0, face);
}

// Glyph metrics of byte code `c` in `dc`'s font; false when the glyph has no pixels
// (a space) or GDI cannot render it.
bool glyphHasPixels(HDC dc, unsigned c, GLYPHMETRICS* metrics) {
    const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    const DWORD bytes = GetGlyphOutlineA(dc, c, GGO_BITMAP, metrics, 0, nullptr, &identity);
    return bytes != 0 && bytes != GDI_ERROR;
}

// Compiles the 256 lists from base on. Runs of glyphs with pixels go to
// wglUseFontBitmapsA; a blank glyph (the space) only moves the raster position on
// and is compiled here, because wglUseFontBitmapsA passes a null bitmap for it, which
// some GL stacks (Mesa under Wine) answer with GL_OUT_OF_MEMORY. An empty bitmap
// with a pointer to nothing is the same glyph without the error.
bool compileGlyphs(HDC dc, GLuint base) {
    static const GLubyte noPixels = 0;
    unsigned runStart = 0;
    bool ok = true;
    auto flushRun = [&](unsigned end) {
        if (end > runStart) ok = wglUseFontBitmapsA(dc, runStart, end - runStart, base + runStart) && ok;
    };
    for (unsigned c = 0; c < 256; ++c) {
        GLYPHMETRICS metrics = {};
        if (glyphHasPixels(dc, c, &metrics)) continue;
        flushRun(c);
        runStart = c + 1;
        glNewList(base + c, GL_COMPILE);
        glBitmap(0, 0, 0.0f, 0.0f, metrics.gmCellIncX, metrics.gmCellIncY, &noPixels);
        glEndList();
    }
    flushRun(256);
    return ok;
}

// From the pen's start column to one past the rightmost inked column of `text`, the
// way wglUseFontBitmapsA places the glyphs: each glyph's black box starts
// gmptGlyphOrigin.x right of the pen, and the pen moves on by gmCellIncX.
int inkWidth(HDC dc, const char* text) {
    int pen = 0;
    int right = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        GLYPHMETRICS metrics = {};
        if (glyphHasPixels(dc, *c, &metrics)) {
            right = std::max(right,
                             pen + static_cast<int>(metrics.gmptGlyphOrigin.x) + static_cast<int>(metrics.gmBlackBoxX));
        }
        pen += metrics.gmCellIncX;
    }
    return right;
}

}  // namespace

std::string resolveFontFile(const char* face, int italic, int weight) {
    // GDI hides font files behind face names: this is the face it maps the request to.
    FontDc font(createFont(-24, face, 0, italic, weight, 0));
    char name[LF_FACESIZE] = {};
    if (!font.ready() || GetTextFaceA(font.dc(), sizeof name, name) == 0) return std::string();
    return name;
}

int createBitmapFont(GLuint* listBaseOut, int height, const char* face, int width, int italic, int weight,
                     int underline) {
    const GLuint base = glGenLists(256);
    *listBaseOut = base;
    if (base == 0) {
        fprintf(stderr, "orvalune: no display lists for font \"%s\" (no GL context?)\n", face ? face : "");
        return 1;
    }
    FontDc font(createFont(height, face, width, italic, weight, underline));
    // Glyph c becomes display list base + c, for all 256 byte codes.
    if (!font.ready() || !compileGlyphs(font.dc(), base)) {
        fprintf(stderr, "orvalune: no glyphs for font \"%s\"; its text stays invisible\n", face ? face : "");
        compileEmptyLists(base);
    }
    return 1;
}

int textInkWidth(const char* text, int height, const char* face, int width, int italic, int weight) {
    FontDc font(createFont(height, face, width, italic, weight, 0));
    if (!font.ready() || !text) return 0;
    return inkWidth(font.dc(), text);
}

int widestLineInk(const char* face, int height, int weight, const std::vector<std::string>& lines) {
    FontDc font(createFont(-height, face, 0, 0, weight, 0));
    if (!font.ready()) return 0;
    int width = 0;
    for (const std::string& line : lines) width = std::max(width, inkWidth(font.dc(), line.c_str()));
    return width;
}

// "New Courier" is no face of any system: GDI maps it to its plain sans, whose
// narrow cut is Arial Narrow.
const char* narrowerFace(const char* face) {
    if (face && _stricmp(face, "New Courier") == 0) return "Arial Narrow";
    return nullptr;
}
