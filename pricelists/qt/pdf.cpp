/*
 * Lays a price list out as A4 pages, paints them on a paged device, and writes them as a PDF
 * through a temporary file. A Layout takes its measures from the device when it is built, so the
 * device must have its resolution and page layout first. Paginate then fixes the top and height of
 * each heading and row for the whole list, which gives the page count that Paint prints in the
 * foot. WritePdf supplies the writer and, where the process has none, the application object the
 * fonts need.
 */
#include "pricelists/qt/pdf.h"

#include <QCoreApplication>
#include <QDate>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

#include <cstdio>
#include <memory>

#include "pricelists/amounts.h"
#include "pricelists/export.h"
#include "pricelists/qt/paint.h"

namespace pricelists {

namespace {

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// "15 999,99": kopecks always, thousands apart by no-break spaces.
QString Price(const rtl::Variant& value) {
    const auto amount = StoredAmount(value);
    if (!amount) return {};
    // Amounts come scaled by 10 000, so dividing by 100 leaves kopecks. The half added beforehand
    // takes the amount's sign, since integer division cuts toward zero: 159999900 becomes 1599999
    // kopecks, -150 becomes -2.
    const std::int64_t kopecks = (amount->scaled + (amount->scaled >= 0 ? 50 : -50)) / 100;
    std::string whole = std::to_string((kopecks < 0 ? -kopecks : kopecks) / 100);
    // Goes from right to left, so an insertion does not shift the places still to come: "1234567"
    // gets its spaces at 4 and then at 1. Stopping above 0 leaves "999" untouched.
    for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3) whole.insert(static_cast<std::size_t>(at), "\u00A0");
    const int cents = static_cast<int>((kopecks < 0 ? -kopecks : kopecks) % 100);
    return Q((kopecks < 0 ? "-" : "") + whole + "," + (cents < 10 ? "0" : "") + std::to_string(cents));
}

// One page's worth of what is drawn: category headings and product rows, in
// order, with their tops.
struct Placed {
    // A heading is stored as -1 - position, so that position 0 is negative too: position 3 becomes
    // -4, and Paint gets 3 back as -1 - (-4).
    int item;         // index into the list, or -1 - category position for a heading
    bool continued;   // a heading repeated on a new page
    double top, height;
};

class Layout {
public:
    explicit Layout(QPagedPaintDevice& device) : device_(device) {
        const double dpmm = device.logicalDpiY() / 25.4;
        margin_ = 15 * dpmm;
        width_ = device.width() - 2 * margin_;
        height_ = device.height();
        title_ = Font(15, true);
        heading_ = Font(11.5, true);
        body_ = Font(9.5, false);
        small_ = Font(8, false);
        head_ = Font(9, true);
        gap_ = 1.2 * dpmm;
        priceWidth_ = 30 * dpmm;
        quantityWidth_ = 20 * dpmm;
        // The name column takes what the others leave, so their widths and the gap must be set
        // before it. On A4 that is 210 - 2 * 15 - 30 - 20 - 2 * 1.2 = 127.6 mm.
        nameWidth_ = width_ - priceWidth_ - quantityWidth_ - 2 * gap_;
        // Paint puts the column titles 1.6 title heights below the margin and rules them off 1.2
        // head heights further down, so these factors must agree with its own; the 1.5 leaves 0.3
        // of a head line above the first row.
        bodyTop_ = margin_ + Metrics(title_).height() * 1.6 + Metrics(head_).height() * 1.5;
        bodyBottom_ = height_ - margin_ - Metrics(small_).height() * 2;
    }

    QFont Font(double points, bool bold) const {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPointSizeF(points);
        f.setBold(bold);
        return f;
    }
    QFontMetricsF Metrics(const QFont& f) const { return QFontMetricsF(f, &device_); }

    double RowHeight(const std::string& name) const {
        // The huge height lets the name wrap to as many lines as it needs within nameWidth_. Paint
        // must draw with the same font, width and wrapping, or names would run over the next row.
        const QRectF r = Metrics(body_).boundingRect(QRectF(0, 0, nameWidth_, 1e9), Qt::TextWordWrap, Q(name));
        return r.height() + gap_;
    }
    double HeadingHeight() const { return Metrics(heading_).height() * 1.7; }

