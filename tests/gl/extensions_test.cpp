/*
 * Tests the loader that fills the GL extension function pointers. A recording loader is installed
 * through setProcAddressLoader: it logs each name asked for, can hide chosen names by returning
 * null, and otherwise forwards to the loader it replaced. loadGlExtensions returns 1 when
 * everything it requires resolves and 0 otherwise. Unresolved required names stay listed for
 * missingGlEntryPoints, and requireGlFeatures reports them. TearDown restores the real loader and
 * loads again, so later tests get real pointers back.
 */
#include "gl/extensions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl/driverFeatures.h"
#include "platform/glproc.h"
#include "support/gl_fixture.h"

namespace {

// A lookup that records every name asked for, forwards to the real one and
// can pretend not to know one name.
std::vector<std::string> askedNames;
ProcAddressLoader realLoader = nullptr;
std::vector<std::string> unknownNames;

// The name is logged before the hide check, so hidden names appear in askedNames too. With no
// loader to forward to, every lookup yields null.
void* recordingLoader(const char* name) {
    askedNames.push_back(name);
    for (const std::string& unknown : unknownNames)
        if (unknown == name) return nullptr;
    return realLoader ? realLoader(name) : nullptr;
}

class GlExtensionsTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        askedNames.clear();
        unknownNames.clear();
        // setProcAddressLoader returns the loader it replaces. That loader is kept both to forward
        // to and to restore in TearDown.
        realLoader = setProcAddressLoader(recordingLoader);
    }
    void TearDown() override {
        setProcAddressLoader(realLoader);
        // A test may have left pointers null by hiding names, so loading again after restoring
        // puts real pointers back.
        loadGlExtensions();
        GlTest::TearDown();
    }
};

TEST_F(GlExtensionsTest, AsksForEveryNameOnceInTableOrder) {
    // The exact list checks that each name is asked for once and in a fixed order. Adding an entry
    // point to the table means adding it here at the same position.
    ASSERT_EQ(1, loadGlExtensions());
    const std::vector<std::string> expected = {
        "glBindBufferARB",
        "glDeleteBuffersARB",
        "glGenBuffersARB",
        "glBufferDataARB",
        "glBufferSubDataARB",
        "glMapBufferARB",
        "glUnmapBufferARB",
        "glDeleteObjectARB",
        "glGetHandleARB",
        "glDetachObjectARB",
        "glCreateShaderObjectARB",
        "glShaderSourceARB",
        "glCompileShaderARB",
        "glCreateProgramObjectARB",
        "glAttachObjectARB",
        "glLinkProgramARB",
        "glUseProgramObjectARB",
        "glValidateProgramARB",
        "glUniform1fARB",
        "glUniform2fARB",
        "glUniform3fARB",
        "glUniform4fARB",
        "glUniform1iARB",
        "glUniform2iARB",
        "glUniform3iARB",
        "glUniform4iARB",
        "glUniform1fvARB",
        "glUniform2fvARB",
        "glUniform3fvARB",
        "glUniform4fvARB",
        "glUniform1ivARB",
        "glUniform2ivARB",
        "glUniform3ivARB",
        "glUniform4ivARB",
        "glUniformMatrix2fvARB",
        "glUniformMatrix3fvARB",
        "glUniformMatrix4fvARB",
        "glGetObjectParameterfvARB",
        "glGetObjectParameterivARB",
        "glGetInfoLogARB",
        "glGetAttachedObjectsARB",
        "glGetUniformLocationARB",
        "glActiveTextureARB",
        "glClientActiveTextureARB",
        "glDrawRangeElements",
        "glTexImage3D",
        "glActiveTexture",
        "glClientActiveTexture",
        "glBindRenderbufferEXT",
        "glDeleteRenderbuffersEXT",
        "glGenRenderbuffersEXT",
        "glRenderbufferStorageEXT",
        "glBindFramebufferEXT",
        "glDeleteFramebuffersEXT",
        "glGenFramebuffersEXT",
        "glCheckFramebufferStatusEXT",
        "glFramebufferTexture2DEXT",
        "glFramebufferRenderbufferEXT",
        "glGenerateMipmapEXT",
        "glGenQueriesARB",
        "glDeleteQueriesARB",
        "glBeginQueryARB",
        "glEndQueryARB",
        "glGetQueryObjectuivARB",
    };
    EXPECT_EQ(expected, askedNames);
}

TEST_F(GlExtensionsTest, LoadingTwiceStoresTheSamePointers) {
    ASSERT_EQ(1, loadGlExtensions());
    const auto useProgram = glUseProgramObjectARB;
    const auto activeTexture = glActiveTextureARB;
    const auto texImage3D = glTexImage3D;
    // A second load must store the same pointers as the first and leave nothing missing.
    ASSERT_EQ(1, loadGlExtensions());
    EXPECT_EQ(useProgram, glUseProgramObjectARB);
    EXPECT_EQ(activeTexture, glActiveTextureARB);
    EXPECT_EQ(texImage3D, glTexImage3D);
    EXPECT_NE(nullptr, glTexImage3D);
    EXPECT_TRUE(missingGlEntryPoints().empty());
}

TEST_F(GlExtensionsTest, MissingUsedEntryPointsAreNamedInOneLine) {
    // Both hidden names are required, so the load must fail.
    unknownNames = {"glMapBufferARB", "glDeleteFramebuffersEXT"};
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, loadGlExtensions());
    // The loader only records what is missing. Printing is left to requireGlFeatures.
    EXPECT_EQ("", testing::internal::GetCapturedStderr()) << "the loader itself prints nothing";
    EXPECT_EQ(nullptr, glMapBufferARB);
    ASSERT_EQ(2u, missingGlEntryPoints().size());
    // The missing names are listed in table order: glMapBufferARB comes before
    // glDeleteFramebuffersEXT in the expected list above.
    EXPECT_STREQ("glMapBufferARB", missingGlEntryPoints()[0]);
    EXPECT_STREQ("glDeleteFramebuffersEXT", missingGlEntryPoints()[1]);

    // The programs' check names them all in its one line.
    testing::internal::CaptureStderr();
    // All missing entry points go into one line after the given name, with a single trailing
    // newline.
    EXPECT_FALSE(requireGlFeatures("orvalune"));
    EXPECT_EQ("orvalune: the OpenGL driver lacks what the film needs: glMapBufferARB, glDeleteFramebuffersEXT\n",
              testing::internal::GetCapturedStderr());
}

TEST_F(GlExtensionsTest, MissingUnusedEntryPointIsTolerated) {
    unknownNames = {"glGenerateMipmapEXT"};
    // Hiding glGenerateMipmapEXT does not fail the load, yet its pointer stays null, so any caller
    // has to test it before use.
    EXPECT_EQ(1, loadGlExtensions());
    EXPECT_EQ(nullptr, glGenerateMipmapEXT);
}

}  // namespace
