// The start-up benchmark's peer: a bare Qt Widgets program that shows one
// window of the splash's size.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setObjectName(QStringLiteral("baseline"));
    window.setFixedSize(400, 170);
    window.show();
    return app.exec();
}
