// The Windows programs (make windows) run under 64-bit Wine on a virtual X server:
// the Preferences dialog answered from the keyboard, the window, the loading screen,
// the film in its letterbox band, Escape; full screen, cancel and a refused display
// mode; and the song tool's render against the Linux build's. Skipped, saying why,
// where Wine, Xvfb, xdotool, ffmpeg or the Windows build is missing.
//
// All tests share one Wine prefix in the working folder (created by the first run,
// kept for the next), so they run one after the other in one test process. Pictures
// of each step are left there too: windows-*.png.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/xsession.h"

namespace {

using namespace std::chrono_literals;
using xsession::Picture;
using xsession::VirtualDisplay;

const std::string windowsDir = ORVALUNE_WINDOWS_BINARY_DIR;
const std::string linuxDir = ORVALUNE_BINARY_DIR;

bool fileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

std::string workingDirectory() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : ".";
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a run needs that this machine may lack; "" when everything is there.
std::string missingForWine(bool needsDisplay) {
    if (!xsession::onPath("wine")) return "needs Wine (scripts/deps.sh windows)";
    if (!fileExists(windowsDir + "/orvalune.exe") || !fileExists(windowsDir + "/orvalune-song.exe")) {
        return "needs the Windows build in " + windowsDir + " (make windows)";
    }
    if (needsDisplay) {
        for (const char* tool : {"Xvfb", "xdotool", "ffmpeg"}) {
            if (!xsession::onPath(tool)) return std::string("needs ") + tool;
        }
    }
    return "";
}

// Wine's settings for every run: the prefix of these tests, no debug chatter, no
// offer to install Mono or Gecko, and an ALSA configuration whose default device
// plays into nothing, so that DirectSound opens a device and the program's sound
// output runs as on a machine with a sound card. (That device takes the sound faster
// than it would play, so the music, and the film that follows it, run fast.)
std::vector<std::string> wineEnvironment(const std::string& display) {
    const std::string base = workingDirectory();
    std::vector<std::string> environment = {"WINEPREFIX=" + base + "/wine-prefix", "WINEDEBUG=-all",
                                            "WINEDLLOVERRIDES=mscoree,mshtml=", "HOME=" + base + "/wine-home"};
    if (!display.empty()) environment.push_back("DISPLAY=" + display);
    return environment;
}

// Creates the prefix on first use and lets Wine draw window frames itself: with no
// window manager on the virtual server, the X window is then the whole window (its
// outer size) and takes the keyboard focus when asked.
bool prepareWine(std::string* problem) {
    const std::string home = workingDirectory() + "/wine-home";
    mkdir(home.c_str(), 0755);
    std::ofstream(home + "/.asoundrc") << "pcm.!default { type null }\nctl.!default { type hw card 0 }\n";
    const std::string answer =
        xsession::run({"wine", "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Decorated", "/d", "N", "/f"},
                      wineEnvironment(""), 180s);
    if (answer.find("success") == std::string::npos) {
        *problem = "Wine did not start (wine reg add): " + answer;
        return false;
    }
    return true;
}

// Share of the pixels in the rectangle for which `test` holds.
template <typename Test>
double share(const Picture& picture, int x0, int y0, int x1, int y1, Test test) {
    long hits = 0;
    long all = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            hits += test(picture.at(x, y)) ? 1 : 0;
            ++all;
        }
    }
    return all ? static_cast<double>(hits) / all : 0.0;
}

bool nearlyBlack(const std::uint8_t* p) { return p[0] < 12 && p[1] < 12 && p[2] < 12; }

// The loading screen's clear colour (0.035, 0.137, 0.216).
bool loadingBlue(const std::uint8_t* p) {
    return std::abs(p[0] - 9) <= 3 && std::abs(p[1] - 35) <= 3 && std::abs(p[2] - 55) <= 3;
}

