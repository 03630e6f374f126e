#pragma once
#include "appdatareader.h"

#include <QObject>

// The connection-data reader plugin's root object: SQLCipher through its C API.
class SqlCipherReader final : public QObject, public AppDataReader
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VornaAppDataReader_iid)
    Q_INTERFACES(AppDataReader)
public:
    std::unique_ptr<AppDataFile> open(const QString &path, const QByteArray &key) override;
};
