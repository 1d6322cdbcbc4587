#include "update/widgets/QtSoftwareUpdateView.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

QtSoftwareUpdateView::QtSoftwareUpdateView() = default;

QtSoftwareUpdateView::~QtSoftwareUpdateView()
{
    delete m_panel.data();
}

void QtSoftwareUpdateView::showAlert(const SoftwareUpdateAlert& alert, std::function<void(int)> done)
{
    QMessageBox box;
    box.setWindowTitle(alert.title);
    box.setText(alert.title);
    box.setInformativeText(alert.text);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    QList<QAbstractButton*> buttons;
    for (qsizetype i = 0; i < alert.buttons.size(); ++i) {
        QPushButton* button =
            box.addButton(alert.buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        if (i == 0) box.setDefaultButton(button);
        buttons.append(button);
    }
    // The program lives in the tray: bring the alert in front of whatever the user is doing.
    box.show();
    box.raise();
    box.activateWindow();
    box.exec();
    const int index = int(buttons.indexOf(box.clickedButton()));
    // Closing the box without a button counts as the last (the cancelling) one.
    if (done) done(index >= 0 ? index : int(alert.buttons.size()) - 1);
}

void QtSoftwareUpdateView::showProgress(const QString& title, const QString& headline, const QString& status)
{
    delete m_panel.data();
    auto* panel = new QDialog(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint);
    panel->setWindowTitle(title);
    panel->setAttribute(Qt::WA_DeleteOnClose, false);
    panel->setMinimumWidth(360);

    auto* headlineLabel = new QLabel(headline, panel);
    QFont bold = headlineLabel->font();
    bold.setPointSize(15);
    bold.setBold(true);
    headlineLabel->setFont(bold);

    auto* statusLabel = new QLabel(status, panel);
    QFont small = statusLabel->font();
    small.setPointSize(12);
    statusLabel->setFont(small);

    auto* bar = new QProgressBar(panel);
    bar->setRange(0, 0); // runs until the size is known
    bar->setTextVisible(false);

    auto* cancel = new QPushButton(QStringLiteral("取消"), panel);
    QObject::connect(cancel, &QPushButton::clicked, panel, [this] {
        if (onCancel) onCancel();
    });
    // Closing the window is the same as cancelling.
    QObject::connect(panel, &QDialog::rejected, panel, [this] {
        if (onCancel) onCancel();
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(panel);
    layout->addWidget(headlineLabel);
    layout->addWidget(statusLabel);
    layout->addWidget(bar);
    layout->addLayout(buttons);

    m_panel = panel;
    m_status = statusLabel;
    m_bar = bar;
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void QtSoftwareUpdateView::setProgress(qint64 value, qint64 maximum, const QString& status)
{
    if (m_bar) {
        // QProgressBar counts in int: scale large downloads down together.
        int shift = 0;
        while ((maximum >> shift) > std::numeric_limits<int>::max())
            ++shift;
        m_bar->setRange(0, int(maximum >> shift));
        m_bar->setValue(int(std::min(value, maximum) >> shift));
    }
    if (m_status) m_status->setText(status);
}

void QtSoftwareUpdateView::setStatus(const QString& status, bool animating)
{
    if (m_status) m_status->setText(status);
    if (m_bar && !animating && m_bar->maximum() == 0) {
        // Stop the busy bar where it is: full.
        m_bar->setRange(0, 1);
        m_bar->setValue(1);
    }
}

void QtSoftwareUpdateView::closeProgress()
{
    if (!m_panel) return;
    QDialog* panel = m_panel;
    m_panel.clear();
    // Not `reject()`: closing from here must not count as the user's cancel.
    panel->hide();
    panel->deleteLater();
}
