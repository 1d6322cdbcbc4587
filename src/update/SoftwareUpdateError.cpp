#include "update/SoftwareUpdateError.h"

QString SoftwareUpdateError::description() const
{
    switch (m_kind) {
    case Kind::downloadFailed:
        return QStringLiteral("更新包下载失败：") + m_detail;
    case Kind::unzipFailed:
        return QStringLiteral("更新包解压失败：") + m_detail;
    case Kind::signatureInvalid:
        return QStringLiteral("更新包签名校验失败：") + m_detail;
    case Kind::installPreparationFailed:
        return QStringLiteral("准备安装更新失败：") + m_detail;
    case Kind::invalidUpdateInfo:
        return QStringLiteral("后台返回的更新信息不完整。");
    case Kind::sizeMismatch:
        return QStringLiteral("更新包大小和后台记录不一致，已停止安装。");
    case Kind::checksumMismatch:
        return QStringLiteral("更新包校验没有通过，已停止安装。");
    case Kind::appNotFound:
        return QStringLiteral("更新包里面没有找到 App。");
    case Kind::invalidBundle:
        return QStringLiteral("更新包里的 App 不是柚柚，已停止安装。");
    case Kind::appLocationNotWritable:
        return QStringLiteral("当前 App 所在文件夹不能自动替换，请把“柚柚”拖到“应用程序”文件夹后再更新。");
    case Kind::translocatedApp:
        return QStringLiteral("当前 App 正在系统临时目录运行，请先把“柚柚”拖到“应用程序”文件夹，再重新打开更新。");
    }
    return {};
}
