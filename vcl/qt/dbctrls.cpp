#include "vcl/dbctrls.h"

#include <pthread.h>
#include <sched.h>

#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QFrame>
#include <QLineEdit>
#include <QPainter>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>

#include "vcl/forms.h"
#include "vcl/qt/graphicimage.h"
#include "vcl/qt/twin.h"

namespace vcl {

DataBinding::DataBinding(const rtl::TComponent& control, std::function<void(Change)> changed,
                         std::function<void()> update)
    : control_(control), changed_(std::move(changed)), update_(std::move(update)) {}

DataBinding::~DataBinding() {
    if (ado::TDataSource* source = Source()) source->RemoveLink(this);
}

ado::TDataSource* DataBinding::Source() const { return sourceAlive_.expired() ? nullptr : source_; }

void DataBinding::SetSource(ado::TDataSource* source) {
    ado::TDataSource* old = Source();
    if (source == old) return;
    if (old) old->RemoveLink(this);
    source_ = source;
    sourceAlive_ = source ? source->AliveToken() : std::weak_ptr<void>();
    if (source) source->AddLink(this);
    if (Active()) {
        changed_(Change::Opened);
        changed_(Change::Record);
    } else if (old) {
        changed_(Change::Closed);
    }
}

ado::TDataSet* DataBinding::DataSet() const {
    ado::TDataSource* source = Source();
    return source ? source->DataSet() : nullptr;
}

bool DataBinding::Active() const {
    ado::TDataSet* dataSet = DataSet();
    return dataSet && dataSet->Active();
}

bool DataBinding::ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader,
                               std::string* field) {
    if (name == "DataSource") sourceName_ = rtl::LayoutString(value, reader, control_.Name(), name);
    else if (name == "DataField" && field) *field = rtl::LayoutString(value, reader, control_.Name(), name);
    else return false;
    return true;
}

void DataBinding::Resolve() {
    if (sourceName_.empty()) return;
    rtl::TComponent* owner = control_.Owner();
    rtl::TComponent* found = owner ? owner->FindComponent(sourceName_) : nullptr;
    auto* source = dynamic_cast<ado::TDataSource*>(found);
    if (!source)
        throw rtl::EComponentError("Элемент «" + control_.Name() + "»: источник данных «" + sourceName_ + "» " +
                                   (found ? "не является источником данных" : "не найден в окне"));
    SetSource(source);
}

std::string DataBinding::FieldText(const std::string& field) const {
    if (field.empty() || !Active()) return {};
    ado::TDataSet* dataSet = DataSet();
    if (dataSet->RecNo() < 0) return {};
    return ado::DisplayText(dataSet->FieldValues(field));
}

