#include "platform/testing/MemorySettings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct IntegerCase {
    const char* what;
    QVariant stored;
    std::optional<qint64> expected;
};

TEST(SettingsRulesTest, IntegerReads)
{
    const IntegerCase cases[] = {
        {"missing", QVariant(), std::nullopt},
        {"integer", QVariant(7), 7},
        {"64-bit", QVariant(qint64(1) << 40), qint64(1) << 40},
        {"negative", QVariant(-3), -3},
        {"text of a number", QVariant(QStringLiteral("12")), 12},
        {"text with spaces", QVariant(QStringLiteral(" 42 ")), 42},
        {"true", QVariant(true), 1},
        {"false", QVariant(false), 0},
        {"fraction truncates", QVariant(2.9), 2},
        {"huge double does not fit", QVariant(1e30), std::nullopt},
        {"not a number", QVariant(std::nan("")), std::nullopt},
        {"words", QVariant(QStringLiteral("abc")), std::nullopt},
        {"a list", QVariant(QVariantList{1, 2}), std::nullopt},
    };
    for (const IntegerCase& c : cases) {
        MemorySettings settings;
        if (c.stored.isValid()) settings.setValue(QStringLiteral("k"), c.stored);
        EXPECT_EQ(settings.optionalInteger(QStringLiteral("k")), c.expected) << c.what;
        EXPECT_EQ(settings.integer(QStringLiteral("k")), c.expected.value_or(0)) << c.what;
    }
}

TEST(SettingsRulesTest, BoolAndDoubleReads)
{
    MemorySettings settings;
    EXPECT_EQ(settings.optionalBool(QStringLiteral("windowPinnedOnTop")), std::nullopt);
    settings.setValue(QStringLiteral("b"), QStringLiteral("false"));
    EXPECT_EQ(settings.optionalBool(QStringLiteral("b")), false);
    settings.setValue(QStringLiteral("b"), 2);
    EXPECT_EQ(settings.optionalBool(QStringLiteral("b")), true);
    settings.setValue(QStringLiteral("b"), QStringLiteral("maybe"));
    EXPECT_EQ(settings.optionalBool(QStringLiteral("b")), std::nullopt);

    EXPECT_EQ(settings.doubleValue(QStringLiteral("softwareUpdate.lastCheck")), 0.0);
    settings.setDouble(QStringLiteral("softwareUpdate.lastCheck"), 1767225600.5);
    EXPECT_EQ(settings.optionalDouble(QStringLiteral("softwareUpdate.lastCheck")), 1767225600.5);
    settings.setValue(QStringLiteral("d"), QStringLiteral("nonsense"));
    EXPECT_EQ(settings.optionalDouble(QStringLiteral("d")), std::nullopt);
}

TEST(SettingsRulesTest, StringAndArrayReads)
{
    MemorySettings settings;
    EXPECT_EQ(settings.string(QStringLiteral("s")), std::nullopt);
    settings.setString(QStringLiteral("s"), QStringLiteral("桌面"));
    EXPECT_EQ(settings.string(QStringLiteral("s")), QStringLiteral("桌面"));
    settings.setValue(QStringLiteral("s"), QVariantList{1});
    EXPECT_EQ(settings.string(QStringLiteral("s")), std::nullopt);

    EXPECT_EQ(settings.integerArray(QStringLiteral("ids")), std::nullopt);
    settings.setIntegerArray(QStringLiteral("ids"), {101, 102, 205});
    EXPECT_EQ(settings.integerArray(QStringLiteral("ids")), (QList<qint64>{101, 102, 205}));
    // Entries that are not integers are skipped, not fatal.
    settings.setValue(QStringLiteral("ids"), QVariantList{101, QStringLiteral("x"), QStringLiteral("303")});
    EXPECT_EQ(settings.integerArray(QStringLiteral("ids")), (QList<qint64>{101, 303}));
    settings.setValue(QStringLiteral("ids"), 7);
    EXPECT_EQ(settings.integerArray(QStringLiteral("ids")), std::nullopt);
    settings.remove(QStringLiteral("ids"));
    EXPECT_FALSE(settings.contains(QStringLiteral("ids")));
}

} // namespace
