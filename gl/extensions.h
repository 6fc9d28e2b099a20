#pragma once
// OpenGL entry points beyond OpenGL 1.1, fetched by name once the context is
// current (first loading stage) into process-wide function pointers named
// after the entry points. Everything else calls them like ordinary GL
// functions. Include this header instead of <GL/gl.h>.
//
// <GL/gl.h> already declares a few of these names as functions (the
// multitexture ARB names and the 1.2/1.3 core names). Those pointers carry a
// "loaded_" prefix and the GL name is mapped onto them by a macro, so callers
// still write glActiveTextureARB(...) and reach the loaded pointer.

#ifdef GL_GLEXT_PROTOTYPES
#error "the GL entry points are loaded at run time; do not define GL_GLEXT_PROTOTYPES"
#endif

#include <GL/gl.h>
#include <GL/glext.h>

#include <vector>

// ARB vertex buffer object
extern PFNGLBINDBUFFERARBPROC glBindBufferARB;
extern PFNGLDELETEBUFFERSARBPROC glDeleteBuffersARB;
extern PFNGLGENBUFFERSARBPROC glGenBuffersARB;
extern PFNGLBUFFERDATAARBPROC glBufferDataARB;
extern PFNGLBUFFERSUBDATAARBPROC glBufferSubDataARB;
extern PFNGLMAPBUFFERARBPROC glMapBufferARB;
extern PFNGLUNMAPBUFFERARBPROC glUnmapBufferARB;

// ARB shader objects and uniforms
extern PFNGLDELETEOBJECTARBPROC glDeleteObjectARB;
extern PFNGLGETHANDLEARBPROC glGetHandleARB;
extern PFNGLDETACHOBJECTARBPROC glDetachObjectARB;
extern PFNGLCREATESHADEROBJECTARBPROC glCreateShaderObjectARB;
extern PFNGLSHADERSOURCEARBPROC glShaderSourceARB;
extern PFNGLCOMPILESHADERARBPROC glCompileShaderARB;
extern PFNGLCREATEPROGRAMOBJECTARBPROC glCreateProgramObjectARB;
extern PFNGLATTACHOBJECTARBPROC glAttachObjectARB;
extern PFNGLLINKPROGRAMARBPROC glLinkProgramARB;
extern PFNGLUSEPROGRAMOBJECTARBPROC glUseProgramObjectARB;
extern PFNGLVALIDATEPROGRAMARBPROC glValidateProgramARB;
extern PFNGLUNIFORM1FARBPROC glUniform1fARB;
extern PFNGLUNIFORM2FARBPROC glUniform2fARB;
extern PFNGLUNIFORM3FARBPROC glUniform3fARB;
extern PFNGLUNIFORM4FARBPROC glUniform4fARB;
extern PFNGLUNIFORM1IARBPROC glUniform1iARB;
extern PFNGLUNIFORM2IARBPROC glUniform2iARB;
extern PFNGLUNIFORM3IARBPROC glUniform3iARB;
extern PFNGLUNIFORM4IARBPROC glUniform4iARB;
extern PFNGLUNIFORM1FVARBPROC glUniform1fvARB;
extern PFNGLUNIFORM2FVARBPROC glUniform2fvARB;
extern PFNGLUNIFORM3FVARBPROC glUniform3fvARB;
extern PFNGLUNIFORM4FVARBPROC glUniform4fvARB;
extern PFNGLUNIFORM1IVARBPROC glUniform1ivARB;
extern PFNGLUNIFORM2IVARBPROC glUniform2ivARB;
extern PFNGLUNIFORM3IVARBPROC glUniform3ivARB;
extern PFNGLUNIFORM4IVARBPROC glUniform4ivARB;
extern PFNGLUNIFORMMATRIX2FVARBPROC glUniformMatrix2fvARB;
extern PFNGLUNIFORMMATRIX3FVARBPROC glUniformMatrix3fvARB;
extern PFNGLUNIFORMMATRIX4FVARBPROC glUniformMatrix4fvARB;
extern PFNGLGETOBJECTPARAMETERFVARBPROC glGetObjectParameterfvARB;
extern PFNGLGETOBJECTPARAMETERIVARBPROC glGetObjectParameterivARB;
extern PFNGLGETINFOLOGARBPROC glGetInfoLogARB;
extern PFNGLGETATTACHEDOBJECTSARBPROC glGetAttachedObjectsARB;
extern PFNGLGETUNIFORMLOCATIONARBPROC glGetUniformLocationARB;

