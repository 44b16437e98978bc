// Windows metafiles, drawn in a renderer process of their own
// (torvinka-metafile-renderer, vcl/qt/metafile/renderer.cpp): libwmf and
// libemf2svg are not safe on crafted files, and a file 4 KB long can keep
// libwmf busy for a minute. The program checks every header field and record
// against the file's size here, hands the checked bytes to the renderer, and
// takes back pixels; the renderer limits its own time and memory, and the
// program gives up on it past a deadline. A picture loaded through TPicture
// is drawn in the background: the load returns at once with the picture
// pending, and the pixels arrive later through the picture's OnChange.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QTimer>
#include <unistd.h>

#include <csignal>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "vcl/forms.h"
#include "vcl/pictures.h"
#include "vcl/qt/graphicimage.h"
#include "vcl/qt/metafile/budget.h"
#include "vcl/qt/metafile/check.h"
#include "vcl/qt/program_files.h"
#include "vcl/qt/twin.h"

namespace vcl {

namespace {

namespace fs = std::filesystem;
using metafile::Plan;

// The renderer: installed beside the program's own folder (the relative way
// from the programs' folder to it is fixed at build time, so a moved install
// finds its own), and for a program run from the build tree, the one built there.
const std::string& RendererPath() {
    static const std::string path =
        ProgramFile(TORVINKA_RENDERER_FROM_BIN, TORVINKA_RENDERER_IN_BUILD, TORVINKA_BUILD_ROOT, X_OK);
    return path;
}

std::uint32_t Word32(const QByteArray& b, qsizetype at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

// One drawing in a renderer process. The answer (pixels or the error) is
// kept in Result() once Done(); `ready` runs after that from the event loop,
// never once the drawing is destroyed, which kills a renderer still at work.
class Drawing {
public:
    Drawing(const QByteArray& bytes, QSize size, std::string fileName, std::function<void()> ready)
        : fileName_(std::move(fileName)), ready_(std::move(ready)) {
        QObject::connect(&process_, &QProcess::finished, &context_, [this] { Finish(); });
        QObject::connect(&process_, &QProcess::errorOccurred, &context_, [this](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart) Finish();
        });
        QObject::connect(&timer_, &QTimer::timeout, &context_, [this] {
            timedOut_ = true;
            process_.kill();
        });
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.setStandardErrorFile(QProcess::nullDevice());
        timer_.setSingleShot(true);
        timer_.start(metafile::kDeadlineMilliseconds);
        elapsed_.start();
        process_.start(QString::fromStdString(RendererPath()),
                       {QString::number(size.width()), QString::number(size.height()), QString::fromStdString(fileName_)});
        if (process_.state() == QProcess::NotRunning) return;  // failed to start: Finish has run
        process_.write(bytes);
        process_.closeWriteChannel();
    }
    ~Drawing() {
        QObject::disconnect(&process_, nullptr, &context_, nullptr);
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(1000);
        }
    }
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;

    // Waits for the answer, up to the deadline (a load that must return the
    // pixels: TGraphic::LoadFromFile).
    void Wait() {
        if (done_) return;
        const int left = std::max(0, metafile::kDeadlineMilliseconds - static_cast<int>(elapsed_.elapsed()));
        if (!process_.waitForFinished(left) && !done_) {
            timedOut_ = true;
            process_.kill();
            process_.waitForFinished(1000);
        }
        if (!done_) Finish();
    }
    bool Done() const { return done_; }
    // The pixels; raises the drawing's error.
    QImage Result() const {
        if (error_) std::rethrow_exception(error_);
        return image_;
    }

private:
    void Finish() {
        if (done_) return;
        done_ = true;
        timer_.stop();
        try {
            image_ = Read();
        } catch (...) {
            error_ = std::current_exception();
        }
        // Later, from the event loop, where `ready` may destroy this drawing:
        // the call holds its own copy of `ready` and checks that the drawing
        // still exists.
        if (ready_ && QCoreApplication::instance())
            QTimer::singleShot(0, QCoreApplication::instance(), [alive = std::weak_ptr<void>(alive_), ready = ready_] {
                if (alive.lock()) ready();
            });
    }

    QImage Read() {
        const std::string& name = fileName_;
        const std::string tooComplex = "Метафайл «" + name + "» не удалось нарисовать: он слишком сложен или повреждён";
        // The deadline passed, or the renderer's processor time ran out.
        if (timedOut_ || (process_.exitStatus() == QProcess::CrashExit && process_.exitCode() == SIGXCPU))
            throw EInvalidGraphic(tooComplex + " (рисование не уложилось в отведённое время)");
        if (process_.error() == QProcess::FailedToStart)
            throw EInvalidGraphic("Метафайл «" + name + "» не удалось нарисовать: не запускается программа «" +
                                  RendererPath() + "» (" + U(process_.errorString()) + ")");
        const QByteArray out = process_.readAllStandardOutput();
        if (process_.exitStatus() == QProcess::CrashExit || process_.exitCode() != 0 || out.size() < 2)
            throw EInvalidGraphic(tooComplex + " (рисование прервано)");
        if (out.startsWith(QByteArray(metafile::kRefusal, 2)))
            throw EInvalidGraphic(out.mid(2).toStdString());
        if (!out.startsWith(QByteArray(metafile::kPicture, 2)) || out.size() < 10)
            throw EInvalidGraphic("Метафайл «" + name + "» не удалось нарисовать: непонятный ответ программы рисования");
        const std::uint32_t width = Word32(out, 2), height = Word32(out, 6);
        if (width == 0 || height == 0 || width > metafile::kMaxSide || height > metafile::kMaxSide ||
            static_cast<std::uint64_t>(out.size() - 10) != std::uint64_t{width} * height * 4)
            throw EInvalidGraphic("Метафайл «" + name + "» не удалось нарисовать: непонятный ответ программы рисования");
        QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
        if (image.isNull()) throw std::bad_alloc();
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(image.scanLine(y), out.constData() + 10 + qsizetype{y} * image.width() * 4,
                        static_cast<std::size_t>(image.width()) * 4);
        return image;
    }

