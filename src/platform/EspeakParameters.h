#pragma once

// How the system voice's utterance settings translate into espeak-ng's
// parameters.
namespace EspeakParameters {

// Utterance rate (0 slowest, 0.5 normal, 1 fastest) to espeak-ng words per
// minute. espeak-ng accepts 80 to 450 wpm and speaks 175 by default, so the
// two halves of the scale are mapped linearly onto either side of 175:
//   [0, 0.5] -> [80, 175],  [0.5, 1] -> [175, 450].
// The assistant's rate of 0.48 becomes 80 + 95 * 0.96 = 171.2, i.e. 171 wpm:
// a shade slower than normal, as intended.
int wordsPerMinute(double rate);

// Pitch multiplier (0.5 to 2, 1 normal) to espeak-ng's pitch (0 to 100, 50
// normal): one octave up or down moves 50 steps.
int pitch(double multiplier);

// Volume (0 to 1) to espeak-ng's amplitude (0 to 200, 100 normal).
int volume(double volume);

} // namespace EspeakParameters
