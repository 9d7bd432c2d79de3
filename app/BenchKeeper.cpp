#include "app/BenchKeeper.h"

#include "app/BenchTable.h"
#include "app/Form1.h"

#include <QCoreApplication>
#include <QEvent>

BenchKeeper::BenchKeeper(Form1 &form, const QString &path, QObject *parent)
    : QObject(parent)
    , m_form(form)
    , m_settings(path)
{
    m_writeSoon.setSingleShot(true);
    m_writeSoon.setInterval(WriteDelayMs);
    connect(&m_writeSoon, &QTimer::timeout, this, &BenchKeeper::writeChanges);
}

void BenchKeeper::restore()
{
    BenchTable::apply(m_form, m_settings.read());
    m_kept = BenchTable::shown(m_form);
    BenchTable::watch(m_form, this, [this] { noteChange(); });
    m_form.installEventFilter(this);
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
        &BenchKeeper::writeChanges);
}

void BenchKeeper::noteChange()
{
    // Not restarted by later changes, so steady typing is written as it goes.
    if (!m_writeSoon.isActive()) {
        m_writeSoon.start();
    }
}

void BenchKeeper::writeChanges()
{
    m_writeSoon.stop();
    const BenchState bench = BenchTable::shown(m_form);
    // A change undone, or a box showing the text it was given, leaves the file alone.
    if (bench == m_kept) {
        return;
    }
    if (m_settings.write(bench)) {
        m_kept = bench;
    }
}

bool BenchKeeper::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_form && event->type() == QEvent::Close) {
        writeChanges();
    }
    return QObject::eventFilter(watched, event);
}
