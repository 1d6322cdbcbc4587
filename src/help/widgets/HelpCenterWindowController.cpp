#include "help/widgets/HelpCenterWindowController.h"

#include "help/HelpContent.h"
#include "ui/WindowStyle.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace {

QFont::Weight fontWeight(StyledRun::Weight weight)
{
    switch (weight) {
    case StyledRun::Weight::regular:
        return QFont::Normal;
    case StyledRun::Weight::medium:
        return QFont::Medium;
    case StyledRun::Weight::semibold:
        return QFont::DemiBold;
    }
    return QFont::Normal;
}

QColor runColor(StyledRun::Color color)
{
    switch (color) {
    case StyledRun::Color::label:
        return WindowStyle::color(WindowStyle::Color::label);
    case StyledRun::Color::secondaryLabel:
        return WindowStyle::color(WindowStyle::Color::secondaryLabel);
    case StyledRun::Color::systemOrange:
        return WindowStyle::color(WindowStyle::Color::systemOrange);
    }
    return {};
}

} // namespace

HelpCenterWindowController::HelpCenterWindowController(QObject* parent) : QObject(parent)
{
    m_window = std::make_unique<QWidget>(nullptr, Qt::Window);
    window = m_window.get();
    window->setObjectName(QStringLiteral("helpCenterWindow"));
    window->setWindowTitle(QStringLiteral("帮助中心"));
    window->setAttribute(Qt::WA_QuitOnClose, false);
    WindowStyle::applyBaseFont(window);
    WindowStyle::setWindowLevel(window, 3, 257);

    auto* root = new QVBoxLayout(window);
    root->setContentsMargins(22, 20, 22, 20);
    root->setSpacing(6);

    auto* heading = new QLabel(QStringLiteral("常见问题"));
    heading->setFont(WindowStyle::font(22, QFont::DemiBold));
    root->addWidget(heading);
    auto* subtitle = new QLabel(QStringLiteral("先在这里查一下，大多数权限、断网、语音和课程问题都能直接解决。"));
    subtitle->setFont(WindowStyle::font(13));
    subtitle->setWordWrap(true);
    WindowStyle::setTextColor(subtitle, WindowStyle::Color::secondaryLabel);
    root->addWidget(subtitle);
    root->addSpacing(10);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(16);
    root->addLayout(columns, 1);

    auto* list = new QVBoxLayout;
    list->setSpacing(4);
    const auto& topics = HelpContent::topics();
    for (int i = 0; i < topics.size(); ++i) {
        auto* button = new QPushButton(topics[i].title);
        button->setCheckable(true);
        button->setProperty("tag", i);
        button->setFont(WindowStyle::font(13));
        button->setFixedWidth(210);
        button->setCursor(Qt::PointingHandCursor);
        // A recessed look: flat until chosen, then a sunken grey pill.
        button->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; padding: 6px 10px; border: none; border-radius: 6px;"
                           " background: transparent; color: #1d1d1f; }"
                           "QPushButton:hover { background: rgba(0, 0, 0, 0.05); }"
                           "QPushButton:checked { background: rgba(0, 0, 0, 0.11); }"));
        connect(button, &QPushButton::clicked, this, [this, i] { selectTopic(i); });
        list->addWidget(button);
        topicButtons.append(button);
    }
    list->addStretch(1);
    columns->addLayout(list);

    textView = new QTextEdit;
    textView->setReadOnly(true);
    textView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    textView->setFrameShape(QFrame::NoFrame);
    textView->viewport()->setAutoFillBackground(false);
    textView->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    textView->document()->setDocumentMargin(18);
    columns->addWidget(textView, 1);

    window->resize(780, 540);
    selectTopic(0);
}

HelpCenterWindowController::~HelpCenterWindowController() = default;

void HelpCenterWindowController::showWindow()
{
    WindowStyle::bringToFront(window);
}

void HelpCenterWindowController::selectTopic(int index)
{
    const auto& topics = HelpContent::topics();
    if (index < 0 || index >= topics.size()) return;
    for (int i = 0; i < topicButtons.size(); ++i)
        topicButtons[i]->setChecked(i == index);
    writeStyledText(HelpContent::attributedContent(topics[index]), textView->document());
    textView->moveCursor(QTextCursor::Start);
    textView->verticalScrollBar()->setValue(0);
    m_selected = index;
}

void HelpCenterWindowController::layoutForTesting()
{
    window->ensurePolished();
    if (window->layout()) window->layout()->activate();
    for (int i = 0; i < HelpContent::topics().size(); ++i)
        selectTopic(i);
}

void HelpCenterWindowController::writeStyledText(const StyledText& text, QTextDocument* document)
{
    document->clear();
    QTextCursor cursor(document);
    for (const StyledRun& run : text) {
        QTextCharFormat format;
        format.setFont(WindowStyle::font(run.pointSize, fontWeight(run.weight)));
        format.setForeground(runColor(run.color));
        cursor.insertText(run.text, format);
    }
}
