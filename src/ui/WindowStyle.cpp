#include "ui/WindowStyle.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace WindowStyle {

namespace {

const char* const kLevelProperty = "voxbeeWindowLevel";
const char* const kBehaviorProperty = "voxbeeCollectionBehavior";

// Pins are drawn upright in a 16 × 16 box and then tilted like a pin stuck
// into a board.
QPainterPath pinPath()
{
    QPainterPath head;
    head.addRoundedRect(QRectF(4.6, 0.8, 6.8, 2.6), 1.1, 1.1);
    QPainterPath body;
    body.moveTo(5.9, 3.4);
    body.lineTo(10.1, 3.4);
    body.lineTo(10.5, 7.6);
    body.lineTo(12.6, 9.9);
    body.lineTo(3.4, 9.9);
    body.lineTo(5.5, 7.6);
    body.closeSubpath();
    return head.united(body);
}

// Every symbol's outline: round ends and corners.
QPen strokePen(const QColor& tint, qreal width = 1.3)
{
    QPen pen(tint, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void drawPin(QPainter& p, const QColor& tint, bool filled)
{
    p.translate(8, 8);
    p.rotate(40);
    p.translate(-8, -8);
    p.setPen(strokePen(tint, 1.25));
    p.setBrush(filled ? QBrush(tint) : Qt::NoBrush);
    p.drawPath(pinPath());
    p.drawLine(QPointF(8, 10.2), QPointF(8, 15.2));
}

void drawQuestionCircle(QPainter& p, const QColor& tint)
{
    p.setPen(QPen(tint, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1.2, 1.2, 13.6, 13.6));
    QPainterPath mark;
    mark.moveTo(5.9, 6.1);
    mark.cubicTo(5.9, 4.6, 7.0, 3.9, 8.1, 3.9);
    mark.cubicTo(9.3, 3.9, 10.3, 4.7, 10.3, 5.9);
    mark.cubicTo(10.3, 7.4, 8.1, 7.6, 8.1, 9.4);
    p.setPen(strokePen(tint, 1.5));
    p.drawPath(mark);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawEllipse(QPointF(8.1, 11.7), 0.95, 0.95);
}

void drawSpeaker(QPainter& p, const QColor& tint)
{
    QPainterPath speaker;
    speaker.moveTo(1.2, 6.0);
    speaker.lineTo(4.0, 6.0);
    speaker.lineTo(7.6, 2.8);
    speaker.lineTo(7.6, 13.2);
    speaker.lineTo(4.0, 10.0);
    speaker.lineTo(1.2, 10.0);
    speaker.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawPath(speaker);
    p.setPen(strokePen(tint));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(6.4, 5.0, 5.0, 6.0), -60 * 16, 120 * 16);
    p.drawArc(QRectF(5.6, 2.4, 9.2, 11.2), -60 * 16, 120 * 16);
}

// The challenge window's button symbols follow, in the same 16 × 16 box and stroke.
void drawInfoCircle(QPainter& p, const QColor& tint)
{
    p.setPen(strokePen(tint));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1.2, 1.2, 13.6, 13.6));
    p.setPen(strokePen(tint, 1.5));
    p.drawLine(QPointF(8, 7.2), QPointF(8, 11.6));
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawEllipse(QPointF(8, 4.9), 0.95, 0.95);
}

void drawPlay(QPainter& p, const QColor& tint)
{
    QPainterPath triangle;
    triangle.moveTo(4.2, 2.4);
    triangle.lineTo(13.4, 8.0);
    triangle.lineTo(4.2, 13.6);
    triangle.closeSubpath();
    p.setPen(strokePen(tint, 1.0));
    p.setBrush(tint);
    p.drawPath(triangle);
}

void drawMic(QPainter& p, const QColor& tint)
{
    p.setPen(strokePen(tint));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(5.6, 1.0, 4.8, 8.6), 2.4, 2.4);
    p.drawArc(QRectF(3.2, 3.6, 9.6, 8.6), 180 * 16, 180 * 16);
    p.drawLine(QPointF(8, 12.2), QPointF(8, 14.6));
    p.drawLine(QPointF(5.8, 14.6), QPointF(10.2, 14.6));
}

