#pragma once

#include "platform/HttpTransport.h"
#include "platform/Queue.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// The "--backend-self-test" run mode: checks the backend settings and the
// error texts without a backend, then, against the backend at the
// configured address, readiness, sign-in and optionally a real question and
// a real synthesis. Prints one line per check and a summary.
class BackendSelfTest {
public:
    // One named check; nothing when it passes, else what went wrong.
    struct Check {
        QString label;
        std::function<std::optional<QString>()> run;
    };

    struct Environment {
        std::shared_ptr<HttpTransport> transport;
        std::shared_ptr<MainQueue> mainQueue;
        // An environment variable; nothing when unset.
        std::function<std::optional<QString>(const QString&)> variable;
        // Runs events until `done` holds; false when it gave up waiting.
        std::function<bool(const std::function<bool()>& done)> waitUntil;
        std::function<void(const QString& line)> print;
        // The base URL when the environment names none.
        QUrl defaultBaseURL;
        // Checks of other areas that need no backend, run after the built-in ones.
        QList<Check> extraChecks;
        // Voice identifier for the synthesis check (empty: the backend's default).
        QString ttsVoice;
    };

    explicit BackendSelfTest(Environment environment);

    // Runs every check; true when all passed.
    bool runAll();

    // The mode's entry: 0 when every check passed, 1 otherwise.
    static int run(const QStringList& arguments);

    // The base URL of the self-test: "VOXBEE_SELF_TEST_BASE_URL" when it is
    // a URL with a host, else `fallback`.
    static QUrl resolveBaseURL(const std::optional<QString>& variable, const QUrl& fallback);
    // The checks of the error rules that need no backend.
    static QList<Check> offlineChecks();

private:
    void report(const QString& label, const std::optional<QString>& failure);
    // Whether the address may carry login information.
    bool checkAddress(const QUrl& base);
    void checkBackend(const QUrl& base, bool secure);
    std::optional<QString> obtainToken(class BackendClient& client);
    bool flag(const QString& name) const;

    Environment m_env;
    bool m_allPassed = true;
};
