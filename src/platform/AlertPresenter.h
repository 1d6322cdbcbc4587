#pragma once

#include <QString>
#include <QStringList>

// Modal alerts with a title, a text and buttons in order. The first button
// confirms.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;

    // Shows the alert and waits; returns the index of the pressed button, or -1
    // when the alert was dismissed without one.
    virtual int runModal(const QString& title, const QString& text, const QStringList& buttons) = 0;

    bool confirm(const QString& title, const QString& text, const QStringList& buttons)
    {
        return runModal(title, text, buttons) == 0;
    }
};