void drawCheckmarkCircle(QPainter& p, const QColor& tint)
{
    p.setPen(strokePen(tint));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1.2, 1.2, 13.6, 13.6));
    QPainterPath check;
    check.moveTo(4.9, 8.2);
    check.lineTo(7.1, 10.4);
    check.lineTo(11.2, 5.6);
    p.setPen(strokePen(tint, 1.5));
    p.drawPath(check);
}

void drawArrowRight(QPainter& p, const QColor& tint)
{
    p.setPen(strokePen(tint, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(2.4, 8), QPointF(13.2, 8));
    QPainterPath head;
    head.moveTo(8.8, 3.6);
    head.lineTo(13.2, 8);
    head.lineTo(8.8, 12.4);
    p.drawPath(head);
}

void drawTrash(QPainter& p, const QColor& tint)
{
    p.setPen(strokePen(tint));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(2.2, 3.8), QPointF(13.8, 3.8));
    p.drawLine(QPointF(6.2, 3.8), QPointF(6.6, 1.8));
    p.drawLine(QPointF(6.6, 1.8), QPointF(9.4, 1.8));
    p.drawLine(QPointF(9.4, 1.8), QPointF(9.8, 3.8));
    QPainterPath can;
    can.moveTo(3.6, 3.8);
    can.lineTo(4.5, 14.4);
    can.lineTo(11.5, 14.4);
    can.lineTo(12.4, 3.8);
    p.drawPath(can);
    p.drawLine(QPointF(6.6, 6.4), QPointF(6.8, 11.8));
    p.drawLine(QPointF(9.4, 6.4), QPointF(9.2, 11.8));
}

} // namespace

QColor color(Color role)
{
    switch (role) {
    case Color::label:
        return QColor(0x1d, 0x1d, 0x1f);
    case Color::secondaryLabel:
        return QColor(0x6e, 0x6e, 0x73);
    case Color::accent:
    case Color::systemBlue:
        return QColor(0x00, 0x7a, 0xff);
    case Color::systemOrange:
        return QColor(0xe0, 0x7b, 0x00); // the orange that stays readable on white
    case Color::systemGreen:
        return QColor(0x1f, 0x9d, 0x45);
    case Color::systemRed:
        return QColor(0xff, 0x3b, 0x30);
    }
    return {};
}

QFont font(int pointSize, QFont::Weight weight)
{
    QFont f;
    // The Simplified Chinese face first, so Han characters never fall back to
    // the Japanese or Korean shapes of the same collection.
    f.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"),
                   QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("sans-serif")});
    f.setPixelSize(pointSize);
    f.setWeight(weight);
    return f;
}

void applyBaseFont(QWidget* window)
{
    window->setFont(font(13));
}

void setTextColor(QLabel* label, Color role)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color(role));
    label->setPalette(palette);
}

QColor textColor(const QLabel* label)
{
    return label->palette().color(QPalette::WindowText);
}

