/*
 * Tests ShaderProgram against a live context. build takes two coded texts and expands, compiles
 * and links them; buildNamed looks the texts up by name. bind and unbind switch the program, and
 * while it is bound the setters and bindTexture set uniforms. A failed build prints its logs or a
 * message to stdout and leaves program at 0, after which bind, the setters and bindTexture raise
 * no GL error. The helpers fetch query functions the program layer does not load, using
 * getProcAddress, and draw a quad spanning -1..1 with texture coordinates 0..1.
 */
#include <gtest/gtest.h>

#include <string>

#include "gl/oglsl_head.h"
#include "gl/shaderTexts.h"
#include "platform/glproc.h"
#include "support/gl_fixture.h"

namespace {

const unsigned char* text(const char* plain) { return reinterpret_cast<const unsigned char*>(plain); }

const char* const kVertex = "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }\n";
const char* const kFragment = "uniform vec4 color; void main() { gl_FragColor = color; }\n";

// Queries the program layer does not load for itself.
GLint uniformInt(GLhandleARB program, GLint location) {
    // The pointer is looked up on each call. The value starts at -99 so that a query which writes
    // nothing cannot pass as unit 0.
    auto getUniformiv = reinterpret_cast<PFNGLGETUNIFORMIVARBPROC>(getProcAddress("glGetUniformivARB"));
    GLint value = -99;
    getUniformiv(program, location, &value);
    return value;
}

void getUniformFloats(GLhandleARB program, const char* name, float* out) {
    auto getUniformfv = reinterpret_cast<PFNGLGETUNIFORMFVARBPROC>(getProcAddress("glGetUniformfvARB"));
    getUniformfv(program, glGetUniformLocationARB(program, name), out);
}

GLboolean isProgram(GLuint handle) {
    auto isProgramFn = reinterpret_cast<PFNGLISPROGRAMPROC>(getProcAddress("glIsProgram"));
    return isProgramFn(handle);
}

void drawQuad() {
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
}

GLuint solidTexture(Rgba c) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // One texel holding the colour, sampled with NEAREST and no mipmaps. The binding is cleared
    // again before the name is returned.
    const unsigned char texel[4] = {c.r, c.g, c.b, c.a};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

using ShaderProgramTest = GlTest;

TEST_F(ShaderProgramTest, BuildsAndDrawsWithAUniformSetByName) {
    ShaderProgram shader;
    StdoutCapture out;
    // A successful build prints nothing.
    ASSERT_EQ(1, shader.build(text(kVertex), text(kFragment)));
    EXPECT_EQ("", out.text());
    EXPECT_NE(0u, shader.program);

    shader.bind();
    shader.setUniform4f("color", 1.0f, 0.5f, 0.0f, 1.0f);
    drawQuad();
    shader.unbind();
    // Green 0.5 × 255 is 127.5, which can land on 127 or 128, so the pixel is compared with
    // nearlyEqual.
    EXPECT_TRUE(nearlyEqual(Rgba(255, 128, 0, 255), readPixel(100, 100))) << readPixel(100, 100);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(ShaderProgramTest, FailedVertexCompilePrintsBothLogsAndLeavesNoProgram) {
    ShaderProgram shader;
    StdoutCapture out;
    const int result = shader.build(text("void main() { gl_Position = vertexOops; }\n"),
                                    text("void main() { gl_FragColor = fragmentOops; }\n"));
    const std::string printed = out.text();
    EXPECT_EQ(0, result);
    EXPECT_EQ(0u, shader.program);
    // The printed text starts with "InfoLog:\n", gives the vertex log before the fragment log,
    // ends in two newlines, and contains no glError report.
    EXPECT_EQ(0u, printed.find("InfoLog:\n"));
    const auto vertexLog = printed.find("vertexOops");
    const auto fragmentLog = printed.find("fragmentOops");
    ASSERT_NE(std::string::npos, vertexLog);
    ASSERT_NE(std::string::npos, fragmentLog) << "the fragment shader is compiled and logged as well";
    EXPECT_LT(vertexLog, fragmentLog);
    EXPECT_EQ("\n\n", printed.substr(printed.size() - 2));
    EXPECT_EQ(std::string::npos, printed.find("glError")) << printed;

    // Binding a failed program falls back to fixed function; setters are ignored quietly.
    shader.bind();
    // With no program, these calls must raise no GL error.
    shader.setUniform4f("color", 1, 1, 1, 1);
    shader.bindTexture("t0", GL_TEXTURE_2D, 0);
    shader.unbind();
    glDisable(GL_TEXTURE_2D);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(ShaderProgramTest, RebuildReplacesTheFirstProgram) {
    ShaderProgram shader;
    ASSERT_EQ(1, shader.build(text(kVertex), text(kFragment)));
    const GLhandleARB first = shader.program;
    ASSERT_EQ(1, shader.build(text(kVertex), text(kFragment)));
    EXPECT_NE(0u, shader.program);
    // The first program must be gone, unless the driver handed the same handle to the replacement.
    EXPECT_FALSE(isProgram(first) && first != shader.program) << "the first program object is still alive";
    {
        ShaderProgram scoped;
        ASSERT_EQ(1, scoped.buildNamed("test_flat"));
        const GLhandleARB handle = scoped.program;
        EXPECT_TRUE(isProgram(handle));
    }
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(ShaderProgramTest, RefusedTextsAndMissingNamesFailWithAMessage) {
    ShaderProgram shader;
    StdoutCapture out;
    const unsigned char damaged[] = {'v', 0xF0, 0};
    // The byte 0xF0 makes the expander refuse the text. A missing name is reported by its vertex
    // file name, "<name>.vert".
    EXPECT_EQ(0, shader.build(damaged, text(kFragment)));
    EXPECT_EQ(0, shader.buildNamed("no_such_program"));
    EXPECT_EQ(0u, shader.program);
    const std::string printed = out.text();
    EXPECT_NE(std::string::npos, printed.find("Shader text refused")) << printed;
    EXPECT_NE(std::string::npos, printed.find("Shader text missing: no_such_program.vert")) << printed;

    // A text longer than the expansion buffer is refused, not truncated.
    std::string huge = "void main() { gl_Position = gl_Vertex; }\n";
    // The text plus kShaderTextCapacity spaces cannot fit the buffer. The build fails outright
    // rather than compiling a cut-off text.
    huge.append(kShaderTextCapacity, ' ');
    EXPECT_EQ(0, shader.build(text(huge.c_str()), text(kFragment)));
}

TEST_F(ShaderProgramTest, CheckGlErrorsPrintsAndDrainsTheQueue) {
    StdoutCapture out;
    // With no error pending, the result is 0.
    EXPECT_EQ(0, checkGlErrors("test", 7));
    glEnable(0x1234);  // not a capability: invalid enumerant
    // One pending error returns 1 and prints the line number passed in, not the label. The queue
    // is drained, so the next call returns 0.
    EXPECT_EQ(1, checkGlErrors("test", 318));
    EXPECT_EQ(0, checkGlErrors("test", 319));
    EXPECT_EQ("glError @ line 318: invalid enumerant\n", out.text());
    EXPECT_STREQ("invalid value", glErrorText(GL_INVALID_VALUE));
    EXPECT_STREQ("invalid operation", glErrorText(GL_INVALID_OPERATION));
    EXPECT_STREQ("out of memory", glErrorText(GL_OUT_OF_MEMORY));
}

TEST_F(ShaderProgramTest, BindTextureTakesUnitsInOrderFromZero) {
    ShaderProgram shader;
    ASSERT_EQ(1, shader.buildNamed("test_flat"));
    const GLuint red = solidTexture(Rgba(255, 0, 0, 255));
    const GLuint green = solidTexture(Rgba(0, 255, 0, 255));
    const GLuint blue = solidTexture(Rgba(0, 0, 255, 255));

    shader.bind();
    shader.bindTexture("t0", GL_TEXTURE_2D, red);
    shader.bindTexture("t1", GL_TEXTURE_2D, green);
    shader.bindTexture("t2", GL_TEXTURE_2D, blue);
    // Each bindTexture takes the next unit, so three calls leave the counter at 3.
    EXPECT_EQ(3, shader.textureUnitCounter);
    const GLuint expected[3] = {red, green, blue};
    const char* samplers[3] = {"t0", "t1", "t2"};
    for (int unit = 0; unit < 3; ++unit) {
        glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(GLint(expected[unit]), bound) << "unit " << unit;
        // Each sampler uniform holds the index of the unit its texture went to.
        EXPECT_EQ(unit, uniformInt(shader.program, shader.uniformLocation(samplers[unit])));
    }
    // The three samplers add up to white when drawn.
    shader.setUniform1f("useTextures", 1.0f);
    // The fragment shader combines the three samplers, and red, green and blue add up to white.
    shader.setUniform("M", identityMatrix4);
    drawQuad();
    EXPECT_TRUE(nearlyEqual(Rgba(255, 255, 255, 255), readPixel(10, 10))) << readPixel(10, 10);

    // A new bind starts again at unit 0.
    shader.bind();
    // bind resets the counter to 0, so the next texture goes to unit 0 and that unit is left
    // active.
    EXPECT_EQ(0, shader.textureUnitCounter);
    shader.bindTexture("t2", GL_TEXTURE_2D, green);
    EXPECT_EQ(0, uniformInt(shader.program, shader.uniformLocation("t2")));
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
    EXPECT_EQ(GLint(GL_TEXTURE0_ARB), active);

    // Every unit taken: further calls do nothing.
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS_ARB, &units);
    // With the counter at the driver's unit maximum, bindTexture must not advance it.
    shader.textureUnitCounter = units;
    shader.bindTexture("t0", GL_TEXTURE_2D, blue);
    EXPECT_EQ(units, shader.textureUnitCounter);

    shader.unbind();
    // Units are reset in reverse so that unit 0 is the active one at the end, as other tests
    // expect.
    for (int unit = 2; unit >= 0; --unit) {
        glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
    }
    const GLuint names[3] = {red, green, blue};
    glDeleteTextures(3, names);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(ShaderProgramTest, SettersReachTheirUniformsAndIgnoreUnknownNames) {
    ShaderProgram shader;
    ASSERT_EQ(1, shader.buildNamed("test_flat"));
    shader.bind();
    shader.setUniform4f("color", 0.25f, 0.5f, 0.75f, 1.0f);
    // An unknown name is ignored without a GL error.
    shader.setUniform4f("noSuchUniform", 9, 9, 9, 9);
    float color[4] = {};
    getUniformFloats(shader.program, "color", color);
    EXPECT_EQ(0.25f, color[0]);
    EXPECT_EQ(0.75f, color[2]);

    // One matrix means count 1, even when the caller's array holds more.
    float two[32];
    for (int i = 0; i < 32; ++i) two[i] = static_cast<float>(i);
    // The array holds 32 floats but count is 1, so the uniform gets only two[0..15].
    shader.setUniformMatrix4("M", false, two);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    float m[16] = {};
    getUniformFloats(shader.program, "M", m);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(two[i], m[i]);
    // The transpose flag is passed on.
    shader.setUniformMatrix4("M", true, two);
    getUniformFloats(shader.program, "M", m);
    // Transposed, element 1 of the read-back matrix comes from element 4 of the source, so two[4]
    // (4.0) must appear at m[1].
    EXPECT_EQ(two[4], m[1]);
    shader.unbind();
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

}  // namespace
