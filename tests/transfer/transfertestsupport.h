#pragma once
#include "app.h"
#include "fakewebcontentserver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

// What the transfer window's tests share: the account, small file helpers
// and a fake site whose endpoint the application object points at.
namespace TransferTest {

inline const QString kLogin = QStringLiteral("jana");
inline const QString kDigest = QString::fromLatin1(QCryptographicHash::hash("heslo", QCryptographicHash::Md5).toHex());

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An empty articles folder root and a listening fake site at endpointPath
// (the site root is the address less its folder and script); the
// application object's account, address and articles folder point at them.
inline FakeWebContentServer *startSite(QObject *parent, const QString &root, const QString &endpointPath,
                                       const QString &fullName = QString(),
                                       const QString &address = QStringLiteral("127.0.0.1"))
{
    QDir(root).removeRecursively();
    QDir().mkpath(root);
    auto *server = new FakeWebContentServer(parent);
    if (!server->listen(address))
        qFatal("the fake web content server does not listen");
    server->setEndpointPath(endpointPath);
    server->setAccount(kLogin, kDigest, fullName);
    App &app = App::instance();
    app.xs_login = kLogin;
    app.xs_heslo = kDigest;
    app.xs_fullname = fullName;
    app.xs_adresa = server->endpointUrl().toString();
    app.xs_clankyroot = root;
    app.xs_proxyaddress.clear();
    app.xs_proxyport = 0;
    return server;
}

} // namespace TransferTest
