// What the film needs of the GL driver: the table's check names everything
// missing in one line, switches fallbacks on, and a shader program that does
// not build or an incomplete framebuffer is noted for the programs to refuse.
#include "gl/driverFeatures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl/oglsl_head.h"
#include "support/gl_fixture.h"

namespace {

// A driver that offers every row of the table.
GlDriverInfo capableDriver() {
    // Each extension row's name goes into the list followed by one space, and each limit row gets
    // one value of 32, pushed in table order. The limits vector therefore has one entry per limit
    // row, in table order.
    GlDriverInfo driver;
    driver.version = "4.5 (Compatibility Profile) Mesa 22.3.6";
    for (const GlRequirement& r : glRequirements()) {
        if (r.kind == GlRequirement::Kind::extension) driver.extensions += std::string(r.name) + " ";
        if (r.kind == GlRequirement::Kind::limit) driver.limits.push_back(32);
    }
    // The unrelated name comes last and has no space after it. Every table name does have a
    // trailing space, which is what `without` searches for.
    driver.extensions += "GL_ARB_something_else";
    return driver;
}

// Erases the first occurrence of name plus its following space, or returns the list unchanged if
// that pair is absent. For example, "A B C" without "B" gives "A C". Because the space is part of
// the match, a longer name that merely starts with name is not touched.
std::string without(std::string list, const std::string& name) {
    const std::size_t at = list.find(name + " ");
    if (at != std::string::npos) list.erase(at, name.size() + 1);
    return list;
}

TEST(GlFeatureTable, EveryRowSaysWhichPassNeedsIt) {
    for (const GlRequirement& r : glRequirements()) {
        EXPECT_NE(nullptr, r.name);
        // Each row's neededBy text must be longer than five characters. The row name is streamed
        // so that a failure says which row it was.
        EXPECT_GT(std::string(r.neededBy).size(), 5u) << r.name;
    }
    // Only the forest's texture arrays and the pylons' occlusion queries have
    // a fallback today.
    int fallbacks = 0;
    // The comparison is a bool that is added as 0 or 1, so this counts the rows that have a
    // fallback.
    for (const GlRequirement& r : glRequirements()) fallbacks += r.fallback != nullptr;
    EXPECT_EQ(2, fallbacks);
}

TEST(GlFeatureTable, ChecksVersionExtensionsAndLimits) {
    struct Case {
        const char* what;
        GlDriverInfo driver;
        std::vector<std::string> missing;
        std::vector<std::string> fallbacks;
    };
    // Each variant copies the capable driver and changes one thing, so any missing entry or
    // fallback can come only from that change.
    const GlDriverInfo full = capableDriver();
    GlDriverInfo noFloat = full;
    noFloat.extensions = without(full.extensions, "GL_ARB_texture_float");
    GlDriverInfo old = full;
    old.version = "1.3 Mesa 22.3.6";
    GlDriverInfo noArrays = full;
    noArrays.extensions = without(full.extensions, "GL_EXT_texture_array");
    GlDriverInfo noQueries = full;
    noQueries.extensions = without(full.extensions, "GL_ARB_occlusion_query");
    GlDriverInfo prefixOnly = full;  // a longer name does not stand for the shorter
    // The longer name starts with the required one. The check must still report the shorter name
    // as missing, so a prefix match is not enough.
    prefixOnly.extensions = without(full.extensions, "GL_ARB_texture_float") + " GL_ARB_texture_float_linear";
    GlDriverInfo fewUnits = full;
    // These replace the two 32s. The expected messages show that the first limit row needs at
    // least 5 and the second at least 1.
    fewUnits.limits = {4, 0};
    GlDriverInfo nothing;
    nothing.version = "unknown";

    // A missing fallback extension shows up in fallbacks while missing stays empty, so such a
    // driver still passes. Version 1.4 is the exact boundary: 1.3 fails and 1.4 passes.
    const std::vector<Case> cases = {
        {"capable", full, {}, {}},
        {"no float textures", noFloat, {"GL_ARB_texture_float"}, {}},
        {"old version", old, {"OpenGL 1.4 (it offers 1.3)"}, {}},
        {"version 1.4 is enough",
         [&] {
             GlDriverInfo d = full;
             d.version = "1.4";
             return d;
         }(),
         {},
         {}},
        {"no texture arrays: fallback", noArrays, {}, {"GL_EXT_texture_array"}},
        {"no occlusion queries: fallback", noQueries, {}, {"GL_ARB_occlusion_query"}},
        {"only a longer name", prefixOnly, {"GL_ARB_texture_float"}, {}},
        {"few texture units",
         fewUnits,
         {"texture image units >= 5 (it offers 4)", "vertex texture image units >= 1 (it offers 0)"},
         {}},
    };
    for (const Case& c : cases) {
        const GlFeatureCheck check = checkGlFeatures(c.driver);
        EXPECT_EQ(c.missing, check.missing) << c.what;
        EXPECT_EQ(c.fallbacks, check.fallbacks) << c.what;
        // ok() must be true exactly when missing is empty, whatever fallbacks holds.
        EXPECT_EQ(c.missing.empty(), check.ok()) << c.what;
    }

    // A driver with nothing: every row without a fallback, in one line.
    const GlFeatureCheck check = checkGlFeatures(nothing);
    // The empty driver has no extensions and no limits, so every row without a fallback is
    // missing. The fallback rows are kept out of missing, which is why the count is taken over
    // rows with a null fallback.
    std::size_t withoutFallback = 0;
    for (const GlRequirement& r : glRequirements()) withoutFallback += r.fallback == nullptr;
    EXPECT_EQ(withoutFallback, check.missing.size());
    const std::string line = glMissingLine(check.missing);
    // The line starts with a fixed prefix. The version message comes first and the first extension
    // follows, so the messages keep table order and are joined by ", ". An unparsable version is
    // reported as "an unreadable version".
    EXPECT_EQ(0u, line.find("the OpenGL driver lacks what the film needs: OpenGL 1.4 (it offers an unreadable "
                            "version), GL_ARB_multitexture, "))
        << line;
    EXPECT_EQ(std::string::npos, line.find('\n'));
}

// The failure list is shared by the whole process. Clearing it on both sides keeps one test's
// notes out of the next.
class GlSetupFailureTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        clearGlSetupFailures();
    }
    void TearDown() override {
        clearGlSetupFailures();
        GlTest::TearDown();
    }
};

