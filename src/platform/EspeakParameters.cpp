#include "platform/EspeakParameters.h"

#include <algorithm>
#include <cmath>

namespace EspeakParameters {

namespace {
constexpr double minimumWpm = 80;
constexpr double normalWpm = 175;
constexpr double maximumWpm = 450;
} // namespace

int wordsPerMinute(double rate)
{
    if (!std::isfinite(rate)) rate = 0.5;
    rate = std::clamp(rate, 0.0, 1.0);
    const double wpm = rate <= 0.5 ? minimumWpm + (normalWpm - minimumWpm) * (rate / 0.5)
                                   : normalWpm + (maximumWpm - normalWpm) * ((rate - 0.5) / 0.5);
    return int(std::lround(wpm));
}

int pitch(double multiplier)
{
    if (!std::isfinite(multiplier) || multiplier <= 0) multiplier = 1.0;
    return int(std::lround(std::clamp(50.0 + 50.0 * std::log2(multiplier), 0.0, 100.0)));
}

int volume(double volume)
{
    if (!std::isfinite(volume)) volume = 1.0;
    return int(std::lround(std::clamp(volume, 0.0, 1.0) * 100.0));
}

} // namespace EspeakParameters
