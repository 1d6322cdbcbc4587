#pragma once

#include "backend/BackendError.h"
#include "backend/BackendSession.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AssistantPanel;
class BackendClient;
class LoginWindow;
class SessionHolder;

// The assistant's account: the login window's code steps, the session of
// this run, sign-out, the end of a session the backend refused, and the
// account area of the main window. What happens to the conversation when the
// account changes is the owner's, told through the callbacks.
// Main thread.
class AssistantAccount : public std::enable_shared_from_this<AssistantAccount> {
public:
    struct Dependencies {
        std::shared_ptr<AssistantPanel> panel;
        std::shared_ptr<LoginWindow> loginWindow;
        std::shared_ptr<BackendClient> backendClient;
        // The store behind it is read only at start and when the login state
        // is refreshed.
        std::shared_ptr<SessionHolder> sessionStore;
    };

    static std::shared_ptr<AssistantAccount> create(Dependencies dependencies);

    AssistantAccount(const AssistantAccount&) = delete;
    AssistantAccount& operator=(const AssistantAccount&) = delete;

    // Set by the owner; each may be left empty.
    // Signed in with a code, before the main window comes forward.
    std::function<void()> onSignedIn;
    // The user signed out; the account area and the login window follow.
    std::function<void()> onSignedOut;
    // The session was refused and is gone; the account area and the login
    // window follow.
    std::function<void()> onSessionExpired;

    // Once after launch: the main window when signed in, else the login window.
    void start();
    void refreshLoginState(bool reportErrors, std::function<void()> completion = {});
    void showLoginWindowAtFirstStep(const std::optional<QString>& message = std::nullopt, bool isError = false,
                                    const std::optional<QString>& email = std::nullopt);
    void logout();
    // Whether `error` is the backend refusing the session (a 401); if so the
    // session ends and the login window asks for a new one, once until the
    // next sign-in.
    bool endSessionIfRejected(const BackendError& error);

    const std::optional<BackendSession>& session() const { return m_session; }
    bool isHandlingExpiredSession() const { return m_isHandlingExpiredSession; }

private:
    explicit AssistantAccount(Dependencies dependencies);
    void wire();

    void requestLoginCode(const QString& email);
    void submitLoginCode(const QString& email, const QString& code);
    void signedIn(const BackendSession& session);
    void endExpiredSession();
    void clearStoredSession();
    void setAccountSignedIn(const QString& email);
    void setAccountSignedOut();
    void setAccountExpired();

    Dependencies m_deps;
    std::optional<BackendSession> m_session;
    bool m_isHandlingExpiredSession = false;
};
