#include "shell/mainLoop.h"

int renderHeightFor(int screenHeight) { return static_cast<int>(screenHeight * 0.75f); }

std::string loadingText(int stagesRun) {
    std::string text = "Loading";
    for (int i = 0; i < stagesRun; ++i) text += " .";
    return text;
}

MainLoop::MainLoop(DemoOperations& demo, ShellHost& host, int screenWidth, int screenHeight)
    : demo_(demo), host_(host), screenWidth_(screenWidth), screenHeight_(screenHeight) {}

void MainLoop::showLoadingScreen() {
    // Counts the stage just run as well: the first screen shows one dot.
    host_.drawLoadingScreen(loadingText(loadingStage_ + 1).c_str());
    ++loadingStage_;
    host_.swapBuffers();
}

bool MainLoop::tick() {
    if (!host_.hasContext()) return true;

    if (demo_.loadStage(screenWidth_, renderHeightFor(screenHeight_), loadingStage_) != 0) {
        showLoadingScreen();
        return true;
    }

    // Loading is over: this tick is a running frame. The first one fixes the time
    // origin and is drawn but not shown.
    bool show = true;
    if (firstFrame_) {
        startMilliseconds_ = host_.clockMilliseconds();
        firstFrame_ = false;
        show = false;
    }
    // Time is kept in whole milliseconds rather than as float seconds, so t is exactly
    // 0 on the first frame and every later t is a whole number of milliseconds (float
    // seconds stop holding single milliseconds after a few hours of clock). The
    // unsigned difference survives the 32-bit counter wrapping.
    const uint32_t wall = static_cast<uint32_t>(host_.clockMilliseconds()) - static_cast<uint32_t>(startMilliseconds_);
    uint32_t elapsed = wall;
    int32_t music;
    if (host_.musicMilliseconds(&music)) {
        elapsed = music > 0 ? static_cast<uint32_t>(music) : 0;
        // A sound device that stops playing must not stop the film: it never falls
        // further behind the clock than the music's own start delay and a little more.
        if (wall > kMostBehindMilliseconds && elapsed < wall - kMostBehindMilliseconds)
            elapsed = wall - kMostBehindMilliseconds;
    }
    if (elapsed < filmMilliseconds_) elapsed = filmMilliseconds_;
    filmMilliseconds_ = elapsed;
    const float t = static_cast<float>(elapsed * 0.001);

    if (demo_.update(t) != 0) return false;
    demo_.render();
    if (show) host_.swapBuffers();
    return true;
}
