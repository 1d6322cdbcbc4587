#pragma once

#include "speech/recognition/RecognizerSelection.h"

// Without a network the cloud recogniser cannot work: fall back to the system's.
namespace RecognizerAutoFallback {

RecognizerSelection select(RecognizerProvider preferred, bool networkAvailable);

// The backend self-test "断网时增强识别自动降级系统识别": preferring the cloud
// recogniser with no network gives the system recogniser and the offline notice.
bool offlineFallbackHolds();

} // namespace RecognizerAutoFallback
