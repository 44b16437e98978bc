// torvinka-metafile-renderer WIDTH HEIGHT NAME: draws the metafile on its
// standard input at WIDTH x HEIGHT pixels (0 0: at its own size) and writes
// the picture to its standard output (budget.h). NAME is the file's name for
// messages. The program starts one per drawing: whatever a crafted file does
// to libwmf or libemf2svg (run for minutes, take the memory, read past a
// buffer, abort) ends here, within the budget, and never in the program.

#include <sys/resource.h>
#include <unistd.h>

#include <QGuiApplication>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>

#include "vcl/pictures.h"
#include "vcl/qt/metafile/budget.h"
#include "vcl/qt/metafile/check.h"
#include "vcl/qt/metafile/draw.h"

namespace {

using namespace vcl::metafile;

void Limit(int resource, rlim_t soft, rlim_t hard) {
    const rlimit limit{soft, hard};
    setrlimit(resource, &limit);
}

// Before the file is read: processor time (SIGXCPU ends the process at the
// soft limit), address space (an allocation past it fails), no core files.
// AddressSanitizer reserves terabytes of address
// space for its shadow, so a sanitizer build limits time alone.
void LimitSelf() {
    Limit(RLIMIT_CPU, kCpuSeconds, kCpuSeconds + 1);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    Limit(RLIMIT_AS, kAddressSpaceBytes, kAddressSpaceBytes);
#endif
    Limit(RLIMIT_CORE, 0, 0);
}

bool WriteAll(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(STDOUT_FILENO, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

int Refuse(const std::string& message) {
    return WriteAll(kRefusal, 2) && WriteAll(message.data(), message.size()) ? 0 : 1;
}

void PutWord(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

int main(int argc, char** argv) {
    LimitSelf();
    if (argc != 4) return 2;
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    const std::string fileName = argv[3];
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) return 2;
    try {
        QByteArray bytes;
        char buffer[65536];
        for (;;) {
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return 1;
            if (n == 0) break;
            bytes.append(buffer, n);
            if (static_cast<std::uint64_t>(bytes.size()) > kMaxFileBytes) break;
        }
        const Plan plan = Check(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), fileName);
        QSize size(width, height);
        if (size.isEmpty() && plan.width > 0) size = QSize(plan.width, plan.height);
        QImage image;
        if (plan.kind == Kind::Emf) {
            // Converted at its own size (libemf2svg does not scale the two
            // ways alike), before Qt starts: libemf2svg ends with FcFini().
            const QByteArray svg = EmfToSvg(bytes, QSize(plan.width, plan.height), fileName);
            qputenv("QT_QPA_PLATFORM", "offscreen");
            int qtArgc = 1;
            QGuiApplication application(qtArgc, argv);
            image = DrawSvg(svg, size, fileName);
        } else {
            image = DrawWmf(bytes, plan, size, fileName);
        }
        image = image.convertToFormat(QImage::Format_RGB32);
        if (image.isNull()) return Refuse("Не удалось нарисовать метафайл «" + fileName + "»: не хватило памяти");
        std::string header(kPicture, 2);
        PutWord(header, static_cast<std::uint32_t>(image.width()));
        PutWord(header, static_cast<std::uint32_t>(image.height()));
        if (!WriteAll(header.data(), header.size())) return 1;
        for (int y = 0; y < image.height(); ++y)
            if (!WriteAll(reinterpret_cast<const char*>(image.constScanLine(y)), static_cast<std::size_t>(image.width()) * 4))
                return 1;
        return 0;
    } catch (const vcl::EInvalidGraphic& e) {
        return Refuse(e.Message());
    } catch (const std::bad_alloc&) {
        return Refuse("Метафайл «" + fileName + "» не удалось нарисовать: ему мало " +
                      std::to_string(kAddressSpaceBytes >> 20) + " МБ памяти, отведённых на рисование");
    }
}
