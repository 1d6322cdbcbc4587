#include "platform/linux/QtNetworkPathMonitor.h"

#include <QNetworkInformation>
#include <QObject>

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

void QtNetworkPathMonitor::start(std::function<void(bool)> onUpdate)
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
