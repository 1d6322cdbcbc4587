#include "ui/MessageBoxAlertPresenter.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Answers the box once it runs, the way a learner would.
int answerWith(const std::function<void(QMessageBox*)>& answer, QStringList* shownButtons = nullptr,
               QString* shownTitle = nullptr)
{
    MessageBoxAlertPresenter presenter;
    presenter.onWillShow = [&](QMessageBox* box) {
        if (shownTitle) *shownTitle = box->windowTitle() + "|" + box->informativeText();
        if (shownButtons) {
            // The default button is the confirming one.
            *shownButtons = {box->defaultButton() ? box->defaultButton()->text() : QString()};
        }
        QTimer::singleShot(0, box, [box, answer] { answer(box); });
    };
    return presenter.runModal("清理所有练习文件？", "会把 2 个练习文件夹移到废纸篓。", {"清理", "取消"});
}

QAbstractButton* buttonTitled(QMessageBox* box, const QString& title)
{
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() == title) return b;
    }
    return nullptr;
}

TEST(MessageBoxAlertPresenter, answersWithThePositionOfThePressedButton)
{
    QStringList defaults;
    QString shown;
    EXPECT_EQ(answerWith([](QMessageBox* box) { buttonTitled(box, "清理")->click(); }, &defaults, &shown), 0);
    EXPECT_EQ(defaults, QStringList{"清理"});
    EXPECT_EQ(shown, "清理所有练习文件？|会把 2 个练习文件夹移到废纸篓。");
    EXPECT_EQ(answerWith([](QMessageBox* box) { buttonTitled(box, "取消")->click(); }), 1);
}

TEST(MessageBoxAlertPresenter, escapeCancelsAndReturnConfirms)
{
    const auto press = [](int key) {
        return [key](QMessageBox* box) {
            QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
            QCoreApplication::sendEvent(box, &event);
        };
    };
    EXPECT_EQ(answerWith(press(Qt::Key_Escape)), 1);
    EXPECT_EQ(answerWith(press(Qt::Key_Return)), 0);
}

} // namespace
