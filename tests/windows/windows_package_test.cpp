// What the Windows archives hold and what their programs are: the x64 and x86 builds
// (make windows) as 64- and 32-bit Windows programs that import only DLLs every
// Windows has, with the icon and a version resource; the archives of
// packaging/windows-zip.sh with their four files; and the x64 archive's programs
// started under Wine from the unpacked folder. The x86 programs are checked, not
// run: 32-bit Wine does not start on kernels without 32-bit program support.
// Skipped, saying why, where a build, objdump, zip or Wine is missing.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "orvaluneVersion.h"
#include "support/xsession.h"

namespace {

using namespace std::chrono_literals;

struct Build {
    const char* arch;  // as the archives name it
    std::string dir;
    const char* objdump;  // the cross binutils' objdump that reads its programs
    const char* format;   // objdump's name of the file format
    const char* magic;    // optional header magic: PE32 or PE32+
};

const Build kBuilds[] = {
    {"x64", ORVALUNE_WINDOWS_BINARY_DIR, "x86_64-w64-mingw32-objdump", "pei-x86-64", "020b"},
    {"x86", ORVALUNE_WINDOWS_X86_BINARY_DIR, "i686-w64-mingw32-objdump", "pei-i386", "010b"},
};

bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool hasBuild(const Build& build) {
    return fileExists(build.dir + "/orvalune.exe") && fileExists(build.dir + "/orvalune-song.exe");
}

bool hasLine(const std::string& text, const std::string& line) {
    std::istringstream lines(text);
    std::string l;
    while (std::getline(lines, l)) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (l == line) return true;
    }
    return false;
}

// The names of the DLLs a program imports, in upper case.
std::set<std::string> importedDlls(const std::string& headers) {
    std::set<std::string> dlls;
    std::istringstream lines(headers);
    std::string line;
    const std::string key = "DLL Name: ";
    while (std::getline(lines, line)) {
        const std::size_t at = line.find(key);
        if (at == std::string::npos) continue;
        std::string name = line.substr(at + key.size());
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
        dlls.insert(name);
    }
    return dlls;
}

// The resource types at the top of the resource directory as objdump -p prints it:
// an offset, three spaces, "Entry: ID: 0x00000e, ..." (deeper levels indent more).
std::set<int> resourceTypes(const std::string& headers) {
    std::set<int> types;
    std::istringstream lines(headers);
    std::string line;
    const std::string entry = "   Entry: ID: 0x";
    while (std::getline(lines, line)) {
        const std::size_t offset = line.find_first_not_of("0123456789abcdef");
        if (offset == 0 || offset == std::string::npos || line.compare(offset, entry.size(), entry) != 0) continue;
        types.insert(static_cast<int>(std::strtol(line.c_str() + offset + entry.size(), nullptr, 16)));
    }
    return types;
}

std::string workingDirectory() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : ".";
}

// Wine's settings, as the smoke tests use them: their prefix, no debug chatter, no
// offer to install Mono or Gecko.
std::vector<std::string> wineEnvironment() {
    const std::string base = workingDirectory();
    return {"WINEPREFIX=" + base + "/wine-prefix", "WINEDEBUG=-all",
            "WINEDLLOVERRIDES=mscoree,mshtml=", "HOME=" + base + "/wine-home"};
}

