#pragma once

#include "Context.h"
#include "PresetCatalog.h"
#include "PresetLibrary.h"

#include <QFileSystemWatcher>
#include <QWidget>

#include <functional>
#include <optional>

class ClockTimer;
class PresetListModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QTimer;
class TformPresetCompare;

// The "Preset Library" window: the preset folder's files as a list that
// follows the folder, with Load, Save As, Rename and Delete; a search, a
// star, tags and a note per preset, sorting, Compare, Duplicates, Export
// and Import. It knows no other window: the editor hands it what Load and
// Save As do to the pedal, and the pedal's values for Compare. The logic
// lives in the core (PresetCatalog.h); the window renders and asks.
class TformPresetLibrary : public QWidget {
    Q_OBJECT
public:
    explicit TformPresetLibrary(Context &context);
    ~TformPresetLibrary() override;

    // Applies a checked preset text (every line ended by CR LF) to the pedal.
    // Sends a preset's text (its name names the step of the history).
    void setLoader(std::function<void(const QString &text, const QString &name)> load) { m_load = std::move(load); }
    // Reads the pedal's values as a preset text; nothing (after a message)
    // when the pedal could not be read.
    void setReader(std::function<std::optional<QString>()> read) { m_read = std::move(read); }
    // The twenty values the pedal holds now, as the editor shows them;
    // nothing when there are none to show (no link).
    void setPedalValues(std::function<std::optional<Presets::Values>()> values) { m_pedalValues = std::move(values); }

    // Load and Save As need a usable link; the files are managed without one.
    void setLinked(bool linked);
    // A value changed since the preset loaded or saved last.
    void markEdited();
    // A preset file was loaded or saved elsewhere (Load / Save Local Preset):
    // marked when it lies in the preset folder.
    void markUsed(const QString &path);
    // Lists the folder again now.
    void refresh();
    void watchFilesThatAreNoPresets();

    // --- controls
    QLabel *lblFolder = nullptr;
    QListView *lstPresets = nullptr;
    QLabel *lblCurrent = nullptr;
    QPushButton *btnLoad = nullptr;
    QPushButton *btnSaveAs = nullptr;
    QPushButton *btnRename = nullptr;
    QPushButton *btnDelete = nullptr;
    QLineEdit *edtSearch = nullptr;
    QLabel *lblCount = nullptr;
    QCheckBox *chkFavourites = nullptr;
    QComboBox *cmbTag = nullptr;
    QComboBox *cmbSort = nullptr;
    QPushButton *btnStar = nullptr;
    QLineEdit *edtTags = nullptr;
    QLineEdit *edtNote = nullptr;
    QPushButton *btnCompare = nullptr;
    QPushButton *btnDuplicates = nullptr;
    QPushButton *btnExport = nullptr;
    QPushButton *btnImport = nullptr;

    // --- operations on the selected entry
    void loadSelected();
    void saveAs();
    void renameSelected();
    void deleteSelected();
    void toggleStar();
    void setTagsOfSelected(const QString &text);
    void setNoteOfSelected(const QString &text);
    // --- on the chosen presets, or the shown ones
    void compareChosen();
    void showDuplicates();
    void exportPresets();
    void importBundle();

    // The preset Load, Rename, Delete and the meta act on (the one chosen
    // last); the chosen presets in the list's order.
    QString selectedName() const;
    QStringList chosenNames() const;
    void select(const QString &name);
    // Adds a preset to the chosen ones.
    void choose(const QString &name);
    // Narrows and orders the list as the search field and toggles say.
    void applyQuery();
    const PresetStore &store() const { return m_store; }
    const PresetLibraryFile &libraryFile() const { return m_library; }
    const PresetListModel &model() const { return *m_model; }
    TformPresetCompare *compareWindow() const { return m_compare; }

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls();
    void updateButtons();
    void showCurrent();
    void setCurrent(const QString &name, bool edited);
    // Asks a preset name until it is one that can be used (or the player
    // cancels); Save As may replace an existing preset after a question,
    // Rename never.
    std::optional<QString> askName(const QString &title, const QString &initial, bool mayReplace);
    bool ensureFolder();
    void loadByName(const QString &name);
    // Reads the library file again when another program changed it, and
    // brings it up to date with the listing.
    void followLibraryFile();
    void saveLibrary();
    void metaChanged(const QString &name);
    void showMeta();
    // What was typed in the tag or note field goes to the preset it was
    // typed for.
    void keepTypedMeta();
    void fillTags();
    int rowOf(const QString &name) const;

    Context &m_ctx;
    PresetStore m_store;
    PresetListModel *m_model = nullptr;
    QFileSystemWatcher m_watcher;
    QTimer *m_refreshSoon = nullptr;  // gathers the folder's changes into one listing
    QTimer *m_refreshSettled = nullptr;
    static constexpr int kSettleMs = 700;
    static constexpr int kWatchedFiles = 64;
    ClockTimer *m_retry = nullptr;    // looks for a missing folder again
    std::function<void(const QString &, const QString &)> m_load;
    std::function<std::optional<QString>()> m_read;
    std::function<std::optional<Presets::Values>()> m_pedalValues;
    PresetLibraryFile m_library;
    PresetIndex m_index;
    QVector<int> m_rows; // shown entries, indices into the store's listing
    QString m_chosenLast;
    QString m_metaOf;   // the preset the star, tags and note show
    QString m_libraryStamp;
    QString m_librarySaid; // the last problem with the library file told
    bool m_libraryRead = false;
    TformPresetCompare *m_compare = nullptr;
    bool m_linked = false;
    bool m_started = false; // listed and watched once shown
};
