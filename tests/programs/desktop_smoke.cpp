// End-to-end check of the desktop program on a virtual X server: the real
// Preferences dialog is answered with the keyboard (xdotool), the window opens and
// loads, and Escape ends the program with exit code 0. Skipped where Xvfb or xdotool
// is not installed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/xsession.h"

namespace {

using Clock = std::chrono::steady_clock;

using xsession::onPath;
using xsession::spawn;
using xsession::waitFor;

class DesktopSmoke : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
        startServer();
    }

    void TearDown() override {
        if (program_ > 0 && programRunning()) waitForProgram(std::chrono::milliseconds(0));
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitFor(server_, std::chrono::seconds(5));
        }
    }

    // Xvfb picks a free display itself and names it on a pipe once it accepts clients.
    void startServer() {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        server_ = spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", "1024x768x24", "-nolisten",
                         "tcp", "-noreset"},
                        {}, open("/dev/null", O_WRONLY | O_CLOEXEC));
        close(ready[1]);
        pollfd wait = {ready[0], POLLIN, 0};
        std::string number;
        char c;
        while (poll(&wait, 1, 10000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
        close(ready[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        display_ = ":" + number;
    }

    // The program itself reads no environment; these only point its libraries at the
    // virtual server and, by default, at a sound device that plays nothing.
    void startProgram(const std::vector<std::string>& audio = {"SDL_AUDIODRIVER=dummy"}) {
        logPath_ = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".log";
        FILE* log = fopen(logPath_.c_str(), "w");
        ASSERT_NE(log, nullptr);
        std::vector<std::string> environment = {"DISPLAY=" + display_, "GDK_BACKEND=x11", "SDL_VIDEODRIVER=x11"};
        environment.insert(environment.end(), audio.begin(), audio.end());
        program_ = spawn({std::string(ORVALUNE_BINARY_DIR) + "/orvalune"}, environment, fileno(log));
        fclose(log);
    }

    // True while the program runs; once it has ended its wait status is kept.
    bool programRunning() {
        if (programEnded_) return false;
        if (waitpid(program_, &programStatus_, WNOHANG) != program_) return true;
        programEnded_ = true;
        return false;
    }

    // The program's wait status, or -1 (after killing it) when it still runs at the
    // end of `timeout`.
    int waitForProgram(std::chrono::milliseconds timeout) {
        if (programEnded_) return programStatus_;
        programEnded_ = true;
        programStatus_ = waitFor(program_, timeout);
        return programStatus_;
    }

    // Runs xdotool on the virtual display; returns its output, or "" on failure.
    std::string xdotool(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return xsession::run(argv, {"DISPLAY=" + display_}, std::chrono::seconds(10));
    }

    // The first window matching the search, waiting up to `timeout` for it.
    std::string findWindow(const std::vector<std::string>& search, std::chrono::seconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline && programRunning()) {
            std::vector<std::string> arguments = {"search", "--onlyvisible"};
            arguments.insert(arguments.end(), search.begin(), search.end());
            std::string found = xdotool(arguments);
            if (!found.empty()) return found.substr(0, found.find('\n'));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return "";
    }

    bool waitUntilGone(const std::string& window, std::chrono::seconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            const std::string visible = xdotool({"search", "--onlyvisible", "--name", "^Preferences$"});
            if (visible.find(window) == std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    void pressKeys(const std::string& window, const std::vector<std::string>& keys) {
        std::vector<std::string> arguments = {"windowfocus", "--sync", window, "key", "--delay", "50"};
        arguments.insert(arguments.end(), keys.begin(), keys.end());
        xdotool(arguments);
    }

    std::string programOutput() const {
        std::ifstream in(logPath_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Answers the dialog with `keys`, expects the program's window at 1024x768, lets
    // it load a while, checks that other keys change nothing, and ends it with Escape.
    void answerThenPlayAndEscape(const std::vector<std::string>& keys) {
        startProgram();
        const std::string dialog = findWindow({"--name", "^Preferences$"}, std::chrono::seconds(30));
        ASSERT_FALSE(dialog.empty()) << programOutput();
        pressKeys(dialog, keys);
        // The dialog shares the program's window class: wait until it has gone.
        ASSERT_TRUE(waitUntilGone(dialog, std::chrono::seconds(30))) << programOutput();

        const std::string window = findWindow({"--classname", "orvalune"}, std::chrono::seconds(30));
        ASSERT_FALSE(window.empty()) << programOutput();
        const std::string geometry = xdotool({"getwindowgeometry", window});
        EXPECT_NE(geometry.find("Geometry: 1024x768"), std::string::npos) << geometry;

        std::this_thread::sleep_for(std::chrono::seconds(3));
        pressKeys(window, {"a", "space", "Return"});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_TRUE(programRunning()) << programOutput();

        // Escape ends it, at the latest once the loading stage that runs has returned.
        pressKeys(window, {"Escape"});
        const int status = waitForProgram(std::chrono::seconds(240));
        ASSERT_NE(status, -1) << "still running after Escape\n" << programOutput();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << programOutput();
        EXPECT_EQ(WEXITSTATUS(status), 0) << programOutput();
    }

    pid_t server_ = -1;
    pid_t program_ = -1;
    bool programEnded_ = false;
    int programStatus_ = 0;
    std::string display_;
    std::string logPath_;
};

// The dialog starts with OK focused, 1024x768 selected and full screen off; the
// virtual screen is 1024x768, so that mode is offered and 800x600 is not.
TEST_F(DesktopSmoke, UntouchedDialogPlaysInAWindowUntilEscape) { answerThenPlayAndEscape({"Return"}); }

TEST_F(DesktopSmoke, FullScreenAtAnOfferedModePlaysUntilEscape) {
    answerThenPlayAndEscape({"Tab", "space", "Return"});  // focus to the check box, tick it
}

// ALSA asked for a device that no machine has: the program says so in one line of
// its own once the song starts (the last loading stage), plays on silently, and
// none of the audio library's error lines reaches the terminal.
TEST_F(DesktopSmoke, NoSoundDeviceShowsOneLineOfOursAndNoLibraryChatter) {
    startProgram({"SDL_AUDIODRIVER=alsa", "AUDIODEV=orvalune_no_such_device"});
    const std::string dialog = findWindow({"--name", "^Preferences$"}, std::chrono::seconds(30));
    ASSERT_FALSE(dialog.empty()) << programOutput();
    pressKeys(dialog, {"Return"});
    const std::string notice = "no sound device: playing silently";
    const auto deadline = Clock::now() + std::chrono::seconds(240);
    while (programOutput().find(notice) == std::string::npos && Clock::now() < deadline && programRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(programRunning()) << programOutput();
    const std::string window = findWindow({"--classname", "orvalune"}, std::chrono::seconds(30));
    ASSERT_FALSE(window.empty()) << programOutput();
    pressKeys(window, {"Escape"});
    const int status = waitForProgram(std::chrono::seconds(60));
    ASSERT_NE(status, -1) << programOutput();
    ASSERT_TRUE(WIFEXITED(status)) << programOutput();
    EXPECT_EQ(WEXITSTATUS(status), 0) << programOutput();

    const std::string output = programOutput();
    const size_t first = output.find(notice);
    ASSERT_NE(first, std::string::npos) << output;
    EXPECT_EQ(output.find(notice, first + 1), std::string::npos) << "said twice:\n" << output;
    EXPECT_EQ(output.find("ALSA"), std::string::npos) << output;
}

TEST_F(DesktopSmoke, RefusedDisplayModeEndsWithCodeZero) {
    startProgram();
    const std::string dialog = findWindow({"--name", "^Preferences$"}, std::chrono::seconds(30));
    ASSERT_FALSE(dialog.empty()) << programOutput();
    // Back to the list, one entry up (800x600), on past OK to the check box, tick it.
    pressKeys(dialog, {"shift+Tab", "Up", "Tab", "Tab", "space", "Return"});
    const int status = waitForProgram(std::chrono::seconds(30));
    ASSERT_NE(status, -1) << programOutput();
    ASSERT_TRUE(WIFEXITED(status)) << programOutput();
    EXPECT_EQ(WEXITSTATUS(status), 0) << programOutput();
}

TEST_F(DesktopSmoke, CancelledDialogEndsWithCodeZero) {
    startProgram();
    const std::string dialog = findWindow({"--name", "^Preferences$"}, std::chrono::seconds(30));
    ASSERT_FALSE(dialog.empty()) << programOutput();
    pressKeys(dialog, {"Escape"});
    const int status = waitForProgram(std::chrono::seconds(30));
    ASSERT_NE(status, -1) << programOutput();
    ASSERT_TRUE(WIFEXITED(status)) << programOutput();
    EXPECT_EQ(WEXITSTATUS(status), 0) << programOutput();
}

}  // namespace
