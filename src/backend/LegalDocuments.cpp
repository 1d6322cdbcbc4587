#include "backend/LegalDocuments.h"

#include "platform/BundleInfo.h"

namespace LegalDocuments {

namespace {

QString bundleText(const BundleInfo& bundle, const QString& key)
{
    const QString value = bundle.string(key).value_or(QString()).trimmed();
    return value;
}

QString contactLine(const BundleInfo& bundle)
{
    return QStringLiteral("如对本文件有任何疑问、意见或投诉，请发送邮件至 ") + contactEmail(bundle) +
           QStringLiteral(" 联系") + operatorName(bundle) + QStringLiteral("，我们会在 15 个工作日内答复。");
}

} // namespace

QString operatorName(const BundleInfo& bundle)
{
    const QString name = bundleText(bundle, QStringLiteral("LegalOperatorName"));
    return name.isEmpty() ? operatorPlaceholder : name;
}

QString contactEmail(const BundleInfo& bundle)
{
    const QString email = bundleText(bundle, QStringLiteral("LegalContactEmail"));
    return email.isEmpty() ? defaultContactEmail : email;
}

QString terms(const BundleInfo& bundle)
{
    const QString op = operatorName(bundle);
    return QStringLiteral("《用户协议》\n"
                          "更新日期：2026 年 10 月 7 日\n\n"
                          "欢迎使用“柚柚”（以下简称“本产品”）。本产品由") +
           op +
           QStringLiteral(
               "（以下简称“我们”）开发和运营。请你在登录或注册前仔细阅读本协议。"
               "勾选“我已阅读并同意”并登录，即表示你已阅读、理解并同意本协议的全部内容；"
               "如果你不同意，请不要登录，你仍可以先看看课程。\n\n"
               "一、服务内容\n"
               "1. 本产品帮助你学习电脑键盘快捷键，提供分单元的快捷键课程和闯关练习。"
               "练习时，本产品会在桌面或文稿中建立练习文件夹，并检查你是否完成了课程任务。\n"
               "2. 你可以用语音向助手提问。你的问题会发送到我们的服务器，由服务器端的人工智能服务生成回答。"
               "AI 回答可能不准确或不完整，仅供学习参考，请在操作重要文件前自行核实。\n"
               "3. 本产品提供语音识别（把你说的话转成文字）和语音合成（把回答读出来）功能。"
               "增强识别和增强语音需要联网并登录；不可用时，本产品会改用电脑自带的识别和朗读。\n\n"
               "二、账号与登录\n"
               "1. 本产品使用电子邮箱和邮件验证码登录，不设置密码。第一次使用某个邮箱登录时，系统会自动为你创建账号。\n"
               "2. 请使用你本人能够接收邮件的邮箱，并妥善保管邮箱和收到的验证码，不要把验证码告诉他人。"
               "通过你的邮箱验证码完成的登录，视为你本人的操作。\n"
               "3. 登录状态保存在你电脑的系统钥匙串中。你可以随时在主窗口点“退出登录”。\n"
               "4. 如发现账号被他人使用，请立即通过文末的方式联系我们。\n\n"
               "三、你的义务\n"
               "1. 遵守中华人民共和国法律法规，不利用本产品制作、传播违法或侵害他人权益的内容。\n"
               "2. 不对本产品或我们的服务器进行反向工程、攻击、干扰，不以自动化方式大量调用服务，"
               "不绕过频率限制或使用他人的账号。\n"
               "3. 不通过语音提问上传他人的个人信息或你无权公开的内容。\n"
               "违反上述义务的，我们可以视情况限制或停止向你提供服务。\n\n"
               "四、服务的变更与中断\n"
               "我们会尽力保持服务稳定，但网络故障、设备问题、系统维护或第三方服务异常可能导致服务暂时中断。"
               "我们可能更新本产品的功能，并通过软件更新提供新版本。\n\n"
               "五、知识产权\n"
               "本产品的软件、课程内容、界面设计和文字归") +
           op +
           QStringLiteral(
               "或相关权利人所有。你可以为个人学习目的使用本产品，未经许可不得复制、出售或用于其他商业用途。\n\n"
               "六、责任限制\n"
               "在法律允许的范围内，对于因使用 AI "
               "回答或练习操作造成的数据丢失或其他损失，我们不承担超出法律规定的责任。"
               "练习文件夹中的文件是本产品为练习而生成的，请不要把重要文件放进练习文件夹。\n\n"
               "七、协议的修改\n"
               "我们可能根据法律法规或产品变化修改本协议，修改后会在本产品中公布新的版本和更新日期。"
               "你继续使用本产品，即表示接受修改后的协议。\n\n"
               "八、联系我们\n"
               "运营者：") +
           op + QStringLiteral("\n") + contactLine(bundle) + QStringLiteral("\n");
}

QString privacyPolicy(const BundleInfo& bundle)
{
    const QString op = operatorName(bundle);
    return QStringLiteral("《隐私政策》\n"
                          "更新日期：2026 年 10 月 7 日\n\n"
                          "“柚柚”（以下简称“本产品”）由") +
           op +
           QStringLiteral(
               "（以下简称“我们”）运营。我们重视你的个人信息，本政策说明我们收集哪些信息、为什么收集以及如何保护。\n\n"
               "一、我们收集的信息和用途\n"
               "1. 账号邮箱：用于发送登录验证码、识别你的账号和在必要时与你联系。\n"
               "2. 你的问题：你用语音提出的问题转成文字后，会连同最近几轮对话、"
               "与问题相关的快捷键资料以及电脑的基本信息（系统版本、机型、芯片、"
               "是否支持指纹解锁、你刚才使用的应用名称）发送到我们的服务器，"
               "由服务器端的人工智能服务生成回答。这些信息只用于回答你的问题。\n"
               "3. 语音：使用增强识别时，你说话的录音会经我们的服务器转发给语音识别服务，转成文字；"
               "使用增强语音时，回答文字会经我们的服务器转发给语音合成服务，生成朗读声音。"
               "使用系统识别和系统语音时，语音在你的电脑上处理，不发送给我们。\n"
               "4. 诊断信息：为了发现和修复故障，本产品会记录并上传运行诊断，"
               "包括随机生成的安装标识、应用版本、系统版本、最近一次操作、所用识别方式、"
               "错误描述和异常退出记录。诊断信息不包含你的录音。\n\n"
               "二、我们不会做的事\n"
               "1. 不会出售你的个人信息。\n"
               "2. 不会把你的问题和录音用于广告。\n"
               "3. 不会读取练习文件夹以外的个人文件内容。\n\n"
               "三、信息的存储与保护\n"
               "1. 登录凭证保存在你电脑的系统钥匙串中；本地日志和诊断文件保存在你的用户目录中。\n"
               "2. 我们的服务器位于中华人民共和国境内，信息通过加密连接传输，并采取访问控制等措施保护。\n"
               "3. 问题和诊断信息只在实现上述目的所需的期限内保存，期满后删除或匿名化。\n\n"
               "四、委托处理\n"
               "语音识别、语音合成和生成回答由我们委托的第三方服务提供方处理。"
               "我们会要求其仅为提供上述服务处理信息，并承担保密和安全义务。\n\n"
               "五、你的权利\n"
               "你可以随时退出登录；你可以在主窗口改用系统识别和系统语音，使录音和朗读只在本机处理；"
               "你可以通过文末的方式要求查阅、更正或删除你的账号及相关信息，或注销账号。\n\n"
               "六、未成年人\n"
               "未满 14 周岁的未成年人应在监护人同意和指导下使用本产品。\n\n"
               "七、政策的修改\n"
               "本政策更新后，我们会在本产品中公布新的版本和更新日期；涉及重要变化时会以显著方式提示你。\n\n"
               "八、联系我们\n"
               "运营者：") +
           op + QStringLiteral("\n") + contactLine(bundle) + QStringLiteral("\n");
}

QString terms()
{
    return terms(BundleInfo::main());
}

QString privacyPolicy()
{
    return privacyPolicy(BundleInfo::main());
}

} // namespace LegalDocuments
