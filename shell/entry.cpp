#include "shell/entry.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>

#include "demo/demo.h"
#include "gl/driverFeatures.h"
#include "platform/clock.h"
#include "platform/dialog.h"
#include "platform/window.h"
#include "shell/globals.h"
#include "shell/loadingScreen.h"
#include "shell/mainLoop.h"
#include "synth/player.h"
#include "synth/soundOutput.h"

namespace {

constexpr int timerPeriodMilliseconds = 5;

class DemoDriver : public DemoOperations {
public:
    explicit DemoDriver(Demo& demo) : demo_(demo) {}
    int loadStage(int renderWidth, int renderHeight, int stage) override {
        // Before the last stage starts the music, every GL object is made: a shader
        // program that did not build or an incomplete framebuffer would leave a
        // pass drawing nothing, so the film does not start.
        if (stage == Demo::stageCount - 1 && !requireGlSetupComplete("orvalune")) std::exit(1);
        return demo_.loadStage(renderWidth, renderHeight, stage);
    }
    int update(float t) override { return demo_.update(t); }
    void render() override { demo_.render(); }

private:
    Demo& demo_;
};

class WindowHost : public ShellHost {
public:
    bool hasContext() const override { return hasGlContext(); }
    int32_t clockMilliseconds() override { return ::clockMilliseconds(); }
    // The live song's heard position, from the sound output (silent device included).
    bool musicMilliseconds(int32_t* milliseconds) override {
        std::int64_t frame;
        if (!synth::heardSongFrame(&frame)) return false;
        *milliseconds = static_cast<int32_t>(synth::millisecondsOfFrames(frame));
        return true;
    }
    void drawLoadingScreen(const char* text) override { ::drawLoadingScreen(loadingFontBase, text); }
    void swapBuffers() override { ::swapBuffers(); }
};

}  // namespace

int orvaluneMain() {
    int width = screenWidth;
    int height = screenHeight;
    bool full = false;
    switch (showPreferencesDialog(&width, &height, &full)) {
        case DialogOutcome::Cancelled:
            return 0;
        case DialogOutcome::Unavailable:
            fprintf(stderr, "orvalune: no display to show the Preferences dialog on\n");
            return 1;
        case DialogOutcome::Accepted:
            break;
    }
    screenWidth = width;
    screenHeight = height;
    fullScreen = full ? 1 : 0;

    // The one Demo, built before any window or context exists; it lives until the
    // process ends. What of the loading needs no context starts at once.
    Demo* demo = new Demo();
    demo->beginLoading();

    switch (createMainWindow(screenWidth, screenHeight, fullScreen != 0)) {
        case WindowStatus::DisplayModeRefused:
            return 0;  // silently, as a refused mode switch always ended the program
        case WindowStatus::Failed:
            fprintf(stderr, "orvalune: %s\n", windowError());
            return 1;
        case WindowStatus::Ready:
            break;
    }
    // Everything the film needs of the driver, checked before anything is drawn.
    if (!requireGlFeatures("orvalune")) {
        destroyMainWindow();
        return 1;
    }
    // The demo reads the window size back from the viewport (see demo/demo.h).
    glViewport(0, 0, screenWidth, screenHeight);
    createLoadingFont(&loadingFontBase, screenWidth, screenHeight, loadingText(Demo::stageCount).c_str());

    DemoDriver driver(*demo);
    WindowHost host;
    MainLoop loop(driver, host, screenWidth, screenHeight);
    runMessageLoop(timerPeriodMilliseconds, [&loop] { return loop.tick(); });

    destroyMainWindow();
    return 0;
}
