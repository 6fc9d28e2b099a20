/*
 * Defines the process-wide GL function pointers, all null at start, and fills them by name through
 * getProcAddress. Each extension's pointers sit in a table of EntryPoint rows pairing the
 * requested name with the pointer's address and whether the program calls it. The group loaders
 * write every lookup result into its slot, and missingGlEntryPoints reads the slots back to list
 * the called ones still null. loadGlExtensions runs both steps and needs the GL context current
 * beforehand.
 */
#include "gl/extensions.h"

#include <cstring>

#include "platform/glproc.h"

// Null until their group is loaded; a call before that goes through a null pointer.
PFNGLBINDBUFFERARBPROC glBindBufferARB = nullptr;
PFNGLDELETEBUFFERSARBPROC glDeleteBuffersARB = nullptr;
PFNGLGENBUFFERSARBPROC glGenBuffersARB = nullptr;
PFNGLBUFFERDATAARBPROC glBufferDataARB = nullptr;
PFNGLBUFFERSUBDATAARBPROC glBufferSubDataARB = nullptr;
PFNGLMAPBUFFERARBPROC glMapBufferARB = nullptr;
PFNGLUNMAPBUFFERARBPROC glUnmapBufferARB = nullptr;

PFNGLDELETEOBJECTARBPROC glDeleteObjectARB = nullptr;
PFNGLGETHANDLEARBPROC glGetHandleARB = nullptr;
PFNGLDETACHOBJECTARBPROC glDetachObjectARB = nullptr;
PFNGLCREATESHADEROBJECTARBPROC glCreateShaderObjectARB = nullptr;
PFNGLSHADERSOURCEARBPROC glShaderSourceARB = nullptr;
PFNGLCOMPILESHADERARBPROC glCompileShaderARB = nullptr;
PFNGLCREATEPROGRAMOBJECTARBPROC glCreateProgramObjectARB = nullptr;
PFNGLATTACHOBJECTARBPROC glAttachObjectARB = nullptr;
PFNGLLINKPROGRAMARBPROC glLinkProgramARB = nullptr;
PFNGLUSEPROGRAMOBJECTARBPROC glUseProgramObjectARB = nullptr;
PFNGLVALIDATEPROGRAMARBPROC glValidateProgramARB = nullptr;
PFNGLUNIFORM1FARBPROC glUniform1fARB = nullptr;
PFNGLUNIFORM2FARBPROC glUniform2fARB = nullptr;
PFNGLUNIFORM3FARBPROC glUniform3fARB = nullptr;
PFNGLUNIFORM4FARBPROC glUniform4fARB = nullptr;
PFNGLUNIFORM1IARBPROC glUniform1iARB = nullptr;
PFNGLUNIFORM2IARBPROC glUniform2iARB = nullptr;
PFNGLUNIFORM3IARBPROC glUniform3iARB = nullptr;
PFNGLUNIFORM4IARBPROC glUniform4iARB = nullptr;
PFNGLUNIFORM1FVARBPROC glUniform1fvARB = nullptr;
PFNGLUNIFORM2FVARBPROC glUniform2fvARB = nullptr;
PFNGLUNIFORM3FVARBPROC glUniform3fvARB = nullptr;
PFNGLUNIFORM4FVARBPROC glUniform4fvARB = nullptr;
PFNGLUNIFORM1IVARBPROC glUniform1ivARB = nullptr;
PFNGLUNIFORM2IVARBPROC glUniform2ivARB = nullptr;
PFNGLUNIFORM3IVARBPROC glUniform3ivARB = nullptr;
PFNGLUNIFORM4IVARBPROC glUniform4ivARB = nullptr;
PFNGLUNIFORMMATRIX2FVARBPROC glUniformMatrix2fvARB = nullptr;
PFNGLUNIFORMMATRIX3FVARBPROC glUniformMatrix3fvARB = nullptr;
PFNGLUNIFORMMATRIX4FVARBPROC glUniformMatrix4fvARB = nullptr;
PFNGLGETOBJECTPARAMETERFVARBPROC glGetObjectParameterfvARB = nullptr;
PFNGLGETOBJECTPARAMETERIVARBPROC glGetObjectParameterivARB = nullptr;
PFNGLGETINFOLOGARBPROC glGetInfoLogARB = nullptr;
PFNGLGETATTACHEDOBJECTSARBPROC glGetAttachedObjectsARB = nullptr;
PFNGLGETUNIFORMLOCATIONARBPROC glGetUniformLocationARB = nullptr;

// These and the core pointers below are requested under the plain GL names written in their
// tables, not under their prefixed variable names.
PFNGLACTIVETEXTUREARBPROC loaded_glActiveTextureARB = nullptr;
PFNGLCLIENTACTIVETEXTUREARBPROC loaded_glClientActiveTextureARB = nullptr;

PFNGLDRAWRANGEELEMENTSPROC loaded_glDrawRangeElements = nullptr;
PFNGLTEXIMAGE3DPROC loaded_glTexImage3D = nullptr;
PFNGLACTIVETEXTUREPROC loaded_glActiveTexture = nullptr;
PFNGLCLIENTACTIVETEXTUREARBPROC loaded_glClientActiveTexture = nullptr;

