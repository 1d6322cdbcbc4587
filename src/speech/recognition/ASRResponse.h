#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One parsed server response of the recognition stream.
struct ASRResponse {
    int code = 0; // always 0: a non-zero code is turned into an error
    bool isLast = false;
    QJsonObject payload; // empty when the payload was empty or not a JSON object

    // result.text, or the first result's text when result is an array. An
    // empty string is returned as it is.
    std::optional<QString> text() const;
};
