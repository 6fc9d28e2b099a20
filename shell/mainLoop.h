#pragma once
// The program's heartbeat. It has no render loop of its own: the window's 5 ms timer
// calls MainLoop::tick, and each tick does one unit of work. While content is being
// generated a tick runs one loading stage and shows the loading screen with one more
// dot; after that, each tick reads the clock, advances the demo and draws one frame.
// All animation runs on absolute time, never on frame counts.
//
// The film's clock: while music plays it is the time of the music the listener hears,
// so that every cue is seen when it is heard (the sound output plays each frame a ring
// length after it is rendered). The picture holds its first frame until the music
// reaches the ear, but never trails the wall clock (from the first running frame) by
// more than a second. Without music it is the wall clock.

#include <cstdint>
#include <string>

// The demo as the main loop drives it.
class DemoOperations {
public:
    virtual ~DemoOperations() = default;
    // Runs loading stage `stage`; nonzero while a stage was run, 0 once none is left.
    virtual int loadStage(int renderWidth, int renderHeight, int stage) = 0;
    // Advances to `t` seconds since the first frame; nonzero once the demo is over.
    virtual int update(float t) = 0;
    virtual void render() = 0;
};

// What the main loop needs from the window it runs in.
class ShellHost {
public:
    virtual ~ShellHost() = default;
    virtual bool hasContext() const = 0;
    virtual int32_t clockMilliseconds() = 0;
    // Milliseconds of the music heard so far (negative before its first sound reaches
    // the listener), rounded down. False when no music plays.
    virtual bool musicMilliseconds(int32_t* milliseconds) { return false; }
    virtual void drawLoadingScreen(const char* text) = 0;
    virtual void swapBuffers() = 0;
};

// The height of the picture band for a screen height: three quarters, truncated.
int renderHeightFor(int screenHeight);

// The loading-screen text after `stagesRun` stages: "Loading" and one " ." per stage.
std::string loadingText(int stagesRun);

class MainLoop {
public:
    // How far the film may trail the clock when it follows the music: the output's ring
    // (372 ms) and a margin. Only a stalled sound device gets there.
    static constexpr uint32_t kMostBehindMilliseconds = 1000;

    MainLoop(DemoOperations& demo, ShellHost& host, int screenWidth, int screenHeight);

    // One timer tick. Returns false when the demo has ended: the caller ends the
    // message loop; nothing was drawn or swapped on that tick.
    bool tick();

    int loadingStage() const { return loadingStage_; }
    bool running() const { return !firstFrame_; }

private:
    void showLoadingScreen();

    DemoOperations& demo_;
    ShellHost& host_;
    int screenWidth_;
    int screenHeight_;
    int loadingStage_ = 0;    // index of the next stage; also the number already run
    bool firstFrame_ = true;  // until the first running frame has taken the start time
    int32_t startMilliseconds_ = 0;
    uint32_t filmMilliseconds_ = 0;  // the time of the last frame: the film never runs backwards
};
