// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoding/channeltable.h"
#include "shell/channelpanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;

using namespace vornak;

class TestChannelPanel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void userSelection_data();
    void userSelection();
    void selectionForARun();
    void initChannelTable();
    void readBack();
    void longValueShowsItsStart_data();
    void longValueShowsItsStart();

private:
    // Looks buttons and boxes up by object name, so each depends on the panel's names Option1_<n>,
    // Text1_<n> and Label1_<n>.
    QRadioButton *option1(int i)
    {
        return m_client->findChild<QRadioButton *>(u"Option1_"_s + QString::number(i));
    }
    QLineEdit *text1(int i) { return m_client->findChild<QLineEdit *>(u"Text1_"_s + QString::number(i)); }
    // Checked buttons across every channel and both boxes, in channel order.
    QList<int> checked() const
    {
        QList<int> on;
        for (int i = 0; i < ChannelCount; ++i) {
            if (m_client->findChild<QRadioButton *>(u"Option1_"_s + QString::number(i))->isChecked())
                on << i;
        }
        return on;
    }
    QList<int> highlighted()
    {
        QList<int> on;
        for (int i = 0; i < ChannelCount; ++i) {
            // A channel counts as highlighted when its box's base colour is exactly RGB(255, 255,
            // 192).
            if (text1(i)->palette().color(QPalette::Base) == QColor(255, 255, 192))
                on << i;
        }
        return on;
    }

    std::unique_ptr<QWidget> m_client;
    ChannelPanel *m_panel = nullptr;
};

void TestChannelPanel::init()
{
    m_client = std::make_unique<QWidget>();
    // The panel is parented to m_client, so resetting m_client in cleanup() deletes it too.
    m_panel = new ChannelPanel(m_client.get());
    // Runs before every case, so each starts from the panel's opening selection and empty values.
    m_panel->InitChannelTable();
}

void TestChannelPanel::cleanup()
{
    m_client.reset();
}

void TestChannelPanel::userSelection_data()
{
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<int>("selected");

    // Row names place 3 and 25 in different boxes, and 20 and 34 in the same box.
    QTest::newRow("status channel") << QList<int>{3} << 3;
    QTest::newRow("analog channel") << QList<int>{25} << 25;
    QTest::newRow("status, then analog") << QList<int>{3, 25} << 25;
    QTest::newRow("analog, then status") << QList<int>{30, 7} << 7;
    QTest::newRow("within one box") << QList<int>{20, 34} << 34;
}

void TestChannelPanel::userSelection()
{
    QFETCH(QList<int>, clicks);
    QFETCH(int, selected);
    QSignalSpy spy(m_panel, &ChannelPanel::channelSelected);
    for (int channel : clicks)
        QTest::mouseClick(option1(channel), Qt::LeftButton, {}, QPoint(8, 8));

    // One signal per click, carrying the clicked channel, even when the click moves into the other
    // box.
    QCOMPARE(spy.size(), clicks.size());
    for (qsizetype i = 0; i < clicks.size(); ++i)
        QCOMPARE(spy[i][0].toInt(), clicks[i]);
    // Only one channel stays checked across both boxes. A click in one box clears the other box's
    // selection.
    QCOMPARE(checked(), QList<int>{selected});
    QCOMPARE(highlighted(), QList<int>{selected});
}

void TestChannelPanel::selectionForARun()
{
    // The window opens with one button selected in each box.
    QCOMPARE(checked(), (QList<int>{0, 19}));
    QSignalSpy spy(m_panel, &ChannelPanel::channelSelected);
    m_panel->select(SpinPeriodChannel);
    QCOMPARE(checked(), QList<int>{SpinPeriodChannel});
    QCOMPARE(highlighted(), QList<int>{SpinPeriodChannel});

    // setChecked acts like a user selection and sends channelSelected.
    option1(12)->setChecked(true);
    m_panel->select(SpinPeriodChannel);
    QCOMPARE(checked(), QList<int>{SpinPeriodChannel});
    QCOMPARE(highlighted(), QList<int>{SpinPeriodChannel});
    // Only the user's selection of 12 was signalled.
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy[0][0].toInt(), 12);
}

void TestChannelPanel::initChannelTable()
{
    ChannelStrings values;
    for (int i = 0; i < ChannelCount; ++i)
        values[i] = QString::number(i * 10);
    m_panel->showValues(values);
    // Calling InitChannelTable again empties channels 0 to 3 and keeps every other value shown.
    m_panel->InitChannelTable();
    for (int i = 0; i < ChannelCount; ++i)
        QCOMPARE(text1(i)->text(), i < 4 ? QString() : values[i]);
    // Label texts keep their trailing spaces; names() returns them padded as well.
    QCOMPARE(m_client->findChild<QLabel *>(u"Label1_34"_s)->text(), u"Battery Cell Temp.  "_s);
}

void TestChannelPanel::readBack()
{
    ChannelStrings values;
    values[0] = u"ON"_s;
    values[34] = u"21.5"_s;
    m_panel->showValues(values);
    QCOMPARE(m_panel->values(), values);
    QCOMPARE(m_panel->names()[19], u"Spin Period        "_s);
    QCOMPARE(m_panel->units()[30], u"\u00B0C"_s);
    m_panel->clearValues();
    // After clearValues every value is an empty string.
    QCOMPARE(m_panel->values(), ChannelStrings());
}

void TestChannelPanel::longValueShowsItsStart_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("value");
    QTest::newRow("UVC PASSIVE") << 17 << u"PASSIVE"_s;
    QTest::newRow("decimal comma, six digits") << 26 << u"125000,0"_s;
    QTest::newRow("negative") << 30 << u"-12345.6"_s;
}

void TestChannelPanel::longValueShowsItsStart()
{
    QFETCH(int, channel);
    QFETCH(QString, value);
    QLineEdit *box = text1(channel);
    // Precondition: the text must be wider than the box less 8 pixels, or the comparison below
    // would prove nothing.
    QVERIFY2(box->fontMetrics().horizontalAdvance(value) > box->width() - 8,
             "the value must be wider than its box");
    ChannelStrings values;
    // A short value is shown first, so the long value replaces existing text rather than filling
    // an empty box.
    values[channel] = u"0"_s;
    m_panel->showValues(values);
    values[channel] = value;
    m_panel->showValues(values);
    const QImage narrow = box->grab().toImage();

    // The same value in a box wide enough for all of it starts at its left edge.
    box->resize(240, box->height());
    const QImage wide = box->grab().toImage();
    // The leftmost 40 pixels must match the wide box, which shows the value drawn from its start
    // and not scrolled to its end.
    const QRect left(0, 0, 40, narrow.height());
    QCOMPARE(narrow.copy(left), wide.copy(left));
}

QTEST_MAIN(TestChannelPanel)
#include "tst_channelpanel.moc"
