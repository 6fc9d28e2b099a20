// The recorder's output side: pictures go to PNG files or to the video pipe
// on a thread of their own, so the next frame draws while the last one is
// compressed and written.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class Ffmpeg;

// Shrinks a picture drawn `factor` times larger each way to width x height:
// every output pixel is the rounded mean of its factor x factor block, in
// each of the four channels. `source` holds (width * factor) x (height *
// factor) RGBA pixels row after row; `picture` gets width x height, rows in
// the same order. With factor 1 the picture is a copy of the source.
void shrinkPicture(const unsigned char* source, int width, int height, int factor, std::vector<unsigned char>& picture);

// Writes the pictures it is handed, in the order given, on its own thread.
// Each picture is read back drawn `factor` times larger (see --supersample)
// and shrunk there. At most `depth` pictures wait at a time: handing over
// more waits for room, so a slow disk or encoder holds the drawing back
// instead of filling the memory.
//
// The first failure stops the writing: later pictures are dropped, write()
// returns false from then on and error() holds the one-line reason. A
// failure is never lost: finish() reports it too.
class FrameWriter {
public:
    // Pictures of width x height (the size written), drawn factor times
    // larger. With `video` set they go to its pipe (bottom-up RGBA rows as
    // read back), otherwise to PNG files.
    FrameWriter(int width, int height, int factor, Ffmpeg* video, std::size_t depth = 2);
    ~FrameWriter();
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // A buffer of the drawn size to read the next picture into (it may hold
    // an earlier picture's pixels).
    std::vector<unsigned char> buffer();

    // Queues `pixels` (bottom-up RGBA rows of the drawn size) for the PNG
    // file `path`, or for the video when there is one. With `announce` the
    // path is printed on stdout once the file is written. False once writing
    // has failed.
    bool write(std::vector<unsigned char> pixels, const std::string& path = std::string(), bool announce = false);

    // Waits until everything queued is written. False when any writing failed.
    bool finish();

    const std::string& error() const { return error_; }

private:
    struct Job {
        std::vector<unsigned char> pixels;
        std::string path;
        bool announce = false;
    };
    void run();
    bool writeJob(Job& job, std::string& error);

    const int width_, height_, factor_;
    Ffmpeg* const video_;
    const std::size_t depth_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    std::vector<std::vector<unsigned char>> spare_;  // buffers given back after writing
    bool busy_ = false;                              // the thread is writing a job taken off the queue
    bool stopping_ = false;                          // no more jobs come
    bool failed_ = false;
    std::string error_;                 // set once, when failed_ turns true
    std::vector<unsigned char> small_;  // the shrunk picture (writer thread only)
    std::thread thread_;
};
