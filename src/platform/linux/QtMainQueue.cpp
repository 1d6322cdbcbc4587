#include "platform/linux/QtMainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

QtMainQueue::QtMainQueue()
{
    m_context = new QObject();
    if (QCoreApplication::instance()) m_context->moveToThread(QCoreApplication::instance()->thread());
}

QtMainQueue::~QtMainQueue()
{
    if (m_context) m_context->deleteLater();
}

void QtMainQueue::post(std::function<void()> work)
{
    if (!m_context) return;
    QMetaObject::invokeMethod(m_context.data(), std::move(work), Qt::QueuedConnection);
}
