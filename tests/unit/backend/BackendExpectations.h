#pragma once

#include "backend/BackendError.h"
#include "platform/Result.h"

#include <QString>

#include <gtest/gtest.h>

#include <optional>
#include <type_traits>
#include <vector>

// Checks a captured result against a table row: either the success value
// or the error is given.
template <typename T, typename V>
void expectResult(const std::optional<Result<T, BackendError>>& actual, const std::optional<V>& value,
                  const std::optional<BackendError>& error, const char* name)
{
    ASSERT_TRUE(actual.has_value()) << name;
    if (value) {
        ASSERT_TRUE(actual->ok()) << name << ": " << actual->error().message().toStdString();
        if constexpr (std::is_same_v<V, const char*>) {
            EXPECT_EQ(actual->value(), QString::fromUtf8(*value)) << name;
        } else {
            EXPECT_EQ(actual->value(), *value) << name;
        }
    } else {
        ASSERT_FALSE(actual->ok()) << name;
        EXPECT_EQ(actual->error(), *error) << name;
    }
}

inline std::vector<QString> texts(const std::vector<const char*>& list)
{
    std::vector<QString> out;
    for (const char* text : list)
        out.push_back(QString::fromUtf8(text));
    return out;
}
