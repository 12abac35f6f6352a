#include "PresetCatalog.h"

#include "EffectControls.h"
#include "KnobMath.h"
#include "Parameters.h"
#include "Presets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <cmath>

static_assert(std::tuple_size_v<Presets::Values> == Presets::kLines);

namespace Presets {

const QStringList &parameterNames()
{
    static const QStringList names = [] {
        const EffectParameterSet set;
        QStringList out;
        for (int i = 0; i < param::Count; ++i)
            out << set.name(i);
        return out;
    }();
    return names;
}

QString shownValue(int parameter, std::uint32_t value)
{
    using namespace param;
    const auto onOff = [value](std::uint32_t on, std::uint32_t off) -> QString {
        if (value == on)
            return QStringLiteral("On");
        if (value == off)
            return QStringLiteral("Off");
        return {};
    };
    QString shown;
    if (EffectControls::isKnob(parameter)) {
        const std::uint32_t scale = EffectControls::knobScale(parameter);
        shown = DialValueText(ValueToDialAngle(value, scale), scale);
    } else if (parameter == Wave) {
        shown = onOff(kWaveOn, kWaveOff);
    } else if (parameter == Split || parameter == LimitRangeUp || parameter == NoiseGateStatus
               || parameter == DominantNotesCut || parameter == HighNotesCut) {
        shown = onOff(1, 0);
    } else if (parameter == Attack) {
        shown = value == kAttackSlow ? QStringLiteral("Slow") : value == kAttackFast ? QStringLiteral("Fast") : QString();
    } else if (parameter == HarmonicPitch) {
        const auto at = std::find(HarmonicPitchTable.begin(), HarmonicPitchTable.end(), value);
        if (at != HarmonicPitchTable.end()) {
            const int semitones = static_cast<int>(at - HarmonicPitchTable.begin()) - kPitchZero;
            shown = semitones > 0 ? QStringLiteral("+%1").arg(semitones) : QString::number(semitones);
        }
    }
    if (shown.isEmpty())
        shown = QStringLiteral("0x") + QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
    return shown;
}

Values valuesOfText(const QString &text)
{
    Values values{};
    for (int k = 0; k < kLines; ++k)
        values[static_cast<std::size_t>(k)] = applyField(fieldOf(text, k), 0);
    return values;
}

QString fingerprintOf(const Values &values)
{
    // FNV-1a over the values' bytes: only ever compared with itself.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint32_t v : values) {
        for (int b = 0; b < 4; ++b) {
            h ^= (v >> (8 * b)) & 0xFFu;
            h *= 0x100000001b3ull;
        }
    }
    return QStringLiteral("%1").arg(h, 16, 16, QLatin1Char('0'));
}

QString searchFolded(const QString &text)
{
    // Most names are plain ASCII: nothing to decompose.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; }))
        return text.toLower();
    // Decomposed, the accents are marks of their own and can be dropped.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            out += c;
    }
    return out.toCaseFolded();
}

} // namespace Presets

// --- meta

QStringList PresetMeta::cleanTags(const QStringList &tags)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString &tag : tags) {
        const QString t = tag.simplified();
        if (t.isEmpty() || seen.contains(t.toCaseFolded()))
            continue;
        seen.insert(t.toCaseFolded());
        out << t;
    }
    return out;
}

QString PresetMeta::cleanNote(const QString &note)
{
    QString one = note;
    one.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (QChar &c : one) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return one.trimmed();
}

// --- the library file

namespace {

const QString kFormatKey = QStringLiteral("format");
const QString kVersionKey = QStringLiteral("version");
const QString kPresetsKey = QStringLiteral("presets");
const QString kLibraryFormat = QStringLiteral("Tharnvik MK3 preset library");
const QString kStar = QStringLiteral("star"), kTags = QStringLiteral("tags"), kNote = QStringLiteral("note");
const QString kContent = QStringLiteral("content"), kMissing = QStringLiteral("missing_since");
const QString kTrashed = QStringLiteral("trashed");

QString fileNameOf(const QString &presetName)
{
    return presetName + QStringLiteral(".txt");
}

QStringList stringsOf(const QJsonValue &value)
{
    QStringList out;
    for (const QJsonValue &v : value.toArray()) {
        if (v.isString())
            out << v.toString();
    }
    return out;
}

} // namespace