namespace {

class DBEditWidget : public QLineEdit {
public:
    explicit DBEditWidget(TDBEdit* owner) : owner_(owner) {
        setReadOnly(true);
        // Only the user's changes arrive: the layer sets the text with
        // signals blocked.
        connect(this, &QLineEdit::textChanged, [this](const QString& text) { owner_->UserChangedText(U(text)); });
    }

protected:
    void focusInEvent(QFocusEvent* e) override {
        // The toolkit selects the whole text when the field is entered by Tab.
        QLineEdit::focusInEvent(e);
        if (!owner_->AutoSelect()) deselect();
    }
    void keyPressEvent(QKeyEvent* e) override {
        const bool plain = !(e->modifiers() & ~Qt::KeypadModifier);
        if (plain && !isReadOnly()) {
            QPointer<DBEditWidget> self(this);
            const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
            if ((enter && owner_->UserPressedEnter()) || (e->key() == Qt::Key_Escape && owner_->UserPressedEscape()))
                return;
            if (!self) return;
        }
        QLineEdit::keyPressEvent(e);
    }

private:
    TDBEdit* owner_;
};

// Puts `image` scaled to `size`, proportions not kept, into `target`, for a
// box that shows each picture right after decoding it. Area averaging reads
// every pixel of the picture: below a megapixel that would cost a quarter of
// the decoding, so bilinear filtering (a tenth) does it there, where the picture
// is reduced little, into the block `target` already holds; above, decoding
// dwarfs either, and averaging keeps a strongly reduced picture from aliasing.
// A JPEG comes decoded to just above the box's size: the bilinear way.
void Stretch(const QImage& image, QSize size, QImage& target) {
    constexpr qint64 kAveragedPixels = 1'000'000;
    if (qint64{image.width()} * image.height() >= kAveragedPixels) {
        target = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return;
    }
    if (target.size() != size || target.format() != QImage::Format_RGB32) target = QImage(size, QImage::Format_RGB32);
    // Painted in its own pixels: a ratio left from the screen would have the
    // painter draw the picture that many times larger.
    target.setDevicePixelRatio(1);
    QPainter p(&target);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // In bands of rows: Qt's filter hands a drawing of more than about 96 rows
    // to its thread pool in strips and waits for them, which for a picture
    // this small costs more than the filtering (twice as much on a busy
    // machine); a band of 64 rows is filtered in this thread. The pixels are
    // the same either way, the transform being that of the whole picture.
    constexpr int kBandRows = 64;
    const QRect whole(QPoint(0, 0), size);
    for (int top = 0; top < size.height(); top += kBandRows) {
        p.setClipRect(QRect(0, top, size.width(), kBandRows));
        p.drawImage(whole, image);
    }
}

// Stretches pictures on a thread of its own. A row change decodes its photo
// and then has the window paint the grid's rows before the photo box: the
// picture is stretched meanwhile, and the box takes it when it paints,
// waiting for it if need be. The thread waits for work between pictures,
// since starting one for each would cost more than it saves.
class StretchAhead {
public:
    StretchAhead() = default;
    ~StretchAhead() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    StretchAhead(const StretchAhead&) = delete;
    StretchAhead& operator=(const StretchAhead&) = delete;

    // Starts stretching `image` to `size`, into the block `target` holds if
    // it fits. Replaces what was asked before and not yet taken.
    void Start(const QImage& image, QSize size, QImage target) {
        {
            const std::lock_guard lock(mutex_);
            job_ = Job{image, size, std::move(target)};
            queued_ = true;
            ++asked_;
            askedKey_ = image.cacheKey();
            askedSize_ = size;
            result_ = QImage();
            if (!thread_.joinable()) {
                thread_ = std::thread([this] { Run(); });
                CPU_ZERO(&allowed_);
                if (sched_getaffinity(0, sizeof allowed_, &allowed_) != 0) CPU_ZERO(&allowed_);
            }
        }
        KeepOffThisProcessor();
        wake_.notify_all();
    }

    // The picture last asked for, if it was `image` at `size` (waiting until
    // it is made); null otherwise. Either way, what was asked is let go.
    QImage Take(const QImage& image, QSize size) {
        std::unique_lock lock(mutex_);
        if (asked_ == taken_) return {};
        taken_ = asked_;
        if (askedKey_ != image.cacheKey() || askedSize_ != size) return {};
        made_wake_.wait(lock, [this] { return made_ == asked_; });
        return std::move(result_);
    }

private:
    struct Job {
        QImage image;
        QSize size;
        QImage target;
    };

    // Woken, the thread is often put on the processor of the thread that
    // woke it, and takes it from the window's thread, which then waits for
    // the stretch instead of painting meanwhile (half the row changes on a
    // loaded machine): it is kept off the processor the window's thread
    // runs on, whenever that one changes.
    void KeepOffThisProcessor() {
        const int here = sched_getcpu();
        if (here < 0 || here == avoided_ || !CPU_ISSET(here, &allowed_) || CPU_COUNT(&allowed_) < 2) return;
        cpu_set_t others = allowed_;
        CPU_CLR(here, &others);
        if (pthread_setaffinity_np(thread_.native_handle(), sizeof others, &others) == 0) avoided_ = here;
    }

    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || queued_; });
            if (stop_) return;
            Job job = std::move(job_);
            queued_ = false;
            const std::uint64_t number = asked_;
            lock.unlock();
            Stretch(job.image, job.size, job.target);
            job.image = QImage();
            lock.lock();
            if (number == asked_) result_ = std::move(job.target);
            made_ = number;
            made_wake_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, made_wake_;
    std::thread thread_;
    cpu_set_t allowed_{};  // the processors the process may run on
    int avoided_ = -1;     // the one the thread is kept off
    bool stop_ = false;
    bool queued_ = false;
    Job job_;
    std::uint64_t asked_ = 0;  // pictures asked for so far
    std::uint64_t taken_ = 0;  // the last one the box took (or let go)
    std::uint64_t made_ = 0;   // the last one made
    qint64 askedKey_ = 0;      // what the last one is made of
    QSize askedSize_;
    QImage result_;            // the last one asked for, once made
};

