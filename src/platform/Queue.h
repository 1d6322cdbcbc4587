#pragma once

#include <QString>

#include <functional>
#include <memory>

// A place where work runs one item at a time, in the order it was posted.
class Queue {
public:
    virtual ~Queue() = default;
    virtual void post(std::function<void()> work) = 0;
    virtual QString label() const = 0;
};

// The main thread: every controller, window and owner callback runs here.
class MainQueue : public Queue {};

// A named serial queue that owns one client's transport objects.
class SerialQueue : public Queue {};

// Makes named serial queues; production gives each its own worker thread.
class SerialQueueFactory {
public:
    virtual ~SerialQueueFactory() = default;
    virtual std::shared_ptr<SerialQueue> makeSerialQueue(const QString& label) = 0;
};