const QString PresetLibraryFile::kFileName = QStringLiteral("library.json");

PresetLibraryFile::PresetLibraryFile(QString folder) : m_folder(std::move(folder)) {}

QString PresetLibraryFile::path() const
{
    return QDir(m_folder).filePath(kFileName);
}

QString PresetLibraryFile::load()
{
    m_root = {};
    m_records.clear();
    m_changed = false;
    m_writable = true;
    m_notWritable.clear();
    QFile file(path());
    if (!file.exists())
        return {};
    QString problem;
    QJsonObject root;
    if (!file.open(QIODevice::ReadOnly)) {
        m_writable = false;
        m_notWritable = QStringLiteral("The preset library file %1 cannot be read (%2): stars, tags and notes are not "
                                       "shown or saved until it can be.")
                            .arg(QDir::toNativeSeparators(path()), file.errorString());
        return m_notWritable;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();
    if (error.error != QJsonParseError::NoError)
        problem = QStringLiteral("%1 at byte %2").arg(error.errorString()).arg(error.offset);
    else if (!doc.isObject())
        problem = QStringLiteral("it does not hold a JSON object");
    else if (doc.object().contains(kPresetsKey) && !doc.object().value(kPresetsKey).isObject())
        problem = QStringLiteral("its \"presets\" is not an object");
    if (!problem.isEmpty()) {
        // Set aside, never overwritten: the player may want it back.
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString aside = QDir(m_folder).filePath(QStringLiteral("library.damaged-%1.json").arg(stamp));
        for (int n = 2; QFileInfo::exists(aside); ++n)
            aside = QDir(m_folder).filePath(QStringLiteral("library.damaged-%1-%2.json").arg(stamp).arg(n));
        if (!QFile::rename(path(), aside)) {
            m_writable = false;
            m_notWritable = QStringLiteral("The preset library file %1 is damaged (%2) and could not be set aside: stars, "
                                           "tags and notes are not saved until it is moved away.")
                                .arg(QDir::toNativeSeparators(path()), problem);
            return m_notWritable;
        }
        return QStringLiteral("The preset library file was damaged (%1), so it was set aside as %2. Stars, tags and "
                              "notes start empty; the presets themselves are untouched.")
            .arg(problem, QDir::toNativeSeparators(aside));
    }
    root = doc.object();
    const QJsonObject presets = root.value(kPresetsKey).toObject();
    for (auto it = presets.begin(); it != presets.end(); ++it) {
        QJsonObject o = it.value().toObject();
        Record r;
        r.meta.star = o.value(kStar).toBool();
        r.meta.tags = PresetMeta::cleanTags(stringsOf(o.value(kTags)));
        r.meta.note = PresetMeta::cleanNote(o.value(kNote).toString());
        r.content = o.value(kContent).toString();
        r.missingSince = o.value(kMissing).toString();
        r.trashed = o.value(kTrashed).toBool();
        for (const QString &known : {kStar, kTags, kNote, kContent, kMissing, kTrashed})
            o.remove(known);
        r.other = o;
        m_records.insert(it.key(), r);
    }
    root.remove(kPresetsKey);
    m_root = root;
    return {};
}

QString PresetLibraryFile::save()
{
    if (!m_changed)
        return {};
    if (!m_writable)
        return m_notWritable;
    QJsonObject root = m_root;
    root.insert(kFormatKey, kLibraryFormat);
    root.insert(kVersionKey, 1);
    QJsonObject presets;
    for (auto it = m_records.cbegin(); it != m_records.cend(); ++it) {
        const Record &r = it.value();
        QJsonObject o = r.other;
        if (r.meta.star)
            o.insert(kStar, true);
        if (!r.meta.tags.isEmpty())
            o.insert(kTags, QJsonArray::fromStringList(r.meta.tags));
        if (!r.meta.note.isEmpty())
            o.insert(kNote, r.meta.note);
        if (!r.content.isEmpty())
            o.insert(kContent, r.content);
        if (!r.missingSince.isEmpty())
            o.insert(kMissing, r.missingSince);
        if (r.trashed)
            o.insert(kTrashed, true);
        presets.insert(it.key(), o);
    }
    root.insert(kPresetsKey, presets);
    QSaveFile file(path());
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return QStringLiteral("Stars, tags and notes were not saved: %1 cannot be written (%2).")
            .arg(QDir::toNativeSeparators(path()), error);
    }
    m_changed = false;
    return {};
}

