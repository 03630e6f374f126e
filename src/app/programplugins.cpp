#include "programplugins.h"

#include "appfolder.h"

#include <QHash>
#include <QMutex>
#include <QPluginLoader>

namespace ProgramPlugins {

QString filePath(const char *name)
{
    return Platform::programPath(QStringLiteral("plugins/") + QLatin1String(name) + QStringLiteral(".so"));
}

QObject *instance(const char *name, QString *error)
{
    // A loader per plugin, never unloaded: the plugin's objects live until
    // the end of the run. A plugin may be asked for on a worker thread.
    static QHash<QString, QPluginLoader *> loaders;
    static QMutex mutex;
    const QMutexLocker lock(&mutex);
    const QString key = QLatin1String(name);
    QPluginLoader *&loader = loaders[key];
    if (!loader) {
        loader = new QPluginLoader(filePath(name));
        loader->setLoadHints(QLibrary::PreventUnloadHint);
    }
    QObject *root = loader->instance();
    if (!root && error)
        *error = filePath(name) + QStringLiteral(": ") + loader->errorString();
    return root;
}

} // namespace ProgramPlugins
