#include "screenmetrics.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
class QtScreenMetrics final : public ScreenMetrics
{
public:
    QRect availableGeometry() const override
    {
        if (QScreen *s = QGuiApplication::primaryScreen())
            return s->availableGeometry();
        return QRect(0, 0, 800, 600);
    }
    QRect screenGeometry() const override
    {
        if (QScreen *s = QGuiApplication::primaryScreen())
            return s->geometry();
        return QRect(0, 0, 800, 600);
    }
};

ScreenMetrics *&installed()
{
    static ScreenMetrics *m = nullptr;
    return m;
}
} // namespace

ScreenMetrics &ScreenMetrics::instance()
{
    static QtScreenMetrics real;
    return installed() ? *installed() : real;
}

void ScreenMetrics::install(ScreenMetrics *m)
{
    installed() = m;
}
