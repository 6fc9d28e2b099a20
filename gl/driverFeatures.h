#pragma once
// What the film needs of the OpenGL driver, in one table, and the one check of
// it that the demo, the recorder and the tests' GL context run at start.
//
// Each row names a GL version, an extension or a limit, the passes that need
// it, and its fallback if it has one. A missing row with a fallback switches
// that fallback on (its pass asks glFeatureAvailable()); a missing row without
// one ends the program with one line naming everything missing, before the
// film shows:
//
//     orvalune: the OpenGL driver lacks what the film needs: OpenGL 1.4 (it
//     offers 1.3), GL_ARB_texture_float
//
// Later, a shader program that fails to build or a framebuffer that is
// incomplete is noted (noteGlSetupFailure) and checked once loading is over:
// the film never plays with a pass that silently draws nothing.

#include <string>
#include <vector>

struct GlRequirement {
    enum class Kind { version, extension, limit };
    Kind kind;
    // "OpenGL", an extension name ("GL_ARB_texture_float") or a limit's name.
    const char* name;
    // The least version (major * 10 + minor) or limit value; unused for extensions.
    int least;
    // The GL query of a limit (a glGetIntegerv name); 0 otherwise.
    unsigned limitQuery;
    // The passes that need it.
    const char* neededBy;
    // What the film does without it, or nullptr when it cannot do without.
    const char* fallback;
};

// The table, in the order the film's passes first need its rows.
const std::vector<GlRequirement>& glRequirements();

// What a driver offers: its GL_VERSION text, its GL_EXTENSIONS list and the
// values of the table's limits (in the table's order of limit rows).
struct GlDriverInfo {
    std::string version;
    std::string extensions;
    std::vector<int> limits;
};

// Asks the current context.
GlDriverInfo queryGlDriver();

struct GlFeatureCheck {
    // Everything missing that has no fallback, as the line names it
    // ("OpenGL 1.4 (it offers 1.3)", "GL_ARB_texture_float", "texture image
    // units >= 5 (it offers 4)").
    std::vector<std::string> missing;
    // Extensions missing with a fallback the film uses instead.
    std::vector<std::string> fallbacks;
    bool ok() const { return missing.empty(); }
};

// Compares what the driver offers with the table.
GlFeatureCheck checkGlFeatures(const GlDriverInfo& driver);

// Whether `name` stands in the space-separated extension list `list` as a
// whole name, not as the start of a longer one.
bool extensionListed(const std::string& list, const char* name);
// The same for the current context's GL_EXTENSIONS; false without a list.
bool driverHasExtension(const char* name);

// The one line for `missing` (entry points and table rows together), without
// the program's name: "the OpenGL driver lacks what the film needs: A, B, C".
std::string glMissingLine(const std::vector<std::string>& missing);

// Loads the entry points, checks the current context against the table and
// remembers which fallbacks are in use. True when the film can run; otherwise
// false with the one line in `line`.
bool checkCurrentGlDriver(std::string& line);
// The same, printing "<program>: <the one line>" on stderr when the film
// cannot run (the caller then ends with exit code 1).
bool requireGlFeatures(const char* program);

// After requireGlFeatures: false for a table row the driver lacks (an
// extension with a fallback), true for everything else.
bool glFeatureAvailable(const char* name);

// A shader program that failed to build, or an incomplete framebuffer
// ("shader program terrain", "framebuffer: Unsupported framebuffer format").
void noteGlSetupFailure(const std::string& what);
// What was noted since the start (or the last clear), in order.
const std::vector<std::string>& glSetupFailures();
void clearGlSetupFailures();
// True when nothing was noted; otherwise prints "<program>: the film cannot
// be drawn on this OpenGL driver: A, B" on stderr and returns false.
bool requireGlSetupComplete(const char* program);
