// The entry of the "--voice-self-test" run mode: the checks on the real
// assistant window, the bundled samples decoded with libmpg123 and readied
// on the sound output, and the help center's text.
#include "assistant/widgets/AssistantPanelController.h"
#include "help/HelpContent.h"
#include "platform/linux/Mpg123AudioFilePlayer.h"
#include "platform/linux/QtPCMOutput.h"
#include "platform/linux/SelfTestSandbox.h"
#include "speech/output/VoiceSelfTest.h"

#include <QComboBox>
#include <QWidget>

int VoiceSelfTest::run(const QStringList&)
{
    return SelfTestSandbox::run(QStringLiteral("voxbee-voice-selftest-"), [](SelfTestEnvironment sandbox) {
        AssistantPanelController window(sandbox.makeDefaults(QStringLiteral("window")));

        Environment env;
        env.sampleURL = [](AssistantVoiceStyle style) { return AssistantVoiceStyles::previewURL(style); };
        env.players = std::make_shared<Mpg123AudioFilePlayerFactory>(std::make_shared<QtPCMOutputFactory>());
        env.menuItems = [&window] {
            QStringList items;
            for (const QComboBox* menu :
                 {window.voiceProviderPopup, window.voiceStylePopup, window.recognizerProviderPopup}) {
                for (int i = 0; i < menu->count(); ++i)
                    items.append(menu->itemText(i));
            }
            return items;
        };
        env.helpText = HelpContent::searchableText(HelpContent::topics());
        env.isStyleRowVisible = [&window](VoiceProvider provider) {
            window.selectVoiceProvider(provider);
            // The window need not be on screen: ask whether the row would show with it.
            return window.voiceStyleRow->isVisibleTo(window.panel);
        };
        env.shownStyle = [&window](const Settings& defaults) {
            window.selectVoiceStyle(AssistantVoiceStyles::stored(defaults));
            return window.voiceStylePopup->currentText();
        };
        env.defaults = sandbox.makeDefaults(QStringLiteral("defaults"));
        env.defaults->remove(AssistantVoiceStyles::settingsKey);

        const auto failure = check(env);
        if (failure && !failure->detail.isEmpty()) sandbox.print(QStringLiteral("  ") + failure->detail);
        sandbox.print(verdict(failure));
        return !failure;
    });
}