TEST_F(GlSetupFailureTest, LlvmpipeHasEverythingTheFilmNeeds) {
    // This queries the driver of the fixture's real context, which must need neither missing
    // entries nor fallbacks.
    const GlFeatureCheck check = checkGlFeatures(queryGlDriver());
    EXPECT_TRUE(check.ok()) << glMissingLine(check.missing);
    EXPECT_TRUE(check.fallbacks.empty());
    EXPECT_TRUE(glFeatureAvailable("GL_EXT_texture_array"));
}

TEST_F(GlSetupFailureTest, AProgramThatDoesNotBuildIsNotedOnceAndRefusedInOneLine) {
    // With no failure noted, the check passes.
    EXPECT_TRUE(requireGlSetupComplete("orvalune"));
    ShaderProgram broken;
    {
        StdoutCapture logs;  // the info logs
        EXPECT_EQ(0, broken.buildNamed("no_such_program"));
        // A second failed build under the same name adds no second note, as the single-element
        // list below shows.
        EXPECT_EQ(0, broken.buildNamed("no_such_program"));
    }
    EXPECT_EQ(std::vector<std::string>{"shader program no_such_program (text missing)"}, glSetupFailures());
    // The refusal is written to stderr as one line: the name passed in, a fixed sentence, then the
    // noted failures joined by ", ".
    testing::internal::CaptureStderr();
    EXPECT_FALSE(requireGlSetupComplete("orvalune"));
    EXPECT_EQ(
        "orvalune: the film cannot be drawn on this OpenGL driver: shader program no_such_program (text "
        "missing)\n",
        testing::internal::GetCapturedStderr());

    // A text the driver does not compile.
    {
        StdoutCapture logs;
        // Built from texts rather than by name, the failure is noted as "(unnamed)". It follows
        // the earlier note in the order the notes were made.
        EXPECT_EQ(0, broken.build(reinterpret_cast<const unsigned char*>("void main() { nonsense }"),
                                  reinterpret_cast<const unsigned char*>("void main() { gl_FragColor = vec4(1.0); }")));
    }
    EXPECT_EQ(2u, glSetupFailures().size());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(requireGlSetupComplete("orvalune"));
    EXPECT_EQ(
        "orvalune: the film cannot be drawn on this OpenGL driver: shader program no_such_program (text "
        "missing), shader program (unnamed)\n",
        testing::internal::GetCapturedStderr());
}

}  // namespace
