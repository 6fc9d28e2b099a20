/*
 * Hands pictures from the drawing thread to one writer thread through a bounded queue, guarded by
 * one mutex and one condition variable. The caller takes a buffer(), fills it and passes it to
 * write(), which blocks while depth_ jobs wait. run() takes jobs off the queue, writes each
 * outside the lock through writeJob(), and returns its buffer to spare_ for reuse. failed_ and
 * error_ keep the first failure, after which the queue is emptied and write() refuses. The
 * destructor finishes, sets stopping_ and joins the thread.
 */
#include "recorder/frameWriter.h"

#include <cstdio>
#include <utility>

#include "recorder/ffmpeg.h"
#include "recorder/png.h"

void shrinkPicture(const unsigned char* source, int width, int height, int factor,
                   std::vector<unsigned char>& picture) {
    // Rows are RGBA at 4 bytes a pixel; each source row is factor times wider, and there are
    // factor times as many rows.
    const std::size_t outRow = static_cast<std::size_t>(width) * 4;
    picture.resize(outRow * static_cast<std::size_t>(height));
    if (factor <= 1) {
        std::copy(source, source + picture.size(), picture.begin());
        return;
    }
    const std::size_t inRow = outRow * static_cast<std::size_t>(factor);
    // Each channel sum is at most factor * factor * 255, so it fits an unsigned for any factor the
    // options allow.
    const unsigned blockArea = static_cast<unsigned>(factor * factor);
    std::vector<unsigned> sums(outRow);
    for (int y = 0; y < height; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        // Add the block's rows, then each row's run of `factor` pixels.
        for (int dy = 0; dy < factor; ++dy) {
            const unsigned char* row = source + (static_cast<std::size_t>(y) * factor + dy) * inRow;
            for (int x = 0; x < width; ++x) {
                const unsigned char* p = row + static_cast<std::size_t>(x) * factor * 4;
                unsigned* s = &sums[static_cast<std::size_t>(x) * 4];
                for (int dx = 0; dx < factor; ++dx, p += 4) {
                    s[0] += p[0];
                    s[1] += p[1];
                    s[2] += p[2];
                    s[3] += p[3];
                }
            }
        }
        unsigned char* out = picture.data() + static_cast<std::size_t>(y) * outRow;
        for (std::size_t i = 0; i < outRow; ++i)
            out[i] = static_cast<unsigned char>((sums[i] + blockArea / 2) / blockArea);
    }
}

FrameWriter::FrameWriter(int width, int height, int factor, Ffmpeg* video, std::size_t depth)
    : width_(width), height_(height), factor_(factor), video_(video), depth_(depth < 1 ? 1 : depth) {
    // thread_ is the last member, so every field that run() touches is already set when the thread
    // starts.
    thread_ = std::thread([this] { run(); });
}

FrameWriter::~FrameWriter() {
    // finish() first, so every queued job is written before stopping_ lets run() return.
    finish();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

std::vector<unsigned char> FrameWriter::buffer() {
    std::vector<unsigned char> pixels;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!spare_.empty()) {
            // Reuses a buffer that run() gave back. Resizing keeps its old pixels, which the
            // caller is expected to overwrite.
            pixels = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    pixels.resize(static_cast<std::size_t>(width_) * factor_ * height_ * factor_ * 4);
    return pixels;
}

bool FrameWriter::write(std::vector<unsigned char> pixels, const std::string& path, bool announce) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Blocks while depth_ jobs wait; with depth 2, a third write waits until run() takes one. A
    // failure also wakes it, so that it returns false instead of waiting.
    changed_.wait(lock, [&] { return failed_ || queue_.size() < depth_; });
    if (failed_) return false;
    queue_.push_back(Job{std::move(pixels), path, announce});
    lock.unlock();
    changed_.notify_all();
    return true;
}

bool FrameWriter::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    // busy_ is needed because the queue is already empty while run() is still writing the last
    // job.
    changed_.wait(lock, [&] { return failed_ || (queue_.empty() && !busy_); });
    return !failed_;
}

void FrameWriter::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        // Returns only with the queue empty, so jobs queued before stopping_ are still written.
        if (queue_.empty()) return;  // stopping, with nothing left
        Job job = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        // Wakes a write() that is waiting for room.
        changed_.notify_all();  // room in the queue

        std::string error;
        // Written without the lock, so the drawing thread can queue the next picture in the
        // meantime.
        const bool ok = writeJob(job, error);

        lock.lock();
        busy_ = false;
        spare_.push_back(std::move(job.pixels));
        if (!ok && !failed_) {
            failed_ = true;
            error_ = error;
        }
        // After a failure nothing more is written.
        if (failed_) queue_.clear();
        changed_.notify_all();
    }
}

bool FrameWriter::writeJob(Job& job, std::string& error) {
    const std::size_t drawnSize = static_cast<std::size_t>(width_) * factor_ * height_ * factor_ * 4;
    // A buffer shorter than the drawn size fails the job instead of being shrunk or written.
    if (job.pixels.size() < drawnSize) {
        error = "no picture to write";
        return false;
    }
    const std::vector<unsigned char>* picture = &job.pixels;
    if (factor_ > 1) {
        // small_ is used only on this thread, so it needs no lock.
        shrinkPicture(job.pixels.data(), width_, height_, factor_, small_);
        picture = &small_;
    }
    // The video gets the raw RGBA bytes of the output size, rows in the order read back; path and
    // announce play no part then.
    if (video_) return video_->write(picture->data(), static_cast<std::size_t>(width_) * height_ * 4, error);
    if (!writePng(job.path, width_, height_, *picture, error)) return false;
    if (job.announce) {
        std::printf("%s\n", job.path.c_str());
        std::fflush(stdout);
    }
    return true;
}