// A sunken box with the picture, drawn stretched or at its own size. The
// stretched picture is made in device pixels (HiDPI included) and kept for the
// next paints until the picture or the box size changes.
QAccessibleInterface* ImageBoxAccessibleFactory(const QString&, QObject* object);

class ImageBox : public QFrame {
public:
    explicit ImageBox(const TDBImage* owner) : owner_(owner) {
        static const bool accessible = (QAccessible::installFactory(ImageBoxAccessibleFactory), true);
        (void)accessible;
        setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
        // Every pixel is painted (frame, picture or fill): nothing beneath the
        // box needs painting first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    void PictureChanged() {
        pictureChanged_ = true;
        InsideChanged();
        StretchSoon();
    }

    // Only the inside shows the picture: the frame stays as it is, and is not
    // drawn again on every row change.
    void InsideChanged() { update(contentsRect()); }

    // The inside of the frame in device pixels.
    TDrawSize DeviceSize() const {
        const QSize inside = contentsRect().size();
        const qreal ratio = devicePixelRatioF();
        return {static_cast<int>(std::ceil(inside.width() * ratio)), static_cast<int>(std::ceil(inside.height() * ratio))};
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        const QRect inside = contentsRect();
        {
            QPainter p(this);
            const TGraphic* graphic = owner_->Picture().Graphic();
            const bool empty = !graphic || graphic->Empty();
            if (empty || !owner_->Stretch()) p.fillRect(inside, ToQColor(owner_->Color()));
            if (!empty && !inside.isEmpty()) {
                p.setClipRect(inside);
                if (owner_->Stretch()) {
                    const TDrawSize device = DeviceSize();
                    const QSize size(device.width, device.height);
                    if (pictureChanged_ || scaled_.size() != size) {
                        // A metafile is drawn afresh at the box's size, as sharp as
                        // the box allows (its picture changes again when those
                        // pixels arrive); stored pixels are scaled. A row whose
                        // picture shares the pixels scaled last (the same file)
                        // takes that scaled picture again.
                        const std::shared_ptr<const GraphicImage> stored = graphic->ImageFor(device);
                        QImage ahead = ahead_.Take(stored->image, size);
                        if (!ahead.isNull()) {
                            scaled_ = std::move(ahead);
                        } else if (stored->image.cacheKey() != scaledFrom_ || scaled_.size() != size) {
                            Stretch(stored->image, size, scaled_);
                        }
                        scaled_.setDevicePixelRatio(devicePixelRatioF());
                        scaledFrom_ = stored->image.cacheKey();
                        pictureChanged_ = false;
                    }
                    p.drawImage(inside.topLeft(), scaled_);
                } else {
                    p.drawImage(inside.topLeft(), graphic->ImageFor({})->image);
                }
            }
        }
        if (!inside.contains(e->rect())) QFrame::paintEvent(e);
    }

private:
    // A new picture to be shown stretched is stretched on the thread as soon
    // as it is in, unless the box keeps it stretched already (a product
    // naming the file shown before); a box off the screen waits for its
    // first paint.
    void StretchSoon() {
        if (!owner_->Stretch() || !isVisible()) return;
        const TGraphic* graphic = owner_->Picture().Graphic();
        if (!graphic || graphic->Empty() || graphic->Pending()) return;
        const TDrawSize device = DeviceSize();
        const QSize size(device.width, device.height);
        if (size.isEmpty()) return;
        const std::shared_ptr<const GraphicImage> stored = graphic->ImageFor(device);
        if (!stored || (stored->image.cacheKey() == scaledFrom_ && scaled_.size() == size)) return;
        // The kept picture is replaced at the next paint: its block is the
        // thread's to fill.
        ahead_.Start(stored->image, size, std::exchange(scaled_, QImage()));
        scaledFrom_ = 0;
    }

