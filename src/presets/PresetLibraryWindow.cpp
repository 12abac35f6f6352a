#include "PresetLibraryWindow.h"

#include "AppState.h"
#include "ComboAccess.h"
#include "Guard.h"
#include "PresetCompareWindow.h"
#include "PresetListModel.h"
#include "Presets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSaveFile>
#include <QStringListModel>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kRetryMs = 1000; // how often a missing folder is looked for
const QString kNameLabel = QStringLiteral("Preset name");

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setAccessibleName(caption);
    return button;
}

QLineEdit *makeEdit(QWidget *parent, const char *name, const QString &label)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setAccessibleName(label);
    edit->setPlaceholderText(label);
    edit->setClearButtonEnabled(true);
    return edit;
}

// Completes the tag being typed, the one after the last comma, from the
// tags in use.
class TagCompleter final : public QCompleter {
public:
    using QCompleter::QCompleter;
    QStringList splitPath(const QString &path) const override
    {
        return {path.section(QLatin1Char(','), -1).trimmed()};
    }
    QString pathFromIndex(const QModelIndex &index) const override
    {
        const QString typed = widget() ? static_cast<QLineEdit *>(widget())->text() : QString();
        const int comma = typed.lastIndexOf(QLatin1Char(','));
        const QString before = comma < 0 ? QString() : typed.left(comma + 1) + QLatin1Char(' ');
        return before + QCompleter::pathFromIndex(index);
    }
};

QStringList tagsOf(const QString &text)
{
    return PresetMeta::cleanTags(text.split(QLatin1Char(',')));
}

const QString kAllTags = QStringLiteral("All tags");

} // namespace

TformPresetLibrary::TformPresetLibrary(Context &context)
    : m_ctx(context), m_store(Presets::PresetFolder(context.services.paths.documentsFolder())),
      m_library(m_store.folder())
{
    setObjectName(QStringLiteral("formPresetLibrary"));
    setWindowTitle(QStringLiteral("Preset Library"));
    resize(520, 600);
    createControls();

    Dialogs &d = m_ctx.dialogs();
    m_refreshSoon = new QTimer(this);
    m_refreshSoon->setSingleShot(true);
    m_refreshSoon->setInterval(0);
    connectGuarded(m_refreshSoon, &QTimer::timeout, this, d, [this] { refresh(); });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, m_refreshSoon, qOverload<>(&QTimer::start));
    // A program that makes a file and then writes it changes the folder only
    // at the start: look again once the folder has been quiet for a moment,
    // or a preset still being written would stay marked as none.
    m_refreshSettled = new QTimer(this);
    m_refreshSettled->setSingleShot(true);
    m_refreshSettled->setInterval(kSettleMs);
    connectGuarded(m_refreshSettled, &QTimer::timeout, this, d, [this] { refresh(); });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, m_refreshSettled, qOverload<>(&QTimer::start));
    // The files that are no presets are watched themselves: written later,
    // they become presets.
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, m_refreshSoon, qOverload<>(&QTimer::start));
    m_retry = m_ctx.clock().createTimer(this, kRetryMs);
    connectGuarded(m_retry, &ClockTimer::timeout, this, d, [this] { refresh(); });

    connectGuarded(btnLoad, &QPushButton::clicked, this, d, [this] { loadSelected(); });
    connectGuarded(btnSaveAs, &QPushButton::clicked, this, d, [this] { saveAs(); });
    connectGuarded(btnRename, &QPushButton::clicked, this, d, [this] { renameSelected(); });
    connectGuarded(btnDelete, &QPushButton::clicked, this, d, [this] { deleteSelected(); });
    connectGuarded(lstPresets, &QListView::doubleClicked, this, d, [this] { loadSelected(); });
    connect(lstPresets->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &selected) {
                // Load, Rename, Delete and the meta act on the preset chosen last.
                const QModelIndexList rows = selected.indexes();
                if (!rows.isEmpty() && rows.last().row() < m_model->entries().size())
                    m_chosenLast = m_model->entries()[rows.last().row()].name;
                updateButtons();
                showMeta();
            });
    lstPresets->installEventFilter(this);
    edtSearch->installEventFilter(this);

    connect(edtSearch, &QLineEdit::textChanged, this, [this] { applyQuery(); });
    connect(chkFavourites, &QCheckBox::toggled, this, [this] { applyQuery(); });
    connect(cmbTag, &QComboBox::currentIndexChanged, this, [this] { applyQuery(); });
    connect(cmbSort, &QComboBox::currentIndexChanged, this, [this] { applyQuery(); });
    // Toggled, not clicked: assistive technology toggles a checkable button.
    connectGuarded(btnStar, &QPushButton::toggled, this, d, [this] {
        if (m_library.meta(selectedName()).star != btnStar->isChecked())
            toggleStar();
    });
    connectGuarded(edtTags, &QLineEdit::editingFinished, this, d, [this] { setTagsOfSelected(edtTags->text()); });
    connectGuarded(edtNote, &QLineEdit::editingFinished, this, d, [this] { setNoteOfSelected(edtNote->text()); });
    connectGuarded(btnCompare, &QPushButton::clicked, this, d, [this] { compareChosen(); });
    connectGuarded(btnDuplicates, &QPushButton::clicked, this, d, [this] { showDuplicates(); });
    connectGuarded(btnExport, &QPushButton::clicked, this, d, [this] { exportPresets(); });
    connectGuarded(btnImport, &QPushButton::clicked, this, d, [this] { importBundle(); });
    showCurrent();
    updateButtons();
}

