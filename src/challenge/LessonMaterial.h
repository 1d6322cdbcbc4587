#pragma once

#include "challenge/MaterialError.h"

#include <QString>

#include <optional>

// The two building blocks of every lesson's practice material.
namespace LessonMaterial {

// Creates the directory and any missing parents; an existing directory is fine.
std::optional<MaterialError> makeDirectory(const QString& path);

// Writes UTF-8 text atomically: readers see the old file or the whole new one.
std::optional<MaterialError> writeText(const QString& path, const QString& text);

} // namespace LessonMaterial
