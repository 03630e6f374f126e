#pragma once
#include <QHash>
#include <QSslConfiguration>
#include <QString>

namespace Platform {

// The TLS configuration every connection of the program uses: peers are
// verified (chain and host name) against the system's trust store. A user
// with a private certificate authority names its PEM file in
// resources/settings/service.ini:
//
//   [tls]
//   ca_file = /path/to/ca.pem     (a relative path is taken from resources/settings)
//
// and its certificates are trusted besides the system's. When no file is
// named the configuration leaves Qt's on-demand loading of the system's roots
// alone. When a file is named but cannot be read or holds no certificate,
// error (if given) receives a message naming it and the configuration trusts
// the system's store only.
QSslConfiguration tlsConfiguration(QString *error = nullptr);

// "[section]" + "key = value" lines; ";" and "#" start comment lines. Keys
// come back as "section/key", both in lower case, values trimmed. A missing
// or unreadable file gives an empty table.
QHash<QString, QString> readIniFile(const QString &path);

} // namespace Platform
