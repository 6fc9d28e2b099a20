#include "platform/safeOutput.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#ifdef _WIN32
#include <windows.h>

#include <io.h>
#include <process.h>
#else
#include <unistd.h>

#include <climits>
#include <cstdlib>
#endif

// The open temporary file under the stream.
struct SafeOutputFile {
    int fd = -1;
    int error = 0;  // errno of the first failed write
};

namespace {

// ---------------------------------------------------------------------------
// The temporary files a signal must remove. A fixed table of plain byte
// buffers, so that the handler touches nothing but memory and unlink().
// ---------------------------------------------------------------------------

constexpr int kSlots = 32;
constexpr std::size_t kPathBytes = 4096;

struct Slot {
    std::atomic<int> state{0};  // 0 free, 1 being filled, 2 holds a path
    char path[kPathBytes];
};

Slot slots[kSlots];

void removeFile(const char* path) {
#ifdef _WIN32
    // Our own handle is still open: the file goes once the process ends.
    DeleteFileA(path);
#else
    unlink(path);
#endif
}

extern "C" void removeTemporariesAndDie(int sig) {
    for (Slot& slot : slots) {
        if (slot.state.load(std::memory_order_acquire) == 2) removeFile(slot.path);
    }
    // Die of the signal as the process would have without this handler.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Checked at every open, so that a handler the program set meanwhile is kept
// and a signal reset to its default gets ours again.
void installSignalHandlers() {
#ifdef _WIN32
    for (int sig : {SIGINT, SIGTERM}) {
        // A program that handles or ignores the signal itself keeps doing so.
        void (*previous)(int) = std::signal(sig, removeTemporariesAndDie);
        if (previous != SIG_DFL && previous != SIG_ERR && previous != removeTemporariesAndDie)
            std::signal(sig, previous);
    }
#else
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current;
        if (sigaction(sig, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL)
            continue;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = removeTemporariesAndDie;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
#endif
}

int takeSlot(const std::string& path) {
    if (path.size() >= kPathBytes) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (!slots[i].state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        slots[i].state.store(2, std::memory_order_release);
        return i;
    }
    return -1;  // more open outputs than slots: still safe, only not removed on a signal
}

void releaseSlot(int& slot) {
    if (slot >= 0) slots[slot].state.store(0, std::memory_order_release);
    slot = -1;
}

std::string reason(int error) { return error != 0 ? std::strerror(error) : "write error"; }

int processId() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

// The file a target name stands for: a symbolic link is written through, so
// the file it points to is replaced, not the link.
std::string resolvedTarget(const std::string& target) {
#ifndef _WIN32
    struct stat info;
    if (lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(target.c_str(), resolved)) return resolved;
    }
#endif
    return target;
}

// A target that exists and is not a regular file (a named pipe, a device such
// as /dev/null): nothing is replaced there, the bytes go straight to it.
bool isStreamTarget(const std::string& target) {
#ifndef _WIN32
    struct stat info;
    return stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
#else
    (void)target;
    return false;
#endif
}

std::size_t nameStart(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}

// Creates `path` exclusively for writing; the umask shapes its mode as for
// any new file. On Linux the stream writes through `record`, which keeps the
// reason of a failed write (stdio itself forgets it).

#ifndef _WIN32
ssize_t recordWrite(void* cookie, const char* data, std::size_t size) {
    auto* record = static_cast<SafeOutputFile*>(cookie);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(record->fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (record->error == 0) record->error = n < 0 ? errno : EIO;
            return done > 0 ? static_cast<ssize_t>(done) : -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

int recordClose(void* cookie) {
    auto* record = static_cast<SafeOutputFile*>(cookie);
    const int result = close(record->fd);
    record->fd = -1;
    return result;
}
#endif

std::FILE* createExclusive(const std::string& path, SafeOutputFile& record, int& error) {
    record.error = 0;
#ifdef _WIN32
    // Shared for deletion, so that the signal handler can remove it while open.
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = GetLastError() == ERROR_FILE_EXISTS ? EEXIST : EACCES;
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        error = EMFILE;
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (!file) {
        error = errno;
        _close(fd);
        return nullptr;
    }
    record.fd = fd;
    return file;
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    record.fd = fd;
    record.error = 0;
    const cookie_io_functions_t functions = {nullptr, recordWrite, nullptr, recordClose};
    std::FILE* file = fopencookie(&record, "wb", functions);
    if (!file) {
        error = errno;
        close(fd);
        record.fd = -1;
    }
    return file;
#endif
}

bool syncFile(const SafeOutputFile& record) {
#ifdef _WIN32
    return _commit(record.fd) == 0;
#else
    return fsync(record.fd) == 0;
#endif
}

bool replaceFile(const std::string& from, const std::string& to) {
#ifdef _WIN32
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    if (std::rename(from.c_str(), to.c_str()) != 0) return false;
    // The new name itself lasts once its folder is synced.
    const std::size_t start = nameStart(to);
    const std::string folder = start == 0 ? "." : to.substr(0, start);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    return true;
#endif
}

std::atomic<unsigned long> nextSerial{1};

}  // namespace

std::string safeOutputTemporaryName(const std::string& target, unsigned long serial) {
    const std::size_t start = nameStart(target);
    const std::string name = target.substr(start);
    // The extension stays last, for programs that choose a format by it.
    const std::size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : "";
    return target.substr(0, start) + "." + stem + "." + std::to_string(processId()) + "-" + std::to_string(serial) +
           ".part" + extension;
}

SafeOutput::SafeOutput(std::string target)
    : target_(resolvedTarget(target)), record_(std::make_unique<SafeOutputFile>()) {}

SafeOutput::~SafeOutput() { abandon(); }

bool SafeOutput::open(std::string& error) {
    abandon();
    if (isStreamTarget(target_)) {
        direct_ = true;
        errno = 0;
        file_ = std::fopen(target_.c_str(), "wb");
        if (file_) return true;
        error = "cannot write " + target_ + ": " + reason(errno);
        return false;
    }
    direct_ = false;
    installSignalHandlers();
    int why = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ = safeOutputTemporaryName(target_, nextSerial++);
        // Listed before it exists, so that no moment leaves it behind.
        slot_ = takeSlot(temporary_);
        file_ = createExclusive(temporary_, *record_, why);
        if (file_) return true;
        releaseSlot(slot_);
        if (why != EEXIST) break;
    }
    temporary_.clear();
    error = "cannot write " + target_ + ": " + reason(why);
    return false;
}

bool SafeOutput::commit(std::string& error) {
    if (!file_) {
        error = "cannot write " + target_ + ": it is not open";
        return false;
    }
    errno = 0;
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
    int why = record_->error != 0 ? record_->error : errno;
    if (direct_) {
        if (std::fclose(file_) != 0 && ok) why = errno, ok = false;
        file_ = nullptr;
        if (!ok) error = "cannot write " + target_ + ": " + reason(why);
        return ok;
    }
    if (ok && !syncFile(*record_)) {
        ok = false;
        why = errno;
    }
    if (std::fclose(file_) != 0 && ok) {
        ok = false;
        why = errno;
    }
    file_ = nullptr;
    if (ok && !replaceFile(temporary_, target_)) {
        ok = false;
#ifdef _WIN32
        why = EACCES;
#else
        why = errno;
#endif
    }
    if (!ok) {
        removeFile(temporary_.c_str());
        error = "cannot write " + target_ + ": " + reason(why);
    }
    releaseSlot(slot_);
    temporary_.clear();
    return ok;
}

void SafeOutput::abandon() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty()) removeFile(temporary_.c_str());
    releaseSlot(slot_);
    temporary_.clear();
}

bool writeFileSafely(const std::string& path, const void* data, std::size_t size, std::string& error) {
    SafeOutput out(path);
    if (!out.open(error)) return false;
    if (size > 0 && std::fwrite(data, 1, size, out.file()) != size) {
        out.commit(error);  // fails with the write's reason and removes the file
        return false;
    }
    return out.commit(error);
}