// ARB multitexture (the program switches texture units through these names)
extern PFNGLACTIVETEXTUREARBPROC loaded_glActiveTextureARB;
extern PFNGLCLIENTACTIVETEXTUREARBPROC loaded_glClientActiveTextureARB;
#define glActiveTextureARB loaded_glActiveTextureARB
#define glClientActiveTextureARB loaded_glClientActiveTextureARB

// OpenGL 1.2 / 1.3
extern PFNGLDRAWRANGEELEMENTSPROC loaded_glDrawRangeElements;
extern PFNGLTEXIMAGE3DPROC loaded_glTexImage3D;
extern PFNGLACTIVETEXTUREPROC loaded_glActiveTexture;
// Same signature as the ARB form; <GL/gl.h> has no pointer type of its own for it.
extern PFNGLCLIENTACTIVETEXTUREARBPROC loaded_glClientActiveTexture;
#define glDrawRangeElements loaded_glDrawRangeElements
#define glTexImage3D loaded_glTexImage3D
#define glActiveTexture loaded_glActiveTexture
#define glClientActiveTexture loaded_glClientActiveTexture

// EXT framebuffer object
extern PFNGLBINDRENDERBUFFEREXTPROC glBindRenderbufferEXT;
extern PFNGLDELETERENDERBUFFERSEXTPROC glDeleteRenderbuffersEXT;
extern PFNGLGENRENDERBUFFERSEXTPROC glGenRenderbuffersEXT;
extern PFNGLRENDERBUFFERSTORAGEEXTPROC glRenderbufferStorageEXT;
extern PFNGLBINDFRAMEBUFFEREXTPROC glBindFramebufferEXT;
extern PFNGLDELETEFRAMEBUFFERSEXTPROC glDeleteFramebuffersEXT;
extern PFNGLGENFRAMEBUFFERSEXTPROC glGenFramebuffersEXT;
extern PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC glCheckFramebufferStatusEXT;
extern PFNGLFRAMEBUFFERTEXTURE2DEXTPROC glFramebufferTexture2DEXT;
extern PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC glFramebufferRenderbufferEXT;
extern PFNGLGENERATEMIPMAPEXTPROC glGenerateMipmapEXT;

// ARB occlusion query (optional: without it every pylon in the frustum is drawn)
extern PFNGLGENQUERIESARBPROC glGenQueriesARB;
extern PFNGLDELETEQUERIESARBPROC glDeleteQueriesARB;
extern PFNGLBEGINQUERYARBPROC glBeginQueryARB;
extern PFNGLENDQUERYARBPROC glEndQueryARB;
extern PFNGLGETQUERYOBJECTUIVARBPROC glGetQueryObjectuivARB;

// Group loaders, each asking getProcAddress (platform/glproc.h) once per
// name in a fixed order and storing every result, null included. Each
// returns 1.
int loadBufferObjectEntryPoints();
int loadShaderObjectEntryPoints();
int loadMultitextureEntryPoints();
int loadCoreEntryPoints();
int loadFramebufferEntryPoints();
int loadOcclusionQueryEntryPoints();

// Runs the six group loaders in the order above, then checks that every entry
// point the program calls was found. Returns 1 when all are there, otherwise 0
// without printing anything: the caller names them all in its one line
// (requireGlFeatures, gl/driverFeatures.h) and stops, since calling through a
// null pointer would crash. Loading again stores the same pointers again.
int loadGlExtensions();

// The entry points the program calls that are still null, in loading order.
std::vector<const char*> missingGlEntryPoints();
