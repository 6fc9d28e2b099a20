// The ffmpeg program, which turns the recorder's frames and soundtrack into a
// video. It is always started with an argument vector, never through a shell.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

// One run of ffmpeg. start() launches it: its standard input is either a pipe
// that write() fills or empty (/dev/null), so it never reads the terminal;
// finish() closes the pipe and waits for it. A run still going when the object
// ends is finished then.
class Ffmpeg {
public:
    enum class Input { none, pipe };

    Ffmpeg() = default;
    Ffmpeg(const Ffmpeg&) = delete;
    Ffmpeg& operator=(const Ffmpeg&) = delete;
    ~Ffmpeg();

    // Starts "ffmpeg -hide_banner -loglevel error -y ARGS...", found on the
    // PATH. False with a one-line reason when it cannot be started. Its own
    // messages go to a log of this run, never to the terminal: a failure
    // folds the last of them into its one line. With a
    // pipe, SIGPIPE is ignored from then on, so that an ffmpeg that dies shows
    // up as a failed write() instead of ending the process.
    bool start(const std::vector<std::string>& args, Input input, std::string& error);

    // Sends bytes to its standard input; false when ffmpeg stopped taking them.
    bool write(const unsigned char* data, std::size_t size, std::string& error);

    // Closes its input and waits for it to end. False with a reason unless it
    // exited with code 0 ("ffmpeg failed with exit code 1: <its last
    // message>"). Returns true when nothing is running.
    bool finish(std::string& error);

    // start() with no input, then finish().
    static bool run(const std::vector<std::string>& args, std::string& error);

private:
    // The last line ffmpeg wrote to its log, or "" when it wrote none.
    std::string lastMessage() const;

    pid_t pid_ = -1;
    int input_ = -1;
    int log_ = -1;  // ffmpeg's standard error: an unnamed temporary file
};

// A file name as ffmpeg gets it: a relative name goes through "./" so that it
// is never read as an option ("-x.mp4") or a protocol ("http:...").
std::string ffmpegPath(const std::string& path);