    const TDBImage* owner_;
    StretchAhead ahead_;
    QImage scaled_;
    qint64 scaledFrom_ = 0;        // the cache key of the pixels scaled_ was made from
    bool pictureChanged_ = true;   // since scaled_ was made
};

// A screen reader is told the box is a picture, not a frame.
QAccessibleInterface* ImageBoxAccessibleFactory(const QString&, QObject* object) {
    auto* box = dynamic_cast<ImageBox*>(object);
    return box ? new QAccessibleWidget(box, QAccessible::Graphic) : nullptr;
}

}  // namespace

FieldControl::FieldControl(const rtl::TComponent& control)
    : binding_(control, [this](DataBinding::Change change) { FieldChanged(change); }, [this] { UpdateData(); }) {}

ado::TDataSet* FieldControl::EditedDataSet() const {
    ado::TDataSet* dataSet = binding_.DataSet();
    if (dataField_.empty() || !dataSet || !dataSet->Active() || dataSet->RecNo() < 0) return nullptr;
    return dataSet;
}

bool FieldControl::UserTyped(const rtl::TComponent& control, const std::function<void(const std::string&)>& show) {
    ado::TDataSet* dataSet = EditedDataSet();
    if (!dataSet) {
        // Nothing to edit (closed, empty): the field keeps showing no row's value.
        if (binding_.Source()) {
            show(FieldText());
            return false;
        }
        return true;  // a field of its own
    }
    if (dataSet->State() != ado::TDataSetState::dsEdit) {
        bool started = false;
        const bool alive = Deliver(&control, [&] {
            dataSet->CheckModifiable();
            dataSet->Edit();
            started = true;
        });
        if (!alive) return false;
        if (!started) {
            show(FieldText());
            return false;
        }
    }
    typed_ = true;
    return true;
}

bool FieldControl::UserPost(const rtl::TComponent& control) {
    ado::TDataSet* dataSet = EditedDataSet();
    if (!dataSet || dataSet->State() != ado::TDataSetState::dsEdit) return false;
    Deliver(&control, [dataSet] { dataSet->Post(); });
    return true;
}

bool FieldControl::UserCancel(const rtl::TComponent& control) {
    ado::TDataSet* dataSet = EditedDataSet();
    if (!dataSet || dataSet->State() != ado::TDataSetState::dsEdit) return false;
    Deliver(&control, [dataSet] { dataSet->Cancel(); });
    return true;
}

void FieldControl::PutTypedText(const std::string& text) {
    if (!typed_) return;
    if (ado::TDataSet* dataSet = EditedDataSet(); dataSet && dataSet->State() == ado::TDataSetState::dsEdit)
        dataSet->SetFieldValue(dataField_, ado::Variant(text));
}

void FieldControl::SetDataField(const std::string& field) {
    dataField_ = field;
    FieldChanged(DataBinding::Change::Record);
}

TDBEdit::TDBEdit(rtl::TComponent* owner)
    : TCustomEdit(owner, std::make_unique<Twin>(new DBEditWidget(this))), FieldControl(static_cast<TComponent&>(*this)) {
    SetReadOnly(true);
    SetColor(clWindow);
}

void TDBEdit::FieldChanged(DataBinding::Change change) {
    if (change == DataBinding::Change::Rows) return;  // the row shown stays
    typed_ = false;
    std::string text = FieldText();
    // A post or cancel that leaves this field's text as shown, the typed
    // text included when the stored value reads as typed: nothing to lay out
    // again (Text() follows every keystroke).
    if (change == DataBinding::Change::Values && text == Text()) return;
    ShowText(text);
}

