/*
 * Holds the film's table of GL needs and compares a driver against it in two steps: queryGlDriver
 * reads the version text, the extension list and the limit values from the current context, and
 * checkGlFeatures turns them into lines of what is missing and names of fallbacks in use.
 * checkCurrentGlDriver joins both with the entry-point loader and stores the fallbacks in a
 * process-wide list that glFeatureAvailable reads later, so it must run first. A second
 * process-wide list collects setup failures, each text once, for requireGlSetupComplete to report
 * after loading.
 */
#include "gl/driverFeatures.h"

#include <cstdio>
#include <cstring>

#include "gl/extensions.h"

namespace {

using Kind = GlRequirement::Kind;

// The least GL version: 3D textures and edge clamping (1.2), mirrored repeat,
// mipmap generation, depth textures with comparison and stencil wrap (1.4).
constexpr int kLeastVersion = 14;

// Only the texture array and occlusion query rows carry a fallback; any other missing row ends in
// the missing list. queryGlDriver reads limit rows in this order, so moving or adding one shifts
// which value in GlDriverInfo::limits belongs to which row.
const std::vector<GlRequirement> requirements = {
    {Kind::version, "OpenGL", kLeastVersion, 0,
     "the terrain's noise volume, mirrored and mipmapped ground textures, the shadow maps and their receiver pass",
     nullptr},
    {Kind::extension, "GL_ARB_multitexture", 0, 0, "every pass with more than one texture", nullptr},
    {Kind::extension, "GL_ARB_vertex_buffer_object", 0, 0, "every mesh: terrain, pylons, cables, town, forest, birds",
     nullptr},
    {Kind::extension, "GL_ARB_shader_objects", 0, 0, "every shader program", nullptr},
    {Kind::extension, "GL_ARB_vertex_shader", 0, 0, "every shader program", nullptr},
    {Kind::extension, "GL_ARB_fragment_shader", 0, 0, "every shader program", nullptr},
    {Kind::extension, "GL_ARB_shading_language_100", 0, 0, "every shader program", nullptr},
    {Kind::extension, "GL_EXT_framebuffer_object", 0, 0, "the cable simulation, the shadow maps, the sea's reflection",
     nullptr},
    {Kind::extension, "GL_ARB_texture_float", 0, 0,
     "the cable simulation's state, the terrain's heights, the lightning's random texture", nullptr},
    {Kind::extension, "GL_EXT_texture_array", 0, 0, "the forest's distant trees, drawn in batches",
     "the forest draws each tree's planes as quads of their own"},
    {Kind::extension, "GL_ARB_occlusion_query", 0, 0, "the pylons, which skip the parts the scene already hides",
     "every pylon in the frustum is drawn whole"},
    {Kind::limit, "texture image units", 5, GL_MAX_TEXTURE_IMAGE_UNITS_ARB, "the terrain pass (five samplers)",
     nullptr},
    {Kind::limit, "vertex texture image units", 1, GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS_ARB,
     "the terrain pass (its vertex shader reads the noise volume)", nullptr},
};

// Names of table rows the current driver lacks (those with a fallback; the
// others end the program).
std::vector<std::string>& lackedFeatures() {
    // Allocated once and never freed, so the list is never destroyed and stays usable while other
    // static objects are torn down.
    static std::vector<std::string>* lacked = new std::vector<std::string>;
    return *lacked;
}

// Setup failures in the order they were first noted, held the same way as the lacked list.
std::vector<std::string>& setupFailures() {
    static std::vector<std::string>* failures = new std::vector<std::string>;
    return *failures;
}

// "4.5 (Compatibility Profile) Mesa 22.3.6" -> 45; 0 when unreadable.
int versionNumber(const std::string& text) {
    int major = 0, minor = 0;
    // Anything after the first two numbers is ignored, so "2.1.2 NVIDIA" gives 21; a minor part
    // above 9, as in "1.10", cannot fit the two-digit scheme and gives 0, which the version check
    // reports as unreadable.
    if (std::sscanf(text.c_str(), "%d.%d", &major, &minor) != 2 || major < 0 || minor < 0 || minor > 9) return 0;
    return major * 10 + minor;
}

std::string versionText(int number) { return std::to_string(number / 10) + "." + std::to_string(number % 10); }

}  // namespace

const std::vector<GlRequirement>& glRequirements() { return requirements; }

bool extensionListed(const std::string& list, const char* name) {
    const std::size_t length = std::strlen(name);
    // Each hit must have a space or the list's edge on both sides; a hit inside a longer name
    // moves the search on by one character. With list "GL_EXT_texture_array GL_EXT_texture" and
    // name "GL_EXT_texture", the hit at 0 is followed by '_' and fails, the next hit at 21 follows
    // a space and ends the list, so the result is true.
    for (std::size_t at = list.find(name); at != std::string::npos; at = list.find(name, at + 1)) {
        const bool startsWord = at == 0 || list[at - 1] == ' ';
        const bool endsWord = at + length == list.size() || list[at + length] == ' ';
        if (startsWord && endsWord) return true;
    }
    return false;
}