class WindowsDemo : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = missingForWine(true);
        if (!missing.empty()) GTEST_SKIP() << missing;
        std::string problem;
        ASSERT_TRUE(prepareWine(&problem)) << problem;
        ASSERT_TRUE(display_.start(1024, 768)) << "Xvfb did not start";
    }

    void TearDown() override {
        if (program_ > 0 && running()) {
            xsession::waitFor(program_, 0ms);
        }
        // Wine's server and its helper processes belong to the prefix; end them
        // before the X server goes.
        xsession::run({"wineserver", "-k"}, wineEnvironment(""), 30s);
        display_.stop();
    }

    void startDemo() {
        logPath_ = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".log";
        const int log = open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(log, 0);
        program_ = xsession::spawn({"wine", windowsDir + "/orvalune.exe"}, wineEnvironment(display_.name()), log);
        close(log);
    }

    bool running() {
        if (ended_) return false;
        if (waitpid(program_, &status_, WNOHANG) != program_) return true;
        ended_ = true;
        return false;
    }

    // The program's wait status, or -1 (after killing it) when it still runs after
    // `timeout`.
    int waitForEnd(std::chrono::milliseconds timeout) {
        if (!ended_) {
            status_ = xsession::waitFor(program_, timeout);
            ended_ = true;
        }
        return status_;
    }

    std::string output() const { return readFile(logPath_); }

    // Waits for the Preferences dialog, keeps its picture and answers it with `keys`.
    void answerDialog(const std::vector<std::string>& keys, const std::string& picture) {
        const std::string dialog = display_.findWindow({"--name", "^Preferences$"}, 120s, [this] { return running(); });
        ASSERT_FALSE(dialog.empty()) << "no Preferences dialog\n" << output();
        // The window is mapped a moment before the dialog takes keys.
        std::this_thread::sleep_for(1500ms);
        Picture shot;
        if (!picture.empty()) display_.screenshot(&shot, picture);
        display_.pressKeys(dialog, keys);
        dialogWindow_ = dialog;
    }

    void expectDialogGone() {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline && running() &&
               display_.isVisible(dialogWindow_, {"--name", "^Preferences$"})) {
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_FALSE(display_.isVisible(dialogWindow_, {"--name", "^Preferences$"})) << output();
    }

    std::string demoWindow(std::chrono::milliseconds timeout) {
        return display_.findWindow({"--classname", "orvalune.exe"}, timeout, [this] { return running(); });
    }

    // Takes screenshots until `seen` holds for one (kept as `pngPath`), for at most
    // `timeout`. False when it never does or the program ends.
    template <typename Seen>
    bool waitForPicture(Seen seen, std::chrono::milliseconds timeout, const std::string& pngPath) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        Picture picture;
        while (std::chrono::steady_clock::now() < deadline && running()) {
            if (display_.screenshot(&picture) && seen(picture)) {
                display_.screenshot(&picture, pngPath);
                return true;
            }
            std::this_thread::sleep_for(500ms);
        }
        return false;
    }

    void expectEndsWithCodeZero(std::chrono::milliseconds timeout) {
        const int status = waitForEnd(timeout);
        ASSERT_NE(status, -1) << "still running\n" << output();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << output();
        EXPECT_EQ(WEXITSTATUS(status), 0) << output();
    }

    VirtualDisplay display_;
    pid_t program_ = -1;
    bool ended_ = false;
    int status_ = 0;
    std::string logPath_;
    std::string dialogWindow_;
};

TEST_F(WindowsDemo, ReturnPlaysTheFilmInAWindowUntilEscape) {
    startDemo();
    answerDialog({"Return"}, "windows-dialog.png");
    expectDialogGone();

    // 1024x768 is the window's outer size (Wine draws its caption and border here).
    const std::string window = demoWindow(60s);
    ASSERT_FALSE(window.empty()) << output();
    EXPECT_EQ(display_.windowSize(window), "1024x768");

    // The loading screen: its dark blue fills the window below the caption.
    ASSERT_TRUE(waitForPicture([](const Picture& p) { return share(p, 100, 100, 924, 600, loadingBlue) > 0.9; }, 120s,
                               "windows-loading.png"))
        << "no loading screen\n"
        << output();

    // The film: a picture in the middle of the letterbox band that is neither black
    // nor the loading screen, with black bars above and below the band (a quarter
    // of the height, split between them).
    ASSERT_TRUE(waitForPicture(
        [](const Picture& p) {
            const double drawn =
                share(p, 100, 250, 924, 520, [](const std::uint8_t* c) { return !nearlyBlack(c) && !loadingBlue(c); });
            const double barTop = share(p, 100, 30, 924, 80, nearlyBlack);
            const double barBottom = share(p, 100, 690, 924, 760, nearlyBlack);
            return drawn > 0.5 && barTop > 0.95 && barBottom > 0.95;
        },
        300s, "windows-film.png"))
        << "the film did not start\n"
        << output();

    // No key but Escape does anything.
    display_.pressKeys(window, {"a", "space", "Return"});
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(running()) << output();

    display_.pressKeys(window, {"Escape"});
    expectEndsWithCodeZero(60s);
    // The music went through DirectSound, not the silent stand-in.
    EXPECT_EQ(output().find("no sound device"), std::string::npos) << output();
}

