#include "app/ChallengeFactory.h"

#include "challenge/ChallengeController.h"
#include "challenge/ChallengeReader.h"
#include "challenge/SandboxManager.h"
#include "challenge/widgets/ChallengePanelController.h"
#include "platform/linux/LinuxDesktopAutomation.h"
#include "platform/linux/LinuxPaths.h"
#include "platform/linux/QtMainQueue.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/QtSettings.h"
#include "ui/MessageBoxAlertPresenter.h"

namespace ChallengeFactory {

Challenge make(std::shared_ptr<ChallengeReader> reader, std::shared_ptr<Settings> settings)
{
    if (!settings) settings = std::make_shared<QtSettings>();
    auto sandbox = std::make_shared<SandboxManager>(std::make_shared<LinuxDesktopAutomation>(), settings,
                                                    std::make_shared<LinuxPaths>());
    Challenge challenge;
    challenge.window = std::make_shared<ChallengePanelController>(settings);
    // Confirmations sit over the practice window.
    auto alerts = std::make_shared<MessageBoxAlertPresenter>(challenge.window->panel);
    challenge.controller = std::make_unique<ChallengeController>(
        settings, std::make_shared<QtScheduler>(), std::make_shared<QtMainQueue>(), std::move(sandbox),
        challenge.window, std::move(reader), std::move(alerts));
    return challenge;
}

} // namespace ChallengeFactory