// Each build's programs: the PE format of its architecture, the subsystem (the demo a
// windowed program, the song tool a console one), the icon and version resources, and
// imports of system DLLs only, the same for both architectures.
TEST(WindowsPrograms, AreWindowsProgramsOfTheirArchitectureWithIconAndVersion) {
    std::set<std::string> imports[2][2];
    int checked = 0;
    for (int b = 0; b < 2; ++b) {
        const Build& build = kBuilds[b];
        if (!hasBuild(build) || !xsession::onPath(build.objdump)) continue;
        ++checked;
        const char* programs[] = {"orvalune.exe", "orvalune-song.exe"};
        for (int p = 0; p < 2; ++p) {
            SCOPED_TRACE(std::string(build.arch) + " " + programs[p]);
            const std::string headers = xsession::run({build.objdump, "-p", build.dir + "/" + programs[p]}, {}, 60s);
            ASSERT_FALSE(headers.empty()) << "objdump failed";
            EXPECT_NE(headers.find(std::string("file format ") + build.format), std::string::npos);
            EXPECT_NE(headers.find(std::string("Magic\t\t\t") + build.magic), std::string::npos) << headers;
            // 2: Windows GUI, 3: Windows console.
            EXPECT_NE(headers.find(p == 0 ? "Subsystem\t\t00000002" : "Subsystem\t\t00000003"), std::string::npos);
            if (b == 1) {
                EXPECT_NE(headers.find("large address aware"), std::string::npos);
            }
            const std::set<int> types = resourceTypes(headers);
            EXPECT_TRUE(types.count(14)) << "no icon (RT_GROUP_ICON)";
            EXPECT_TRUE(types.count(16)) << "no version resource (RT_VERSION)";
            imports[b][p] = importedDlls(headers);
            const std::set<std::string> system = {"KERNEL32.DLL", "USER32.DLL",   "GDI32.DLL",  "OPENGL32.DLL",
                                                  "MSVCRT.DLL",   "ADVAPI32.DLL", "SHELL32.DLL"};
            for (const std::string& dll : imports[b][p]) {
                EXPECT_TRUE(system.count(dll)) << dll << " is not a DLL every Windows has";
            }
            EXPECT_TRUE(imports[b][p].count("KERNEL32.DLL"));
        }
    }
    if (checked == 0) GTEST_SKIP() << "needs a Windows build and mingw-w64's objdump (make windows)";
    if (checked == 2) {
        EXPECT_EQ(imports[0][0], imports[1][0]) << "orvalune.exe imports differ between x64 and x86";
        EXPECT_EQ(imports[0][1], imports[1][1]) << "orvalune-song.exe imports differ between x64 and x86";
    }
}

// packaging/windows-zip.sh on each build: one folder orvalune-VERSION-windows-ARCH
// with the two programs, README.txt and LICENSE.txt; the x64 archive's programs
// start under Wine from the unpacked folder and print their version.
TEST(WindowsArchives, HoldTheProgramsReadmeAndLicenceAndStart) {
    for (const char* tool : {"zip", "unzip"}) {
        if (!xsession::onPath(tool)) GTEST_SKIP() << "needs " << tool << " (scripts/deps.sh windows)";
    }
    const std::string out = workingDirectory() + "/archives";
    int packed = 0;
    for (const Build& build : kBuilds) {
        if (!hasBuild(build)) continue;
        ++packed;
        SCOPED_TRACE(build.arch);
        const std::string name = std::string("orvalune-") + ORVALUNE_VERSION + "-windows-" + build.arch;
        const std::string archive = out + "/" + name + ".zip";
        std::remove(archive.c_str());
        const std::string printed =
            xsession::run({ORVALUNE_SOURCE_DIR "/packaging/windows-zip.sh", build.dir, build.arch, out}, {}, 120s);
        ASSERT_TRUE(hasLine(printed, archive)) << printed;

        const std::string listing = xsession::run({"unzip", "-Z1", archive}, {}, 60s);
        std::set<std::string> files;
        std::istringstream lines(listing);
        for (std::string line; std::getline(lines, line);) files.insert(line);
        const std::set<std::string> expected = {name + "/", name + "/orvalune.exe", name + "/orvalune-song.exe",
                                                name + "/README.txt", name + "/LICENSE.txt"};
        EXPECT_EQ(files, expected) << listing;

        if (std::string(build.arch) != "x64") continue;
        if (!xsession::onPath("wine")) {
            std::printf("not run: the x64 archive's programs need Wine (scripts/deps.sh windows)\n");
            continue;
        }
        const std::string unpacked = out + "/unpacked";
        xsession::run({"rm", "-rf", unpacked}, {}, 60s);
        xsession::run({"unzip", "-q", archive, "-d", unpacked}, {}, 60s);
        const std::string folder = unpacked + "/" + name;
        ASSERT_TRUE(fileExists(folder + "/orvalune.exe"));
        const auto env = wineEnvironment();
        const std::string version = ORVALUNE_VERSION;
        EXPECT_TRUE(hasLine(xsession::run({"wine", folder + "/orvalune-song.exe", "--version"}, env, 300s),
                            "orvalune-song " + version));
        EXPECT_TRUE(
            hasLine(xsession::run({"wine", folder + "/orvalune.exe", "--version"}, env, 300s), "orvalune " + version));
        EXPECT_NE(xsession::run({"wine", folder + "/orvalune-song.exe", "info"}, env, 300s).find("length:"),
                  std::string::npos);
        xsession::run({"wineserver", "-k"}, env, 30s);
    }
    if (packed == 0) GTEST_SKIP() << "needs a Windows build (make windows)";
}

}  // namespace
