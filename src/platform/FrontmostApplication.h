#pragma once

#include <QString>

#include <functional>
#include <optional>

// An application that just became the active one.
struct ActivatedApplication {
    // The application's identifier (on X11 the window class); may be empty.
    QString bundleIdentifier;
    // The name the user knows it by; absent when the platform has none.
    std::optional<QString> localizedName;
    // The owning process, 0 when unknown.
    qint64 processIdentifier = 0;

    bool operator==(const ActivatedApplication&) const = default;
};

// Tells when another application becomes the frontmost one, so that the
// assistant knows what the user was working in before asking.
class FrontmostApplication {
public:
    virtual ~FrontmostApplication() = default;

    // Called on the main thread after every change of the active application,
    // including changes to this program's own windows.
    std::function<void(const ActivatedApplication&)> onActivate;

    // Starts reporting; a source without a window system never reports.
    virtual void startObserving() = 0;
    // No report follows.
    virtual void stopObserving() = 0;
};
