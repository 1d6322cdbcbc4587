#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// "--render-screenshots <dir>": draws the program's windows with sample
// contents into PNG files for the documentation. Status 0 when every image
// was written, 1 when one failed, 2 for a missing directory argument.
namespace ScreenshotRenderer {

int run(const QStringList& arguments);

// Renders the window's content at `scale` (pixels per point) and writes it
// as PNG; false when the size is not positive or the file cannot be written.
bool capture(QWidget* window, const QString& path, qreal scale = 2.0);

} // namespace ScreenshotRenderer
