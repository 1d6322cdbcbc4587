#pragma once

#include "platform/AlertPresenter.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QMessageBox;

// Alerts as application-modal message boxes. The first button is the default
// and confirms; Escape or closing the box answers -1.
class MessageBoxAlertPresenter : public AlertPresenter {
public:
    explicit MessageBoxAlertPresenter(QWidget* parent = nullptr) : m_parent(parent) {}

    int runModal(const QString& title, const QString& text, const QStringList& buttons) override;

    // Called with each box right before it runs, so tests can answer it.
    std::function<void(QMessageBox*)> onWillShow;

private:
    QPointer<QWidget> m_parent;
};
