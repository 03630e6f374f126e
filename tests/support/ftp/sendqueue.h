#pragma once
#include "socket_data.h"

#include <QObject>

#include <linux/sockios.h>
#include <sys/ioctl.h>

// The bytes an FTP client below owner (the client itself, or the window that
// runs it) has written on its data connection that still wait in the send
// queue: bytes the server has not taken yet.
inline qint64 uploadSendQueue(QObject *owner)
{
    auto *data = owner->findChild<socket_data *>();
    int queued = 0;
    if (!data || data->socket().socketDescriptor() < 0
        || ::ioctl(int(data->socket().socketDescriptor()), SIOCOUTQ, &queued) != 0)
        return 0;
    return queued;
}
