#include "challenge/widgets/ChallengePanelController.h"

#include "platform/Settings.h"
#include "ui/MessageBoxAlertPresenter.h"
#include "ui/TitlebarPin.h"
#include "ui/WindowPinPreference.h"
#include "ui/WindowStyle.h"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QStyleOptionMenuItem>
#include <QTableWidget>
#include <QToolButton>

using Color = WindowStyle::Color;

namespace {

constexpr int kDetailRole = Qt::UserRole + 1;
const char* const kDestructiveProperty = "voxbeeDestructive";

enum class CleanupChoice { lesson = 1, allFiles, resetProgress, clearAll };

// A row of either list, drawn with some room at its left edge; a unit row
// also shows its done count on the right in the secondary colour.
class RowCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem cell(option);
        initStyleOption(&cell, index);
        const QString title = cell.text;
        const QString detail = index.data(kDetailRole).toString();
        // The background and selection span the row; the texts are drawn inset.
        cell.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

        const QRect textRect = option.rect.adjusted(kInset, 0, -kInset, 0);
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const QColor textColor = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        const int detailWidth = detail.isEmpty() ? 0 : cell.fontMetrics.horizontalAdvance(detail) + kInset;
        painter->save();
        painter->setFont(cell.font);
        painter->setPen(textColor);
        const QRect titleRect = textRect.adjusted(0, 0, -detailWidth, 0);
        painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                          cell.fontMetrics.elidedText(title, Qt::ElideRight, titleRect.width()));
        if (!detail.isEmpty()) {
            painter->setPen(selected ? textColor : WindowStyle::color(Color::secondaryLabel));
            painter->drawText(textRect, Qt::AlignRight | Qt::AlignVCenter, detail);
        }
        painter->restore();
    }

private:
    static constexpr int kInset = 8;
};

// A menu that draws the titles of destructive actions in the system red.
class CleanupMenu : public QMenu {
public:
    using QMenu::QMenu;

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override
    {
        QMenu::initStyleOption(option, action);
        if (!action || !action->property(kDestructiveProperty).toBool() || !action->isEnabled()) return;
        const QColor red = WindowStyle::color(Color::systemRed);
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
                option->palette.setColor(group, role, red);
        }
    }
};

QLabel* makeLabel(const QString& text, int pointSize, QFont::Weight weight = QFont::Normal)
{
    auto* label = new QLabel(text);
    label->setFont(WindowStyle::font(pointSize, weight));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A text line of the lesson area: wraps, can be selected and copied.
QLabel* makeTextLabel(int pointSize, QFont::Weight weight = QFont::Normal)
{
    QLabel* label = makeLabel(QString(), pointSize, weight);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QTableWidget* makeTable(const QString& identifier, const QString& columnIdentifier, int width, int rowHeight)
{
    auto* table = new QTableWidget(0, 1);
    table->setObjectName(identifier);
    auto* column = new QTableWidgetItem(columnIdentifier);
    column->setData(Qt::UserRole, columnIdentifier);
    table->setHorizontalHeaderItem(0, column);
    table->horizontalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(rowHeight);
    table->setColumnWidth(0, width);
    table->setFixedWidth(width);
    table->setMinimumHeight(300);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(false);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideRight);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setFont(WindowStyle::font(13));
    table->setItemDelegate(new RowCellDelegate(table));
    // The selected row in the accent colour, as the mode switch.
    QPalette palette = table->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, WindowStyle::color(Color::accent));
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    table->setPalette(palette);
    return table;
}

// The row's cell: made once, then reused with new texts.
QTableWidgetItem* reusableCell(QTableWidget* table, int row)
{
    QTableWidgetItem* item = table->item(row, 0);
    if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        table->setItem(row, 0, item);
    }
    return item;
}

QPushButton* makeButton(const QString& title, const QString& symbol, const QString& toolTip)
{
    auto* button = new QPushButton(title);
    button->setIcon(WindowStyle::symbol(symbol, WindowStyle::color(Color::label)));
    button->setToolTip(toolTip);
    return button;
}

} // namespace

