/*
 * Turns a pair of token-coded shader texts into a linked ARB program object and gives drawing code
 * its uniform and texture-unit interface. buildNamed finds the texts and buildTexts notes any
 * failure. expandAndCreate expands both texts into fixed-size buffers and releases the earlier
 * program, create makes the three objects, and compileAndLink compiles, attaches, flags the
 * shaders for deletion and links. Every failing step leaves program, vertexShader and
 * fragmentShader at 0. Between bind or unbind calls, textureUnitCounter hands out texture units in
 * call order, and checkGlErrors and printInfoLog write all diagnostics to stdout at the fixed
 * checkpoints below.
 */
#include "gl/oglsl_head.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gl/driverFeatures.h"
#include "gl/shaderTexts.h"
#include "gl/shaderTokens.h"

namespace {

// Passed as checkGlErrors's sourceFile, which ignores it; only the checkpoint number reaches the
// output.
const char* const kSourceFile = "oglsl_head";

// Checkpoints of the build; the numbers identify them in the diagnostics.
enum Checkpoint {
    // Each value is printed as the "line" of a glError message. The three info-log values are
    // shared by every printInfoLog call, so an error reported there does not tell which object was
    // being read.
    kLineInfoLogStart = 40,
    kLineInfoLogLength = 42,
    kLineInfoLogEnd = 52,
    kLineShaderSource = 227,
    kLineVertexCompile = 229,
    kLineVertexLog = 235,
    kLineFragmentCompile = 237,
    kLineAttach = 269,
    kLineLink = 271,
    kLineCreate = 318,
};

// GL keeps at most one flag per error kind, so the queue is short; the cap
// only guards against a driver that never reports "no error".
constexpr int kMaxErrorsPerCheck = 64;

// Starts at 0 because a GL call that raises an error leaves its output untouched: a failed query
// then reads as a compile or link failure, or as an empty log.
GLint objectParameter(GLhandleARB object, GLenum parameter) {
    GLint value = 0;
    glGetObjectParameterivARB(object, parameter, &value);
    return value;
}

}  // namespace

// Any code not listed here prints as "unknown error".
const char* glErrorText(GLenum error) {
    switch (error) {
        case GL_NO_ERROR:
            return "no error";
        case GL_INVALID_ENUM:
            return "invalid enumerant";
        case GL_INVALID_VALUE:
            return "invalid value";
        case GL_INVALID_OPERATION:
            return "invalid operation";
        case GL_STACK_OVERFLOW:
            return "stack overflow";
        case GL_STACK_UNDERFLOW:
            return "stack underflow";
        case GL_OUT_OF_MEMORY:
            return "out of memory";
        case GL_INVALID_FRAMEBUFFER_OPERATION_EXT:
            return "invalid framebuffer operation";
        default:
            return "unknown error";
    }
}

// Returns 1 rather than a count: three queued errors print three lines and still return 1. After
// kMaxErrorsPerCheck errors it stops draining, and whatever is left surfaces at the next check
// under that check's number.
int checkGlErrors(const char* sourceFile, int line) {
    (void)sourceFile;
    int printed = 0;
    for (int i = 0; i < kMaxErrorsPerCheck; ++i) {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR) break;
        std::printf("glError @ line %d: %s\n", line, glErrorText(error));
        printed = 1;
    }
    return printed;
}

void printInfoLog(GLhandleARB object) {
    // Drains errors queued by earlier calls, so the checkpoint after the length query reports only
    // that query.
    checkGlErrors(kSourceFile, kLineInfoLogStart);
    const GLint length = objectParameter(object, GL_OBJECT_INFO_LOG_LENGTH_ARB);
    checkGlErrors(kSourceFile, kLineInfoLogLength);
    // The length counts the terminator, so 1 (or 0) means an empty log and nothing is printed; a
    // length of 120 allocates 120 bytes for 119 characters.
    if (length > 1) {
        char* log = static_cast<char*>(std::malloc(static_cast<std::size_t>(length)));
        if (!log) {
            std::printf("ERROR: Could not allocate InfoLog buffer\n");
        } else {
            GLsizei written = 0;
            glGetInfoLogARB(object, length, &written, log);
            // Terminates the last byte whatever the driver wrote, so printf never reads past the
            // allocation.
            log[length - 1] = '\0';
            std::printf("InfoLog:\n%s\n\n", log);
            std::free(log);
        }
    }
    checkGlErrors(kSourceFile, kLineInfoLogEnd);
}