TformPresetLibrary::~TformPresetLibrary()
{
    // A tag or note still being typed is kept. Then the controls' own
    // signals as they are torn down (the focus leaving a field finishes its
    // editing) must not reach this window, which is gone by then.
    guarded(m_ctx.dialogs(), [this] { keepTypedMeta(); });
    for (QObject *child : findChildren<QObject *>())
        QObject::disconnect(child, nullptr, this, nullptr);
}

void TformPresetLibrary::createControls()
{
    edtSearch = makeEdit(this, "edtSearch", QStringLiteral("Search"));
    edtSearch->setToolTip(QStringLiteral("Names, tags and notes (Ctrl+F; Esc clears)"));
    lblCount = new QLabel(this);
    lblCount->setObjectName(QStringLiteral("lblCount"));
    lblCount->setTextFormat(Qt::PlainText);
    chkFavourites = new QCheckBox(QStringLiteral("Favourites"), this);
    chkFavourites->setObjectName(QStringLiteral("chkFavourites"));
    chkFavourites->setAccessibleName(chkFavourites->text());
    cmbTag = new QComboBox(this);
    cmbTag->setObjectName(QStringLiteral("cmbTag"));
    cmbTag->setAccessibleName(QStringLiteral("Tag"));
    cmbTag->addItem(kAllTags);
    cmbSort = new QComboBox(this);
    cmbSort->setObjectName(QStringLiteral("cmbSort"));
    cmbSort->setAccessibleName(QStringLiteral("Sort"));
    cmbSort->addItems({QStringLiteral("Name"), QStringLiteral("Date changed")});
    for (QComboBox *box : {cmbTag, cmbSort})
        selectableByAssistiveTechnology(box);

    lblFolder = new QLabel(this);
    lblFolder->setTextFormat(Qt::PlainText);
    lblFolder->setObjectName(QStringLiteral("lblFolder"));
    lblFolder->setWordWrap(true);

    m_model = new PresetListModel(this);
    lstPresets = new QListView(this);
    lstPresets->setObjectName(QStringLiteral("lstPresets"));
    lstPresets->setAccessibleName(QStringLiteral("Presets"));
    lstPresets->setUniformItemSizes(true);
    // Several can be chosen, for Compare and Export.
    lstPresets->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstPresets->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstPresets->setModel(m_model);

    lblCurrent = new QLabel(this);
    lblCurrent->setTextFormat(Qt::PlainText);
    lblCurrent->setObjectName(QStringLiteral("lblCurrent"));

    btnLoad = makeButton(this, "btnLoad", QStringLiteral("Load"));
    btnSaveAs = makeButton(this, "btnSaveAs", QStringLiteral("Save As"));
    btnRename = makeButton(this, "btnRename", QStringLiteral("Rename"));
    btnDelete = makeButton(this, "btnDelete", QStringLiteral("Delete"));
    btnStar = makeButton(this, "btnStar", QStringLiteral("Star"));
    btnStar->setCheckable(true);
    btnStar->setToolTip(QStringLiteral("Marks the preset as a favourite (Ctrl+D)"));
    edtTags = makeEdit(this, "edtTags", QStringLiteral("Tags"));
    edtTags->setToolTip(QStringLiteral("Tags, separated by commas"));
    auto *completer = new TagCompleter(new QStringListModel(this), this);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    edtTags->setCompleter(completer);
    edtNote = makeEdit(this, "edtNote", QStringLiteral("Note"));
    btnCompare = makeButton(this, "btnCompare", QStringLiteral("Compare"));
    btnCompare->setToolTip(QStringLiteral("Two chosen presets side by side, or one and the pedal now"));
    btnDuplicates = makeButton(this, "btnDuplicates", QStringLiteral("Duplicates"));
    btnDuplicates->setToolTip(QStringLiteral("Presets whose values are all equal, whatever their names"));
    btnExport = makeButton(this, "btnExport", QStringLiteral("Export"));
    btnExport->setToolTip(QStringLiteral("The chosen or the shown presets as one file"));
    btnImport = makeButton(this, "btnImport", QStringLiteral("Import"));

    // Screen readers name a combo box by its value and find it by its label.
    auto *lblTag = new QLabel(QStringLiteral("Tag:"), this);
    lblTag->setTextFormat(Qt::PlainText);
    lblTag->setBuddy(cmbTag);
    auto *lblSort = new QLabel(QStringLiteral("Sort:"), this);
    lblSort->setTextFormat(Qt::PlainText);
    lblSort->setBuddy(cmbSort);
    auto *narrow = new QHBoxLayout;
    narrow->addWidget(chkFavourites);
    narrow->addSpacing(8);
    narrow->addWidget(lblTag);
    narrow->addWidget(cmbTag, 1);
    narrow->addSpacing(8);
    narrow->addWidget(lblSort);
    narrow->addWidget(cmbSort, 1);
    auto *meta = new QHBoxLayout;
    meta->addWidget(btnStar);
    meta->addWidget(edtTags, 1);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {btnLoad, btnSaveAs, btnRename, btnDelete})
        buttons->addWidget(b);
    auto *more = new QHBoxLayout;
    for (QPushButton *b : {btnCompare, btnDuplicates, btnExport, btnImport})
        more->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(edtSearch);
    layout->addLayout(narrow);
    layout->addWidget(lblCount);
    layout->addWidget(lblFolder);
    layout->addWidget(lstPresets, 1);
    layout->addWidget(lblCurrent);
    layout->addLayout(meta);
    layout->addWidget(edtNote);
    layout->addLayout(buttons);
    layout->addLayout(more);
    // Tab follows the window from top to bottom.
    QWidget *order[] = {edtSearch, chkFavourites, cmbTag, cmbSort, lstPresets, btnStar, edtTags, edtNote,
                        btnLoad, btnSaveAs, btnRename, btnDelete, btnCompare, btnDuplicates, btnExport, btnImport};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TformPresetLibrary::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_started) {
        m_started = true;
        guarded(m_ctx.dialogs(), [this] {
            // As Load Local Preset does, the folder is made when missing.
            QDir().mkpath(m_store.folder());
            refresh();
        });
    }
}

