#pragma once

#include "platform/Scheduler.h"

#include <QPointer>

class QObject;

// Wall-clock timers. Timers live on the main thread's event loop; when one
// fires its work is posted to the queue it was scheduled for.
class QtScheduler : public Scheduler {
public:
    QtScheduler();
    ~QtScheduler() override;

    Cancelable after(std::shared_ptr<Queue> queue, double seconds, std::function<void()> work) override;
    QDateTime now() const override { return QDateTime::currentDateTime(); }

private:
    QPointer<QObject> m_context;
};
