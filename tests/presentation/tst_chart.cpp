// SPDX-License-Identifier: GPL-3.0-or-later
#include "presentation/chart.h"

#include <QLineSeries>
#include <QTest>
#include <QValueAxis>

using namespace Qt::StringLiterals;

namespace {

void load(ChannelChart &chart, const QList<double> &values, const NumberFormat &format)
{
    chart.setPointCount(int(values.size()));
    for (int i = 1; i <= values.size(); ++i) {
        chart.setCurrentPoint(i);
        chart.setCurrentSeries(1);
        chart.setValueText(format.general(values[i - 1]));
        chart.setLabelText(QString::number(i));
    }
}

QValueAxis *axis(ChannelChart &chart, Qt::Orientation orientation)
{
    for (QAbstractAxis *a : chart.series()->attachedAxes()) {
        if (a->orientation() == orientation)
            return qobject_cast<QValueAxis *>(a);
    }
    return nullptr;
}

} // namespace

class TestChart : public QObject
{
    Q_OBJECT

private slots:
    void valuesGoOverAsTextInTheUsersLocale();
    void constantChannelGetsABand();
    void fewerPointsDropTheRest();
    void otherSeriesAreNotDrawn();
    void toolTip();
};

void TestChart::valuesGoOverAsTextInTheUsersLocale()
{
    const NumberFormat comma{QLocale(QLocale::German)};
    ChannelChart chart(comma);
    load(chart, {-17.152625, 81.883, 8193}, comma);
    QCOMPARE(chart.values(), QList<double>({-17.152625, 81.883, 8193}));
    chart.redraw();
    QCOMPARE(chart.series()->count(), 3);
    QCOMPARE(chart.series()->at(1), QPointF(2, 81.883));
}

void TestChart::constantChannelGetsABand()
{
    const NumberFormat format{QLocale::c()};
    ChannelChart chart(format);
    load(chart, {5, 5, 5, 5}, format);
    chart.redraw();
    QValueAxis *y = axis(chart, Qt::Vertical);
    QVERIFY(y);
    QVERIFY(y->min() < 5 && y->max() > 5);
    QValueAxis *x = axis(chart, Qt::Horizontal);
    QVERIFY(x->min() < 1 && x->max() > 4);
}

void TestChart::fewerPointsDropTheRest()
{
    const NumberFormat format{QLocale::c()};
    ChannelChart chart(format);
    load(chart, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, format);
    load(chart, {7, 8, 9}, format);
    QCOMPARE(chart.labels(), QStringList({u"1"_s, u"2"_s, u"3"_s}));
    QTRY_COMPARE(chart.series()->count(), 3);
    QCOMPARE(chart.series()->at(2), QPointF(3, 9));
}

void TestChart::otherSeriesAreNotDrawn()
{
    const NumberFormat format{QLocale::c()};
    ChannelChart chart(format);
    chart.setPointCount(2);
    chart.setCurrentPoint(1);
    chart.setCurrentSeries(2);
    chart.setValueText(u"99"_s);
    QCOMPARE(chart.values(), QList<double>({0, 0}));
    chart.setCurrentSeries(1);
    chart.setCurrentPoint(3);  // beyond the grid
    chart.setValueText(u"99"_s);
    QCOMPARE(chart.values(), QList<double>({0, 0}));
}

void TestChart::toolTip()
{
    ChannelChart chart{NumberFormat()};
    QCOMPARE(chart.toolTip(), u"graphical value"_s);
}

QTEST_MAIN(TestChart)
#include "tst_chart.moc"
