// SPDX-License-Identifier: GPL-3.0-or-later
// A drag source as a file manager is one, for the real-window test: pressed,
// it drags the file named on its command line, offering Move and Copy with
// Move proposed, and honours a Move by deleting the file. It prints the
// action the drop answered (move, copy, link or ignore) and stays until it is
// ended, as a file manager does: the target reads the dragged addresses
// from it after the drop.
#include <QApplication>
#include <QDrag>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextStream>
#include <QUrl>
#include <QWidget>

namespace {

class DragSource : public QWidget
{
public:
    explicit DragSource(const QString &path)
        : m_path(path)
    {
        setWindowTitle(QStringLiteral("drag source"));
    }

protected:
    void mousePressEvent(QMouseEvent *) override
    {
        auto *drag = new QDrag(this);
        auto *data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(m_path)});
        drag->setMimeData(data);
        const Qt::DropAction action
                = drag->exec(Qt::MoveAction | Qt::CopyAction | Qt::LinkAction, Qt::MoveAction);
        if (action == Qt::MoveAction)
            QFile::remove(m_path);
        const char *name = action == Qt::MoveAction ? "move"
                : action == Qt::CopyAction          ? "copy"
                : action == Qt::LinkAction          ? "link"
                                                    : "ignore";
        QTextStream(stdout) << name << Qt::endl;
    }

private:
    QString m_path;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    DragSource source(QString::fromLocal8Bit(argv[1]));
    source.setGeometry(900, 60, 100, 100);
    source.show();
    return app.exec();
}
