#include "speech/recognition/RecognitionFailure.h"

QString RecognitionFailure::description() const
{
    if (const auto* e = asrError()) return e->description();
    if (const auto* e = recognizerError()) return e->description();
    return jsonReadError()->message;
}