PresetMeta PresetLibraryFile::meta(const QString &presetName) const
{
    const auto it = m_records.constFind(fileNameOf(presetName));
    return it == m_records.cend() ? PresetMeta{} : it->meta;
}

PresetLibraryFile::Record &PresetLibraryFile::recordFor(const QString &fileName)
{
    return m_records[fileName];
}

void PresetLibraryFile::dropIfEmpty(const QString &fileName)
{
    const auto it = m_records.find(fileName);
    if (it != m_records.end() && it->meta.isEmpty() && it->other.isEmpty())
        m_records.erase(it);
}

void PresetLibraryFile::setMeta(const QString &presetName, const PresetMeta &meta)
{
    PresetMeta clean{meta.star, PresetMeta::cleanTags(meta.tags), PresetMeta::cleanNote(meta.note)};
    if (this->meta(presetName) == clean)
        return;
    const QString key = fileNameOf(presetName);
    recordFor(key).meta = clean;
    recordFor(key).missingSince.clear();
    recordFor(key).trashed = false;
    dropIfEmpty(key);
    m_changed = true;
}

void PresetLibraryFile::renamed(const QString &from, const QString &to)
{
    const auto it = m_records.find(fileNameOf(from));
    if (it == m_records.end())
        return;
    const Record moved = *it;
    m_records.erase(it);
    m_records.insert(fileNameOf(to), moved);
    m_changed = true;
}

void PresetLibraryFile::trashed(const QString &presetName, const QDateTime &now)
{
    const auto it = m_records.find(fileNameOf(presetName));
    if (it == m_records.end() || it->trashed)
        return;
    it->missingSince = now.date().toString(Qt::ISODate);
    it->trashed = true;
    m_changed = true;
}

bool PresetLibraryFile::reconcile(const QVector<PresetStore::Entry> &entries, const QDateTime &now)
{
    if (m_records.isEmpty())
        return false;
    bool changed = false;
    QHash<QString, const PresetStore::Entry *> listed;
    listed.reserve(entries.size());
    for (const PresetStore::Entry &e : entries)
        listed.insert(e.fileName, &e);
    // Present files: the record follows the file's content.
    QStringList missing;
    for (auto it = m_records.begin(); it != m_records.end(); ++it) {
        const auto found = listed.constFind(it.key());
        if (found == listed.cend()) {
            missing << it.key();
            continue;
        }
        if (!it->missingSince.isEmpty() || it->trashed) {
            it->missingSince.clear();
            it->trashed = false;
            changed = true;
        }
        if ((*found)->problem.isEmpty()) {
            const QString content = Presets::fingerprintOf((*found)->values);
            if (content != it->content) {
                it->content = content;
                changed = true;
            }
        }
    }
    if (!missing.isEmpty()) {
        // A new file with a vanished one's values and no meta of its own is
        // that file, moved.
        QHash<QString, QString> unclaimed; // content -> file name, the first listed
        for (const PresetStore::Entry &e : entries) {
            if (e.problem.isEmpty() && !m_records.contains(e.fileName)) {
                const QString content = Presets::fingerprintOf(e.values);
                if (!unclaimed.contains(content))
                    unclaimed.insert(content, e.fileName);
            }
        }
        missing.sort();
        const QDate today = now.date();
        for (const QString &fileName : missing) {
            Record &r = m_records[fileName];
            const auto to = unclaimed.find(r.content);
            if (!r.trashed && !r.content.isEmpty() && to != unclaimed.end()) {
                Record moved = r;
                moved.missingSince.clear();
                m_records.remove(fileName);
                m_records.insert(*to, moved);
                unclaimed.erase(to);
                changed = true;
            } else if (r.missingSince.isEmpty()) {
                r.missingSince = today.toString(Qt::ISODate);
                changed = true;
            } else {
                const QDate since = QDate::fromString(r.missingSince, Qt::ISODate);
                if (!since.isValid() || since.daysTo(today) > kKeepMissingDays) {
                    m_records.remove(fileName);
                    changed = true;
                }
            }
        }
    }
    m_changed = m_changed || changed;
    return changed;
}

