#pragma once

// What the system's fingerprint service says about the current user. The
// assistant words this as the Touch ID state of the machine.
enum class FingerprintState {
    unknown,     // no fingerprint service reachable, or it would not tell
    noReader,    // the service runs but has no reader
    notEnrolled, // a reader, but no finger of this user enrolled
    enrolled,    // a reader with at least one enrolled finger
};

// Asks the fingerprint service. Blocking; call it off the main thread.
class FingerprintProbe {
public:
    virtual ~FingerprintProbe() = default;
    virtual FingerprintState state() const = 0;
};
