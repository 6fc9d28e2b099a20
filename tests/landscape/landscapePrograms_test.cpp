// The landscape's GLSL programs build on the driver and take the uniforms
// their drawing passes set.

#include <gtest/gtest.h>

#include <string>

#include "gl/oglsl_head.h"
#include "gl/shaderTexts.h"
#include "support/gl_fixture.h"

namespace {

struct ProgramCase {
    const char* name;
    std::vector<const char*> uniforms;  // each must be active in the linked program
};

// Each name goes to buildNamed; a uniform the linker drops as unused reports location -1, so every
// listed one must be read by the shaders.
const ProgramCase programs[] = {
    {"terrain", {"E", "SP", "W", "S", "sk", "s", "I", "ph", "t1", "bump", "sm", "N", "cs", "ls", "n", "Is"}},
    {"pylon", {"E", "SP", "S", "B", "W"}},
    {"sky", {"S", "E", "SD", "W", "c1", "c2", "Is"}},
    {"lowerDome", {"sk", "s", "W", "N"}},
    {"cloud", {"sk", "I", "S", "E", "SP", "W", "N0", "N1", "N2", "w0", "w1", "w2", "LS", "th", "m", "d"}},
};

}  // namespace

TEST_F(GlTest, LandscapeProgramsBuildWithTheirUniforms) {
    for (const ProgramCase& c : programs) {
        ShaderProgram program;
        StdoutCapture log;
        EXPECT_EQ(program.buildNamed(c.name), 1) << c.name << "\n" << log.text();
        // ASSERT ends the whole test here, not only this case, since looking up uniforms on
        // program 0 would tell nothing.
        ASSERT_NE(program.program, 0u) << c.name;
        for (const char* uniform : c.uniforms)
            EXPECT_GE(glGetUniformLocationARB(program.program, uniform), 0) << c.name << ": " << uniform;
    }
}

TEST_F(GlTest, FarCloudProgramBuildsWithoutTheFinestOctave) {
    ShaderProgram program;
    StdoutCapture log;
    // Built from the vertex and fragment texts directly, not by name.
    ASSERT_EQ(program.build(shaderText("cloud.vert"), shaderText("cloudFar.frag")), 1) << log.text();
    for (const char* uniform : {"sk", "I", "S", "E", "SP", "W", "N0", "N1", "w0", "w1", "LS", "th", "m", "d"})
        EXPECT_GE(glGetUniformLocationARB(program.program, uniform), 0) << uniform;
    // Location -1 shows the far fragment shader never reads N2, while N0 and N1 stay active.
    EXPECT_EQ(glGetUniformLocationARB(program.program, "N2"), -1);
}
