/*
 * Gives tests helpers to find executables on PATH, fork children with extra environment entries
 * and redirected output, wait for them with a deadline, and collect a child's standard output.
 * VirtualDisplay builds on these helpers. start forks Xvfb and learns its display number through a
 * pipe. xdotool, findWindow, isVisible, pressKeys and windowSize each run xdotool against that
 * display through run. screenshot runs ffmpeg's x11grab into raw RGB bytes. start must succeed
 * before the others, because they read name_ and the stored size. stop, which the destructor also
 * calls, ends the server.
 */
#include "support/xsession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace xsession {

using Clock = std::chrono::steady_clock;

// Empty PATH entries are skipped, and an unset PATH falls back to "/usr/bin:/bin"; with PATH
// "/a::/b" only /a/program and /b/program are tested for execute permission.
bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int outputFd) {
    const pid_t pid = fork();
    // fork gives 0 in the child; any other value, including -1 when fork fails, goes back to the
    // caller as the "pid".
    if (pid != 0) return pid;
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    // With -1 the child keeps the output streams it inherited.
    if (outputFd >= 0) {
        dup2(outputFd, STDOUT_FILENO);
        dup2(outputFd, STDERR_FILENO);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails; the 127 exit code makes run treat the command as failed.
    _exit(127);
}

// Polls every 20 ms without blocking; at the deadline the child gets SIGKILL and a blocking
// waitpid reaps it before -1 is returned.
int waitFor(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string run(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                std::chrono::milliseconds timeout) {
    int out[2];
    if (pipe(out) != 0) return "";
    const pid_t pid = spawn(argv, environment, out[1]);
    // The parent must drop its write end, otherwise read never sees end-of-file and the loop would
    // only stop at the deadline.
    close(out[1]);
    std::string text;
    char buffer[4096];
    pollfd wait = {out[0], POLLIN, 0};
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        // The remaining time is recomputed on each pass, so a chatty child cannot stretch the
        // total past `timeout`; poll returning 0 on timeout ends the loop.
        const int left =
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (poll(&wait, 1, left > 0 ? left : 0) != 1) break;
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    // After reading stops, the child gets up to 10 more seconds; output is returned only for a
    // normal exit with code 0, so partial output from a failed or killed run becomes "".
    const int status = waitFor(pid, std::chrono::seconds(10));
    return (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) ? text : "";
}

VirtualDisplay::~VirtualDisplay() { stop(); }

bool VirtualDisplay::start(int width, int height) {
    int ready[2];
    if (pipe(ready) != 0) return false;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -displayfd makes Xvfb write its chosen display number to the inherited pipe end; stdout and
    // stderr go to /dev/null.
    server_ =
        spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
              {}, open("/dev/null", O_WRONLY | O_CLOEXEC));
    // Closing the parent's copy lets the read loop see end-of-file if Xvfb dies before writing.
    close(ready[1]);
    // Xvfb names the display on the pipe once it accepts clients.
    pollfd wait = {ready[0], POLLIN, 0};
    std::string number;
    char c;
    while (poll(&wait, 1, 10000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    // server_ keeps the pid even on this failure, so stop and the destructor still end the server.
    if (number.empty()) return false;
    name_ = ":" + number;
    width_ = width;
    height_ = height;
    return true;
}

void VirtualDisplay::stop() {
    // server_ is reset to -1, so a second stop, such as the destructor's after an explicit one,
    // does nothing; waitFor kills with SIGKILL if SIGTERM is not obeyed within five seconds.
    if (server_ > 0) {
        kill(server_, SIGTERM);
        waitFor(server_, std::chrono::seconds(5));
        server_ = -1;
    }
}

std::string VirtualDisplay::xdotool(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The display is chosen only through the child's DISPLAY entry.
    return run(argv, {"DISPLAY=" + name_}, std::chrono::seconds(10));
}

std::string VirtualDisplay::findWindow(const std::vector<std::string>& search, std::chrono::milliseconds timeout,
                                       const std::function<bool()>& keepWaiting) const {
    const auto deadline = Clock::now() + timeout;
    // keepWaiting is checked before each search, so the caller can end the wait early; searches
    // repeat every 100 ms, and only the first line of output is returned.
    while (Clock::now() < deadline && keepWaiting()) {
        std::vector<std::string> arguments = {"search", "--onlyvisible"};
        arguments.insert(arguments.end(), search.begin(), search.end());
        const std::string found = xdotool(arguments);
        if (!found.empty()) return found.substr(0, found.find('\n'));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
}

bool VirtualDisplay::isVisible(const std::string& window, const std::vector<std::string>& search) const {
    std::vector<std::string> arguments = {"search", "--onlyvisible"};
    arguments.insert(arguments.end(), search.begin(), search.end());
    std::istringstream found(xdotool(arguments));
    std::string line;
    // A single search with no retry; the window matches only if a whole output line equals its id.
    while (std::getline(found, line)) {
        if (line == window) return true;
    }
    return false;
}

void VirtualDisplay::pressKeys(const std::string& window, const std::vector<std::string>& keys) const {
    // --sync makes xdotool wait for the focus to arrive before typing, and --delay puts 100 ms
    // between keys.
    std::vector<std::string> arguments = {"windowfocus", "--sync", window, "key", "--delay", "100"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    xdotool(arguments);
}

std::string VirtualDisplay::windowSize(const std::string& window) const {
    const std::string geometry = xdotool({"getwindowgeometry", window});
    const std::string label = "Geometry: ";
    const std::size_t at = geometry.find(label);
    if (at == std::string::npos) return "";
    const std::size_t start = at + label.size();
    // From "Geometry: 640x480\n" this yields "640x480"; without a later newline, npos makes substr
    // take the rest.
    return geometry.substr(start, geometry.find('\n', start) - start);
}

bool VirtualDisplay::screenshot(Picture* picture, const std::string& pngPath) const {
    const std::string size = std::to_string(width_) + "x" + std::to_string(height_);
    std::vector<std::string> argv = {"ffmpeg",      "-loglevel", "error",    "-nostdin", "-f",        "x11grab",
                                     "-video_size", size,        "-i",       name_,      "-frames:v", "1",
                                     "-f",          "rawvideo",  "-pix_fmt", "rgb24",    "-"};
    if (!pngPath.empty()) {
        const std::vector<std::string> png = {"-frames:v", "1", "-y", pngPath};
        // Inserting at index 10 puts the PNG output right after the input and before the raw
        // output, so ffmpeg writes the file and still streams rgb24 to stdout; -y overwrites an
        // existing file.
        argv.insert(argv.begin() + 10, png.begin(), png.end());
    }
    const std::string raw = run(argv, {}, std::chrono::seconds(30));
    // A 640x480 capture must be exactly 640*480*3 = 921600 bytes; any other length, including ""
    // from a failed run, returns false and leaves `picture` unchanged.
    if (raw.size() != static_cast<std::size_t>(width_) * height_ * 3) return false;
    picture->width = width_;
    picture->height = height_;
    picture->rgb.assign(raw.begin(), raw.end());
    return true;
}

}  // namespace xsession
