#pragma once

#include <QString>

class Settings;

// Whether the main window and the challenge window stay above other
// applications. One stored preference; on when it was never written. Every
// change is posted on NotificationCenter::shared() so that all pinnable
// windows and the tray menu entry follow at once. Main thread only.
namespace WindowPinPreference {

inline const QString key = QStringLiteral("windowPinnedOnTop");
inline const QString didChangeNotification = QStringLiteral("WindowPinPreferenceDidChange");

// Window level and collection behaviour of a pinned window (floating, may
// join all spaces and sit beside a full-screen window) and of an unpinned one.
inline constexpr int pinnedLevel = 3;
inline constexpr int pinnedCollectionBehavior = 257;
inline constexpr int normalLevel = 0;
inline constexpr int normalCollectionBehavior = 0;

bool isStored(const Settings& settings);
bool isPinned(const Settings& settings);
// Stores and notifies, unless the value equals the current one.
void setPinned(Settings& settings, bool pinned);
// Removes the key (back to the default, pinned) and notifies.
void reset(Settings& settings);

} // namespace WindowPinPreference
