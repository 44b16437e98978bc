#include "rtl/files.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <utility>

#include "rtl/syserror.h"

namespace rtl {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        UniqueFd old(std::exchange(fd_, other.Release()));
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::Release() noexcept { return std::exchange(fd_, -1); }

namespace {

// Read-only, and never waiting for a writer (a pipe) or a carrier (a line):
// the caller checks the kind of file before it reads a byte.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

std::string Quoted(const std::string& name) { return "«" + name + "»"; }

[[noreturn]] void FailOpen(const std::string& path, int error) {
    throw EFileOpenError("Не удалось открыть файл " + Quoted(path) + ": " + rtl::SystemErrorText(error), path, error);
}

[[noreturn]] void FailOutside(const std::string& path, const std::string& folder) {
    throw EFileOpenError("Не удалось открыть файл " + Quoted(path) + ": он находится вне папки " + Quoted(folder) +
                             " (ссылка ведёт за её пределы), такой файл не загружается",
                         path, 0);
}

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "папка";
    if (S_ISFIFO(mode)) return "именованный канал";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "устройство";
    if (S_ISSOCK(mode)) return "сокет";
    return "особый файл";
}

// Refuses anything but a regular file; `fd` may be an O_PATH descriptor.
void RequireRegular(int fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) FailOpen(path, errno);
    if (!S_ISREG(st.st_mode))
        throw EFileOpenError("Не удалось открыть файл " + Quoted(path) + ": это не обычный файл, а " +
                                 KindOf(st.st_mode) + ", изображение из него не загружается",
                             path, 0);
}

// The open failed with `error`. A socket (and a device without a driver)
// fails with ENXIO, which says nothing to a user: a lookup that opens
// nothing tells what the file is.
[[noreturn]] void FailOpenOf(int dir, const std::string& name, const open_how& how, const std::string& path,
                             int error) {
    if (error == ENXIO) {
        open_how lookup = how;
        lookup.flags = O_PATH | O_CLOEXEC;
        const UniqueFd found(dir == AT_FDCWD ? ::open(name.c_str(), static_cast<int>(lookup.flags))
                                             : static_cast<int>(::syscall(SYS_openat2, dir, name.c_str(), &lookup,
                                                                          sizeof lookup)));
        if (found) RequireRegular(found.Get(), path);
    }
    FailOpen(path, error);
}

// A regular file opened non-blocking goes back to blocking reads.
UniqueFd Blocking(UniqueFd fd, const std::string& path) {
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) FailOpen(path, errno);
    return fd;
}

// The part of `path` after `folder` + "/"; `path` must start so, and the
// rest's own ".." parts must not climb above the folder. (Links are the
// resolver's business.)
std::string RestBeneath(const std::string& path, const std::string& folder) {
    if (path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 ||
        path[folder.size()] != '/')
        FailOutside(path, folder);
    std::string rest = path.substr(folder.size() + 1);
    int depth = 0;
    for (std::size_t start = 0; start <= rest.size();) {
        const std::size_t end = std::min(rest.find('/', start), rest.size());
        const std::string_view part(rest.data() + start, end - start);
        if (part == "..") {
            if (--depth < 0) FailOutside(path, folder);
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return rest;
}

UniqueFd OpenFolder(const std::string& path, const std::string& folder) {
    UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir) FailOpen(path, errno);
    return dir;
}

// Where an open descriptor's file really is, from /proc; "" when /proc cannot say.
std::string RealPlace(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char target[PATH_MAX + 1];
    const ssize_t length = ::readlink(link.c_str(), target, PATH_MAX);
    if (length <= 0) return {};
    return std::string(target, static_cast<std::size_t>(length));
}

}  // namespace

UniqueFd OpenRegularFileBeneathWithoutOpenat2(const std::string& path, const std::string& folder) {
    const std::string rest = RestBeneath(path, folder);
    const UniqueFd dir = OpenFolder(path, folder);
    // O_PATH opens nothing: a pipe or a device is looked up, not opened.
    UniqueFd found(::openat(dir.Get(), rest.c_str(), O_PATH | O_CLOEXEC));
    if (!found) FailOpen(path, errno);
    const std::string folderPlace = RealPlace(dir.Get());
    const std::string filePlace = RealPlace(found.Get());
    if (folderPlace.empty() || filePlace.empty()) FailOpen(path, EACCES);
    const std::string prefix = folderPlace == "/" ? folderPlace : folderPlace + "/";
    if (filePlace.compare(0, prefix.size(), prefix) != 0) FailOutside(path, folder);
    RequireRegular(found.Get(), path);
    // Reopening through /proc opens the very file looked up, wherever links
    // have moved since.
    UniqueFd file(::open(("/proc/self/fd/" + std::to_string(found.Get())).c_str(), kOpenFlags));
    if (!file) FailOpen(path, errno);
    return Blocking(std::move(file), path);
}

UniqueFd OpenRegularFile(const std::string& path, const std::string& folder) {
    if (folder.empty()) {
        UniqueFd file(::open(path.c_str(), kOpenFlags));
        if (!file) FailOpenOf(AT_FDCWD, path, open_how{}, path, errno);
        RequireRegular(file.Get(), path);
        return Blocking(std::move(file), path);
    }

    const std::string rest = RestBeneath(path, folder);
    const UniqueFd dir = OpenFolder(path, folder);
    open_how how{};
    how.flags = kOpenFlags;
    // Beneath: no absolute link, no ".." above the folder, no /proc magic link.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    UniqueFd file(static_cast<int>(::syscall(SYS_openat2, dir.Get(), rest.c_str(), &how, sizeof how)));
    if (!file) {
        const int error = errno;
        // An old kernel, or a sandbox that filters the call.
        if (error == ENOSYS || error == EPERM) return OpenRegularFileBeneathWithoutOpenat2(path, folder);
        if (error == EXDEV) FailOutside(path, folder);
        FailOpenOf(dir.Get(), rest, how, path, error);
    }
    RequireRegular(file.Get(), path);
    return Blocking(std::move(file), path);
}

}  // namespace rtl
