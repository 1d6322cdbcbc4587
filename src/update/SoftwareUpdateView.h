#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// An alert: a title, a text and its buttons, the first one confirming.
struct SoftwareUpdateAlert {
    QString title;
    QString text;
    QStringList buttons{QStringLiteral("知道了")};

    bool operator==(const SoftwareUpdateAlert&) const = default;
};

// How the update manager talks to the user: modal alerts and one progress
// window with a "取消" button.
class SoftwareUpdateView {
public:
    virtual ~SoftwareUpdateView() = default;

    // Brings the program forward and shows the alert modally; `done` gets
    // the index of the button pressed (0: the first).
    virtual void showAlert(const SoftwareUpdateAlert& alert, std::function<void(int button)> done) = 0;

    // The floating progress window: a bold headline, a status line and a bar
    // that runs without a known end until `setProgress`.
    virtual void showProgress(const QString& title, const QString& headline, const QString& status) = 0;
    virtual void setProgress(qint64 value, qint64 maximum, const QString& status) = 0;
    // A new status; `animating` false stops the bar where it is.
    virtual void setStatus(const QString& status, bool animating) = 0;
    virtual void closeProgress() = 0;

    // The progress window's "取消".
    std::function<void()> onCancel;
};
