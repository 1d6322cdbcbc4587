#pragma once

#include "help/HelpCenterWindow.h"
#include "help/StyledText.h"

#include <QList>
#include <QObject>

#include <memory>

class QPushButton;
class QTextDocument;
class QTextEdit;
class QWidget;

// The help center "帮助中心": one button per topic on the left, the chosen
// topic's text on the right. Built once and kept; closing only hides it.
class HelpCenterWindowController : public QObject, public HelpCenterWindow {
    Q_OBJECT
public:
    explicit HelpCenterWindowController(QObject* parent = nullptr);
    ~HelpCenterWindowController() override;

    void showWindow() override;

    // Shows topic `index`; an index outside the list is ignored.
    void selectTopic(int index);
    // Lays the window out and selects every topic once in turn.
    void layoutForTesting();

    int selectedTopic() const { return m_selected; }

    // Writes a styled text into `document`, replacing what it held.
    static void writeStyledText(const StyledText& text, QTextDocument* document);

    QWidget* window = nullptr;
    QList<QPushButton*> topicButtons;
    QTextEdit* textView = nullptr;

private:
    std::unique_ptr<QWidget> m_window;
    int m_selected = -1;
};