    // Splits the list into pages: a heading is never left alone at a page's
    // foot, and a category that goes on over a page is headed again there.
    std::vector<std::vector<Placed>> Paginate(const std::vector<Listed>& list) const {
        // Starts with one page even for an empty list, which then prints a head and a foot and
        // counts as page 1 of 1.
        std::vector<std::vector<Placed>> pages(1);
        double y = bodyTop_;
        const catalogue::Category* current = nullptr;
        auto newPage = [&] {
            pages.emplace_back();
            y = bodyTop_;
        };
        for (std::size_t i = 0; i < list.size(); ++i) {
            const double row = RowHeight(list[i].product.name);
            // Categories are compared by address, so products of one category must stand together
            // and share one Category object; a category met again later gets a fresh heading.
            if (list[i].category != current) {
                current = list[i].category;
                // The heading moves together with its first row. A page with nothing on it yet is
                // used as it is, since a new one would give no more room and leave a blank page
                // behind.
                if (y + HeadingHeight() + row > bodyBottom_ && !pages.back().empty()) newPage();
                pages.back().push_back({-1 - current->position, false, y, HeadingHeight()});
                y += HeadingHeight();
            } else if (y + row > bodyBottom_) {
                newPage();
                pages.back().push_back({-1 - current->position, true, y, HeadingHeight()});
                y += HeadingHeight();
            }
            pages.back().push_back({static_cast<int>(i), false, y, row});
            y += row;
        }
        return pages;
    }