// release also makes program 0 current, so only an object that still holds a program touches GL
// when destroyed.
ShaderProgram::~ShaderProgram() {
    if (program != 0) release();
}

void ShaderProgram::release() {
    // Runs even when program is 0, and whichever program is current, so after a rebuild the caller
    // must bind again.
    glUseProgramObjectARB(0);
    if (program != 0) {
        // The shaders were flagged for deletion at link time and go with it.
        glDeleteObjectARB(program);
        program = 0;
    }
}

// Goes through buildTexts with no name, so its failures are noted under "(unnamed)".
int ShaderProgram::build(const unsigned char* vertexText, const unsigned char* fragmentText) {
    return buildTexts(vertexText, fragmentText, nullptr);
}

int ShaderProgram::buildTexts(const unsigned char* vertexText, const unsigned char* fragmentText, const char* name) {
    // A failed build is noted as well as printed: the film does not play with
    // a pass that would silently draw nothing (gl/driverFeatures.h).
    const int built = expandAndCreate(vertexText, fragmentText);
    if (!built) noteGlSetupFailure(std::string("shader program ") + (name ? name : "(unnamed)"));
    return built;
}

int ShaderProgram::expandAndCreate(const unsigned char* vertexText, const unsigned char* fragmentText) {
    // Both buffers hold kShaderTextCapacity bytes, terminator included, and are freed when the
    // build returns.
    std::vector<char> vertexSource(kShaderTextCapacity);
    std::vector<char> fragmentSource(kShaderTextCapacity);
    const long vertexLength = expandShaderText(vertexText, vertexSource.data(), vertexSource.size());
    const long fragmentLength = expandShaderText(fragmentText, fragmentSource.data(), fragmentSource.size());
    // Released after both expansions but before the refusal check, so a refused text still leaves
    // program 0, as build promises.
    release();
    if (vertexLength < 0 || fragmentLength < 0) {
        // A negative length means refusal; with a capacity of 8096 the message reports 8095
        // characters, one byte being the terminator.
        std::printf("Shader text refused: damaged, or longer than %u characters\n",
                    static_cast<unsigned>(kShaderTextCapacity - 1));
        return 0;
    }
    return create(vertexSource.data(), fragmentSource.data());
}

int ShaderProgram::buildNamed(const char* name) {
    // A null name becomes "", so the lookup asks for ".vert" and ".frag"; "blur" asks for
    // "blur.vert" and "blur.frag".
    const std::string base = name ? name : "";
    const std::string vertexName = base + ".vert";
    const std::string fragmentName = base + ".frag";
    const unsigned char* vertexText = shaderText(vertexName.c_str());
    const unsigned char* fragmentText = shaderText(fragmentName.c_str());
    if (!vertexText || !fragmentText) {
        // Releases the earlier program so a missing text ends like any other failure, with program
        // 0; when both texts are missing, only the vertex name is printed.
        release();
        std::printf("Shader text missing: %s\n", (!vertexText ? vertexName : fragmentName).c_str());
        noteGlSetupFailure("shader program " + base + " (text missing)");
        return 0;
    }
    return buildTexts(vertexText, fragmentText, base.c_str());
}

int ShaderProgram::create(const char* vertexSource, const char* fragmentSource) {
    // Overwriting the handles is fine: release already deleted the old program, and with it the
    // shaders flagged at its link.
    program = glCreateProgramObjectARB();
    vertexShader = glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
    fragmentShader = glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
    // One check covers all three creations.
    checkGlErrors(kSourceFile, kLineCreate);
    return compileAndLink(vertexSource, fragmentSource);
}

