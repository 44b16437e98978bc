/*
 * Brings a chosen picture under the photo folder, returns the text for the row's Photo, and takes
 * the copy back if the row is not written. Both entry points ask InsidePhotoFolder first, so a
 * picture that already lies there is neither copied nor removed. Paths start from the working
 * directory, which must stay the same between the two calls.
 */
#include "catalogue/photo_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "catalogue/categories.h"
#include "rtl/files.h"
#include "rtl/syserror.h"

namespace catalogue {

namespace fs = std::filesystem;

namespace {

// Where `chosen` lies beneath the photo folder, "" when it does not.
std::string InsidePhotoFolder(const std::string& chosen) {
    std::error_code ec;
    // The weak form accepts a path whose last parts do not exist, such as a photo folder not made
    // yet.
    const fs::path folder = fs::weakly_canonical(fs::absolute(std::string(kPhotoDirectory)), ec);
    const fs::path file = fs::weakly_canonical(fs::absolute(chosen), ec);
    if (ec) return {};
    const fs::path relative = file.lexically_relative(folder);
    // The comparison goes by whole path parts: photo/a/b.jpg gives "a/b.jpg", while photos/b.jpg
    // gives "../photos/b.jpg" and counts as outside.
    if (relative.empty() || *relative.begin() == ".." || relative.is_absolute()) return {};
    return relative.generic_string();
}

// The message ends by saying nothing was written, so a caller must remove a partial copy before
// calling this.
[[noreturn]] void Fail(const std::string& what, const std::string& file, int error) {
    throw rtl::Exception(what + " «" + file + "»: " + rtl::SystemErrorText(error) + ". Ничего не записано.");
}

std::vector<char> ReadAll(const std::string& chosen) {
    rtl::UniqueFd in = rtl::OpenRegularFile(chosen);
    std::vector<char> bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(in.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("Не удалось прочитать файл изображения", chosen, errno);
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

}  // namespace

std::string KeepPicture(const std::string& chosen) {
    if (std::string inside = InsidePhotoFolder(chosen); !inside.empty()) return inside;
    // Read whole before the folder or the copy is made, so an unreadable source leaves nothing
    // behind.
    const std::vector<char> bytes = ReadAll(chosen);
    const std::string folder(kPhotoDirectory);
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) Fail("Не удалось создать папку", folder, errno);
    // A backslash would part folders in a Photo value.
    std::string name = fs::path(chosen).filename().string();
    for (char& c : name)
        if (c == '\\') c = '_';
    const fs::path base(name);
    // Split at the last dot: "a.b.jpg" is tried as is, then as "a.b-2.jpg".
    const std::string stem = base.stem().string(), extension = base.extension().string();
    for (int n = 1;; ++n) {
        const std::string candidate = stem + (n > 1 ? "-" + std::to_string(n) : std::string()) + extension;
        const std::string path = folder + "/" + candidate;
        // O_EXCL: a name taken meanwhile, by a file or a link, is never written.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        // Only a taken name moves on to the next number; repeating on other errors, such as a full
        // disk, might never end.
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) Fail("Не удалось создать файл изображения", path, errno);
        rtl::UniqueFd out(fd);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                // Saved first, since unlink may change errno.
                const int error = errno;
                unlink(path.c_str());
                Fail("Не удалось записать файл изображения", path, error);
            }
            // write may take fewer bytes than asked, so the next round goes on from here.
            done += static_cast<std::size_t>(w);
        }
        if (fsync(fd) != 0) {
            const int error = errno;
            unlink(path.c_str());
            Fail("Не удалось записать файл изображения", path, error);
        }
        return candidate;
    }
}

void ForgetPicture(const std::string& photo, const std::string& chosen) {
    // An empty `photo` would make the path below name the folder itself.
    if (photo.empty() || !InsidePhotoFolder(chosen).empty()) return;
    unlink((std::string(kPhotoDirectory) + "/" + photo).c_str());
}

}  // namespace catalogue
