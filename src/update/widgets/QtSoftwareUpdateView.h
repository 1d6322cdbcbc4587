#pragma once

#include "update/SoftwareUpdateView.h"

#include <QPointer>

class QDialog;
class QLabel;
class QProgressBar;

// Alerts as modal message boxes (the first button is the default) and the
// progress window as a small floating dialog.
class QtSoftwareUpdateView : public SoftwareUpdateView {
public:
    QtSoftwareUpdateView();
    ~QtSoftwareUpdateView() override;

    void showAlert(const SoftwareUpdateAlert& alert, std::function<void(int button)> done) override;
    void showProgress(const QString& title, const QString& headline, const QString& status) override;
    void setProgress(qint64 value, qint64 maximum, const QString& status) override;
    void setStatus(const QString& status, bool animating) override;
    void closeProgress() override;

private:
    QPointer<QDialog> m_panel;
    QPointer<QLabel> m_status;
    QPointer<QProgressBar> m_bar;
};
