#include "serial/OpenFailureText.h"

#include "components/OpenFailure.h"

namespace {

// A group that may read and write the device is one a user joins to use it, as Debian's
// dialout; root's own group is not.
bool groupLetsMembersIn(const OpenFailure &failure)
{
    return !failure.group.isEmpty() && failure.group != QLatin1String("root")
        && (failure.permissions & 0060) == 0060;
}

} // namespace

QString OpenFailureText(const OpenFailure &failure)
{
    using Reason = OpenFailure::Reason;
    if (failure.reason == Reason::None) {
        return {};
    }
    QString device = failure.device;
    if (!failure.resolved.isEmpty() && failure.resolved != failure.device) {
        device += QStringLiteral("（%1）").arg(failure.resolved);
    }
    QString text = QStringLiteral("设备：%1\n原因：%2").arg(device, failure.systemText);

    if (failure.reason == Reason::NotPermitted) {
        const QString user = failure.user.isEmpty() ? QStringLiteral("$USER") : failure.user;
        if (groupLetsMembersIn(failure)) {
            text += QStringLiteral("\n\n此设备属于 %2 组，用户 %1 无权使用。"
                                   "把用户加入该组，然后注销并重新登录：\n\nsudo adduser %1 %2")
                        .arg(user, failure.group);
        } else {
            // No group to join: who owns the device is all there is to tell.
            text += QStringLiteral("\n\n此设备的所有者是 %1（%2 组，权限 %3），用户 %4 无权使用。")
                        .arg(failure.owner, failure.group,
                            QStringLiteral("%1").arg(failure.permissions, 4, 8, QChar(u'0')), user);
        }
    } else if (failure.reason == Reason::Held) {
        if (failure.holderPid > 0 && !failure.holderName.isEmpty()) {
            text += QStringLiteral("\n\n此端口正被 %1（PID %2）使用。")
                        .arg(failure.holderName)
                        .arg(failure.holderPid);
        } else if (failure.holderPid > 0) {
            text += QStringLiteral("\n\n此端口正被 PID %1 使用。").arg(failure.holderPid);
        } else {
            text += QStringLiteral("\n\n此端口正被另一个程序使用。");
        }
    }
    return text;
}
