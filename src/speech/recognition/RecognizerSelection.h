#pragma once

#include "speech/recognition/RecognizerProvider.h"

#include <QString>

#include <optional>

// The recogniser a recording starts with, and what to tell the user about it.
struct RecognizerSelection {
    RecognizerProvider provider = RecognizerProvider::system;
    std::optional<QString> notice;

    friend bool operator==(const RecognizerSelection&, const RecognizerSelection&) = default;
};
