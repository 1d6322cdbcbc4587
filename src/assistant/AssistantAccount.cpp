#include "assistant/AssistantAccount.h"

#include "assistant/AssistantPanel.h"
#include "assistant/Weakly.h"
#include "backend/BackendClient.h"
#include "backend/LoginWindow.h"
#include "backend/SessionHolder.h"
#include "core/AppLog.h"

std::shared_ptr<AssistantAccount> AssistantAccount::create(Dependencies dependencies)
{
    std::shared_ptr<AssistantAccount> account(new AssistantAccount(std::move(dependencies)));
    account->wire();
    return account;
}

AssistantAccount::AssistantAccount(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

void AssistantAccount::wire()
{
    const std::weak_ptr<AssistantAccount> weak = weak_from_this();
    m_deps.panel->onLogin = weakly(weak, [](AssistantAccount& a) {
        const auto stored = a.m_deps.sessionStore->stored();
        a.showLoginWindowAtFirstStep(std::nullopt, false,
                                     stored ? std::optional<QString>(stored->email) : std::nullopt);
    });
    m_deps.panel->onLogout = weakly(weak, [](AssistantAccount& a) { a.logout(); });

    LoginWindow& login = *m_deps.loginWindow;
    login.onRequestCode = weakly(weak, [](AssistantAccount& a, const QString& email) { a.requestLoginCode(email); });
    login.onSubmitCode = weakly(
        weak, [](AssistantAccount& a, const QString& email, const QString& code) { a.submitLoginCode(email, code); });
    // Leaving the login window without an account still leads somewhere.
    login.onEnterApp = weakly(weak, [](AssistantAccount& a) {
        AppLog::log(QStringLiteral("未登录，先进入主界面"));
        a.m_deps.panel->showWindow();
    });
}

void AssistantAccount::start()
{
    refreshLoginState(true);
    if (m_session) {
        AppLog::log(QStringLiteral("已有登录状态，直接进入主界面"));
        m_deps.panel->showWindow();
    } else {
        AppLog::log(QStringLiteral("没有登录状态，先显示登录窗口"));
        showLoginWindowAtFirstStep();
    }
}

void AssistantAccount::refreshLoginState(bool /*reportErrors*/, std::function<void()> completion)
{
    m_session = m_deps.sessionStore->reload();
    if (m_session) {
        setAccountSignedIn(m_session->email);
    } else {
        setAccountSignedOut();
    }
    if (completion) completion();
}

void AssistantAccount::showLoginWindowAtFirstStep(const std::optional<QString>& message, bool isError,
                                                  const std::optional<QString>& email)
{
    m_deps.loginWindow->resetToLoginStep(message, isError, email);
    m_deps.loginWindow->showWindow();
}

// MARK: - The code steps

void AssistantAccount::requestLoginCode(const QString& email)
{
    m_deps.loginWindow->setBusy(true);
    m_deps.loginWindow->setStatus(QStringLiteral("正在发送验证码…"), false);
    m_deps.backendClient->requestCode(
        email, weakly(weak_from_this(), [](AssistantAccount& a, Result<QString, BackendError> result) {
            LoginWindow& login = *a.m_deps.loginWindow;
            login.setBusy(false);
            if (result.ok()) {
                login.setStatus(result.value(), false);
                login.startCodeCountdown(60);
            } else {
                login.setStatus(result.error().userMessage(BackendOperation::login), true);
            }
        }));
}

void AssistantAccount::submitLoginCode(const QString& email, const QString& code)
{
    m_deps.loginWindow->setBusy(true);
    m_deps.loginWindow->setStatus(QStringLiteral("正在登录…"), false);
    m_deps.backendClient->verifyCode(
        email, code, weakly(weak_from_this(), [](AssistantAccount& a, Result<BackendSession, BackendError> result) {
            a.m_deps.loginWindow->setBusy(false);
            if (!result.ok()) {
                a.m_deps.loginWindow->setStatus(result.error().userMessage(BackendOperation::login), true);
                return;
            }
            a.signedIn(result.value());
        }));
}

void AssistantAccount::signedIn(const BackendSession& session)
{
    const auto saved = m_deps.sessionStore->save(session);
    if (!saved.ok()) AppLog::log(QStringLiteral("保存登录状态失败：") + saved.error().description());
    m_isHandlingExpiredSession = false;
    AppLog::log(QStringLiteral("登录成功：") + AppLog::maskedEmail(session.email));
    if (onSignedIn) onSignedIn();
    // Signed in for this run even when the secret store refused it; the
    // holder keeps the session in memory either way.
    m_session = session;
    setAccountSignedIn(session.email);
    m_deps.loginWindow->stopCodeCountdown();
    m_deps.loginWindow->hideOnPurpose();
    m_deps.panel->showWindow();
}

// MARK: - Ending the session

bool AssistantAccount::endSessionIfRejected(const BackendError& error)
{
    if (!error.is(BackendError::Kind::server) || error.statusCode() != 401) return false;
    endExpiredSession();
    return true;
}

void AssistantAccount::endExpiredSession()
{
    if (m_isHandlingExpiredSession) return;
    m_isHandlingExpiredSession = true;

    std::optional<QString> email;
    // From memory: the secret store may block, and holds the same session.
    if (const auto stored = m_deps.sessionStore->current()) {
        email = stored->email;
    } else if (m_session) {
        email = m_session->email;
    }

    clearStoredSession();
    if (onSessionExpired) onSessionExpired();
    setAccountExpired();
    showLoginWindowAtFirstStep(QStringLiteral("登录已过期，请重新登录。"), true, email);
}

void AssistantAccount::logout()
{
    if (m_session) m_deps.backendClient->logout(m_session->token);
    clearStoredSession();
    m_isHandlingExpiredSession = false;
    if (onSignedOut) onSignedOut();
    setAccountSignedOut();
    m_deps.panel->hideWindow();
    showLoginWindowAtFirstStep();
}

void AssistantAccount::clearStoredSession()
{
    m_deps.sessionStore->clear();
    m_session.reset();
}

// MARK: - The account area

void AssistantAccount::setAccountSignedIn(const QString& email)
{
    m_deps.panel->setAccountStatus(QStringLiteral("已登录：") + email, AccountStatusTone::signedIn, email);
    m_deps.panel->setLoginButton(false, false);
    m_deps.panel->setLogoutButton(true, true);
}

void AssistantAccount::setAccountSignedOut()
{
    m_deps.panel->setAccountStatus(QStringLiteral("未登录：登录后才能用问答和增强语音"), AccountStatusTone::signedOut,
                                   QString());
    m_deps.panel->setLoginButton(true, true);
    m_deps.panel->setLogoutButton(false, false);
}

void AssistantAccount::setAccountExpired()
{
    m_deps.panel->setAccountStatus(QStringLiteral("登录已过期，请重新登录"), AccountStatusTone::expired, QString());
    m_deps.panel->setLoginButton(true, true);
    m_deps.panel->setLogoutButton(false, false);
}
