#pragma once

#include "PresetLibrary.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QStringList>
#include <QVector>

#include <array>
#include <cstdint>
#include <functional>

// What the preset library keeps beside the preset files (a star, tags and a
// one-line note per preset), how it narrows and orders the list, compares
// presets, finds duplicates and carries a set of presets as one file. No
// widgets: the library window and tharnvik-cli share it.
namespace Presets {

using Values = std::array<std::uint32_t, 20>;

// The editor's names of the twenty parameters, in pedal order ("Dry",
// "Sub Mix", "-1 Oct", ...).
const QStringList &parameterNames();
// A value as the effect window's control shows it: a knob's percent or step
// ("50 %", "12"), a switch's "On" / "Off", Attack's "Slow" / "Fast", the
// harmonic pitch's semitones ("+3"); a value no control can show as hex.
QString shownValue(int parameter, std::uint32_t value);

// The values a loader text gives (every line ended by CR LF).
Values valuesOfText(const QString &text);
// A short text that is the same exactly for the same twenty values.
QString fingerprintOf(const Values &values);

// Text as the search compares it: case folded, accents dropped.
QString searchFolded(const QString &text);

} // namespace Presets

// What the player keeps about one preset.
struct PresetMeta {
    bool star = false;
    QStringList tags; // each once, in the player's order
    QString note;     // one line
    bool isEmpty() const { return !star && tags.isEmpty() && note.isEmpty(); }
    bool operator==(const PresetMeta &) const = default;
    // Tags trimmed, empty ones dropped, each kept once (without regard to
    // case); the note on one line.
    static QStringList cleanTags(const QStringList &tags);
    static QString cleanNote(const QString &note);
};

// The library file ("library.json" in the preset folder): the meta of each
// preset keyed by its file name, with what its file held, so that a file
// another program renamed keeps its meta. Keys this editor does not know are
// kept as they were. Written whole through a temporary file.
class PresetLibraryFile {
public:
    static const QString kFileName;
    // How long the meta of a preset whose file is gone is kept for its
    // return (the trash restores it, another program moves it back).
    static constexpr int kKeepMissingDays = 90;

    explicit PresetLibraryFile(QString folder);
    QString path() const;

    // Reads the file (none: an empty library). A file that cannot be
    // understood is renamed aside and the library starts empty; the text
    // returned then tells the player where it went. Empty when all is well.
    QString load();
    // Writes the file when something changed; an empty text on success,
    // else why not.
    QString save();
    bool changed() const { return m_changed; }

    PresetMeta meta(const QString &presetName) const;
    void setMeta(const QString &presetName, const PresetMeta &meta);
    // Carries the meta along with a file the library renamed or trashed
    // (a trashed preset's meta waits for the file to come back under its
    // name, as the trash restores it, and never moves to another file).
    void renamed(const QString &from, const QString &to);
    void trashed(const QString &presetName, const QDateTime &now);
    // Brings the meta up to date with a listing: records follow a file's
    // content; the meta of a file that vanished moves to a new file with the
    // same values that has none; meta whose file stays gone is forgotten
    // after kKeepMissingDays. True when anything changed.
    bool reconcile(const QVector<PresetStore::Entry> &entries, const QDateTime &now);
    // Every tag in use by a listed preset, sorted without regard to case.
    QStringList tagsInUse() const;
    // How many presets have meta kept (listed or waiting for their file).
    int recordCount() const { return static_cast<int>(m_records.size()); }

private:
    struct Record {
        PresetMeta meta;
        QString content;      // fingerprint of the values the file held
        QString missingSince; // ISO date when the file was not found; empty while present
        bool trashed = false;  // by the library: it waits for its own name, never moves
        QJsonObject other;    // keys this editor does not know
    };
    Record &recordFor(const QString &fileName);
    void dropIfEmpty(const QString &fileName);

    QString m_folder;
    QJsonObject m_root; // top-level keys this editor does not know
    QHash<QString, Record> m_records;
    bool m_changed = false;
    bool m_writable = true; // false while a damaged file could not be set aside
    QString m_notWritable;
};

// The narrowing and order the player chose.
struct PresetQuery {
    enum class Sort { Name, DateChanged };
    QString text;           // words, each found in the name, a tag or the note
    bool favouritesOnly = false;
    QString tag;            // empty: any
    Sort sort = Sort::Name;
};

// The listing joined with the meta, prepared for filtering as the player
// types: the rows to show are computed without touching the files.
class PresetIndex {
public:
    void rebuild(const QVector<PresetStore::Entry> &entries, const PresetLibraryFile &library);
    // After the meta of one entry changed.
    void update(int entry, const PresetLibraryFile &library);
    // The entries to show, as indices into the listing, in the query's order.
    QVector<int> shown(const PresetQuery &query) const;
    const PresetMeta &meta(int entry) const { return m_items[entry].meta; }
    int size() const { return static_cast<int>(m_items.size()); }

private:
    struct Item {
        QString key; // name, tags and note, folded
        QStringList foldedTags;
        PresetMeta meta;
        qint64 modified = 0;
    };
    const QVector<PresetStore::Entry> *m_entries = nullptr;
    QVector<Item> m_items;
    void fill(int i, const PresetLibraryFile &library);
};

namespace Presets {

// One parameter of two presets side by side.
struct CompareRow {
    QString parameter;
    QString left, right; // as the controls show them
    bool differs = false;
};
// The twenty parameters of two sets of values. Values that differ but show
// the same carry their hex value as well, so the difference can be seen.
QVector<CompareRow> compare(const Values &left, const Values &right);

// Presets whose twenty values are all equal, whatever their names: each
// group in the listing's order, groups by their first name. Files that are
// no presets take no part.
QVector<QStringList> duplicates(const QVector<PresetStore::Entry> &entries);

// --- A set of presets as one file (JSON).
struct BundlePreset {
    QString name;
    Values values{};
    PresetMeta meta;
};
struct BundleSource {
    QString editorVersion;
    QString firmware;  // empty when no pedal is linked
    QString algorithm;
};
extern const QString kBundleFormat;
constexpr int kBundleVersion = 1;

// The presets of the store by name, read whole and checked, with their meta.
// Names that are not listed or not presets are named in error and nothing is
// gathered.
struct Gathered {
    QVector<BundlePreset> presets;
    QString error;
};
Gathered gather(const PresetStore &store, const PresetLibraryFile &library, const QStringList &names);
QByteArray bundleOf(const QVector<BundlePreset> &presets, const BundleSource &source);
// The presets of a bundle, every one checked before any is used; on a fault
// no presets and the reason.
struct BundleReading {
    QVector<BundlePreset> presets;
    QString error;
};
BundleReading readBundle(const QByteArray &bytes);

// What to do with a preset whose name is already in the folder.
enum class Clash { Replace, KeepBoth, Skip };
struct ImportOutcome {
    QStringList added;                    // written under their own names
    QStringList replaced;
    QVector<QPair<QString, QString>> keptBoth; // bundle name, name written
    QStringList skipped;
    QString error; // a file that could not be written; those before it stay
};
// Writes each preset of a read bundle as a preset file (whole or not at
// all), asking decide for every name that exists, before anything is
// written; merges the meta (tags joined, a star kept, notes joined) and
// saves the library file.
ImportOutcome importBundle(const PresetStore &store, PresetLibraryFile &library, const QVector<BundlePreset> &presets,
                           const std::function<Clash(const QString &name, const QString &keepBothAs)> &decide);
// The first "NAME (n)" from 2 up that names no file in the folder and is not
// in taken.
QString freeName(const PresetStore &store, const QString &name, const QStringList &taken);

} // namespace Presets
