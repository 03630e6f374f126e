#pragma once
#include "appfolder.h"

#include <QDir>
#include <QFile>
#include <QString>

// Points the application folder at folder and writes its
// resources/settings/service.ini as a user with a private certificate
// authority does: "[tls] ca_file = <caFile>" (no [tls] section when caFile
// is empty: the system's store alone). Returns false when the file cannot be
// written.
inline bool useAppFolderTrusting(const QString &folder, const QString &caFile, const QByteArray &moreIni = {})
{
    const QString settings = folder + QStringLiteral("/resources/settings");
    if (!QDir().mkpath(settings))
        return false;
    QFile ini(settings + QStringLiteral("/service.ini"));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray text = moreIni;
    if (!caFile.isEmpty())
        text += "[tls]\nca_file = " + caFile.toUtf8() + "\n";
    if (ini.write(text) != text.size())
        return false;
    ini.close();
    Platform::setAppFolder(folder);
    return true;
}
