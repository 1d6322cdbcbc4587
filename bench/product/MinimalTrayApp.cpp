// The start-up floor for bench-product: the least a Qt tray program does
// before its first window shows (an application, a tray icon, one window).
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QSystemTrayIcon tray(QIcon::fromTheme(QStringLiteral("audio-input-microphone")));
    QMenu menu;
    menu.addAction(QStringLiteral("退出"), &app, &QApplication::quit);
    tray.setContextMenu(&menu);
    tray.show();
    QLabel window(QStringLiteral("柚柚"));
    window.resize(420, 300);
    window.show();
    return app.exec();
}