    std::string fileName_;
    std::function<void()> ready_;
    std::shared_ptr<void> alive_ = std::make_shared<int>(0);
    QObject context_;  // the connections to the process and timer die with it
    QProcess process_;
    QTimer timer_;
    QElapsedTimer elapsed_;
    bool timedOut_ = false, done_ = false;
    QImage image_;
    std::exception_ptr error_;
};

QSize Fitted(TDrawSize drawn) {
    int width = 0, height = 0;
    metafile::Fit(drawn.width, drawn.height, width, height);
    return {width, height};
}

}  // namespace

struct TMetafile::State {
    std::shared_ptr<const QByteArray> bytes;
    Plan plan;
    std::string fileName;
    std::unique_ptr<Drawing> drawing;  // in flight
    bool first = true;                 // the drawing in flight is the load's
    QSize failedAt;                    // a redrawing that failed is not tried again
    std::function<void(std::exception_ptr)> finished;
};

TMetafile::TMetafile() : state_(std::make_shared<State>()) {}
TMetafile::~TMetafile() = default;

std::unique_ptr<TGraphic> TMetafile::Clone() const {
    auto copy = std::make_unique<TMetafile>(*this);
    // The copy shares the pixels, never a drawing in flight.
    copy->state_ = std::make_shared<State>();
    copy->state_->bytes = state_->bytes;
    copy->state_->plan = state_->plan;
    copy->state_->fileName = state_->fileName;
    copy->state_->first = false;
    return copy;
}

bool TMetafile::Pending() const { return state_->drawing != nullptr; }

void TMetafile::Start(const TGraphicSource& source) {
    SetImage(nullptr);
    state_ = std::make_shared<State>();
    const std::string& fileName = source.fileName;
    const rtl::UniqueFd fd = OpenGraphicFile(source);
    QFile file;
    if (!file.open(fd.Get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        throw EInvalidGraphic("Не удалось прочитать изображение «" + fileName + "»: " + U(file.errorString()));
    if (static_cast<std::uint64_t>(file.size()) > metafile::kMaxFileBytes)
        throw EInvalidGraphic("Метафайл «" + fileName + "» слишком велик");
    auto bytes = std::make_shared<const QByteArray>(file.read(static_cast<qint64>(metafile::kMaxFileBytes) + 1));
    state_->plan = metafile::Check(std::string_view(bytes->constData(), static_cast<std::size_t>(bytes->size())), fileName);
    state_->bytes = std::move(bytes);
    state_->fileName = fileName;
    // Drawn at the size it will be shown at when it is stretched, else at its own.
    const QSize size = source.drawn.Empty() ? QSize(state_->plan.width, state_->plan.height) : Fitted(source.drawn);
    State* state = state_.get();
    state_->drawing = std::make_unique<Drawing>(*state_->bytes, size, fileName, [this, state] { Drawn(*state); });
}

void TMetafile::Drawn(State& state) {
    const std::unique_ptr<Drawing> drawing = std::move(state.drawing);
    const bool first = std::exchange(state.first, false);
    std::exception_ptr error;
    try {
        SetImage(std::make_shared<const GraphicImage>(GraphicImage{drawing->Result()}), state.plan.width,
                 state.plan.height);
    } catch (...) {
        error = std::current_exception();
    }
    if (!first && error) return;  // a redrawing at another size: the pixels drawn before stay
    if (state.finished) state.finished(error);
}

void TMetafile::Load(const TGraphicSource& source) {
    Start(source);
    State& state = *state_;
    state.drawing->Wait();
    const std::unique_ptr<Drawing> drawing = std::move(state.drawing);
    state.first = false;
    SetImage(std::make_shared<const GraphicImage>(GraphicImage{drawing->Result()}), state.plan.width, state.plan.height);
}

void TMetafile::LoadInBackground(const TGraphicSource& source, std::function<void(std::exception_ptr)> finished) {
    Start(source);
    state_->finished = std::move(finished);
}

std::shared_ptr<const GraphicImage> TMetafile::ImageFor(TDrawSize drawn) const {
    const std::shared_ptr<const GraphicImage>& image = Image();
    State& state = *state_;
    if (!image || drawn.Empty() || state.drawing || !state.bytes) return image;
    const QSize size = Fitted(drawn);
    if (image->image.size() == size || state.failedAt == size) return image;
    // Drawn afresh at the new size, as sharp as the box allows; until the
    // pixels arrive the ones there are are scaled. A failure keeps them.
    state.failedAt = size;
    auto* self = const_cast<TMetafile*>(this);
    State* raw = &state;
    state.drawing = std::make_unique<Drawing>(*state.bytes, size, state.fileName, [self, raw] { self->Drawn(*raw); });
    return image;
}

}  // namespace vcl
