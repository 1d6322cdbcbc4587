#pragma once

// Whether a signed-in backend session is stored; the cloud voice needs one.
class ChallengeSessionPresence {
public:
    virtual ~ChallengeSessionPresence() = default;
    virtual bool hasStoredSession() const = 0;
};
