#include "ui/ApplicationQuitWatch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

namespace ApplicationQuitWatch {

namespace {

bool quitting = false;

// Sees the quit request on its way to the application object, before the
// application closes the windows.
class QuitFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) quitting = true;
        return false;
    }
};

QPointer<QuitFilter> filter;

} // namespace

void install()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || filter) return;
    filter = new QuitFilter(app);
    app->installEventFilter(filter);
    // The loop has ended: whatever closes from now on is not the quit's doing
    // (and a later loop, as in tests, starts afresh).
    QObject::connect(app, &QCoreApplication::aboutToQuit, filter, [] { quitting = false; });
}

bool isQuitting()
{
    return quitting;
}

} // namespace ApplicationQuitWatch
