#include "platform/linux/QtScheduler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <cmath>

QtScheduler::QtScheduler()
{
    m_context = new QObject();
    if (QCoreApplication::instance()) m_context->moveToThread(QCoreApplication::instance()->thread());
}

QtScheduler::~QtScheduler()
{
    if (!m_context) return;
    // Deleting at once drops pending work (and what it holds) now; a deferred
    // delete may never run once the event loop has ended.
    if (QThread::currentThread() == m_context->thread()) {
        delete m_context.data();
    } else {
        m_context->deleteLater();
    }
}

Cancelable QtScheduler::after(std::shared_ptr<Queue> queue, double seconds, std::function<void()> work)
{
    Cancelable handle = Cancelable::make();
    if (!m_context || !queue) {
        handle.cancel();
        return handle;
    }
    const int msec = int(std::clamp(std::ceil(seconds * 1000.0), 0.0, double(std::numeric_limits<int>::max())));
    auto arm = [context = m_context, handle, queue, msec, work = std::move(work)]() mutable {
        if (!context || handle.isCancelled()) return;
        QTimer::singleShot(msec, context.data(), [handle, queue, work = std::move(work)]() mutable {
            if (handle.isCancelled()) return;
            queue->post([handle, work = std::move(work)] {
                if (!handle.isCancelled()) work();
            });
        });
    };
    if (QThread::currentThread() == m_context->thread()) {
        arm();
    } else {
        QMetaObject::invokeMethod(m_context.data(), std::move(arm), Qt::QueuedConnection);
    }
    return handle;
}