void TformPresetLibrary::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Find)) {
        edtSearch->setFocus(Qt::ShortcutFocusReason);
        edtSearch->selectAll();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TformPresetLibrary::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lstPresets && event->type() == QEvent::KeyPress) {
        const auto *press = static_cast<QKeyEvent *>(event);
        const int key = press->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            guarded(m_ctx.dialogs(), [this] { loadSelected(); });
            return true;
        }
        if (key == Qt::Key_D && press->modifiers() == Qt::ControlModifier) {
            guarded(m_ctx.dialogs(), [this] { toggleStar(); });
            return true;
        }
    }
    if (watched == edtSearch && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && !edtSearch->text().isEmpty()) {
        edtSearch->clear();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TformPresetLibrary::watchFilesThatAreNoPresets()
{
    QStringList wanted;
    for (const PresetStore::Entry &e : m_store.entries()) {
        if (!e.problem.isEmpty() && wanted.size() < kWatchedFiles)
            wanted << QDir(m_store.folder()).filePath(e.fileName);
    }
    const QStringList watched = m_watcher.files();
    for (const QString &f : watched) {
        if (!wanted.contains(f))
            m_watcher.removePath(f);
    }
    for (const QString &f : wanted) {
        if (!watched.contains(f))
            m_watcher.addPath(f);
    }
}

void TformPresetLibrary::refresh()
{
    m_started = true;
    const QString selected = selectedName();
    const QString &folder = m_store.folder();
    const bool readable = m_store.scan();
    if (readable)
        followLibraryFile();
    m_index.rebuild(m_store.entries(), m_library);
    fillTags();
    applyQuery();
    if (readable) {
        if (!m_watcher.directories().contains(folder))
            m_watcher.addPath(folder);
        watchFilesThatAreNoPresets();
        m_retry->setEnabled(false);
        lblFolder->setText(QStringLiteral("Preset folder: %1").arg(QDir::toNativeSeparators(folder)));
    } else {
        // A folder that is gone is no longer watched: look for it now and then.
        m_retry->setEnabled(true);
        lblFolder->setText(m_store.error() + QStringLiteral(" The list comes back once it can be read."));
    }
    lblFolder->setAccessibleName(lblFolder->text());
    if (!selected.isEmpty() && !chosenNames().contains(selected))
        select(selected);
    updateButtons();
}

void TformPresetLibrary::followLibraryFile()
{
    const QFileInfo file(m_library.path());
    const QString stamp = file.exists()
        ? QStringLiteral("%1 %2").arg(file.size()).arg(file.lastModified().toMSecsSinceEpoch())
        : QString();
    if (!m_libraryRead || stamp != m_libraryStamp) {
        m_libraryRead = true;
        const QString said = m_library.load();
        if (!said.isEmpty() && said != m_librarySaid) {
            m_librarySaid = said;
            m_ctx.dialogs().message(said);
        }
    }
    m_library.reconcile(m_store.entries(), QDateTime::currentDateTime());
    saveLibrary();
}

void TformPresetLibrary::saveLibrary()
{
    const QString error = m_library.save();
    if (!error.isEmpty() && error != m_librarySaid) {
        m_librarySaid = error;
        m_ctx.dialogs().message(error);
    }
    const QFileInfo file(m_library.path());
    m_libraryStamp = file.exists()
        ? QStringLiteral("%1 %2").arg(file.size()).arg(file.lastModified().toMSecsSinceEpoch())
        : QString();
}

void TformPresetLibrary::fillTags()
{
    const QStringList tags = m_library.tagsInUse();
    const QString chosen = cmbTag->currentIndex() > 0 ? cmbTag->currentText() : QString();
    QStringList items{kAllTags};
    items += tags;
    QStringList now;
    for (int i = 0; i < cmbTag->count(); ++i)
        now << cmbTag->itemText(i);
    if (now != items) {
        const QSignalBlocker quiet(cmbTag);
        cmbTag->clear();
        cmbTag->addItems(items);
        cmbTag->setCurrentIndex(std::max(0, static_cast<int>(items.indexOf(chosen))));
    }
    if (auto *completions = qobject_cast<QStringListModel *>(edtTags->completer()->model()))
        completions->setStringList(tags);
}

void TformPresetLibrary::applyQuery()
{
    const QStringList chosen = chosenNames();
    const QString last = m_chosenLast;
    PresetQuery query;
    query.text = edtSearch->text();
    query.favouritesOnly = chkFavourites->isChecked();
    query.tag = cmbTag->currentIndex() > 0 ? cmbTag->currentText() : QString();
    query.sort = cmbSort->currentIndex() == 1 ? PresetQuery::Sort::DateChanged : PresetQuery::Sort::Name;
    m_rows = m_index.shown(query);
    QVector<PresetStore::Entry> shown;
    QVector<bool> stars;
    shown.reserve(m_rows.size());
    stars.reserve(m_rows.size());
    for (int i : m_rows) {
        shown.push_back(m_store.entries()[i]);
        stars.push_back(m_index.meta(i).star);
    }
    m_model->setEntries(shown, stars);
    const QString count = QStringLiteral("Showing %1 of %2 presets").arg(m_rows.size()).arg(m_store.entries().size());
    lblCount->setText(count);
    lblCount->setAccessibleName(count);
    // What was chosen and is still shown stays chosen.
    for (const QString &name : chosen) {
        if (name != last)
            choose(name);
    }
    if (chosen.contains(last))
        choose(last);
    m_chosenLast = last;
    updateButtons();
    showMeta();
}

int TformPresetLibrary::rowOf(const QString &name) const
{
    const QVector<PresetStore::Entry> &shown = m_model->entries();
    for (int r = 0; r < shown.size(); ++r) {
        if (shown[r].name == name)
            return r;
    }
    return -1;
}

void TformPresetLibrary::choose(const QString &name)
{
    const int row = rowOf(name);
    if (row < 0)
        return;
    lstPresets->selectionModel()->select(m_model->index(row), QItemSelectionModel::Select);
    m_chosenLast = name;
}

QStringList TformPresetLibrary::chosenNames() const
{
    QModelIndexList rows = lstPresets->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QStringList names;
    for (const QModelIndex &at : rows) {
        if (at.row() < m_model->entries().size())
            names << m_model->entries()[at.row()].name;
    }
    return names;
}

void TformPresetLibrary::showMeta()
{
    const QString name = selectedName();
    // Another preset chosen while a tag or note was typed (assistive
    // technology chooses without moving the focus): what was typed goes to
    // the preset it was typed for.
    if (name != m_metaOf)
        keepTypedMeta();
    const int entry = m_store.indexOf(name);
    const bool preset = entry >= 0;
    const PresetMeta meta = preset && entry < m_index.size() ? m_index.meta(entry) : PresetMeta{};
    // A list that changes while the player types a tag or note (another
    // program changed the folder) leaves what is typed alone.
    const bool samePreset = name == m_metaOf;
    m_metaOf = name;
    btnStar->setEnabled(preset);
    edtTags->setEnabled(preset);
    edtNote->setEnabled(preset);
    {
        const QSignalBlocker quiet(btnStar);
        btnStar->setChecked(meta.star);
    }
    const QString tags = meta.tags.join(QStringLiteral(", "));
    if (edtTags->text() != tags && !(samePreset && edtTags->hasFocus()))
        edtTags->setText(tags);
    if (edtNote->text() != meta.note && !(samePreset && edtNote->hasFocus()))
        edtNote->setText(meta.note);
}

void TformPresetLibrary::keepTypedMeta()
{
    for (QLineEdit *edit : {edtTags, edtNote}) {
        if (!edit->isModified())
            continue;
        edit->setModified(false);
        if (edit == edtTags)
            setTagsOfSelected(edit->text());
        else
            setNoteOfSelected(edit->text());
    }
}

void TformPresetLibrary::metaChanged(const QString &name)
{
    saveLibrary();
    m_index.update(m_store.indexOf(name), m_library);
    fillTags();
    applyQuery();
}

void TformPresetLibrary::toggleStar()
{
    const QString name = selectedName();
    if (name.isEmpty())
        return;
    PresetMeta meta = m_library.meta(name);
    meta.star = !meta.star;
    m_library.setMeta(name, meta);
    metaChanged(name);
}

void TformPresetLibrary::setTagsOfSelected(const QString &text)
{
    const QString name = m_metaOf;
    if (name.isEmpty() || m_store.indexOf(name) < 0)
        return;
    PresetMeta meta = m_library.meta(name);
    if (meta.tags == tagsOf(text))
        return;
    meta.tags = tagsOf(text);
    m_library.setMeta(name, meta);
    metaChanged(name);
}

void TformPresetLibrary::setNoteOfSelected(const QString &text)
{
    const QString name = m_metaOf;
    if (name.isEmpty() || m_store.indexOf(name) < 0)
        return;
    PresetMeta meta = m_library.meta(name);
    if (meta.note == PresetMeta::cleanNote(text))
        return;
    meta.note = text;
    m_library.setMeta(name, meta);
    metaChanged(name);
}

void TformPresetLibrary::compareChosen()
{
    const QStringList chosen = chosenNames();
    if (chosen.isEmpty() || chosen.size() > 2) {
        m_ctx.dialogs().message(
            QStringLiteral("Choose two presets to compare (hold Ctrl to choose the second), or one to compare with the pedal now."));
        return;
    }
    TformPresetCompare::Side sides[2];
    for (int i = 0; i < chosen.size(); ++i) {
        const PresetStore::Read read = m_store.read(chosen[i]);
        if (!read.error.isEmpty()) {
            m_ctx.dialogs().message(read.error);
            refresh();
            return;
        }
        sides[i] = {chosen[i], chosen[i], Presets::valuesOfText(read.text)};
    }
    if (chosen.size() == 1) {
        const std::optional<Presets::Values> pedal = m_linked && m_pedalValues ? m_pedalValues() : std::nullopt;
        if (!pedal) {
            m_ctx.dialogs().message(QStringLiteral(
                "Comparing with the pedal needs a linked pedal: use Connection > Scan And Link, or choose two presets."));
            return;
        }
        sides[1] = {QStringLiteral("the pedal now"), {}, *pedal};
    }
    if (!m_compare) {
        m_compare = new TformPresetCompare(this);
        m_compare->setLoader([this](const QString &name) { guarded(m_ctx.dialogs(), [&] { loadByName(name); }); });
    }
    m_compare->show(sides[0], sides[1]);
}

void TformPresetLibrary::showDuplicates()
{
    const QVector<QStringList> groups = Presets::duplicates(m_store.entries());
    if (groups.isEmpty()) {
        m_ctx.dialogs().message(QStringLiteral("No two presets hold the same values."));
        return;
    }
    constexpr int kListed = 30;
    QStringList lines;
    for (int i = 0; i < groups.size() && i < kListed; ++i)
        lines << QStringLiteral("- ") + groups[i].join(QStringLiteral(", "));
    if (groups.size() > kListed)
        lines << QStringLiteral("and %1 more").arg(groups.size() - kListed);
    m_ctx.dialogs().message(QStringLiteral("These presets hold the same values (%1 %2):\n").arg(groups.size())
                                .arg(groups.size() == 1 ? QStringLiteral("set") : QStringLiteral("sets"))
                            + lines.join(QLatin1Char('\n')));
}

void TformPresetLibrary::exportPresets()
{
    QStringList names;
    for (int i : m_rows) {
        if (m_store.entries()[i].problem.isEmpty())
            names << m_store.entries()[i].name;
    }
    QStringList chosen = chosenNames();
    chosen.removeIf([&](const QString &n) { return !names.contains(n); });
    if (names.isEmpty()) {
        m_ctx.dialogs().message(QStringLiteral("No preset is shown, so there is nothing to export."));
        return;
    }
    if (!chosen.isEmpty() && chosen.size() < names.size()
        && m_ctx.dialogs().question(QStringLiteral("Export only the %1 chosen presets? No exports the %2 shown.")
                                        .arg(chosen.size())
                                        .arg(names.size()))
               != Answer::No)
        names = chosen;
    FileDialogOptions options;
    options.title = QStringLiteral("Export Presets");
    options.filter = QStringLiteral("Preset bundles (*.json)");
    options.defaultExt = QStringLiteral("json");
    options.fileName = QStringLiteral("presets.json");
    const QString path = m_ctx.dialogs().saveFileName(options);
    if (path.isEmpty())
        return;
    const Presets::Gathered gathered = Presets::gather(m_store, m_library, names);
    if (!gathered.error.isEmpty()) {
        m_ctx.dialogs().message(gathered.error + QStringLiteral("\nNothing was exported."));
        refresh();
        return;
    }
    Presets::BundleSource source{m_ctx.state.CurrentAppVersion, {}, {}};
    if (m_linked) {
        source.firmware = m_ctx.state.DeviceFirmwareVersion;
        source.algorithm = m_ctx.state.DeviceAlgorithmVersion;
    }
    const QByteArray bundle = Presets::bundleOf(gathered.presets, source);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bundle) != bundle.size() || !file.commit()) {
        m_ctx.dialogs().message(
            QStringLiteral("The presets were not exported: %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    m_ctx.dialogs().message(
        QStringLiteral("Exported %1 presets to %2").arg(gathered.presets.size()).arg(QDir::toNativeSeparators(path)));
}

void TformPresetLibrary::importBundle()
{
    FileDialogOptions options;
    options.title = QStringLiteral("Import Presets");
    options.filter = QStringLiteral("Preset bundles (*.json)");
    const QString path = m_ctx.dialogs().openFileName(options);
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_ctx.dialogs().message(QStringLiteral("%1 cannot be read: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    const Presets::BundleReading read = Presets::readBundle(file.readAll());
    if (!read.error.isEmpty()) {
        m_ctx.dialogs().message(
            QStringLiteral("%1 was refused: %2 Nothing was written.").arg(QDir::toNativeSeparators(path), read.error));
        return;
    }
    if (!ensureFolder())
        return;
    m_store.scan();
    followLibraryFile();
    Dialogs &d = m_ctx.dialogs();
    const Presets::ImportOutcome out = Presets::importBundle(
        m_store, m_library, read.presets, [&d](const QString &name, const QString &keepBothAs) {
            if (d.question(QStringLiteral("A preset named \"%1\" already exists. Replace it with the one from the file?")
                               .arg(name))
                != Answer::No)
                return Presets::Clash::Replace;
            if (d.question(QStringLiteral("Keep both, the one from the file as \"%1\"? No skips it.").arg(keepBothAs))
                != Answer::No)
                return Presets::Clash::KeepBoth;
            return Presets::Clash::Skip;
        });
    saveLibrary();
    refresh();
    QStringList said;
    const int written = static_cast<int>(out.added.size() + out.replaced.size() + out.keptBoth.size());
    said << QStringLiteral("Imported %1 of the %2 presets in the file.").arg(written).arg(read.presets.size());
    if (!out.replaced.isEmpty())
        said << QStringLiteral("Replaced: ") + out.replaced.join(QStringLiteral(", "));
    for (const auto &[from, as] : out.keptBoth)
        said << QStringLiteral("\"%1\" was written as \"%2\".").arg(from, as);
    if (!out.skipped.isEmpty())
        said << QStringLiteral("Skipped: ") + out.skipped.join(QStringLiteral(", "));
    if (!out.error.isEmpty())
        said << out.error;
    m_ctx.dialogs().message(said.join(QLatin1Char('\n')));
}

void TformPresetLibrary::setLinked(bool linked)
{
    m_linked = linked;
    updateButtons();
}

void TformPresetLibrary::markEdited()
{
    if (!m_model->currentName().isEmpty() && !m_model->currentEdited())
        setCurrent(m_model->currentName(), true);
}

void TformPresetLibrary::markUsed(const QString &path)
{
    const QFileInfo file(path);
    if (file.suffix() != QLatin1String("txt") || QDir::cleanPath(file.absolutePath()) != QDir::cleanPath(m_store.folder()))
        return;
    setCurrent(file.completeBaseName(), false);
}

void TformPresetLibrary::setCurrent(const QString &name, bool edited)
{
    m_model->setCurrent(name, edited);
    showCurrent();
}

void TformPresetLibrary::showCurrent()
{
    const QString &name = m_model->currentName();
    QString text = name.isEmpty() ? QStringLiteral("No preset loaded or saved yet.")
                                  : QStringLiteral("Loaded or saved last: %1").arg(name);
    if (m_model->currentEdited())
        text += QStringLiteral(" (edited)");
    lblCurrent->setText(text);
    lblCurrent->setAccessibleName(text);
}

QString TformPresetLibrary::selectedName() const
{
    // Assistive technology may select a row without making it current.
    const QStringList chosen = chosenNames();
    if (chosen.isEmpty())
        return {};
    return chosen.contains(m_chosenLast) ? m_chosenLast : chosen.first();
}

void TformPresetLibrary::select(const QString &name)
{
    const int row = rowOf(name);
    if (row < 0)
        return;
    m_chosenLast = name;
    const QModelIndex at = m_model->index(row);
    lstPresets->setCurrentIndex(at);
    lstPresets->selectionModel()->select(at, QItemSelectionModel::ClearAndSelect);
    lstPresets->scrollTo(at);
    updateButtons();
}

void TformPresetLibrary::updateButtons()
{
    const QString name = selectedName();
    const int row = m_store.indexOf(name);
    const bool preset = row >= 0 && m_store.entries()[row].problem.isEmpty();
    btnLoad->setEnabled(m_linked && preset);
    btnSaveAs->setEnabled(m_linked);
    btnRename->setEnabled(row >= 0);
    btnDelete->setEnabled(row >= 0);
    btnExport->setEnabled(!m_rows.isEmpty());
}

void TformPresetLibrary::loadSelected()
{
    loadByName(selectedName());
}

void TformPresetLibrary::loadByName(const QString &name)
{
    if (name.isEmpty())
        return;
    if (!m_linked) {
        m_ctx.dialogs().message(QStringLiteral("Loading a preset needs a linked pedal: use Connection > Scan And Link."));
        return;
    }
    // Read once, whole, and checked before anything is sent.
    const PresetStore::Read read = m_store.read(name);
    if (!read.error.isEmpty()) {
        m_ctx.dialogs().message(read.error);
        refresh();
        return;
    }
    if (m_load)
        m_load(read.text, name);
    setCurrent(name, false);
}

bool TformPresetLibrary::ensureFolder()
{
    const QString &folder = m_store.folder();
    if (QFileInfo(folder).isDir() || (QDir().mkpath(folder) && QFileInfo(folder).isDir()))
        return true;
    m_ctx.dialogs().message(QStringLiteral("Cannot create the preset folder %1").arg(QDir::toNativeSeparators(folder)));
    return false;
}

std::optional<QString> TformPresetLibrary::askName(const QString &title, const QString &initial, bool mayReplace)
{
    QString typed = initial;
    for (;;) {
        const std::optional<QString> answer = m_ctx.dialogs().askText(title, kNameLabel, typed);
        if (!answer)
            return std::nullopt;
        typed = *answer;
        QString name = answer->trimmed();
        if (name.endsWith(QLatin1String(".txt")))
            name.chop(4);
        QString problem = Presets::nameProblem(name);
        if (problem.isEmpty() && m_store.exists(name)) {
            if (!mayReplace) {
                problem = QStringLiteral("A preset named \"%1\" already exists; choose another name.").arg(name);
            } else if (m_ctx.dialogs().question(
                           QStringLiteral("A preset named \"%1\" already exists. Replace it?").arg(name))
                       == Answer::No) {
                continue;
            }
        }
        if (problem.isEmpty())
            return name;
        m_ctx.dialogs().message(QStringLiteral("That name cannot be used. ") + problem);
    }
}

void TformPresetLibrary::saveAs()
{
    if (!m_linked || !m_read)
        return;
    // The pedal is read first, as Save Local Preset does.
    const std::optional<QString> text = m_read();
    if (!text || !ensureFolder())
        return;
    const QString guess = m_model->currentName().isEmpty() ? selectedName() : m_model->currentName();
    const std::optional<QString> name = askName(QStringLiteral("Save Preset As"), guess, true);
    if (!name)
        return;
    const QString error = m_store.save(*name, *text);
    if (!error.isEmpty()) {
        m_ctx.dialogs().message(error);
        return;
    }
    setCurrent(*name, false);
    refresh();
    lstPresets->clearSelection();
    select(*name);
}

void TformPresetLibrary::renameSelected()
{
    const QString from = selectedName();
    if (from.isEmpty())
        return;
    const std::optional<QString> to = askName(QStringLiteral("Rename Preset"), from, false);
    if (!to || *to == from)
        return;
    const QString error = m_store.rename(from, *to);
    if (!error.isEmpty()) {
        m_ctx.dialogs().message(error);
        refresh();
        return;
    }
    m_library.renamed(from, *to);
    saveLibrary();
    if (m_model->currentName() == from)
        setCurrent(*to, m_model->currentEdited());
    refresh();
    lstPresets->clearSelection();
    select(*to);
}

void TformPresetLibrary::deleteSelected()
{
    const QString name = selectedName();
    if (name.isEmpty())
        return;
    if (m_ctx.dialogs().question(QStringLiteral("Move the preset \"%1\" to the trash?").arg(name)) == Answer::No)
        return;
    const QString error = m_store.moveToTrash(name);
    if (!error.isEmpty()) {
        m_ctx.dialogs().message(error);
    } else {
        // The meta waits for the file: restored from the trash, it has it again.
        m_library.trashed(name, QDateTime::currentDateTime());
        saveLibrary();
        if (m_model->currentName() == name)
            setCurrent({}, false);
    }
    refresh();
}
