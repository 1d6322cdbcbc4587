#pragma once

#include "platform/AlertPresenter.h"

#include <QList>

// Records every alert and answers with a scripted button (the first, which
// confirms, unless told otherwise).
class FakeAlertPresenter : public AlertPresenter {
public:
    struct Alert {
        QString title;
        QString text;
        QStringList buttons;
    };

    int runModal(const QString& title, const QString& text, const QStringList& buttons) override
    {
        alerts.append({title, text, buttons});
        return answer;
    }

    QList<Alert> alerts;
    int answer = 0;
};
