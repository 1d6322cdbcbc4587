#pragma once

#include "platform/Queue.h"

#include <QPointer>

class QObject;

// The Qt event loop of the main thread. Work posted from any thread runs on
// the main thread in posting order.
class QtMainQueue : public MainQueue {
public:
    QtMainQueue();
    ~QtMainQueue() override;
    void post(std::function<void()> work) override;
    QString label() const override { return QStringLiteral("main"); }

private:
    QPointer<QObject> m_context;
};
