/*
 * Runs ffmpeg as a child process through posix_spawnp with an argument vector, optionally feeding
 * its standard input through a pipe, and turns its end into a one-line error. start() first ends
 * any earlier run through finish(), then builds the words, makes the pipe and an unnamed log file
 * for the child's standard error, and spawns. write() pushes bytes into the pipe; finish() closes
 * it so ffmpeg sees the end of its input, reaps the child and, on failure, appends the last log
 * line that lastMessage() reads. pid_, input_ and log_ are -1 when absent.
 */
#include "recorder/ffmpeg.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

// Passed to posix_spawnp so ffmpeg inherits this process's environment, including the PATH that
// posix_spawnp searches.
extern char** environ;

// The error is dropped because a destructor cannot report it. The log is closed here as well,
// since finish() returns before closing log_ when nothing is running or the wait fails.
Ffmpeg::~Ffmpeg() {
    std::string ignored;
    finish(ignored);
    if (log_ >= 0) close(log_);
}

bool Ffmpeg::start(const std::vector<std::string>& args, Input input, std::string& error) {
    std::string ignored;
    // Ends any earlier run first, so a second start() never leaves a child unreaped or its pipe
    // open.
    finish(ignored);

    std::vector<std::string> words = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into `words`, so `words` must stay alive until posix_spawnp returns.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int fds[2] = {-1, -1};
    if (input == Input::pipe) {
        if (pipe(fds) != 0) {
            error = std::string("cannot make a pipe to ffmpeg: ") + std::strerror(errno);
            return false;
        }
        // Only ffmpeg's standard input stays open in ffmpeg.
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        // Close-on-exec keeps the write end out of ffmpeg. If ffmpeg held that end, closing input_
        // in finish() would never give it end of file, and waitpid would wait forever. The read
        // end still reaches ffmpeg as descriptor 0, because dup2 onto standard input clears the
        // flag there.
        fcntl(fds[1], F_SETFD, FD_CLOEXEC);
        std::signal(SIGPIPE, SIG_IGN);
    }

    // ffmpeg's messages go to a file no one else sees, for the one line of a failure.
    if (log_ >= 0) close(log_);
    log_ = -1;
    // dup keeps a descriptor to the temporary file after fclose, so the log lasts exactly as long
    // as log_ does.
    if (std::FILE* log = std::tmpfile()) {
        log_ = dup(fileno(log));
        std::fclose(log);
        if (log_ >= 0) fcntl(log_, F_SETFD, FD_CLOEXEC);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With no log, ffmpeg's errors are discarded, and lastMessage() returns "" so failures carry
    // no detail.
    if (log_ >= 0)
        posix_spawn_file_actions_adddup2(&actions, log_, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (input == Input::pipe)
        posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // ffmpeg gets the default SIGPIPE whatever this process ignores.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    // An ignored signal stays ignored across exec. Resetting SIGPIPE here undoes, in the child
    // only, the SIG_IGN set above.
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    // posix_spawnp returns an error number instead of setting errno, hence strerror(result) below.
    // pid_ is reset to -1 on failure so that finish() does not wait on it.
    const int result = posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The read end now belongs to ffmpeg. Closing this copy means that when ffmpeg exits, the pipe
    // breaks and write() fails instead of blocking.
    if (fds[0] >= 0) close(fds[0]);
    if (result != 0) {
        if (fds[1] >= 0) close(fds[1]);
        pid_ = -1;
        error = std::string("cannot start ffmpeg: ") + std::strerror(result);
        return false;
    }
    input_ = fds[1];
    return true;
}

bool Ffmpeg::write(const unsigned char* data, std::size_t size, std::string& error) {
    while (size > 0) {
        // With no pipe (Input::none, or after finish()), this counts as a failed write. A pipe
        // whose reader is gone gives -1 with EPIPE, because SIGPIPE is ignored.
        const ssize_t n = input_ >= 0 ? ::write(input_, data, size) : -1;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "ffmpeg stopped taking frames";
            return false;
        }
        // Partial writes move the pointer on; for example, 1000 bytes taken of 4096 leaves 3096 to
        // send on the next pass.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool Ffmpeg::finish(std::string& error) {
    // Closing the pipe first gives ffmpeg end of input so it can finish its output and exit.
    // Waiting with the pipe still open would block a piped run forever.
    if (input_ >= 0) close(input_);
    input_ = -1;
    if (pid_ < 0) return true;
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(pid_, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // Cleared even when the wait fails, so the destructor does not wait on the same child again.
    pid_ = -1;
    if (waited < 0) {
        error = std::string("cannot wait for ffmpeg: ") + std::strerror(errno);
        return false;
    }
    // Read before the log is closed, and used only when the run failed.
    const std::string message = lastMessage();
    if (log_ >= 0) close(log_);
    log_ = -1;
    if (WIFSIGNALED(status)) {
        error = "ffmpeg ended by signal " + std::to_string(WTERMSIG(status));
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // An end that is neither a normal exit nor a signal reports exit code -1.
        error = "ffmpeg failed with exit code " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    } else {
        return true;
    }
    if (!message.empty()) error += ": " + message;
    return false;
}

std::string Ffmpeg::lastMessage() const {
    if (log_ < 0) return "";
    // The tail is enough for the last line.
    const off_t size = lseek(log_, 0, SEEK_END);
    if (size <= 0) return "";
    // At most the last 4096 bytes are read, at an absolute offset; for example, a 10000-byte log
    // is read from byte 5904. Trailing line breaks and spaces are trimmed, then the text after the
    // last remaining line break is returned.
    const off_t from = size > 4096 ? size - 4096 : 0;
    std::string text(static_cast<std::size_t>(size - from), '\0');
    const ssize_t got = pread(log_, text.data(), text.size(), from);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    const std::size_t start = text.find_last_of("\r\n");
    return start == std::string::npos ? text : text.substr(start + 1);
}

bool Ffmpeg::run(const std::vector<std::string>& args, std::string& error) {
    Ffmpeg ffmpeg;
    // finish() runs only when start() succeeded; both report into the same error.
    return ffmpeg.start(args, Input::none, error) && ffmpeg.finish(error);
}

// An absolute path is passed unchanged, and any other gets "./" in front, so "out.mp4" becomes
// "./out.mp4" and an empty name becomes "./".
std::string ffmpegPath(const std::string& path) { return !path.empty() && path[0] == '/' ? path : "./" + path; }
