// bare_window: the baseline of the start-up benchmarks, a Qt Widgets program
// linking nothing but Qt. It shows one window and runs until it is ended; the
// benchmarks watch for its first paint from outside (first_paint.h).
//
//   bare_window           an empty 400×300 QWidget
//   bare_window --label   the same with one line of text in a QLabel: the
//                         toolkit's fonts found and a text laid out, the least
//                         any window that shows words must do

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv) {
    const bool label = argc > 1 && std::strcmp(argv[1], "--label") == 0;
    QApplication app(argc, argv);
    QWidget window;
    window.resize(400, 300);
    if (label) (new QLabel(QStringLiteral("Авторизация"), &window))->move(20, 20);
    window.show();
    return QApplication::exec();
}
