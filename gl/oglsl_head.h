#pragma once
// GLSL programs (ARB shader objects): one vertex and one fragment shader,
// built from a pair of token-coded texts, with the uniform interface all
// drawing code goes through, and the GL error checker the render code shares.
//
// Diagnostics go to stdout: info logs as "InfoLog:\n%s\n\n" and GL errors as
// "glError @ line %d: %s\n" at fixed checkpoints. A program whose build fails
// has `program` 0; binding it selects the fixed-function pipeline. The failure
// is also noted (noteGlSetupFailure, gl/driverFeatures.h), and the demo and
// the recorder refuse to play a film whose loading noted one.

#include <cstddef>

#include "gl/extensions.h"
#include "math/matrix.h"
#include "math/vector.h"

// Room for one expanded shader text, terminator included. Longer texts are
// refused with a message instead of overrunning the buffer.
constexpr std::size_t kShaderTextCapacity = 8096;

// Drains the GL error queue, printing "glError @ line %d: %s\n" for each
// error with `line` and the error's text. Returns 1 when anything was
// printed. `sourceFile` names the caller's file; it is not printed.
int checkGlErrors(const char* sourceFile, int line);
// The conventional text of a GL error code ("invalid enumerant", ...).
const char* glErrorText(GLenum error);

class ShaderProgram {
public:
    ShaderProgram() = default;
    virtual ~ShaderProgram();
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    // Expands both token-coded NUL-terminated texts, compiles them, links
    // the program and prints the info logs. A program built before is
    // released first, so rebuilding is allowed. Returns 1 on success; on
    // failure `program` is 0 and every object made for the attempt is gone.
    int build(const unsigned char* vertexText, const unsigned char* fragmentText);
    // Builds from the embedded texts "<name>.vert" and "<name>.frag"
    // (gl/shaderTexts.h); a missing text is reported and fails the build.
    int buildNamed(const char* name);

    // Makes this program current; texture units count from 0 again.
    virtual void bind();
    // Back to the fixed-function pipeline; texture units count from 0 again.
    virtual void unbind();

    // Every setter exists with a uniform location and with a uniform name.
    // The name forms look the location up on every call (a name the program
    // lacks gives -1, which GL ignores). The program must be bound.
    virtual void setUniform1f(GLint location, float x);
    virtual void setUniform1f(const char* name, float x);
    virtual void setUniform2f(GLint location, float x, float y);
    virtual void setUniform2f(const char* name, float x, float y);
    virtual void setUniform3f(GLint location, float x, float y, float z);
    virtual void setUniform3f(const char* name, float x, float y, float z);
    virtual void setUniform4f(GLint location, float x, float y, float z, float w);
    virtual void setUniform4f(const char* name, float x, float y, float z, float w);
    virtual void setUniform1i(GLint location, int x);
    virtual void setUniform1i(const char* name, int x);
    virtual void setUniform2i(GLint location, int x, int y);
    virtual void setUniform2i(const char* name, int x, int y);
    virtual void setUniform3i(GLint location, int x, int y, int z);
    virtual void setUniform3i(const char* name, int x, int y, int z);
    virtual void setUniform4i(GLint location, int x, int y, int z, int w);
    virtual void setUniform4i(const char* name, int x, int y, int z, int w);
    virtual void setUniform1fv(GLint location, int count, const float* values);
    virtual void setUniform1fv(const char* name, int count, const float* values);
    virtual void setUniform2fv(GLint location, int count, const float* values);
    virtual void setUniform2fv(const char* name, int count, const float* values);
    virtual void setUniform3fv(GLint location, int count, const float* values);
    virtual void setUniform3fv(const char* name, int count, const float* values);
    virtual void setUniform4fv(GLint location, int count, const float* values);
    virtual void setUniform4fv(const char* name, int count, const float* values);
    virtual void setUniform1iv(GLint location, int count, const int* values);
    virtual void setUniform1iv(const char* name, int count, const int* values);
    virtual void setUniform2iv(GLint location, int count, const int* values);
    virtual void setUniform2iv(const char* name, int count, const int* values);
    virtual void setUniform3iv(GLint location, int count, const int* values);
    virtual void setUniform3iv(const char* name, int count, const int* values);
    virtual void setUniform4iv(GLint location, int count, const int* values);
    virtual void setUniform4iv(const char* name, int count, const int* values);
    // One matrix (count 1).
    virtual void setUniformMatrix2(GLint location, bool transpose, const float* values);
    virtual void setUniformMatrix2(const char* name, bool transpose, const float* values);
    virtual void setUniformMatrix3(GLint location, bool transpose, const float* values);
    virtual void setUniformMatrix3(const char* name, bool transpose, const float* values);
    virtual void setUniformMatrix4(GLint location, bool transpose, const float* values);
    virtual void setUniformMatrix4(const char* name, bool transpose, const float* values);
    // Arrays of matrices.
    virtual void setUniformMatrix2(GLint location, int count, bool transpose, const float* values);
    virtual void setUniformMatrix2(const char* name, int count, bool transpose, const float* values);
    virtual void setUniformMatrix3(GLint location, int count, bool transpose, const float* values);
    virtual void setUniformMatrix3(const char* name, int count, bool transpose, const float* values);
    virtual void setUniformMatrix4(GLint location, int count, bool transpose, const float* values);
    virtual void setUniformMatrix4(const char* name, int count, bool transpose, const float* values);
    // Binds `texture` to `target` on the next free texture unit (0, 1, 2, ...
    // in call order after bind), enables the target there and points the
    // sampler at that unit. Does nothing once every unit the driver offers is
    // taken. The active unit stays at the one just used.
    virtual void bindTexture(GLint location, GLenum target, GLuint texture);
    virtual void bindTexture(const char* name, GLenum target, GLuint texture);

    // Shorthands for the common value types.
    void setUniform(const char* name, const Vector3& v) { setUniform3fv(name, 1, &v.x); }
    void setUniform(const char* name, const Vector4& v) { setUniform4fv(name, 1, &v.x); }
    void setUniform(const char* name, const Matrix4& m) { setUniformMatrix4(name, false, m.data()); }

    GLint uniformLocation(const char* name) const;

    GLhandleARB program = 0;
    GLhandleARB vertexShader = 0;
    GLhandleARB fragmentShader = 0;
    // Texture units taken since the last bind/unbind.
    int textureUnitCounter = 0;

private:
    int buildTexts(const unsigned char* vertexText, const unsigned char* fragmentText, const char* name);
    int expandAndCreate(const unsigned char* vertexText, const unsigned char* fragmentText);
    void release();
    int create(const char* vertexSource, const char* fragmentSource);
    int compileAndLink(const char* vertexSource, const char* fragmentSource);
    void discardFailedBuild();
};

// Prints the info log of a shader or program object as "InfoLog:\n%s\n\n";
// an empty log prints nothing.
void printInfoLog(GLhandleARB object);