ChallengePanelController::ChallengePanelController(std::shared_ptr<Settings> settings,
                                                   std::shared_ptr<AlertPresenter> alerts, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_alerts(std::move(alerts))
{
    buildWindow();
    if (!m_alerts) m_alerts = std::make_shared<MessageBoxAlertPresenter>(panel);
    pinButton();
    QPointer<ChallengePanelController> self(this);
    m_pinObserver = NotificationCenter::shared().addObserver(WindowPinPreference::didChangeNotification, [self] {
        if (self) self->applyPinPreference();
    });
    applyPinPreference();
}

ChallengePanelController::~ChallengePanelController()
{
    NotificationCenter::shared().removeObserver(m_pinObserver);
    // Tearing the tables down may report selection changes; none is the learner's.
    m_isUpdatingSelection = true;
    m_isUpdatingMode = true;
    m_panel.reset();
}

void ChallengePanelController::buildWindow()
{
    m_panel = std::make_unique<QWidget>(nullptr, Qt::Window);
    panel = m_panel.get();
    panel->setObjectName(QStringLiteral("challengePanel"));
    panel->setWindowTitle(QStringLiteral("快捷键闯关"));
    const TitlebarPin::WindowFrame frame = TitlebarPin::layOutWindow(panel, 12);
    m_topBar = frame.topBar;
    QVBoxLayout* stack = frame.content;

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(makeLabel(QStringLiteral("快捷键闯关"), 21, QFont::Bold), 0, Qt::AlignBaseline);
    progressLabel = makeLabel(QString(), 13);
    WindowStyle::setTextColor(progressLabel, Color::secondaryLabel);
    header->addWidget(progressLabel, 0, Qt::AlignBaseline);
    header->addStretch(1);
    stack->addLayout(header);

    auto* modeRow = new QHBoxLayout;
    modeRow->setSpacing(8);
    modeRow->addWidget(makeLabel(QStringLiteral("模式："), 13));
    modeControl = buildModeControl();
    modeRow->addWidget(modeControl);
    modeRow->addStretch(1);
    stack->addLayout(modeRow);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(16);
    stack->addLayout(columns, 1);

    auto addListColumn = [&](const QString& heading, QTableWidget* table) {
        auto* column = new QVBoxLayout;
        column->setSpacing(6);
        column->addWidget(makeLabel(heading, 13, QFont::DemiBold));
        column->addWidget(table, 1);
        columns->addLayout(column);
    };
    unitTable = makeTable(QStringLiteral("UnitCell"), QStringLiteral("UnitColumn"), 190, 30);
    addListColumn(QStringLiteral("单元"), unitTable);
    lessonTable = makeTable(QStringLiteral("LessonCell"), QStringLiteral("LessonColumn"), 245, 28);
    addListColumn(QStringLiteral("课程"), lessonTable);

    // The lesson's texts can be long; they scroll rather than stretch the window.
    auto* lessonArea = new QWidget;
    lessonArea->setObjectName(QStringLiteral("lessonArea"));
    auto* lessonStack = new QVBoxLayout(lessonArea);
    lessonStack->setContentsMargins(0, 0, 4, 0);
    lessonStack->setSpacing(10);

    auto* lessonHeading = new QHBoxLayout;
    lessonHeading->setSpacing(8);
    lessonHeading->addWidget(makeLabel(QStringLiteral("本课内容"), 13, QFont::DemiBold));
    explanationButton = new QPushButton(QStringLiteral("判定说明"));
    explanationButton->setFont(WindowStyle::font(12));
    explanationButton->setIcon(
        WindowStyle::symbol(QStringLiteral("info.circle"), WindowStyle::color(Color::accent), 12));
    explanationButton->setIconSize(QSize(14, 14));
    explanationButton->setToolTip(QStringLiteral("说明这一课的过关判定方式"));
    explanationButton->setFlat(true);
    explanationButton->setCursor(Qt::PointingHandCursor);
    // No taller than the heading, so the three column headings stay on one line.
    explanationButton->setFixedHeight(QFontMetrics(WindowStyle::font(13, QFont::DemiBold)).height());
    explanationButton->hide();
    lessonHeading->addWidget(explanationButton);
    lessonHeading->addStretch(1);
    lessonStack->addLayout(lessonHeading);

    taskTitleLabel = makeTextLabel(16, QFont::DemiBold);
    taskLabel = makeTextLabel(15);
    applicabilityLabel = makeTextLabel(12);
    WindowStyle::setTextColor(applicabilityLabel, Color::secondaryLabel);
    applicabilityLabel->hide();
    stepsLabel = makeTextLabel(14);
    stepsLabel->hide();
    statusLabel = makeTextLabel(13);
    WindowStyle::setTextColor(statusLabel, Color::systemBlue);
    lessonStack->addWidget(taskTitleLabel);
    lessonStack->addSpacing(-4); // the goal belongs to its title
    lessonStack->addWidget(taskLabel);
    lessonStack->addWidget(applicabilityLabel);
    lessonStack->addWidget(stepsLabel);
    lessonStack->addSpacing(4);
    lessonStack->addWidget(statusLabel);
    lessonStack->addStretch(1);

    auto* lessonScroll = new QScrollArea;
    lessonScroll->setObjectName(QStringLiteral("lessonScroll"));
    lessonScroll->setWidget(lessonArea);
    lessonScroll->setWidgetResizable(true);
    lessonScroll->setFrameShape(QFrame::NoFrame);
    lessonScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lessonScroll->viewport()->setAutoFillBackground(false);
    lessonArea->setAutoFillBackground(false);
    columns->addWidget(lessonScroll, 1);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(8);
    startButton =
        makeButton(QStringLiteral("开始这一课"), QStringLiteral("play.fill"), QStringLiteral("开始或重新布置这一课"));
    hintButton =
        makeButton(QStringLiteral("帮助"), QStringLiteral("questionmark.circle"), QStringLiteral("告诉你这一课怎么做"));
    askButton =
        makeButton(QStringLiteral("问助手"), QStringLiteral("mic"), QStringLiteral("打开语音助手，问完再自己操作一遍"));
    completeButton = makeButton(QStringLiteral("完成本课"), QStringLiteral("checkmark.circle"),
                                QStringLiteral("确认已经按步骤完成本课"));
    completeButton->setEnabled(false);
    nextButton = makeButton(QStringLiteral("下一课"), QStringLiteral("arrow.right"), QStringLiteral("进入下一课"));
    clearButton = makeButton(QStringLiteral("清空闯关文件夹"), QStringLiteral("trash"),
                             QStringLiteral("清理练习文件，或者重置课程进度"));
    for (QPushButton* button : {startButton, hintButton, askButton, completeButton, nextButton})
        buttonRow->addWidget(button);
    buttonRow->addStretch(1);
    buttonRow->addWidget(clearButton);
    stack->addLayout(buttonRow);

    const auto forward = [this](QPushButton* button, std::function<void()> ChallengePanel::*callback) {
        connect(button, &QPushButton::clicked, this, [this, callback] {
            if (const auto& action = this->*callback) action();
        });
    };
    forward(startButton, &ChallengePanel::onStart);
    forward(hintButton, &ChallengePanel::onHint);
    forward(askButton, &ChallengePanel::onAskAssistant);
    forward(completeButton, &ChallengePanel::onComplete);
    forward(nextButton, &ChallengePanel::onNext);
    connect(clearButton, &QPushButton::clicked, this, &ChallengePanelController::showCleanupMenu);
    connect(explanationButton, &QPushButton::clicked, this, &ChallengePanelController::showExplanation);
    connect(unitTable, &QTableWidget::itemSelectionChanged, this, &ChallengePanelController::unitSelectionChanged);
    connect(lessonTable, &QTableWidget::itemSelectionChanged, this, &ChallengePanelController::lessonSelectionChanged);

    m_topBar->setMinimumWidth(0);
    panel->setMinimumSize(880, 560 + m_topBar->height());
    panel->resize(panel->minimumSize());
}

QWidget* ChallengePanelController::buildModeControl()
{
    auto* control = new QWidget;
    control->setObjectName(QStringLiteral("modeControl"));
    auto* layout = new QHBoxLayout(control);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_modeGroup = new QButtonGroup(control);
    m_modeGroup->setExclusive(true);
    const QList<std::pair<ChallengeMode, QString>> segments{
        {ChallengeMode::learn, QStringLiteral("learnSegment")},
        {ChallengeMode::challenge, QStringLiteral("challengeSegment")}};
    for (const auto& [mode, name] : segments) {
        auto* segment = new QPushButton(challengeModeName(mode));
        segment->setObjectName(name);
        segment->setCheckable(true);
        segment->setFocusPolicy(Qt::TabFocus);
        m_modeGroup->addButton(segment, int(mode));
        layout->addWidget(segment);
    }
    // Two joined segments, the chosen one filled with the accent colour.
    const QString accent = WindowStyle::color(Color::accent).name();
    control->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid #c7c7cc; background: #ffffff; color: #1d1d1f;"
                       " padding: 3px 16px; min-height: 18px; }"
                       "QPushButton:checked { background: %1; border-color: %1; color: #ffffff; }"
                       "QPushButton#learnSegment { border-top-left-radius: 6px; border-bottom-left-radius: 6px; }"
                       "QPushButton#challengeSegment { border-top-right-radius: 6px;"
                       " border-bottom-right-radius: 6px; border-left-width: 0px; }")
            .arg(accent));
    connect(m_modeGroup, &QButtonGroup::idClicked, this, [this](int id) {
        if (m_isUpdatingMode) return;
        if (onModeChange)
            onModeChange(id == int(ChallengeMode::challenge) ? ChallengeMode::challenge : ChallengeMode::learn);
    });
    return control;
}

