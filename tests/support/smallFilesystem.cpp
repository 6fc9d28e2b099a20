/*
 * Mounts a size-limited tmpfs on a fresh temporary folder for full-disk tests and unmounts it
 * again on destruction; fill writes one filler file until free space nearly runs out.
 */
#include "support/smallFilesystem.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

SmallFilesystem::SmallFilesystem(std::size_t bytes) {
    path_ = testing::TempDir() + "/small-fsXXXXXX";
    if (!mkdtemp(path_.data())) {
        reason_ = "cannot make a folder to mount on: " + std::string(std::strerror(errno));
        // Clearing the path keeps the destructor from removing anything.
        path_.clear();
        return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    if (mount("orvalune-test", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        reason_ = "cannot mount a small tmpfs here (" + std::string(std::strerror(errno)) +
                  "); the full-disk case needs root";
        // The folder and path_ stay, so the destructor removes the empty folder even though
        // nothing was mounted.
        return;
    }
    mounted_ = true;
}

SmallFilesystem::~SmallFilesystem() {
    // MNT_DETACH detaches the mount even while files in it are still open, so the rmdir after it
    // can remove the folder.
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    if (!path_.empty()) rmdir(path_.c_str());
}

bool SmallFilesystem::fill(std::size_t leave) {
    std::FILE* filler = std::fopen((path_ + "/filler").c_str(), "wb");
    if (!filler) return false;
    std::vector<char> block(4096, 'x');
    for (;;) {
        struct statvfs info;
        if (statvfs(path_.c_str(), &info) != 0) break;
        const unsigned long long free = static_cast<unsigned long long>(info.f_bavail) * info.f_frsize;
        // Stops before a block would take free space below leave: with leave 1000 and 4096-byte
        // blocks, writing ends once fewer than 5096 bytes are free. Each block is flushed so the
        // next statvfs sees it.
        if (free < leave + block.size()) break;
        if (std::fwrite(block.data(), 1, block.size(), filler) != block.size() || std::fflush(filler) != 0) break;
    }
    // The result reflects only opening and closing the filler; a failed write or statvfs just ends
    // the loop.
    return std::fclose(filler) == 0;
}

std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    // Sorted because readdir returns names in no defined order.
    std::sort(names.begin(), names.end());
    return names;
}
