// bare_window: the baselines of the start-up benchmarks, a Qt Widgets program
// linking nothing but Qt. It shows one window and, once its event loop runs,
// writes one byte to the descriptor its first argument names and ends
// (window_start.h, which it does not include: it links nothing but Qt); with
// "none" in its place it reports nothing and runs on, for a benchmark that
// watches its window from outside (first_paint.h).
//
//   bare_window FD|none           an empty 400×300 QWidget
//   bare_window FD|none --label   the same with one line of text in a QLabel:
//                                 the toolkit's fonts found and a text laid
//                                 out, the least any window that shows words
//                                 must do

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const bool report = std::strcmp(argv[1], "none") != 0;
    const int fd = std::atoi(argv[1]);
    const bool label = argc > 2 && std::strcmp(argv[2], "--label") == 0;
    QApplication app(argc, argv);
    QWidget window;
    window.resize(400, 300);
    if (label) (new QLabel(QStringLiteral("Авторизация"), &window))->move(20, 20);
    window.show();
    if (report) QTimer::singleShot(0, [fd] {
        const char word = '!';
        std::_Exit(write(fd, &word, 1) == 1 ? 0 : 1);
    });
    return QApplication::exec();
}