    void Paint(QPainter& p, const std::vector<Listed>& list, const std::vector<Placed>& page, int number, int count,
               const QString& date) const {
        const double right = margin_ + width_;
        const double priceLeft = margin_ + nameWidth_ + gap_, quantityLeft = right - quantityWidth_;
        // The page's head: title and date, then the column titles.
        p.setFont(title_);
        const double titleHeight = Metrics(title_).height();
        p.drawText(QRectF(margin_, margin_, width_, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Прайс-лист «Торвинка»"));
        p.setFont(body_);
        p.drawText(QRectF(margin_, margin_, width_, titleHeight), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("на ") + date);
        p.setFont(head_);
        const double headTop = margin_ + titleHeight * 1.6, headHeight = Metrics(head_).height() * 1.2;
        p.drawText(QRectF(margin_, headTop, nameWidth_, headHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Наименование"));
        p.drawText(QRectF(priceLeft, headTop, priceWidth_, headHeight), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("Цена, ₽"));
        p.drawText(QRectF(quantityLeft, headTop, quantityWidth_, headHeight), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("Кол-во"));
        p.setPen(QPen(Qt::black, device_.logicalDpiY() / 150.0));
        p.drawLine(QPointF(margin_, headTop + headHeight), QPointF(right, headTop + headHeight));

        for (const Placed& placed : page) {
            if (placed.item < 0) {
                const catalogue::Category& c = catalogue::kCategories[static_cast<std::size_t>(-1 - placed.item)];
                const QRectF band(margin_, placed.top + placed.height * 0.2, width_, placed.height * 0.75);
                p.fillRect(band, QColor(225, 225, 225));
                p.setFont(heading_);
                p.setPen(Qt::black);
                p.drawText(band.adjusted(gap_, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                           Q(c.listText) + (placed.continued ? QStringLiteral(" (продолжение)") : QString()));
                continue;
            }
            const Listed& l = list[static_cast<std::size_t>(placed.item)];
            p.setFont(body_);
            // The separator under the previous row left a thin grey pen, so the text sets black
            // again.
            p.setPen(Qt::black);
            const double lineHeight = Metrics(body_).height();
            p.drawText(QRectF(margin_, placed.top + gap_ / 2, nameWidth_, placed.height), Qt::TextWordWrap,
                       Q(l.product.name));
            p.drawText(QRectF(priceLeft, placed.top + gap_ / 2, priceWidth_, lineHeight), Qt::AlignRight,
                       Price(l.product.price));
            p.drawText(QRectF(quantityLeft, placed.top + gap_ / 2, quantityWidth_, lineHeight), Qt::AlignRight,
                       Q(l.product.quantity.ToString()));
            p.setPen(QPen(QColor(200, 200, 200), device_.logicalDpiY() / 300.0));
            p.drawLine(QPointF(margin_, placed.top + placed.height), QPointF(right, placed.top + placed.height));
        }
        // The foot: the program and the page.
        p.setFont(small_);
        p.setPen(Qt::black);
        const QRectF foot(margin_, height_ - margin_ - Metrics(small_).height(), width_, Metrics(small_).height());
        p.drawText(foot, Qt::AlignLeft, QStringLiteral("Торвинка 1.0 · ") + date);
        p.drawText(foot, Qt::AlignRight, QStringLiteral("Страница %1 из %2").arg(number).arg(count));
    }

private:
    QPagedPaintDevice& device_;
    double margin_, width_, height_, gap_, priceWidth_, quantityWidth_, nameWidth_, bodyTop_, bodyBottom_;
    QFont title_, heading_, body_, small_, head_;
};

}  // namespace

int PaintPriceList(QPagedPaintDevice& device, const std::vector<Listed>& list, const std::string& date) {
    // Must come before Layout, which reads the page's size once. The device's own margins are zero
    // because Layout keeps 15 mm itself; both together would narrow the page twice.
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    const Layout layout(device);
    const auto pages = layout.Paginate(list);
    QPainter painter(&device);
    if (!painter.isActive()) throw EPriceListFile("страницы прайс-листа не начать: устройство не открылось");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // The painter opens the first page itself, so a new one is asked for only between pages;
        // otherwise the PDF would begin with a blank page.
        if (i) device.newPage();
        layout.Paint(painter, list, pages[i], static_cast<int>(i) + 1, static_cast<int>(pages.size()), Q(date));
    }
    painter.end();
    return static_cast<int>(pages.size());
}

void WritePriceList(const std::vector<Listed>& list, const std::filesystem::path& target, Format format,
                    const std::string& date) {
    switch (format) {
        case Format::Csv: WriteCsv(list, target); break;
        case Format::Xlsx: WriteXlsx(list, target); break;
        case Format::Pdf: WritePdf(list, target, date); break;
    }
}

std::string Today() { return QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")).toStdString(); }

int WritePdf(const std::vector<Listed>& list, const std::filesystem::path& target, const std::string& date) {
    // The fonts come through the toolkit's platform: a command started without
    // a screen uses the one that needs none.
    // The toolkit takes the arguments it reads out of argv, and keeps argv for
    // its life: fresh ones each time, declared before it.
    int argc = 3;
    char arg0[] = "torvinka-export", arg1[] = "-platform", arg2[] = "offscreen";
    char* argv[] = {arg0, arg1, arg2, nullptr};
    std::unique_ptr<QGuiApplication> app;
    if (!QCoreApplication::instance()) {
        // A command's output is its own: the toolkit's notes about the session
        // (no runtime folder, no screen) are not the user's business.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(message));
        });
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    int pages = 0;
    // The writer lives inside the callback, so it has let go of the temporary file before
    // ReplaceFile goes on. The page count comes out through the captured variable.
    ReplaceFile(target, [&](const std::filesystem::path& temporary) {
        QPdfWriter writer(QString::fromStdString(temporary.string()));
        // Set before painting, since Layout turns millimetres into dots by this figure: 15 mm is
        // about 177 dots.
        writer.setResolution(300);
        writer.setCreator(QStringLiteral("Торвинка 1.0"));
        writer.setTitle(QStringLiteral("Прайс-лист"));
        try {
            pages = PaintPriceList(writer, list, date);
        } catch (const EPriceListFile& e) {
            // The painter's message knows no file. The target is named here rather than the
            // temporary path, which would mean nothing to the user.
            throw EPriceListFile("Не удалось записать файл «" + target.string() + "»: " + e.Message());
        }
    });
    return pages;
}

}  // namespace pricelists