QStringList PresetLibraryFile::tagsInUse() const
{
    QStringList tags;
    QSet<QString> seen;
    // A tag spelled two ways is offered as the first file by name spells it.
    QStringList files = m_records.keys();
    files.sort();
    for (const QString &file : files) {
        const Record &r = m_records[file];
        if (!r.missingSince.isEmpty())
            continue;
        for (const QString &t : r.meta.tags) {
            if (!seen.contains(t.toCaseFolded())) {
                seen.insert(t.toCaseFolded());
                tags << t;
            }
        }
    }
    std::sort(tags.begin(), tags.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return tags;
}

// --- the index

void PresetIndex::fill(int i, const PresetLibraryFile &library)
{
    const PresetStore::Entry &e = (*m_entries)[i];
    Item &item = m_items[i];
    item.meta = library.meta(e.name);
    item.modified = e.modified;
    item.foldedTags.clear();
    QString key = e.name;
    for (const QString &t : item.meta.tags) {
        key += QLatin1Char('\n') + t;
        item.foldedTags << t.toCaseFolded();
    }
    if (!item.meta.note.isEmpty())
        key += QLatin1Char('\n') + item.meta.note;
    item.key = Presets::searchFolded(key);
}

void PresetIndex::rebuild(const QVector<PresetStore::Entry> &entries, const PresetLibraryFile &library)
{
    m_entries = &entries;
    m_items.resize(entries.size());
    for (int i = 0; i < entries.size(); ++i)
        fill(i, library);
}

void PresetIndex::update(int entry, const PresetLibraryFile &library)
{
    if (m_entries && entry >= 0 && entry < m_items.size())
        fill(entry, library);
}

QVector<int> PresetIndex::shown(const PresetQuery &query) const
{
    QStringList words;
    for (const QString &w : query.text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        words << Presets::searchFolded(w);
    const QString tag = query.tag.toCaseFolded();
    QVector<int> rows;
    rows.reserve(m_items.size());
    for (int i = 0; i < m_items.size(); ++i) {
        const Item &item = m_items[i];
        if (query.favouritesOnly && !item.meta.star)
            continue;
        if (!tag.isEmpty() && !item.foldedTags.contains(tag))
            continue;
        bool all = true;
        for (const QString &w : words) {
            if (!item.key.contains(w)) {
                all = false;
                break;
            }
        }
        if (all)
            rows.push_back(i);
    }
    if (query.sort == PresetQuery::Sort::DateChanged) {
        // Newest first; equal times keep the names' order.
        std::stable_sort(rows.begin(), rows.end(),
                         [this](int a, int b) { return m_items[a].modified > m_items[b].modified; });
    }
    return rows;
}

// --- compare, duplicates

namespace Presets {

QVector<CompareRow> compare(const Values &left, const Values &right)
{
    QVector<CompareRow> rows;
    for (int p = 0; p < kLines; ++p) {
        const std::uint32_t a = left[static_cast<std::size_t>(p)], b = right[static_cast<std::size_t>(p)];
        CompareRow row{parameterNames()[p], shownValue(p, a), shownValue(p, b), a != b};
        if (row.differs && row.left == row.right) {
            row.left += QStringLiteral(" (0x%1)").arg(a, 8, 16, QLatin1Char('0'));
            row.right += QStringLiteral(" (0x%1)").arg(b, 8, 16, QLatin1Char('0'));
        }
        rows.push_back(row);
    }
    return rows;
}

QVector<QStringList> duplicates(const QVector<PresetStore::Entry> &entries)
{
    QHash<QString, int> groupOf;
    QVector<QStringList> groups;
    for (const PresetStore::Entry &e : entries) {
        if (!e.problem.isEmpty())
            continue;
        const QString content = fingerprintOf(e.values);
        const auto it = groupOf.constFind(content);
        if (it == groupOf.cend()) {
            groupOf.insert(content, static_cast<int>(groups.size()));
            groups.push_back({e.name});
        } else {
            groups[*it] << e.name;
        }
    }
    QVector<QStringList> out;
    for (QStringList &g : groups) {
        if (g.size() > 1)
            out.push_back(std::move(g));
    }
    return out;
}

// --- bundles

const QString kBundleFormat = QStringLiteral("Tharnvik MK3 preset bundle");

Gathered gather(const PresetStore &store, const PresetLibraryFile &library, const QStringList &names)
{
    Gathered out;
    QStringList problems;
    for (const QString &name : names) {
        const int at = store.indexOf(name);
        if (at < 0) {
            problems << QStringLiteral("\"%1\" is not in the preset folder").arg(name);
            continue;
        }
        const PresetStore::Read read = store.read(name);
        if (!read.error.isEmpty()) {
            problems << read.error;
            continue;
        }
        out.presets.push_back({name, valuesOfText(read.text), library.meta(name)});
    }
    if (!problems.isEmpty()) {
        out.presets.clear();
        out.error = problems.join(QLatin1Char('\n'));
    }
    return out;
}

QByteArray bundleOf(const QVector<BundlePreset> &presets, const BundleSource &source)
{
    QJsonObject root;
    root.insert(QStringLiteral("format"), kBundleFormat);
    root.insert(QStringLiteral("version"), kBundleVersion);
    root.insert(QStringLiteral("editor_version"), source.editorVersion);
    if (!source.firmware.isEmpty() || !source.algorithm.isEmpty()) {
        QJsonObject pedal;
        pedal.insert(QStringLiteral("firmware"), source.firmware);
        pedal.insert(QStringLiteral("algorithm"), source.algorithm);
        root.insert(QStringLiteral("pedal"), pedal);
    }
    QJsonArray list;
    for (const BundlePreset &p : presets) {
        QJsonObject o;
        o.insert(QStringLiteral("name"), p.name);
        QJsonObject values;
        for (int k = 0; k < kLines; ++k)
            values.insert(parameterNames()[k], static_cast<qint64>(p.values[static_cast<std::size_t>(k)]));
        o.insert(QStringLiteral("values"), values);
        o.insert(QStringLiteral("tags"), QJsonArray::fromStringList(p.meta.tags));
        o.insert(QStringLiteral("star"), p.meta.star);
        o.insert(QStringLiteral("note"), p.meta.note);
        list.append(o);
    }
    root.insert(QStringLiteral("presets"), list);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

BundleReading readBundle(const QByteArray &bytes)
{
    auto refused = [](const QString &why) { return BundleReading{{}, why}; };
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return refused(QStringLiteral("It is not JSON (%1 at byte %2).").arg(error.errorString()).arg(error.offset));
    const QJsonObject root = doc.object();
    if (!doc.isObject() || root.value(QStringLiteral("format")).toString() != kBundleFormat)
        return refused(QStringLiteral("It is not a preset bundle: its \"format\" is not \"%1\".").arg(kBundleFormat));
    const QJsonValue version = root.value(QStringLiteral("version"));
    if (!version.isDouble() || version.toDouble() != kBundleVersion)
        return refused(QStringLiteral("It is a preset bundle of version %1; this editor reads version %2.")
                           .arg(version.isDouble() ? QString::number(version.toDouble()) : QStringLiteral("(none)"))
                           .arg(kBundleVersion));
    if (!root.value(QStringLiteral("presets")).isArray())
        return refused(QStringLiteral("Its \"presets\" is not a list."));
    BundleReading out;
    QSet<QString> names;
    const QJsonArray list = root.value(QStringLiteral("presets")).toArray();
    for (int i = 0; i < list.size(); ++i) {
        const QString where = QStringLiteral("Preset %1").arg(i + 1);
        if (!list[i].isObject())
            return refused(where + QStringLiteral(" is not an object."));
        const QJsonObject o = list[i].toObject();
        BundlePreset p;
        p.name = o.value(QStringLiteral("name")).toString().trimmed();
        if (!o.value(QStringLiteral("name")).isString())
            return refused(where + QStringLiteral(" has no name."));
        const QString nameProblem = Presets::nameProblem(p.name);
        if (!nameProblem.isEmpty())
            return refused(QStringLiteral("%1 (\"%2\") cannot be a preset name: %3").arg(where, p.name, nameProblem));
        const QString label = QStringLiteral("Preset \"%1\"").arg(p.name);
        if (names.contains(p.name))
            return refused(label + QStringLiteral(" is in the bundle twice."));
        names.insert(p.name);
        const QJsonObject values = o.value(QStringLiteral("values")).toObject();
        if (!o.value(QStringLiteral("values")).isObject())
            return refused(label + QStringLiteral(" has no values."));
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (!parameterNames().contains(it.key()))
                return refused(QStringLiteral("%1 names a parameter this editor does not know: \"%2\".").arg(label, it.key()));
        }
        for (int k = 0; k < kLines; ++k) {
            const QString &parameter = parameterNames()[k];
            const QJsonValue v = values.value(parameter);
            if (v.isUndefined())
                return refused(QStringLiteral("%1 has no value for %2.").arg(label, parameter));
            const double d = v.toDouble(-1);
            if (!v.isDouble() || d < 0 || d > 4294967295.0 || std::floor(d) != d)
                return refused(QStringLiteral("%1: the value of %2 is out of range (a whole number from 0 to 4294967295 "
                                              "is expected, as a preset file holds).")
                                   .arg(label, parameter));
            p.values[static_cast<std::size_t>(k)] = static_cast<std::uint32_t>(d);
        }
        const QJsonValue tags = o.value(QStringLiteral("tags")), star = o.value(QStringLiteral("star")),
                         note = o.value(QStringLiteral("note"));
        if (!tags.isUndefined() && (!tags.isArray() || stringsOf(tags).size() != tags.toArray().size()))
            return refused(label + QStringLiteral(": its tags are not a list of texts."));
        if (!star.isUndefined() && !star.isBool())
            return refused(label + QStringLiteral(": its star is not true or false."));
        if (!note.isUndefined() && !note.isString())
            return refused(label + QStringLiteral(": its note is not a text."));
        p.meta = {star.toBool(), PresetMeta::cleanTags(stringsOf(tags)), PresetMeta::cleanNote(note.toString())};
        out.presets.push_back(p);
    }
    return out;
}

QString freeName(const PresetStore &store, const QString &name, const QStringList &taken)
{
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(name).arg(n);
        if (!store.exists(candidate) && !taken.contains(candidate))
            return candidate;
    }
}

namespace {

PresetMeta merged(const PresetMeta &kept, const PresetMeta &imported)
{
    PresetMeta m = kept;
    m.star = kept.star || imported.star;
    m.tags = PresetMeta::cleanTags(kept.tags + imported.tags);
    if (m.note.isEmpty())
        m.note = imported.note;
    else if (!imported.note.isEmpty() && imported.note != kept.note)
        m.note = kept.note + QStringLiteral(" / ") + imported.note;
    return m;
}

} // namespace

ImportOutcome importBundle(const PresetStore &store, PresetLibraryFile &library, const QVector<BundlePreset> &presets,
                           const std::function<Clash(const QString &, const QString &)> &decide)
{
    ImportOutcome out;
    // Every question first: the files are written once all is decided.
    struct Step {
        const BundlePreset *preset;
        QString writeAs;
        Clash clash;
        bool exists;
    };
    QVector<Step> steps;
    QStringList taken;
    for (const BundlePreset &p : presets)
        taken << p.name;
    for (const BundlePreset &p : presets) {
        const bool exists = store.exists(p.name);
        Step step{&p, p.name, Clash::Replace, exists};
        if (exists) {
            const QString other = freeName(store, p.name, taken);
            step.clash = decide(p.name, other);
            if (step.clash == Clash::KeepBoth) {
                step.writeAs = other;
                taken << other;
            }
        }
        steps.push_back(step);
    }
    if (!QFileInfo(store.folder()).isDir() && !QDir().mkpath(store.folder())) {
        out.error = QStringLiteral("The preset folder %1 cannot be made, so nothing was imported.")
                        .arg(QDir::toNativeSeparators(store.folder()));
        return out;
    }
    for (const Step &s : steps) {
        if (s.exists && s.clash == Clash::Skip) {
            out.skipped << s.preset->name;
            continue;
        }
        const QString error = store.save(s.writeAs, buildPresetText(s.preset->values));
        if (!error.isEmpty()) {
            out.error = error;
            break;
        }
        if (!s.exists)
            out.added << s.writeAs;
        else if (s.clash == Clash::Replace)
            out.replaced << s.writeAs;
        else
            out.keptBoth.push_back({s.preset->name, s.writeAs});
        library.setMeta(s.writeAs, merged(library.meta(s.writeAs), s.preset->meta));
    }
    const QString saved = library.save();
    if (out.error.isEmpty())
        out.error = saved;
    return out;
}

} // namespace Presets
