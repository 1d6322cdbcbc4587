#pragma once

#include "speech/output/AssistantVoiceStyle.h"
#include "speech/output/VoiceProvider.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class AudioFilePlayerFactory;
class Settings;

// The "--voice-self-test" run mode: the voices are distinct, each has a
// playable sample, no menu or help text shows the speech service's brand, the
// voice row follows the chosen voice, and a user who never chose a voice
// hears the natural one.
class VoiceSelfTest {
public:
    // The first requirement that does not hold, and what was found.
    struct Failure {
        QString requirement;
        QString detail; // may be empty
    };

    struct Environment {
        // Where a style's sample recording is; nothing when there is none.
        std::function<std::optional<QUrl>(AssistantVoiceStyle)> sampleURL;
        std::shared_ptr<AudioFilePlayerFactory> players;
        // Every item of the voice, voice-provider and recogniser menus.
        std::function<QStringList()> menuItems;
        QString helpText;
        // Whether the voice-style row shows once `provider` is selected.
        std::function<bool(VoiceProvider provider)> isStyleRowVisible;
        // The voice menu's shown item once the window shows the choice stored
        // in `defaults`.
        std::function<QString(const Settings& defaults)> shownStyle;
        // Defaults without any stored voice choice.
        std::shared_ptr<Settings> defaults;
    };

    // Nothing when every requirement holds.
    static std::optional<Failure> check(const Environment& environment);
    // The verdict line: "声音自检通过（…）" or "声音自检失败：" + requirement.
    static QString verdict(const std::optional<Failure>& failure);

    // The mode's entry on the real window, files and sound output: 0 when
    // every requirement holds, 1 otherwise.
    static int run(const QStringList& arguments);
};
