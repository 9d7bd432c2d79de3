#include "session/LinkSession.h"

LinkSession::LinkSession(QObject *parent)
    : QObject(parent)
{ }
