#pragma once
// Running desktop programs in tests: child processes, a virtual X server (Xvfb) of
// the test's own, keyboard input and window queries through xdotool, and
// screenshots through ffmpeg's X11 grabber.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace xsession {

// True when `program` is an executable file in one of PATH's folders.
bool onPath(const std::string& program);

// Starts `argv` (looked up on PATH) with the extra environment entries; both of its
// output streams go to `outputFd` unless that is -1. Returns the child's pid.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int outputFd);

// Waits for `pid` to end; returns its wait status, or -1 (after killing it) when it
// still runs at the deadline.
int waitFor(pid_t pid, std::chrono::milliseconds timeout);

// Runs `argv` to its end (at most `timeout`); returns its standard output, or ""
// when it failed or had to be killed.
std::string run(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                std::chrono::milliseconds timeout);

// An RGB picture, rows from the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// An Xvfb server with one screen, which picks a free display number itself.
class VirtualDisplay {
public:
    VirtualDisplay() = default;
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Starts the server; false when it does not come up within ten seconds.
    bool start(int width, int height);
    void stop();
    // ":N", the value for DISPLAY.
    const std::string& name() const { return name_; }

    // Runs xdotool on this display; its output, or "" on failure.
    std::string xdotool(const std::vector<std::string>& arguments) const;
    // The first visible window matching the xdotool search, waiting up to `timeout`
    // while `keepWaiting` says so; "" when none shows.
    std::string findWindow(const std::vector<std::string>& search, std::chrono::milliseconds timeout,
                           const std::function<bool()>& keepWaiting) const;
    // Whether a window of that id is visible.
    bool isVisible(const std::string& window, const std::vector<std::string>& search) const;
    // Gives `window` the keyboard focus and types `keys` (xdotool key names).
    void pressKeys(const std::string& window, const std::vector<std::string>& keys) const;
    // "WxH" of the window, "" when unknown.
    std::string windowSize(const std::string& window) const;

    // Takes a picture of the whole screen; with `pngPath` also keeps it as a PNG
    // for a person to look at. False when ffmpeg fails.
    bool screenshot(Picture* picture, const std::string& pngPath = "") const;

private:
    pid_t server_ = -1;
    int width_ = 0;
    int height_ = 0;
    std::string name_;
};

}  // namespace xsession