QAbstractButton* ChallengePanelController::modeSegment(ChallengeMode mode) const
{
    return m_modeGroup->button(int(mode));
}

QToolButton* ChallengePanelController::pinButton()
{
    if (!m_pinButton) {
        m_pinButton = TitlebarPin::makePreferenceButton(m_topBar, m_settings);
        pinAccessory = m_pinButton->parentWidget();
    }
    return m_pinButton;
}

void ChallengePanelController::applyPinPreference()
{
    TitlebarPin::apply(panel, pinButton(), WindowPinPreference::isPinned(*m_settings));
}

void ChallengePanelController::update(const ChallengePanelState& state)
{
    {
        const QScopedValueRollback<bool> updating(m_isUpdatingSelection, true);
        if (state.units != m_units) {
            m_units = state.units;
            fillUnits(m_units);
        }
        selectRow(unitTable, state.selectedUnitIndex);
        const bool validUnit = state.selectedUnitIndex >= 0 && state.selectedUnitIndex < m_units.size();
        fillLessons(validUnit ? m_units[state.selectedUnitIndex].lessons : QList<ChallengeLessonItem>{});
        selectRow(lessonTable, state.selectedLessonIndex);
    }
    {
        const QScopedValueRollback<bool> updating(m_isUpdatingMode, true);
        modeSegment(state.mode)->setChecked(true);
    }

    progressLabel->setText(state.progressText);
    taskTitleLabel->setText(state.taskTitle);
    taskLabel->setText(state.taskText);
    applicabilityLabel->setText(state.applicabilityText.value_or(QString()));
    applicabilityLabel->setVisible(state.applicabilityText.has_value());
    stepsLabel->setText(state.stepsText.value_or(QString()));
    stepsLabel->setVisible(state.stepsText.has_value());
    statusLabel->setText(state.statusText);
    statusLabel->setVisible(!state.statusText.isEmpty());

    m_completionNote = state.completionNote;
    explanationButton->setVisible(m_completionNote.has_value());

    startButton->setText(state.startButtonTitle);
    hintButton->setText(state.hintButtonTitle);
    nextButton->setText(state.nextButtonTitle);
    completeButton->setEnabled(state.isCompleteEnabled);
}

