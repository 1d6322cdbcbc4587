#include "app/HelpCenterSelfTest.h"

#include "help/HelpContent.h"
#include "help/widgets/HelpCenterWindowController.h"

#include <QTextStream>

namespace HelpCenterSelfTest {

int run(const QStringList&)
{
    QTextStream out(stdout);
    const auto& topics = HelpContent::topics();
    const QStringList missing = HelpContent::missingKeywords(topics);
    if (topics.size() <= 7 || !missing.isEmpty()) {
        out << QStringLiteral("帮助中心自检失败：主题数量不足或缺少关键字 ") << missing.join(QLatin1Char(' ')) << '\n';
        return 1;
    }
    HelpCenterWindowController controller;
    controller.layoutForTesting();
    out << QStringLiteral("帮助中心自检通过（") << topics.size() << QStringLiteral(" 个主题）") << '\n';
    return 0;
}

} // namespace HelpCenterSelfTest
