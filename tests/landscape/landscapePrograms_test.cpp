// The landscape's GLSL programs build on the driver and take the uniforms
// their drawing passes set.

#include <gtest/gtest.h>

#include <string>

#include "gl/oglsl_head.h"
#include "support/gl_fixture.h"

namespace {

struct ProgramCase {
    const char* name;
    std::vector<const char*> uniforms;  // each must be active in the linked program
};

const ProgramCase programs[] = {
    {"terrain", {"E", "SP", "W", "S", "sk", "s", "I", "ph", "t1", "bump", "sm", "N", "cs", "ls", "n", "Is"}},
    {"pylon", {"E", "SP", "S", "B", "W"}},
    {"sky", {"S", "E", "SP", "W", "c1", "c2", "Is"}},
    {"lowerDome", {"sk", "s", "W", "N"}},
    {"cloud", {"sk", "I", "S", "E", "SP", "W", "N", "LS", "c", "d"}},
};

}  // namespace

TEST_F(GlTest, LandscapeProgramsBuildWithTheirUniforms) {
    for (const ProgramCase& c : programs) {
        ShaderProgram program;
        StdoutCapture log;
        EXPECT_EQ(program.buildNamed(c.name), 1) << c.name << "\n" << log.text();
        ASSERT_NE(program.program, 0u) << c.name;
        for (const char* uniform : c.uniforms)
            EXPECT_GE(glGetUniformLocationARB(program.program, uniform), 0) << c.name << ": " << uniform;
    }
}