PFNGLBINDRENDERBUFFEREXTPROC glBindRenderbufferEXT = nullptr;
PFNGLDELETERENDERBUFFERSEXTPROC glDeleteRenderbuffersEXT = nullptr;
PFNGLGENRENDERBUFFERSEXTPROC glGenRenderbuffersEXT = nullptr;
PFNGLRENDERBUFFERSTORAGEEXTPROC glRenderbufferStorageEXT = nullptr;
PFNGLBINDFRAMEBUFFEREXTPROC glBindFramebufferEXT = nullptr;
PFNGLDELETEFRAMEBUFFERSEXTPROC glDeleteFramebuffersEXT = nullptr;
PFNGLGENFRAMEBUFFERSEXTPROC glGenFramebuffersEXT = nullptr;
PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC glCheckFramebufferStatusEXT = nullptr;
PFNGLFRAMEBUFFERTEXTURE2DEXTPROC glFramebufferTexture2DEXT = nullptr;
PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC glFramebufferRenderbufferEXT = nullptr;
PFNGLGENERATEMIPMAPEXTPROC glGenerateMipmapEXT = nullptr;
PFNGLGENQUERIESARBPROC glGenQueriesARB = nullptr;
PFNGLDELETEQUERIESARBPROC glDeleteQueriesARB = nullptr;
PFNGLBEGINQUERYARBPROC glBeginQueryARB = nullptr;
PFNGLENDQUERYARBPROC glEndQueryARB = nullptr;
PFNGLGETQUERYOBJECTUIVARBPROC glGetQueryObjectuivARB = nullptr;

