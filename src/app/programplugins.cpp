#include "programplugins.h"

#include "appfolder.h"

#include <QHash>
#include <QMutex>
#include <QPluginLoader>

namespace {

// A loader per plugin, never unloaded: the plugin's objects live until the
// end of the run. A plugin may be asked for on a worker thread. Kept at
// namespace scope, so that they are made before main and outlast whatever
// static waits for a worker at the end of the run.
struct Plugin {
    QString path;
    QPluginLoader *loader = nullptr;
};
QHash<QString, Plugin> g_plugins;
QMutex g_mutex;

// The plugin called name, its loader made; the caller holds g_mutex.
const Plugin &pluginOf(const char *name)
{
    Plugin &plugin = g_plugins[QLatin1String(name)];
    if (!plugin.loader) {
        plugin.path = ProgramPlugins::filePath(name);
        plugin.loader = new QPluginLoader(plugin.path);
        plugin.loader->setLoadHints(QLibrary::PreventUnloadHint);
    }
    return plugin;
}

} // namespace

namespace ProgramPlugins {

QString filePath(const char *name)
{
    return Platform::programPath(QStringLiteral("plugins/") + QLatin1String(name) + QStringLiteral(".so"));
}

void locate(const char *name)
{
    const QMutexLocker lock(&g_mutex);
    pluginOf(name);
}

QObject *instance(const char *name, QString *error)
{
    const QMutexLocker lock(&g_mutex);
    const Plugin &plugin = pluginOf(name);
    QObject *root = plugin.loader->instance();
    if (!root && error)
        *error = plugin.path + QStringLiteral(": ") + plugin.loader->errorString();
    return root;
}

} // namespace ProgramPlugins