void ChallengePanelController::fillUnits(const QList<ChallengeUnitItem>& units)
{
    unitTable->setRowCount(int(units.size()));
    for (int row = 0; row < units.size(); ++row) {
        QTableWidgetItem* item = reusableCell(unitTable, row);
        item->setText(units[row].title);
        item->setData(kDetailRole, units[row].detail);
        item->setToolTip(units[row].title + QStringLiteral("（已完成 ") + units[row].detail + QStringLiteral("）"));
    }
}

void ChallengePanelController::fillLessons(const QList<ChallengeLessonItem>& lessons)
{
    lessonTable->setRowCount(int(lessons.size()));
    for (int row = 0; row < lessons.size(); ++row) {
        QTableWidgetItem* item = reusableCell(lessonTable, row);
        item->setText(lessons[row].title);
        item->setToolTip(lessons[row].title);
    }
}

void ChallengePanelController::selectRow(QTableWidget* table, int row)
{
    if (row < 0 || row >= table->rowCount()) {
        table->clearSelection();
        return;
    }
    table->setCurrentCell(row, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    table->scrollToItem(table->item(row, 0));
}

void ChallengePanelController::unitSelectionChanged()
{
    if (m_isUpdatingSelection) return;
    const QModelIndexList rows = unitTable->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    if (onSelectUnit) onSelectUnit(rows.first().row());
}

void ChallengePanelController::lessonSelectionChanged()
{
    if (m_isUpdatingSelection) return;
    const QModelIndexList rows = lessonTable->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    if (onSelectLesson) onSelectLesson(rows.first().row());
}

void ChallengePanelController::showExplanation()
{
    if (!m_completionNote) return;
    m_alerts->runModal(QStringLiteral("这一课怎么判定？"), *m_completionNote, {QStringLiteral("知道了")});
}

std::unique_ptr<QMenu> ChallengePanelController::makeCleanupMenu() const
{
    const ChallengeCleanupStatus status = cleanupStatusProvider ? cleanupStatusProvider() : ChallengeCleanupStatus{};
    auto menu = std::make_unique<CleanupMenu>(panel);
    menu->setObjectName(QStringLiteral("cleanupMenu"));
    menu->setToolTipsVisible(true);
    const auto add = [&menu](const QString& title, const QString& toolTip, CleanupChoice choice, bool enabled) {
        QAction* action = menu->addAction(title);
        action->setToolTip(toolTip);
        action->setData(int(choice));
        action->setEnabled(enabled);
        return action;
    };
    add(QStringLiteral("清理这一课"), QStringLiteral("关掉这一课的窗口和文稿，删掉这一课的练习文件夹，学习进度不动"),
        CleanupChoice::lesson, true);
    add(QStringLiteral("清理所有练习文件（") + QString::number(status.practiceFolderCount) + QStringLiteral("）"),
        QStringLiteral("练习文件夹移到废纸篓，学习进度和挑战记录都保留"), CleanupChoice::allFiles,
        status.practiceFolderCount > 0);
    menu->addSeparator();
    add(QStringLiteral("重置学习进度（已完成 ") + QString::number(status.completedLessonCount) +
            QStringLiteral(" 课）"),
        QStringLiteral("只清掉学会和挑战通过的记录，练习文件保留"), CleanupChoice::resetProgress,
        status.completedLessonCount > 0);
    QAction* clearAll =
        add(QStringLiteral("全部清空"), QStringLiteral("练习文件和学习进度一起清掉"), CleanupChoice::clearAll, true);
    clearAll->setProperty(kDestructiveProperty, true);
    return menu;
}

void ChallengePanelController::runCleanupAction(const QAction* action)
{
    if (!action || !action->isEnabled()) return;
    switch (CleanupChoice(action->data().toInt())) {
    case CleanupChoice::lesson:
        if (onCleanupLesson) onCleanupLesson();
        break;
    case CleanupChoice::allFiles:
        if (onCleanupAllFiles) onCleanupAllFiles();
        break;
    case CleanupChoice::resetProgress:
        if (onResetProgress) onResetProgress();
        break;
    case CleanupChoice::clearAll:
        if (onClearAll) onClearAll();
        break;
    }
}

void ChallengePanelController::showCleanupMenu()
{
    const std::unique_ptr<QMenu> menu = makeCleanupMenu();
    QPointer<ChallengePanelController> self(this);
    // exec returns once the menu has closed, so the chosen action (which may
    // raise its own alert) runs with no menu open.
    const QAction* chosen = menu->exec(clearButton->mapToGlobal(QPoint(0, clearButton->height())));
    if (self) runCleanupAction(chosen);
}

void ChallengePanelController::showAndActivate()
{
    WindowStyle::bringToFront(panel);
}
