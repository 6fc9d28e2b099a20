#pragma once
// Output files that never replace the user's file with a broken one.
//
// A SafeOutput writes beside its target, in the same folder, under a fresh
// temporary name (".NAME.PID-N.part.EXT", created exclusively, with the mode
// an ordinary new file gets under the user's umask). commit() flushes and
// syncs it and renames it over the target in one step; until then the target
// is untouched. A SafeOutput that is not committed removes its temporary file
// when it ends, and Ctrl-C (SIGINT) or SIGTERM removes every temporary file
// still open before the process dies of the signal. So a full disk, an error
// or a signal leaves the old file as it was and nothing half-written.
//
//     SafeOutput out("song.wav");
//     if (!out.open(error)) ...;
//     std::fwrite(..., out.file());          // or hand out.temporaryPath() to a program
//     if (!out.commit(error)) ...;           // "cannot write song.wav: No space left on device"
//
// Works the same on Windows, where the rename replaces the target in place.

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

struct SafeOutputFile;

class SafeOutput {
public:
    explicit SafeOutput(std::string target);
    ~SafeOutput();
    SafeOutput(const SafeOutput&) = delete;
    SafeOutput& operator=(const SafeOutput&) = delete;

    // Creates the temporary file and opens it for writing (binary). False
    // with a one-line reason ("cannot write TARGET: ...") when it cannot.
    bool open(std::string& error);

    // The open stream (null before open() and after commit()/abandon()).
    std::FILE* file() const { return file_; }
    // Where the bytes go until commit(): hand this to another program that
    // writes the file itself. It keeps the target's extension.
    // A target that is a named pipe or a device is written directly: then this
    // is the target itself.
    const std::string& temporaryPath() const { return direct_ ? target_ : temporary_; }
    const std::string& target() const { return target_; }

    // Flushes, syncs and closes the file and renames it over the target.
    // False with a one-line reason when any of it fails (a write that failed
    // earlier included); the temporary file is gone then and the target as
    // it was.
    bool commit(std::string& error);
    // Closes and removes the temporary file; the target stays as it was.
    void abandon();

private:
    std::string target_;
    std::string temporary_;
    std::FILE* file_ = nullptr;
    bool direct_ = false;                     // the target is a pipe or a device, written in place
    std::unique_ptr<SafeOutputFile> record_;  // the file's descriptor and the reason a write failed
    int slot_ = -1;                           // in the list the signal handler cleans up
};

// Writes `size` bytes to `path` through a SafeOutput.
bool writeFileSafely(const std::string& path, const void* data, std::size_t size, std::string& error);

// The temporary name SafeOutput uses for `target` with the number `serial`
// (exposed for tests).
std::string safeOutputTemporaryName(const std::string& target, unsigned long serial);