// The tray's state symbols: filled shapes that read at 16 to 24 pixels.
void drawMicFill(QPainter& p, const QColor& tint)
{
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(QRectF(5.4, 0.8, 5.2, 9.0), 2.6, 2.6);
    p.setPen(strokePen(tint, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(3.0, 3.4, 10.0, 8.8), 180 * 16, 180 * 16);
    p.drawLine(QPointF(8, 12.2), QPointF(8, 14.8));
    p.drawLine(QPointF(5.6, 14.8), QPointF(10.4, 14.8));
}

// A filled circle with the inner mark cut out of it.
void drawFilledCircleWith(QPainter& p, const QColor& tint, const std::function<void(QPainter&)>& mark)
{
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawEllipse(QRectF(0.8, 0.8, 14.4, 14.4));
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    mark(p);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void drawWaveformCircleFill(QPainter& p, const QColor& tint)
{
    drawFilledCircleWith(p, tint, [](QPainter& q) {
        q.setPen(strokePen(Qt::black, 1.4));
        const qreal heights[] = {2.4, 5.6, 8.0, 5.0, 2.8};
        for (int i = 0; i < 5; ++i) {
            const qreal x = 4.0 + i * 2.0;
            q.drawLine(QPointF(x, 8 - heights[i] / 2), QPointF(x, 8 + heights[i] / 2));
        }
    });
}

void drawEllipsisCircleFill(QPainter& p, const QColor& tint)
{
    drawFilledCircleWith(p, tint, [](QPainter& q) {
        q.setPen(Qt::NoPen);
        q.setBrush(Qt::black);
        for (const qreal x : {4.6, 8.0, 11.4})
            q.drawEllipse(QPointF(x, 8.0), 1.2, 1.2);
    });
}

void drawSpeakerFill(QPainter& p, const QColor& tint)
{
    drawSpeaker(p, tint);
}

QIcon symbol(const QString& name, const QColor& tint, int pointSize)
{
    std::function<void(QPainter&)> draw;
    if (name == QLatin1String("pin"))
        draw = [&](QPainter& p) { drawPin(p, tint, false); };
    else if (name == QLatin1String("pin.fill"))
        draw = [&](QPainter& p) { drawPin(p, tint, true); };
    else if (name == QLatin1String("questionmark.circle"))
        draw = [&](QPainter& p) { drawQuestionCircle(p, tint); };
    else if (name == QLatin1String("speaker.wave.2"))
        draw = [&](QPainter& p) { drawSpeaker(p, tint); };
    else if (name == QLatin1String("info.circle"))
        draw = [&](QPainter& p) { drawInfoCircle(p, tint); };
    else if (name == QLatin1String("play.fill"))
        draw = [&](QPainter& p) { drawPlay(p, tint); };
    else if (name == QLatin1String("mic"))
        draw = [&](QPainter& p) { drawMic(p, tint); };
    else if (name == QLatin1String("checkmark.circle"))
        draw = [&](QPainter& p) { drawCheckmarkCircle(p, tint); };
    else if (name == QLatin1String("arrow.right"))
        draw = [&](QPainter& p) { drawArrowRight(p, tint); };
    else if (name == QLatin1String("trash"))
        draw = [&](QPainter& p) { drawTrash(p, tint); };
    else if (name == QLatin1String("mic.fill"))
        draw = [&](QPainter& p) { drawMicFill(p, tint); };
    else if (name == QLatin1String("waveform.circle.fill"))
        draw = [&](QPainter& p) { drawWaveformCircleFill(p, tint); };
    else if (name == QLatin1String("ellipsis.circle.fill"))
        draw = [&](QPainter& p) { drawEllipsisCircleFill(p, tint); };
    else if (name == QLatin1String("speaker.wave.2.fill"))
        draw = [&](QPainter& p) { drawSpeakerFill(p, tint); };
    else
        return {};

    QIcon icon;
    // Sharp on ordinary and high-density screens alike.
    for (const qreal ratio : {1.0, 2.0, 3.0}) {
        const int side = qRound((pointSize + 3) * ratio);
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        pixmap.setDevicePixelRatio(ratio);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal scale = (pointSize + 3) / 16.0;
        painter.scale(scale, scale);
        draw(painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void setWindowLevel(QWidget* window, int level, int behavior)
{
    window->setProperty(kLevelProperty, level);
    window->setProperty(kBehaviorProperty, behavior);
    const bool onTop = level >= 3;
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) return;
    // Changing window flags hides a shown window; show it again in place.
    const bool wasVisible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (wasVisible) window->show();
}

int windowLevel(const QWidget* window)
{
    return window->property(kLevelProperty).toInt();
}

int collectionBehavior(const QWidget* window)
{
    return window->property(kBehaviorProperty).toInt();
}

void bringToFront(QWidget* window)
{
    if (!window->isVisible()) {
        if (const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
            const QRect available = screen->availableGeometry();
            window->move(available.center() - QPoint(window->width() / 2, window->height() / 2));
        }
        window->show();
    }
    window->raise();
    window->activateWindow();
}

} // namespace WindowStyle
