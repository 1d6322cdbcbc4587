#include "platform/linux/QtMainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

QtMainQueue::QtMainQueue()
{
    m_context = new QObject();
    if (QCoreApplication::instance()) m_context->moveToThread(QCoreApplication::instance()->thread());
}

QtMainQueue::~QtMainQueue()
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

void QtMainQueue::post(std::function<void()> work)
{
    if (!m_context) return;
    QMetaObject::invokeMethod(m_context.data(), std::move(work), Qt::QueuedConnection);
}
