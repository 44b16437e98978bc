#pragma once
// Opening files the user's data names, safely: only regular files, never
// blocking in open (a named pipe or a device named like a picture), and, for
// a file inside a given folder, never outside that folder whatever links lie
// in the way.

#include <string>

#include "rtl/sysutils.h"

namespace rtl {

// A file descriptor owned alone; closed when the object goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int Get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    int Release() noexcept;

private:
    int fd_ = -1;
};

// The file cannot be opened: missing, unreadable, not a regular file, or
// outside the folder it must stay in. The message is Russian and names the
// file; SystemError() is errno, or 0 when the system opened the file and we
// refused it.
class EFileOpenError : public Exception {
public:
    EFileOpenError(std::string message, std::string fileName, int systemError)
        : Exception(std::move(message)), fileName_(std::move(fileName)), systemError_(systemError) {}
    const std::string& FileName() const noexcept { return fileName_; }
    int SystemError() const noexcept { return systemError_; }

private:
    std::string fileName_;
    int systemError_;
};

// Opens `path` for reading, blocking mode, close-on-exec. Only a regular file
// is accepted: a named pipe, device, folder or socket raises EFileOpenError
// without blocking and without being read.
//
// With a non-empty `folder`, `path` is `folder` + "/" + a relative rest, and
// the rest is resolved beneath the folder: a link (or "..") that leads out of
// it, even on the way, raises EFileOpenError. The folder itself is opened as
// named, following links, so that it may be a link to a shared mount; links
// beneath it that stay beneath it work.
UniqueFd OpenRegularFile(const std::string& path, const std::string& folder = {});

// The resolution beneath a folder that OpenRegularFile falls back to where the
// kernel lacks openat2: the file is looked up with O_PATH (no open of a device
// or pipe), and the place it really is, as /proc/self/fd tells, must lie
// inside the folder's real place. Exposed so that the tests run both ways.
UniqueFd OpenRegularFileBeneathWithoutOpenat2(const std::string& path, const std::string& folder);

}  // namespace rtl
