#include "ui/MessageBoxAlertPresenter.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

int MessageBoxAlertPresenter::runModal(const QString& title, const QString& text, const QStringList& buttons)
{
    QMessageBox box(m_parent);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(title);
    box.setText(title);
    box.setInformativeText(text);
    box.setWindowModality(m_parent ? Qt::WindowModal : Qt::ApplicationModal);
    QList<QAbstractButton*> added;
    for (int i = 0; i < buttons.size(); ++i) {
        // Roles only order the row; the answer is the button's position.
        QPushButton* button = box.addButton(buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        added.append(button);
        if (i == 0) box.setDefaultButton(button);
    }
    if (buttons.size() > 1) box.setEscapeButton(added.last());
    if (onWillShow) onWillShow(&box);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    const int index = int(added.indexOf(clicked));
    // Escape presses the escape button; without one, closing means no answer.
    return index;
}