// The virtual screen runs 1024x768, so that mode is offered: a popup without frame
// covers the screen, and Escape during loading ends the program once the stage that
// runs has finished.
TEST_F(WindowsDemo, FullScreenAtTheScreensModeAndEscapeWhileLoading) {
    startDemo();
    answerDialog({"Tab", "space", "Return"}, "");  // focus on to the check box, tick it
    expectDialogGone();
    const std::string window = demoWindow(60s);
    ASSERT_FALSE(window.empty()) << output();
    EXPECT_EQ(display_.windowSize(window), "1024x768");
    ASSERT_TRUE(waitForPicture([](const Picture& p) { return share(p, 0, 0, 1024, 768, loadingBlue) > 0.95; }, 120s,
                               "windows-fullscreen-loading.png"))
        << "no loading screen over the whole screen\n"
        << output();
    display_.pressKeys(window, {"Escape"});
    expectEndsWithCodeZero(240s);
}

// Escape in the dialog, and full screen at a mode the screen does not offer
// (800x600), both end the program with code 0 before any window opens.
TEST_F(WindowsDemo, CancelAndARefusedDisplayModeEndQuietly) {
    struct Case {
        const char* what;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"Escape in the dialog", {"Escape"}},
        // OK has the focus: on to the check box (tick it), on to the list, one up.
        {"full screen at 800x600", {"Tab", "space", "Tab", "Up", "Return"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ended_ = false;
        startDemo();
        answerDialog(c.keys, "");
        expectEndsWithCodeZero(60s);
        EXPECT_TRUE(display_.xdotool({"search", "--onlyvisible", "--classname", "orvalune.exe"}).empty());
    }
}

// The song tool renders the embedded song under Wine to the same file, byte for byte,
// as the Linux build: the synthesizer computes its float functions itself and never
// contracts a multiply and an add, so no C library or compiler enters the sound.
TEST(WindowsSong, EmbeddedSongRendersAsOnLinux) {
    const std::string missing = missingForWine(false);
    if (!missing.empty()) GTEST_SKIP() << missing;
    std::string problem;
    ASSERT_TRUE(prepareWine(&problem)) << problem;

    const std::string linuxWav = workingDirectory() + "/song-linux.wav";
    const std::string windowsWav = workingDirectory() + "/song-windows.wav";
    std::remove(linuxWav.c_str());
    std::remove(windowsWav.c_str());
    const auto env = wineEnvironment("");
    const int linuxRun = xsession::waitFor(
        xsession::spawn({linuxDir + "/orvalune-song", "render", linuxWav}, {}, open("/dev/null", O_WRONLY | O_CLOEXEC)),
        300s);
    const int windowsRun =
        xsession::waitFor(xsession::spawn({"wine", windowsDir + "/orvalune-song.exe", "render", windowsWav}, env,
                                          open("/dev/null", O_WRONLY | O_CLOEXEC)),
                          300s);
    xsession::run({"wineserver", "-k"}, env, 30s);
    ASSERT_TRUE(linuxRun != -1 && WIFEXITED(linuxRun) && WEXITSTATUS(linuxRun) == 0);
    ASSERT_TRUE(windowsRun != -1 && WIFEXITED(windowsRun) && WEXITSTATUS(windowsRun) == 0);
    ASSERT_GT(readFile(linuxWav).size(), 44u);

    const int compared = xsession::waitFor(xsession::spawn({"cmp", linuxWav, windowsWav}, {}, STDERR_FILENO), 60s);
    EXPECT_TRUE(compared != -1 && WIFEXITED(compared) && WEXITSTATUS(compared) == 0)
        << "cmp " << linuxWav << " " << windowsWav << ": the Windows render differs from the Linux one";
}

}  // namespace

// Reports "all skipped" with its own exit code, so that CTest shows the test as
// skipped, not passed, on a machine without Wine.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    if (result == 0 && unit.test_to_run_count() > 0 && unit.skipped_test_count() == unit.test_to_run_count()) {
        return 77;
    }
    return result;
}
