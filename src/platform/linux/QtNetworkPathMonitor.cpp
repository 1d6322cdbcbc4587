#include "platform/linux/QtNetworkPathMonitor.h"

#include <QNetworkInformation>
#include <QObject>
#include <QTimer>

namespace {

bool satisfied(QNetworkInformation::Reachability reachability)
{
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

} // namespace

QtNetworkPathMonitor::QtNetworkPathMonitor() : m_context(new QObject()) {}

QtNetworkPathMonitor::~QtNetworkPathMonitor()
{
    cancel();
    if (m_context) m_context->deleteLater();
}

void QtNetworkPathMonitor::start(std::function<void(bool satisfied)> onUpdate)
{
    if (!m_context) return;
    // Loading a backend pulls in GLib, GIO and a system-bus connection: done
    // on the first turn of the event loop, after the first window, not on
    // the way to it. Until then reachability is unknown, which counts as
    // available.
    QTimer::singleShot(0, m_context.data(), [this, cancelled = m_cancelled, onUpdate = std::move(onUpdate)] {
        if (!cancelled->load()) load(onUpdate); // cancelled: this may be gone
    });
}

void QtNetworkPathMonitor::load(const std::function<void(bool satisfied)>& onUpdate)
{
    m_hasBackend = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    QNetworkInformation* information = QNetworkInformation::instance();
    if (!m_hasBackend || !information || !m_context) return;
    auto cancelled = m_cancelled;
    QObject::connect(information, &QNetworkInformation::reachabilityChanged, m_context.data(),
                     [cancelled, onUpdate](QNetworkInformation::Reachability reachability) {
                         if (!cancelled->load()) onUpdate(satisfied(reachability));
                     });
    if (information->reachability() != QNetworkInformation::Reachability::Unknown)
        onUpdate(satisfied(information->reachability()));
}

void QtNetworkPathMonitor::cancel()
{
    m_cancelled->store(true);
    if (m_context) m_context->disconnect();
}