namespace {

// One loadable entry point: the name asked for, where the pointer goes, and
// whether the program calls it (only those must be present).
struct EntryPoint {
    // The name passed to getProcAddress and the one reported when the pointer stays null.
    const char* name;
    void* slot;  // address of the function pointer
    // Rows marked false are loaded but never reported, so a driver without them still passes.
    bool used;
};

// Takes the typed pointer's address so one helper serves every PFN type, then erases it to void*
// for the table.
template <typename Function>
EntryPoint entry(const char* name, Function* slot, bool used) {
    return {name, static_cast<void*>(slot), used};
}

// Stringizes the argument as written, so each row built with it asks for the name its pointer
// variable has.
#define ENTRY(name, used) entry(#name, &name, used)

// All seven are called, so a driver lacking any one of them fails the check.
const EntryPoint bufferObjectEntries[] = {
    ENTRY(glBindBufferARB, true),  ENTRY(glDeleteBuffersARB, true), ENTRY(glGenBuffersARB, true),
    ENTRY(glBufferDataARB, true),  ENTRY(glBufferSubDataARB, true), ENTRY(glMapBufferARB, true),
    ENTRY(glUnmapBufferARB, true),
};

// Five rows are loaded without being required: glGetHandleARB, glDetachObjectARB,
// glValidateProgramARB, glGetObjectParameterfvARB and glGetAttachedObjectsARB.
const EntryPoint shaderObjectEntries[] = {
    ENTRY(glDeleteObjectARB, true),
    ENTRY(glGetHandleARB, false),
    ENTRY(glDetachObjectARB, false),
    ENTRY(glCreateShaderObjectARB, true),
    ENTRY(glShaderSourceARB, true),
    ENTRY(glCompileShaderARB, true),
    ENTRY(glCreateProgramObjectARB, true),
    ENTRY(glAttachObjectARB, true),
    ENTRY(glLinkProgramARB, true),
    ENTRY(glUseProgramObjectARB, true),
    ENTRY(glValidateProgramARB, false),
    ENTRY(glUniform1fARB, true),
    ENTRY(glUniform2fARB, true),
    ENTRY(glUniform3fARB, true),
    ENTRY(glUniform4fARB, true),
    ENTRY(glUniform1iARB, true),
    ENTRY(glUniform2iARB, true),
    ENTRY(glUniform3iARB, true),
    ENTRY(glUniform4iARB, true),
    ENTRY(glUniform1fvARB, true),
    ENTRY(glUniform2fvARB, true),
    ENTRY(glUniform3fvARB, true),
    ENTRY(glUniform4fvARB, true),
    ENTRY(glUniform1ivARB, true),
    ENTRY(glUniform2ivARB, true),
    ENTRY(glUniform3ivARB, true),
    ENTRY(glUniform4ivARB, true),
    ENTRY(glUniformMatrix2fvARB, true),
    ENTRY(glUniformMatrix3fvARB, true),
    ENTRY(glUniformMatrix4fvARB, true),
    ENTRY(glGetObjectParameterfvARB, false),
    ENTRY(glGetObjectParameterivARB, true),
    ENTRY(glGetInfoLogARB, true),
    ENTRY(glGetAttachedObjectsARB, false),
    ENTRY(glGetUniformLocationARB, true),
};

#undef ENTRY

// The pointers behind the macro-mapped names carry the driver's names.
const EntryPoint multitextureEntries[] = {
    entry("glActiveTextureARB", &loaded_glActiveTextureARB, true),
    entry("glClientActiveTextureARB", &loaded_glClientActiveTextureARB, true),
};

// Only glTexImage3D is required here; the other three core pointers may stay null.
const EntryPoint coreEntries[] = {
    entry("glDrawRangeElements", &loaded_glDrawRangeElements, false),
    entry("glTexImage3D", &loaded_glTexImage3D, true),
    entry("glActiveTexture", &loaded_glActiveTexture, false),
    entry("glClientActiveTexture", &loaded_glClientActiveTexture, false),
};

// glDeleteRenderbuffersEXT and glGenerateMipmapEXT are optional; the rest must load.
const EntryPoint framebufferEntries[] = {
    entry("glBindRenderbufferEXT", &glBindRenderbufferEXT, true),
    entry("glDeleteRenderbuffersEXT", &glDeleteRenderbuffersEXT, false),
    entry("glGenRenderbuffersEXT", &glGenRenderbuffersEXT, true),
    entry("glRenderbufferStorageEXT", &glRenderbufferStorageEXT, true),
    entry("glBindFramebufferEXT", &glBindFramebufferEXT, true),
    entry("glDeleteFramebuffersEXT", &glDeleteFramebuffersEXT, true),  // RenderTarget::release
    entry("glGenFramebuffersEXT", &glGenFramebuffersEXT, true),
    entry("glCheckFramebufferStatusEXT", &glCheckFramebufferStatusEXT, true),
    entry("glFramebufferTexture2DEXT", &glFramebufferTexture2DEXT, true),
    entry("glFramebufferRenderbufferEXT", &glFramebufferRenderbufferEXT, true),
    entry("glGenerateMipmapEXT", &glGenerateMipmapEXT, false),
};

// Optional: a driver without them gets the fallback of the driver table's
// GL_ARB_occlusion_query row.
const EntryPoint occlusionQueryEntries[] = {
    entry("glGenQueriesARB", &glGenQueriesARB, false),
    entry("glDeleteQueriesARB", &glDeleteQueriesARB, false),
    entry("glBeginQueryARB", &glBeginQueryARB, false),
    entry("glEndQueryARB", &glEndQueryARB, false),
    entry("glGetQueryObjectuivARB", &glGetQueryObjectuivARB, false),
};

// Looks up every row of the group, required or not, in table order.
template <std::size_t N>
int loadGroup(const EntryPoint (&group)[N]) {
    for (const EntryPoint& e : group) {
        // A null result is stored as well, overwriting whatever an earlier load put there, so a
        // reload on a driver without the name leaves the pointer null.
        void* address = getProcAddress(e.name);
        // Function and object pointers share one representation on every
        // platform we build for; copy the bits into the typed pointer.
        std::memcpy(e.slot, &address, sizeof address);
    }
    // Never fails by itself; absence is judged afterwards by collectMissing.
    return 1;
}

template <std::size_t N>
void collectMissing(const EntryPoint (&group)[N], std::vector<const char*>& missing) {
    for (const EntryPoint& e : group) {
        // Reads each slot back as raw bits, the reverse of the copy in loadGroup, so the table
        // needs no typed access.
        void* address = nullptr;
        std::memcpy(&address, e.slot, sizeof address);
        // Only called rows count; a null optional pointer is passed over. Names are appended in
        // table order, which sets their order in the one-line message.
        if (e.used && !address) missing.push_back(e.name);
    }
}

}  // namespace

int loadBufferObjectEntryPoints() { return loadGroup(bufferObjectEntries); }
int loadShaderObjectEntryPoints() { return loadGroup(shaderObjectEntries); }
int loadMultitextureEntryPoints() { return loadGroup(multitextureEntries); }
int loadCoreEntryPoints() { return loadGroup(coreEntries); }
int loadFramebufferEntryPoints() { return loadGroup(framebufferEntries); }
int loadOcclusionQueryEntryPoints() { return loadGroup(occlusionQueryEntries); }

// Walks the groups in the order they load, so buffer-object names come first; the occlusion-query
// group has no required rows and never adds a name.
std::vector<const char*> missingGlEntryPoints() {
    std::vector<const char*> missing;
    collectMissing(bufferObjectEntries, missing);
    collectMissing(shaderObjectEntries, missing);
    collectMissing(multitextureEntries, missing);
    collectMissing(coreEntries, missing);
    collectMissing(framebufferEntries, missing);
    collectMissing(occlusionQueryEntries, missing);
    return missing;
}

int loadGlExtensions() {
    // Every loader returns 1, so the chain never stops early and all six groups are fetched each
    // time.
    const int loaded = loadBufferObjectEntryPoints() && loadShaderObjectEntryPoints() &&
                       loadMultitextureEntryPoints() && loadCoreEntryPoints() && loadFramebufferEntryPoints() &&
                       loadOcclusionQueryEntryPoints();
    // The result rests only on required pointers still being null, not on the loaders' return
    // values.
    return loaded && missingGlEntryPoints().empty();
}
