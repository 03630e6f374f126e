#pragma once
// Where a window really stands on the X server, as the server and the window
// manager tell it (xwininfo, xprop), not as Qt believes it: a window manager
// may place a window otherwise than Qt asked, and Qt may not learn of it.
#include <QMargins>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QtTest>

#include <optional>

namespace XWindowFacts {

struct Facts {
    QRect client;   // the window's own area, on the screen
    QMargins frame; // the window manager's frame around it
    QRect framed() const { return client.marginsAdded(frame); }
};

inline QString run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished();
        return QString();
    }
    return QString::fromLatin1(p.readAllStandardOutput());
}

inline int field(const QString &text, const QString &name)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QRegularExpression::escape(name) + QStringLiteral(":\\s*(-?\\d+)")).match(text);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// The window once it is mapped and framed by the window manager; nothing before.
inline std::optional<Facts> of(WId window)
{
    const QString id = QStringLiteral("0x%1").arg(window, 0, 16);
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    if (!info.contains(QStringLiteral("Map State: IsViewable")))
        return std::nullopt;
    // _NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom
    const QString extents =
        run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)")).match(extents);
    if (!m.hasMatch())
        return std::nullopt;
    Facts f;
    f.client = QRect(field(info, QStringLiteral("Absolute upper-left X")),
                     field(info, QStringLiteral("Absolute upper-left Y")), field(info, QStringLiteral("Width")),
                     field(info, QStringLiteral("Height")));
    f.frame = QMargins(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(2).toInt(), m.captured(4).toInt());
    return f;
}

// The window as the window manager has placed it, waiting (a few seconds at
// most) for it to be mapped and framed and then to stand still; nothing when
// it never is.
inline std::optional<Facts> placed(WId window)
{
    std::optional<Facts> last;
    int same = 0;
    const bool still = QTest::qWaitFor(
        [&] {
            const std::optional<Facts> now = of(window);
            same = now && last && now->client == last->client && now->frame == last->frame ? same + 1 : 0;
            last = now;
            return same >= 2;
        },
        5000);
    return still ? last : std::nullopt;
}

// The managed windows from the bottom of the stack to its top, as the window
// manager lists them on the root window.
inline QList<WId> stacking()
{
    const QString list =
        run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    QList<WId> windows;
    static const QRegularExpression id(QStringLiteral("0x([0-9a-fA-F]+)"));
    for (const QRegularExpressionMatch &m : id.globalMatch(list))
        windows << WId(m.captured(1).toULongLong(nullptr, 16));
    return windows;
}

inline QString text(const Facts &f)
{
    const QRect r = f.framed();
    return QStringLiteral("%1x%2+%3+%4 (framed %5x%6+%7+%8)")
        .arg(f.client.width())
        .arg(f.client.height())
        .arg(f.client.x())
        .arg(f.client.y())
        .arg(r.width())
        .arg(r.height())
        .arg(r.x())
        .arg(r.y());
}

} // namespace XWindowFacts