int ShaderProgram::compileAndLink(const char* vertexSource, const char* fragmentSource) {
    // Explicit lengths make GL read exactly the expanded characters; GL keeps its own copy of the
    // source, so the buffers may go once this returns.
    const GLint vertexLength = static_cast<GLint>(std::strlen(vertexSource));
    const GLint fragmentLength = static_cast<GLint>(std::strlen(fragmentSource));
    glShaderSourceARB(vertexShader, 1, &vertexSource, &vertexLength);
    glShaderSourceARB(fragmentShader, 1, &fragmentSource, &fragmentLength);
    checkGlErrors(kSourceFile, kLineShaderSource);

    // Both shaders are compiled and both logs printed before either status is checked, so a vertex
    // error does not hide the fragment shader's messages; any non-empty log also prints on
    // success.
    glCompileShaderARB(vertexShader);
    checkGlErrors(kSourceFile, kLineVertexCompile);
    const GLint vertexStatus = objectParameter(vertexShader, GL_OBJECT_COMPILE_STATUS_ARB);
    printInfoLog(vertexShader);
    checkGlErrors(kSourceFile, kLineVertexLog);

    glCompileShaderARB(fragmentShader);
    checkGlErrors(kSourceFile, kLineFragmentCompile);
    const GLint fragmentStatus = objectParameter(fragmentShader, GL_OBJECT_COMPILE_STATUS_ARB);
    printInfoLog(fragmentShader);

    // Neither shader is attached yet, so discardFailedBuild deletes all three objects outright.
    if (!vertexStatus || !fragmentStatus) {
        discardFailedBuild();
        return 0;
    }
    glAttachObjectARB(program, vertexShader);
    glAttachObjectARB(program, fragmentShader);
    // Only flagged: they live on while attached and go with the program.
    glDeleteObjectARB(vertexShader);
    glDeleteObjectARB(fragmentShader);
    checkGlErrors(kSourceFile, kLineAttach);
    glLinkProgramARB(program);
    checkGlErrors(kSourceFile, kLineLink);
    const GLint linkStatus = objectParameter(program, GL_OBJECT_LINK_STATUS_ARB);
    printInfoLog(program);
    if (!linkStatus) {
        // Deleting the program takes the attached, flagged shaders with it.
        glDeleteObjectARB(program);
        // Handles are reset so that release and the destructor make no call on the deleted
        // program.
        program = vertexShader = fragmentShader = 0;
        return 0;
    }
    return 1;
}

void ShaderProgram::discardFailedBuild() {
    // Nothing was attached yet: all three objects are still ours to delete.
    glDeleteObjectARB(vertexShader);
    glDeleteObjectARB(fragmentShader);
    glDeleteObjectARB(program);
    program = vertexShader = fragmentShader = 0;
}

void ShaderProgram::bind() {
    // Reset first, so the first bindTexture after this takes unit 0. After a failed build, program
    // is 0 and this selects the fixed-function pipeline.
    textureUnitCounter = 0;
    glUseProgramObjectARB(program);
}

void ShaderProgram::unbind() {
    textureUnitCounter = 0;
    glUseProgramObjectARB(0);
}

GLint ShaderProgram::uniformLocation(const char* name) const {
    // Program 0 has no uniforms; asking GL would only raise an error.
    if (program == 0 || !name) return -1;
    return glGetUniformLocationARB(program, name);
}

// The name forms skip unknown names: GL would ignore location -1 anyway, but
// raises an error for it when no program is current (a failed build).
#define BY_NAME(call)                                 \
    do {                                              \
        const GLint location = uniformLocation(name); \
        if (location != -1) call;                     \
    } while (0)

