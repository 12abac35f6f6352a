#pragma once

#include "PresetCatalog.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;

// "Compare Presets": two presets (or one and the pedal now) side by side,
// the twenty parameters as the controls show them, the rows that differ
// marked; either preset can be loaded from here.
class TformPresetCompare : public QWidget {
    Q_OBJECT
public:
    explicit TformPresetCompare(QWidget *parent);

    struct Side {
        QString title;    // the preset's name, or "the pedal now"
        QString preset;   // the preset to load; empty for the pedal
        Presets::Values values{};
    };
    void show(const Side &left, const Side &right);
    // Loads a preset by name.
    void setLoader(std::function<void(const QString &name)> load) { m_load = std::move(load); }

    QLabel *lblSummary = nullptr;
    QTableWidget *tblCompare = nullptr;
    QPushButton *btnLoadLeft = nullptr;
    QPushButton *btnLoadRight = nullptr;

private:
    std::function<void(const QString &)> m_load;
    Side m_left, m_right;
};
