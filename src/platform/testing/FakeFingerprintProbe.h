#pragma once

#include "platform/FingerprintProbe.h"

// Answers with whatever state the test sets, and counts the questions.
class FakeFingerprintProbe : public FingerprintProbe {
public:
    explicit FakeFingerprintProbe(FingerprintState answer = FingerprintState::unknown) : answer(answer) {}

    FingerprintState state() const override
    {
        ++calls;
        return answer;
    }

    FingerprintState answer;
    mutable int calls = 0;
};