bool driverHasExtension(const char* name) {
    const char* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return list && extensionListed(list, name);
}

GlDriverInfo queryGlDriver() {
    GlDriverInfo info;
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // Null strings become empty, so the check then reports an unreadable version and every
    // extension as missing.
    info.version = version ? version : "";
    info.extensions = extensions ? extensions : "";
    for (const GlRequirement& r : requirements) {
        if (r.kind != Kind::limit) continue;
        GLint value = 0;
        // One value per limit row, pushed in table order; checkGlFeatures pairs them back by
        // counting limit rows.
        glGetIntegerv(r.limitQuery, &value);
        info.limits.push_back(value);
    }
    // Queries of limits an old driver does not know raise an error; the
    // value stays 0 and the check reports it.
    while (glGetError() != GL_NO_ERROR) {
    }
    return info;
}

GlFeatureCheck checkGlFeatures(const GlDriverInfo& driver) {
    GlFeatureCheck check;
    std::size_t limit = 0;
    for (const GlRequirement& r : requirements) {
        switch (r.kind) {
            case Kind::version: {
                // A driver reporting "1.3" gives 13, below 14, and yields "OpenGL 1.4 (it offers
                // 1.3)"; unreadable text gives 0 and the words "an unreadable version".
                const int offered = versionNumber(driver.version);
                if (offered < r.least)
                    check.missing.push_back(std::string(r.name) + " " + versionText(r.least) + " (it offers " +
                                            (offered > 0 ? versionText(offered) : "an unreadable version") + ")");
                break;
            }
            case Kind::extension:
                // A missing extension goes by its bare name to fallbacks when its row has one,
                // otherwise to missing.
                if (extensionListed(driver.extensions, r.name)) break;
                (r.fallback ? check.fallbacks : check.missing).push_back(r.name);
                break;
            case Kind::limit: {
                // The counter indexes GlDriverInfo::limits in step with the limit rows; a list
                // shorter than the rows reads 0, which fails any positive least value. A driver
                // with 4 image units gives "texture image units >= 5 (it offers 4)".
                const int offered = limit < driver.limits.size() ? driver.limits[limit] : 0;
                ++limit;
                if (offered < r.least)
                    check.missing.push_back(std::string(r.name) + " >= " + std::to_string(r.least) + " (it offers " +
                                            std::to_string(offered) + ")");
                break;
            }
        }
    }
    return check;
}

std::string glMissingLine(const std::vector<std::string>& missing) {
    std::string line = "the OpenGL driver lacks what the film needs:";
    // The first name follows the colon after a space, each later one a comma, as in ": A, B, C";
    // an empty list gives the bare heading.
    for (std::size_t i = 0; i < missing.size(); ++i) line += (i == 0 ? " " : ", ") + missing[i];
    return line;
}

bool checkCurrentGlDriver(std::string& line) {
    // Its result is not used here: the missing entry points are fetched by name below and listed
    // after the table rows.
    loadGlExtensions();
    const GlFeatureCheck check = checkGlFeatures(queryGlDriver());
    // Replaced, not appended, so a check on another context reflects only that driver.
    lackedFeatures() = check.fallbacks;
    // Table rows first: a missing extension explains its missing entry points.
    std::vector<std::string> missing = check.missing;
    for (const char* name : missingGlEntryPoints()) missing.push_back(name);
    if (missing.empty()) return true;
    line = glMissingLine(missing);
    return false;
}

bool requireGlFeatures(const char* program) {
    std::string line;
    if (checkCurrentGlDriver(line)) return true;
    std::fprintf(stderr, "%s: %s\n", program, line.c_str());
    return false;
}

bool glFeatureAvailable(const char* name) {
    // Before checkCurrentGlDriver the list is empty and every name reads as available; names match
    // exactly as the table spells them.
    for (const std::string& lacked : lackedFeatures())
        if (lacked == name) return false;
    return true;
}

void noteGlSetupFailure(const std::string& what) {
    std::vector<std::string>& failures = setupFailures();
    // A repeated text, such as the same framebuffer status noted twice, is kept once.
    for (const std::string& noted : failures)
        if (noted == what) return;
    failures.push_back(what);
}

const std::vector<std::string>& glSetupFailures() { return setupFailures(); }

void clearGlSetupFailures() { setupFailures().clear(); }

bool requireGlSetupComplete(const char* program) {
    const std::vector<std::string>& failures = setupFailures();
    // The list is not cleared here; a later call reports the same failures again until
    // clearGlSetupFailures.
    if (failures.empty()) return true;
    std::string line = "the film cannot be drawn on this OpenGL driver:";
    for (std::size_t i = 0; i < failures.size(); ++i) line += (i == 0 ? " " : ", ") + failures[i];
    std::fprintf(stderr, "%s: %s\n", program, line.c_str());
    return false;
}
