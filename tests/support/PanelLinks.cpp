/*
 * Works the network panel through its own widgets, then waits for the status text that belongs to
 * the mode. The wait runs the event loop, so the connection can progress, and gives up after
 * qWaitFor's default time.
 */
#include "tests/support/PanelLinks.h"

#include "app/Form1.h"
#include "tests/support/UserActions.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

const QString loopback = QStringLiteral("127.0.0.1");

bool statusBecomes(const Form1 &form, const QString &status)
{
    // Compared whole, so UDP已侦听 does not pass for 已侦听.
    return QTest::qWaitFor([&] { return form.TCPStatus->text() == status; });
}

} // namespace

bool connectPanel(Form1 &form, quint16 port)
{
    form.TCPIP->setText(loopback);
    form.TCPPort->setText(QString::number(port));
    click(form.TCPConnect);
    return statusBecomes(form, QStringLiteral("已连接"));
}

bool listenPanel(Form1 &form, quint16 port)
{
    // Clicking a ticked box would untick it.
    if (!form.TCPCheckServer->isChecked()) {
        click(form.TCPCheckServer);
    }
    form.TCPPort->setText(QString::number(port));
    click(form.TCPUDPServer);
    return statusBecomes(form, QStringLiteral("侦听中"));
}

bool bindPanel(Form1 &form, quint16 port)
{
    // The same button starts the TCP server and the UDP peer, so the mode is ticked first.
    if (!form.TCPCheckUDP->isChecked()) {
        click(form.TCPCheckUDP);
    }
    form.TCPIP->setText(loopback);
    form.TCPPort->setText(QString::number(port));
    click(form.TCPUDPServer);
    return statusBecomes(form, QStringLiteral("UDP已侦听"));
}
