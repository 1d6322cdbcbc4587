#include "platform/linux/QtSerialQueue.h"

#include <QDeadlineTimer>
#include <QMetaObject>

QtSerialQueue::QtSerialQueue(QString label) : m_label(std::move(label)), m_thread(new QThread), m_context(new QObject)
{
    m_thread->setObjectName(m_label);
    m_context->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread->start();
}

QtSerialQueue::~QtSerialQueue()
{
    // quit() is queued behind the work already posted, so that work still runs.
    QMetaObject::invokeMethod(m_context, [thread = m_thread] { thread->quit(); }, Qt::QueuedConnection);
    if (QThread::currentThread() == m_thread) {
        // Destroyed from its own work item: the thread cannot wait for itself.
        QObject::connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
        return;
    }
    // The queued quit normally ends the loop after the pending work. Late in
    // shutdown, when queued events may no longer be delivered, quit directly
    // rather than wait forever.
    if (!m_thread->wait(QDeadlineTimer(2000))) {
        m_thread->quit();
        m_thread->wait();
    }
    delete m_thread;
}

void QtSerialQueue::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
}