// Location forms suit locations looked up once with uniformLocation; each name form repeats that
// lookup on every call.
void ShaderProgram::setUniform1f(GLint location, float x) { glUniform1fARB(location, x); }
void ShaderProgram::setUniform1f(const char* name, float x) { BY_NAME(setUniform1f(location, x)); }
void ShaderProgram::setUniform2f(GLint location, float x, float y) { glUniform2fARB(location, x, y); }
void ShaderProgram::setUniform2f(const char* name, float x, float y) { BY_NAME(setUniform2f(location, x, y)); }
void ShaderProgram::setUniform3f(GLint location, float x, float y, float z) { glUniform3fARB(location, x, y, z); }
void ShaderProgram::setUniform3f(const char* name, float x, float y, float z) {
    BY_NAME(setUniform3f(location, x, y, z));
}
void ShaderProgram::setUniform4f(GLint location, float x, float y, float z, float w) {
    glUniform4fARB(location, x, y, z, w);
}
void ShaderProgram::setUniform4f(const char* name, float x, float y, float z, float w) {
    BY_NAME(setUniform4f(location, x, y, z, w));
}
void ShaderProgram::setUniform1i(GLint location, int x) { glUniform1iARB(location, x); }
void ShaderProgram::setUniform1i(const char* name, int x) { BY_NAME(setUniform1i(location, x)); }
void ShaderProgram::setUniform2i(GLint location, int x, int y) { glUniform2iARB(location, x, y); }
void ShaderProgram::setUniform2i(const char* name, int x, int y) { BY_NAME(setUniform2i(location, x, y)); }
void ShaderProgram::setUniform3i(GLint location, int x, int y, int z) { glUniform3iARB(location, x, y, z); }
void ShaderProgram::setUniform3i(const char* name, int x, int y, int z) { BY_NAME(setUniform3i(location, x, y, z)); }
void ShaderProgram::setUniform4i(GLint location, int x, int y, int z, int w) { glUniform4iARB(location, x, y, z, w); }
void ShaderProgram::setUniform4i(const char* name, int x, int y, int z, int w) {
    BY_NAME(setUniform4i(location, x, y, z, w));
}
// count is in elements of the uniform's type: setUniform3fv with count 2 reads 6 floats from v.
void ShaderProgram::setUniform1fv(GLint location, int count, const float* v) { glUniform1fvARB(location, count, v); }
void ShaderProgram::setUniform1fv(const char* name, int count, const float* v) {
    BY_NAME(setUniform1fv(location, count, v));
}
void ShaderProgram::setUniform2fv(GLint location, int count, const float* v) { glUniform2fvARB(location, count, v); }
void ShaderProgram::setUniform2fv(const char* name, int count, const float* v) {
    BY_NAME(setUniform2fv(location, count, v));
}
void ShaderProgram::setUniform3fv(GLint location, int count, const float* v) { glUniform3fvARB(location, count, v); }
void ShaderProgram::setUniform3fv(const char* name, int count, const float* v) {
    BY_NAME(setUniform3fv(location, count, v));
}
void ShaderProgram::setUniform4fv(GLint location, int count, const float* v) { glUniform4fvARB(location, count, v); }
void ShaderProgram::setUniform4fv(const char* name, int count, const float* v) {
    BY_NAME(setUniform4fv(location, count, v));
}
void ShaderProgram::setUniform1iv(GLint location, int count, const int* v) { glUniform1ivARB(location, count, v); }
void ShaderProgram::setUniform1iv(const char* name, int count, const int* v) {
    BY_NAME(setUniform1iv(location, count, v));
}
void ShaderProgram::setUniform2iv(GLint location, int count, const int* v) { glUniform2ivARB(location, count, v); }
void ShaderProgram::setUniform2iv(const char* name, int count, const int* v) {
    BY_NAME(setUniform2iv(location, count, v));
}
void ShaderProgram::setUniform3iv(GLint location, int count, const int* v) { glUniform3ivARB(location, count, v); }
void ShaderProgram::setUniform3iv(const char* name, int count, const int* v) {
    BY_NAME(setUniform3iv(location, count, v));
}
void ShaderProgram::setUniform4iv(GLint location, int count, const int* v) { glUniform4ivARB(location, count, v); }
void ShaderProgram::setUniform4iv(const char* name, int count, const int* v) {
    BY_NAME(setUniform4iv(location, count, v));
}