void TDBEdit::UserChangedText(const std::string& text) {
    if (ReadOnly()) return;
    if (UserTyped(*this, [this](const std::string& shown) { ShowText(shown); })) UserEdited(text);
}

bool TDBEdit::ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) {
    const std::string& n = Name();
    if (ReadFieldProperty(name, value, reader)) return true;
    if (name == "AutoSelect") autoSelect_ = rtl::LayoutBool(value, reader, n, name);
    else return TCustomEdit::ReadProperty(name, value, reader);
    return true;
}

void TDBEdit::Loaded() {
    TCustomEdit::Loaded();
    ResolveDataSource();
}

TDBMemo::TDBMemo(rtl::TComponent* owner) : TCustomMemo(owner), FieldControl(static_cast<TComponent&>(*this)) {
    SetReadOnly(true);
    SetWordWrap(true);
}

void TDBMemo::FieldChanged(DataBinding::Change change) {
    if (change == DataBinding::Change::Rows) return;  // the row shown stays
    const bool typed = std::exchange(typed_, false);
    std::string text = FieldText();
    if (change == DataBinding::Change::Values && !typed && text == Text()) return;
    ShowText(text);
}

void TDBMemo::UserEdited(const std::string& text) {
    if (ReadOnly()) return;
    if (UserTyped(*this, [this](const std::string& shown) { ShowText(shown); })) TCustomMemo::UserEdited(text);
}

bool TDBMemo::UserCommand(TMemoCommand command) {
    if (ReadOnly()) return false;
    return command == TMemoCommand::Commit ? UserPost(*this) : UserCancel(*this);
}

bool TDBMemo::ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) {
    if (ReadFieldProperty(name, value, reader)) return true;
    return TCustomMemo::ReadProperty(name, value, reader);
}

void TDBMemo::Loaded() {
    TCustomMemo::Loaded();
    ResolveDataSource();
}

TDBImage::TDBImage(rtl::TComponent* owner) : TWinControl(owner), FieldControl(static_cast<TComponent&>(*this)) {
    SetTwin(std::make_unique<Twin>(new ImageBox(this)));
    SetTabStop(true);
    SetColor(clWindow);
    picture_.OnChange = [this](rtl::TObject*) { static_cast<ImageBox*>(twin().widget.data())->PictureChanged(); };
    // A stretched picture needs no more pixels than the box shows.
    picture_.OnDrawSize = [this] {
        return stretch_ ? static_cast<const ImageBox*>(twin().widget.data())->DeviceSize() : TDrawSize{};
    };
    // A box not on the screen (its window hidden, as the catalogue's is while
    // it is created) has its picture checked and decoded at the first drawing.
    picture_.OnOffScreen = [this] { return !twin().widget->isVisible(); };
}

TDBImage::~TDBImage() {
    picture_.OnChange = nullptr;
    picture_.OnDrawSize = nullptr;
    picture_.OnOffScreen = nullptr;
}

void TDBImage::FieldChanged(DataBinding::Change change) {
    if (change == DataBinding::Change::Record || change == DataBinding::Change::Closed) picture_.Clear();
}

void TDBImage::SetStretch(bool v) {
    if (v == stretch_) return;  // the photo loader sets it on every row change
    stretch_ = v;
    static_cast<ImageBox*>(twin().widget.data())->InsideChanged();
}

bool TDBImage::ReadProperty(const std::string& name, const rtl::LayoutValue& value, rtl::LayoutReader& reader) {
    if (ReadFieldProperty(name, value, reader)) return true;
    if (name == "Stretch") SetStretch(rtl::LayoutBool(value, reader, Name(), name));
    else return TWinControl::ReadProperty(name, value, reader);
    return true;
}

void TDBImage::Loaded() {
    TWinControl::Loaded();
    ResolveDataSource();
}

}  // namespace vcl
