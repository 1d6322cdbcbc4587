#include "ui/WindowPinPreference.h"

#include "platform/NotificationCenter.h"
#include "platform/Settings.h"

namespace WindowPinPreference {

bool isStored(const Settings& settings)
{
    return settings.contains(key);
}

bool isPinned(const Settings& settings)
{
    // A stored value that cannot be read as a boolean counts as absent.
    return settings.optionalBool(key).value_or(true);
}

void setPinned(Settings& settings, bool pinned)
{
    if (pinned == isPinned(settings)) return;
    settings.setBool(key, pinned);
    NotificationCenter::shared().post(didChangeNotification);
}

void reset(Settings& settings)
{
    settings.remove(key);
    NotificationCenter::shared().post(didChangeNotification);
}

} // namespace WindowPinPreference
