#include "PresetCompareWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

enum Column { Marker, Parameter, Left, Right, Columns };

} // namespace

TformPresetCompare::TformPresetCompare(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("formPresetCompare"));
    setWindowTitle(QStringLiteral("Compare Presets"));
    resize(480, 560);

    lblSummary = new QLabel(this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    lblSummary->setTextFormat(Qt::PlainText);
    lblSummary->setWordWrap(true);

    tblCompare = new QTableWidget(0, Columns, this);
    tblCompare->setObjectName(QStringLiteral("tblCompare"));
    tblCompare->setAccessibleName(QStringLiteral("Comparison"));
    tblCompare->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblCompare->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblCompare->verticalHeader()->hide();
    tblCompare->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tblCompare->horizontalHeader()->setStretchLastSection(true);

    auto button = [this](const char *name) {
        auto *b = new QPushButton(this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    btnLoadLeft = button("btnLoadLeft");
    btnLoadRight = button("btnLoadRight");
    connect(btnLoadLeft, &QPushButton::clicked, this, [this] {
        if (m_load && !m_left.preset.isEmpty())
            m_load(m_left.preset);
    });
    connect(btnLoadRight, &QPushButton::clicked, this, [this] {
        if (m_load && !m_right.preset.isEmpty())
            m_load(m_right.preset);
    });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnLoadLeft);
    buttons->addWidget(btnLoadRight);
    buttons->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblSummary);
    layout->addWidget(tblCompare, 1);
    layout->addLayout(buttons);
}

void TformPresetCompare::show(const Side &left, const Side &right)
{
    m_left = left;
    m_right = right;
    const QVector<Presets::CompareRow> rows = Presets::compare(left.values, right.values);
    tblCompare->clearContents();
    tblCompare->setRowCount(static_cast<int>(rows.size()));
    tblCompare->setHorizontalHeaderLabels({QString(), QStringLiteral("Parameter"), left.title, right.title});
    QFont bold = QApplication::font();
    bold.setBold(true);
    const QBrush marked = QApplication::palette().brush(QPalette::AlternateBase);
    int differing = 0;
    for (int r = 0; r < rows.size(); ++r) {
        const Presets::CompareRow &row = rows[r];
        differing += row.differs;
        const QString texts[Columns] = {row.differs ? QStringLiteral("\u2260") : QString(), row.parameter, row.left,
                                        row.right};
        for (int c = 0; c < Columns; ++c) {
            auto *item = new QTableWidgetItem(texts[c]);
            if (row.differs) {
                item->setFont(bold);
                item->setBackground(marked);
            }
            if (c == Marker)
                item->setData(Qt::AccessibleTextRole, row.differs ? QStringLiteral("differs") : QStringLiteral("same"));
            tblCompare->setItem(r, c, item);
        }
    }
    const QString summary = differing == 0
        ? QStringLiteral("%1 and %2 hold the same values.").arg(left.title, right.title)
        : QStringLiteral("%1 and %2: %3 of the 20 parameters differ (marked \u2260).")
              .arg(left.title, right.title)
              .arg(differing);
    lblSummary->setText(summary);
    lblSummary->setAccessibleName(summary);
    auto label = [](QPushButton *b, const Side &side) {
        b->setVisible(!side.preset.isEmpty());
        b->setText(QStringLiteral("Load \"%1\"").arg(side.preset));
        b->setAccessibleName(b->text());
    };
    label(btnLoadLeft, left);
    label(btnLoadRight, right);
    QWidget::show();
    raise();
}
