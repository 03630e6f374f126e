#include <QTest>
class TestHighlight : public QObject { Q_OBJECT private slots: void dummy() {} };
QTEST_MAIN(TestHighlight)
#include "tst_highlight.moc"
