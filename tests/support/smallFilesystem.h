#pragma once
// A small, full-able filesystem for tests of what a full disk does: a tmpfs of
// a given size mounted on a fresh folder under the test's temporary directory,
// unmounted and removed again when the object ends. Mounting needs root (CI
// runs as root); where it is refused, ready() is false and reason() says why,
// for GTEST_SKIP.
//
//     SmallFilesystem disk(2 << 20);
//     if (!disk.ready()) GTEST_SKIP() << disk.reason();
//     ... write into disk.path() until it is full ...

#include <cstddef>
#include <string>
#include <vector>

class SmallFilesystem {
public:
    explicit SmallFilesystem(std::size_t bytes);
    ~SmallFilesystem();
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;

    bool ready() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    const std::string& path() const { return path_; }

    // Fills the filesystem with one file until fewer than `leave` bytes remain.
    bool fill(std::size_t leave);

private:
    std::string path_;
    std::string reason_;
    bool mounted_ = false;
};

// The names in `folder` (without "." and ".."), sorted.
std::vector<std::string> folderEntries(const std::string& folder);
