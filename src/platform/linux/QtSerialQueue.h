#pragma once

#include "platform/Queue.h"

#include <QObject>
#include <QThread>

// A serial queue on a worker thread with its own event loop. Transport objects
// (sockets, network replies) belong on `thread()` and must be created by work
// posted here.
class QtSerialQueue : public SerialQueue {
public:
    explicit QtSerialQueue(QString label);
    ~QtSerialQueue() override;  // stops the thread after the work already posted

    void post(std::function<void()> work) override;
    QString label() const override { return m_label; }
    QThread* thread() const { return m_thread; }
    QObject* context() const { return m_context; }

private:
    QString m_label;
    QThread* m_thread;
    QObject* m_context;
};

class QtSerialQueueFactory : public SerialQueueFactory {
public:
    std::shared_ptr<SerialQueue> makeSerialQueue(const QString& label) override
    {
        return std::make_shared<QtSerialQueue>(label);
    }
};
