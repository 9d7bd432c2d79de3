#include "serial/OpenFailureText.h"

#include "components/OpenFailure.h"

namespace {

// Debian's serial devices belong to it; a device of root's own group says nothing about which
// group serial users join.
const QString serialGroup = QStringLiteral("dialout");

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
        const QString group = failure.group.isEmpty() || failure.group == QLatin1String("root")
            ? serialGroup
            : failure.group;
        const QString user = failure.user.isEmpty() ? QStringLiteral("$USER") : failure.user;
        text += QStringLiteral("\n\n此设备属于 %2 组，用户 %1 无权使用。"
                               "把用户加入该组，然后注销并重新登录：\n\nsudo adduser %1 %2")
                    .arg(user, group);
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