// With transpose false, v is read in GL's column-major order, so a 4x4 matrix takes 16 floats,
// column by column.
void ShaderProgram::setUniformMatrix2(GLint location, bool transpose, const float* v) {
    glUniformMatrix2fvARB(location, 1, transpose ? GL_TRUE : GL_FALSE, v);
}
void ShaderProgram::setUniformMatrix2(const char* name, bool transpose, const float* v) {
    BY_NAME(setUniformMatrix2(location, transpose, v));
}
void ShaderProgram::setUniformMatrix3(GLint location, bool transpose, const float* v) {
    glUniformMatrix3fvARB(location, 1, transpose ? GL_TRUE : GL_FALSE, v);
}
void ShaderProgram::setUniformMatrix3(const char* name, bool transpose, const float* v) {
    BY_NAME(setUniformMatrix3(location, transpose, v));
}
void ShaderProgram::setUniformMatrix4(GLint location, bool transpose, const float* v) {
    glUniformMatrix4fvARB(location, 1, transpose ? GL_TRUE : GL_FALSE, v);
}
void ShaderProgram::setUniformMatrix4(const char* name, bool transpose, const float* v) {
    BY_NAME(setUniformMatrix4(location, transpose, v));
}
// Reads count matrices back to back: setUniformMatrix4 with count 2 reads 32 floats.
void ShaderProgram::setUniformMatrix2(GLint location, int count, bool transpose, const float* v) {
    glUniformMatrix2fvARB(location, count, transpose ? GL_TRUE : GL_FALSE, v);
}
void ShaderProgram::setUniformMatrix2(const char* name, int count, bool transpose, const float* v) {
    BY_NAME(setUniformMatrix2(location, count, transpose, v));
}
void ShaderProgram::setUniformMatrix3(GLint location, int count, bool transpose, const float* v) {
    glUniformMatrix3fvARB(location, count, transpose ? GL_TRUE : GL_FALSE, v);
}
void ShaderProgram::setUniformMatrix3(const char* name, int count, bool transpose, const float* v) {
    BY_NAME(setUniformMatrix3(location, count, transpose, v));
}
void ShaderProgram::setUniformMatrix4(GLint location, int count, bool transpose, const float* v) {
    glUniformMatrix4fvARB(location, count, transpose ? GL_TRUE : GL_FALSE, v);
}
void ShaderProgram::setUniformMatrix4(const char* name, int count, bool transpose, const float* v) {
    BY_NAME(setUniformMatrix4(location, count, transpose, v));
}

#undef BY_NAME

void ShaderProgram::bindTexture(GLint location, GLenum target, GLuint texture) {
    GLint units = 0;
    // The limit is queried on every call. With 16 units reported, the 17th call after bind returns
    // here, leaving that texture unbound and its sampler unset.
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS_ARB, &units);
    if (textureUnitCounter >= units) return;
    glEnable(target);
    glActiveTextureARB(GL_TEXTURE0_ARB + textureUnitCounter);
    glBindTexture(target, texture);
    // An unknown sampler still takes its unit, so later samplers keep theirs.
    if (location != -1) glUniform1iARB(location, textureUnitCounter);
    // Advances only when a unit was taken, so units follow call order after bind: the third
    // bindTexture uses unit 2.
    ++textureUnitCounter;
}

void ShaderProgram::bindTexture(const char* name, GLenum target, GLuint texture) {
    // Looks the name up on each call; an unknown name yields -1 and still takes a unit.
    bindTexture(uniformLocation(name), target, texture);
}
