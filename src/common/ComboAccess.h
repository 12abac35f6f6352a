#pragma once

#include <QAbstractItemView>
#include <QComboBox>
#include <QItemSelectionModel>

// Assistive technology picks a combo box item by selecting it in the
// (closed) list; the box takes it as its choice. While the list is open the
// user's own browsing is left alone.
inline void selectableByAssistiveTechnology(QComboBox *box)
{
    auto take = [box](const QModelIndex &index) {
        if (index.isValid() && !box->view()->isVisible() && index.row() != box->currentIndex())
            box->setCurrentIndex(index.row());
    };
    QItemSelectionModel *selection = box->view()->selectionModel();
    QObject::connect(selection, &QItemSelectionModel::currentChanged, box, take);
    QObject::connect(selection, &QItemSelectionModel::selectionChanged, box, [take](const QItemSelection &selected) {
        if (!selected.indexes().isEmpty())
            take(selected.indexes().constFirst());
    });
}
