#include "formcontrols.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

FormRect::FormRect(const QColor &f, const QColor &b, QWidget *parent) : QWidget(parent), fill(f), border(b) {}

void FormRect::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), fill);
    if (border.isValid()) {
        p.setPen(border);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

FormLabel::FormLabel(QWidget *parent) : QLabel(parent) {}

void FormLabel::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        emit pressed(e->position().toPoint());
    QLabel::mousePressEvent(e);
}

void FormLabel::contextMenuEvent(QContextMenuEvent *e)
{
    emit contextMenuWanted(e->globalPos());
    e->accept();
}

BevelButton::BevelButton(QWidget *parent) : QToolButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(false);
    connect(this, &QToolButton::clicked, this, [this] {
        if (!m_menu)
            emit Action();
    });
}

void BevelButton::DeleteAllRows()
{
    if (m_menu)
        m_menu->clear();
}

void BevelButton::AddRow(const QString &text)
{
    if (!m_menu) {
        m_menu = new QMenu(this);
        setMenu(m_menu);
        setPopupMode(QToolButton::InstantPopup);
    }
    const int row = m_menu->actions().size();
    QAction *a = m_menu->addAction(text);
    connect(a, &QAction::triggered, this, [this, row] { chooseRow(row); });
}

int BevelButton::rowCount() const { return m_menu ? int(m_menu->actions().size()) : 0; }

QString BevelButton::List(int row) const
{
    if (!m_menu || row < 0 || row >= m_menu->actions().size())
        return QString();
    return m_menu->actions().at(row)->text();
}

void BevelButton::chooseRow(int row)
{
    MenuValue = row;
    emit Action();
}
