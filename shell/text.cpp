/*
 * Calls one display list per byte, saving and restoring the caller's list base.
 */
#include "shell/text.h"

#include <cstring>

void drawText(GLuint listBase, const char* text) {
    glPushAttrib(GL_LIST_BIT);
    glListBase(listBase);
    glCallLists(static_cast<GLsizei>(strlen(text)), GL_UNSIGNED_BYTE, text);
    glPopAttrib();
}
