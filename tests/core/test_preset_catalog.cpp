#include "Parameters.h"
#include "PresetCatalog.h"
#include "Presets.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Presets::Values;

Values valuesFrom(std::uint32_t first)
{
    Values v{};
    for (int k = 0; k < 20; ++k)
        v[static_cast<std::size_t>(k)] = first + static_cast<std::uint32_t>(k) * 0x101u;
    return v;
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A preset folder with its store and library file.
struct Folder {
    QTemporaryDir dir;
    PresetStore store{dir.path()};
    PresetLibraryFile library{dir.path()};
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0));

    QString path(const QString &name) const { return QDir(dir.path()).filePath(name + ".txt"); }
    void save(const QString &name, const Values &values) const
    {
        ASSERT_EQ(store.save(name, Presets::buildPresetText(values)), QString());
    }
    // Lists the folder and brings the library up to date, as the window does.
    void look()
    {
        ASSERT_TRUE(store.scan());
        library.reconcile(store.entries(), now);
        ASSERT_EQ(library.save(), QString());
    }
    // A fresh reading of the library file.
    PresetMeta stored(const QString &name) const
    {
        PresetLibraryFile again(dir.path());
        EXPECT_EQ(again.load(), QString());
        return again.meta(name);
    }
    QStringList names(const QVector<int> &rows) const
    {
        QStringList out;
        for (int r : rows)
            out << store.entries()[r].name;
        return out;
    }
};

} // namespace

TEST(PresetSearch, NarrowsByNameTagAndNoteWithoutCaseOrAccents)
{
    Folder f;
    f.save("Crème Brûlée", valuesFrom(0x100000));
    f.save("Doom", valuesFrom(0x200000));
    f.save("Lead", valuesFrom(0x300000));
    f.save("Sweep", valuesFrom(0x400000));
    f.look();
    f.library.setMeta("Doom", {true, {"Live", "Heavy"}, "for the Sunday set"});
    f.library.setMeta("Lead", {false, {"live"}, "solo in Café"});
    f.library.setMeta("Sweep", {true, {}, {}});
    PresetIndex index;
    index.rebuild(f.store.entries(), f.library);
    auto q = [](const char *text, bool favourites = false, const char *tag = "") {
        PresetQuery query;
        query.text = QString::fromUtf8(text);
        query.favouritesOnly = favourites;
        query.tag = QString::fromUtf8(tag);
        return query;
    };

    const std::pair<PresetQuery, QStringList> cases[] = {
        {q(""), {"Crème Brûlée", "Doom", "Lead", "Sweep"}},
        {q("creme"), {"Crème Brûlée"}},
        {q("BRULEE"), {"Crème Brûlée"}},
        {q("live"), {"Doom", "Lead"}},          // a tag, either case
        {q("cafe"), {"Lead"}},                  // the note, accents aside
        {q("live sunday"), {"Doom"}},           // every word must be found
        {q("  "), {"Crème Brûlée", "Doom", "Lead", "Sweep"}},
        {q("nothing"), {}},
        {q("", true), {"Doom", "Sweep"}},
        {q("", false, "LIVE"), {"Doom", "Lead"}},
        {q("solo", false, "heavy"), {}},
        {q("e", true), {"Doom", "Sweep"}},
    };
    for (const auto &[query, expected] : cases)
        EXPECT_EQ(f.names(index.shown(query)), expected)
            << query.text.toStdString() << " fav=" << query.favouritesOnly << " tag=" << query.tag.toStdString();
}

TEST(PresetSearch, SortsByDateChangedNewestFirst)
{
    Folder f;
    const QDateTime base(QDate(2025, 1, 1), QTime(0, 0));
    const std::pair<const char *, int> files[] = {{"a", 3}, {"b", 1}, {"c", 3}, {"d", 7}};
    for (const auto &[name, days] : files) {
        f.save(name, valuesFrom(0x10000));
        QFile file(f.path(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(base.addDays(days), QFileDevice::FileModificationTime);
    }
    f.look();
    PresetIndex index;
    index.rebuild(f.store.entries(), f.library);
    PresetQuery byDate;
    byDate.sort = PresetQuery::Sort::DateChanged;
    EXPECT_EQ(f.names(index.shown(byDate)), (QStringList{"d", "a", "c", "b"}));
    EXPECT_EQ(f.names(index.shown({})), (QStringList{"a", "b", "c", "d"}));
}

TEST(PresetLibraryFile, MetaFollowsRenameTrashAndFilesMovedByOtherPrograms)
{
    Folder f;
    f.save("Lead", valuesFrom(0x300000));
    f.save("Clean", valuesFrom(0x100000));
    f.save("Spare", valuesFrom(0x500000));
    f.look();
    f.library.setMeta("Lead", {true, {"live", " solo ", "LIVE", ""}, "line one\nline two"});
    f.library.setMeta("Clean", {false, {"home"}, {}});
    ASSERT_EQ(f.library.save(), QString());
    const PresetMeta lead{true, {"live", "solo"}, "line one line two"};
    EXPECT_EQ(f.stored("Lead"), lead);

    // Renamed by the library.
    ASSERT_EQ(f.store.rename("Lead", "Lead 2"), QString());
    f.library.renamed("Lead", "Lead 2");
    f.look();
    EXPECT_EQ(f.stored("Lead 2"), lead);
    EXPECT_TRUE(f.stored("Lead").isEmpty());

    // Moved by another program, content unchanged: the meta goes along.
    ASSERT_TRUE(QFile::rename(f.path("Lead 2"), f.path("Renamed elsewhere")));
    f.look();
    EXPECT_EQ(f.stored("Renamed elsewhere"), lead);

    // Gone (the trash, or deleted elsewhere): kept while it may come back...
    const QByteArray clean = bytesOf(f.path("Clean"));
    ASSERT_TRUE(QFile::remove(f.path("Clean")));
    f.look();
    f.now = f.now.addDays(PresetLibraryFile::kKeepMissingDays);
    f.look();
    EXPECT_EQ(f.library.tagsInUse(), (QStringList{"live", "solo"}));
    writeBytes(f.path("Clean"), clean);
    f.look();
    EXPECT_EQ(f.stored("Clean").tags, QStringList{"home"});
    // ...and forgotten once it stays gone.
    ASSERT_TRUE(QFile::remove(f.path("Clean")));
    f.look();
    f.now = f.now.addDays(PresetLibraryFile::kKeepMissingDays + 1);
    f.look();
    EXPECT_EQ(f.library.recordCount(), 1);
    writeBytes(f.path("Clean"), clean);
    f.look();
    EXPECT_TRUE(f.stored("Clean").isEmpty());

    // Trashed from the library: its meta waits for its own name, even when
    // another preset holds the same values.
    f.save("Solo", valuesFrom(0x700000));
    f.save("Solo copy", valuesFrom(0x700000));
    f.look();
    f.library.setMeta("Solo", {false, {"solo"}, {}});
    const QByteArray solo = bytesOf(f.path("Solo"));
    ASSERT_TRUE(QFile::remove(f.path("Solo")));
    f.library.trashed("Solo", f.now);
    f.look();
    EXPECT_TRUE(f.stored("Solo copy").isEmpty());
    writeBytes(f.path("Solo"), solo); // restored from the trash
    f.look();
    EXPECT_EQ(f.stored("Solo").tags, QStringList{"solo"});

    // A vanished file's meta never lands on a file that has meta of its own.
    f.save("Twin", valuesFrom(0x300000));
    f.library.setMeta("Twin", {false, {"twin"}, {}});
    ASSERT_TRUE(QFile::remove(f.path("Renamed elsewhere")));
    f.look();
    EXPECT_EQ(f.stored("Twin").tags, QStringList{"twin"});
}

TEST(PresetLibraryFile, KeepsKeysItDoesNotKnow)
{
    Folder f;
    f.save("Lead", valuesFrom(0x300000));
    writeBytes(f.library.path(), R"({"format": "Tharnvik MK3 preset library", "version": 1, "colour": "red",
        "presets": {"Lead.txt": {"star": true, "rating": 4, "tags": ["a"]}, "Other.txt": {"future": [1, 2]}}})");
    ASSERT_EQ(f.library.load(), QString());
    f.look();
    f.library.setMeta("Lead", {false, {"b"}, "n"});
    ASSERT_EQ(f.library.save(), QString());
    const QJsonObject root = QJsonDocument::fromJson(bytesOf(f.library.path())).object();
    EXPECT_EQ(root.value("colour").toString(), "red");
    const QJsonObject lead = root.value("presets").toObject().value("Lead.txt").toObject();
    EXPECT_EQ(lead.value("rating").toInt(), 4);
    EXPECT_FALSE(lead.contains("star"));
    EXPECT_EQ(lead.value("tags").toArray().first().toString(), "b");
    EXPECT_EQ(root.value("presets").toObject().value("Other.txt").toObject().value("future").toArray().size(), 2);
}

TEST(PresetLibraryFile, ADamagedFileIsSetAsideWithAMessageAndThePresetsStillList)
{
    const QByteArray damaged[] = {"{\"presets\": {\"Lead.txt\": {\"star\": tru", "[1, 2]", "{\"presets\": 3}"};
    for (const QByteArray &bytes : damaged) {
        Folder f;
        f.save("Lead", valuesFrom(0x300000));
        writeBytes(f.library.path(), bytes);
        const QString message = f.library.load();
        EXPECT_TRUE(message.contains("set aside as")) << message.toStdString();
        const QStringList aside = QDir(f.dir.path()).entryList({"library.damaged-*.json"});
        ASSERT_EQ(aside.size(), 1) << bytes.toStdString();
        EXPECT_TRUE(message.contains(aside.first()));
        EXPECT_EQ(bytesOf(QDir(f.dir.path()).filePath(aside.first())), bytes);
        f.look();
        EXPECT_EQ(f.store.entries().size(), 1);
        f.library.setMeta("Lead", {true, {}, {}});
        ASSERT_EQ(f.library.save(), QString());
        EXPECT_TRUE(f.stored("Lead").star);
    }
}

TEST(PresetCompare, ShowsValuesAsTheControlsDoAndMarksTheDifferences)
{
    using namespace param;
    Values a{}, b{};
    a[Dry] = 0x400000;
    b[Dry] = 0x400000;
    a[SubMix] = 0;
    b[SubMix] = 0x800000;
    a[LowPass] = 12;
    b[LowPass] = 24;
    a[Wave] = kWaveOn;
    b[Wave] = kWaveOff;
    a[HarmonicPitch] = HarmonicPitchTable[15];
    b[HarmonicPitch] = HarmonicPitchTable[0];
    a[Attack] = kAttackSlow;
    b[Attack] = kAttackFast;
    a[Split] = 1;
    b[Split] = 7;
    a[Minus1Oct] = 0x400000;
    b[Minus1Oct] = 0x400001; // shows the same percent
    const QVector<Presets::CompareRow> rows = Presets::compare(a, b);
    ASSERT_EQ(rows.size(), 20);
    struct Row {
        int p;
        const char *name, *left, *right;
        bool differs;
    };
    const Row expected[] = {
        {Dry, "Dry", "50 %", "50 %", false},
        {SubMix, "Sub Mix", "0 %", "100 %", true},
        {LowPass, "Low Pass", "12", "24", true},
        {Wave, "Wave", "On", "Off", true},
        {HarmonicPitch, "1st Harmonic Pitch", "+3", "-12", true},
        {Attack, "Attack", "Slow", "Fast", true},
        {Split, "Split", "On", "0x00000007", true},
        {Minus1Oct, "-1 Oct", "50 % (0x00400000)", "50 % (0x00400001)", true},
        {NoiseGateStatus, "Noise Gate Status", "Off", "Off", false},
    };
    for (const Row &r : expected) {
        const Presets::CompareRow &row = rows[r.p];
        EXPECT_EQ(row.parameter, r.name);
        EXPECT_EQ(row.left, r.left) << r.name;
        EXPECT_EQ(row.right, r.right) << r.name;
        EXPECT_EQ(row.differs, r.differs) << r.name;
    }
    int differing = 0;
    for (const auto &row : rows)
        differing += row.differs;
    EXPECT_EQ(differing, 7);
}

TEST(PresetDuplicates, GroupsPresetsWithEqualValuesWhateverTheirNames)
{
    Folder f;
    f.save("a", valuesFrom(0x100));
    f.save("B copy", valuesFrom(0x200));
    f.save("c", valuesFrom(0x100));
    f.save("d", valuesFrom(0x300));
    f.save("e", valuesFrom(0x200));
    f.save("f", valuesFrom(0x100));
    // The same values written by hand (lower case, LF) are the same preset.
    QByteArray hand;
    for (std::uint32_t v : valuesFrom(0x300))
        hand += QByteArray::number(v, 16).rightJustified(8, '0') + "\n";
    writeBytes(f.path("g"), hand);
    writeBytes(f.path("broken"), "x");
    writeBytes(f.path("broken2"), "x");
    f.look();
    EXPECT_EQ(Presets::duplicates(f.store.entries()),
              (QVector<QStringList>{{"a", "c", "f"}, {"B copy", "e"}, {"d", "g"}}));
}

TEST(PresetBundle, ExportedAndImportedIntoAnEmptyFolderGivesTheSameFiles)
{
    Folder from;
    from.save("Lead", valuesFrom(0x00300000));
    from.save("Clean é", valuesFrom(0x00100000));
    from.save("Max", Values{0xFFFFFFFFu, 0, 0x800000});
    writeBytes(from.path("broken"), "x");
    from.look();
    from.library.setMeta("Lead", {true, {"live", "solo"}, "the main one"});
    const Presets::Gathered gathered = Presets::gather(from.store, from.library, {"Lead", "Clean é", "Max"});
    ASSERT_EQ(gathered.error, QString());
    const QByteArray bundle = Presets::bundleOf(gathered.presets, {"1.23.0.0", "16", "15"});

    const QJsonObject root = QJsonDocument::fromJson(bundle).object();
    EXPECT_EQ(root.value("format").toString(), Presets::kBundleFormat);
    EXPECT_EQ(root.value("editor_version").toString(), "1.23.0.0");
    EXPECT_EQ(root.value("pedal").toObject().value("firmware").toString(), "16");
    const QJsonObject lead = root.value("presets").toArray()[0].toObject();
    EXPECT_EQ(lead.value("values").toObject().value("-1 Oct").toInteger(), 0x300202);
    EXPECT_EQ(lead.value("star").toBool(), true);

    Folder to;
    const Presets::BundleReading read = Presets::readBundle(bundle);
    ASSERT_EQ(read.error, QString());
    const Presets::ImportOutcome outcome =
        Presets::importBundle(to.store, to.library, read.presets, [](const QString &, const QString &) {
            ADD_FAILURE() << "asked about a name in an empty folder";
            return Presets::Clash::Skip;
        });
    ASSERT_EQ(outcome.error, QString());
    EXPECT_EQ(outcome.added, (QStringList{"Lead", "Clean é", "Max"}));
    for (const char *name : {"Lead", "Clean é", "Max"})
        EXPECT_EQ(bytesOf(to.path(QString::fromUtf8(name))), bytesOf(from.path(QString::fromUtf8(name)))) << name;
    EXPECT_EQ(to.stored("Lead"), from.library.meta("Lead"));

    // A name that is not a preset is refused by name; nothing is gathered.
    const Presets::Gathered refused = Presets::gather(from.store, from.library, {"Lead", "broken", "absent"});
    EXPECT_TRUE(refused.presets.isEmpty());
    EXPECT_TRUE(refused.error.contains("\"broken\" is not a preset file")) << refused.error.toStdString();
    EXPECT_TRUE(refused.error.contains("\"absent\" is not in the preset folder"));
}

TEST(PresetBundle, NamesThatExistAreReplacedKeptBothOrSkippedAndMetaMerged)
{
    Folder f;
    f.save("Lead", valuesFrom(0x100));
    f.save("Lead (2)", valuesFrom(0x200));
    f.save("Pad", valuesFrom(0x300));
    f.save("Solo", valuesFrom(0x400));
    f.look();
    f.library.setMeta("Lead", {false, {"old"}, "mine"});
    const QVector<Presets::BundlePreset> bundle = {
        {"Lead", valuesFrom(0x900), {true, {"live", "OLD"}, "theirs"}},
        {"Pad", valuesFrom(0xA00), {false, {"pad"}, {}}},
        {"Solo", valuesFrom(0xB00), {}},
        {"New", valuesFrom(0xC00), {}},
    };
    QStringList asked;
    const Presets::ImportOutcome out =
        Presets::importBundle(f.store, f.library, bundle, [&](const QString &name, const QString &as) {
            asked << name + " -> " + as;
            return name == "Lead" ? Presets::Clash::Replace
                                  : name == "Pad" ? Presets::Clash::KeepBoth : Presets::Clash::Skip;
        });
    EXPECT_EQ(asked, (QStringList{"Lead -> Lead (3)", "Pad -> Pad (2)", "Solo -> Solo (2)"}));
    EXPECT_EQ(out.added, QStringList{"New"});
    EXPECT_EQ(out.replaced, QStringList{"Lead"});
    ASSERT_EQ(out.keptBoth.size(), 1);
    EXPECT_EQ(out.keptBoth[0].second, "Pad (2)");
    EXPECT_EQ(out.skipped, QStringList{"Solo"});
    auto valuesIn = [&](const QString &name) { return Presets::valuesOfText(Presets::readPresetFile(f.path(name))); };
    EXPECT_EQ(valuesIn("Lead"), valuesFrom(0x900));
    EXPECT_EQ(valuesIn("Pad"), valuesFrom(0x300));
    EXPECT_EQ(valuesIn("Pad (2)"), valuesFrom(0xA00));
    EXPECT_EQ(valuesIn("Solo"), valuesFrom(0x400));
    EXPECT_EQ(f.stored("Lead"), (PresetMeta{true, {"old", "live"}, "mine / theirs"}));
    EXPECT_EQ(f.stored("Pad (2)").tags, QStringList{"pad"});
}

TEST(PresetBundle, RefusesWhatIsNotABundleOrHoldsABadValueWithTheReason)
{
    auto bundleWith = [](const std::function<void(QJsonObject &)> &change) {
        QJsonObject root = QJsonDocument::fromJson(Presets::bundleOf({{"Lead", valuesFrom(0x100), {}}}, {"1", {}, {}})).object();
        change(root);
        return QJsonDocument(root).toJson();
    };
    auto preset = [&](const std::function<void(QJsonObject &)> &change) {
        return bundleWith([&](QJsonObject &root) {
            QJsonArray list = root.value("presets").toArray();
            QJsonObject p = list[0].toObject();
            change(p);
            list[0] = p;
            root.insert("presets", list);
        });
    };
    auto value = [&](const QJsonValue &v) {
        return preset([&](QJsonObject &p) {
            QJsonObject values = p.value("values").toObject();
            values.insert("Low Pass", v);
            p.insert("values", values);
        });
    };
    const std::pair<QByteArray, const char *> cases[] = {
        {"not json", "It is not JSON"},
        {"[]", "is not a preset bundle"},
        {bundleWith([](QJsonObject &r) { r.insert("format", "something else"); }), "is not a preset bundle"},
        {bundleWith([](QJsonObject &r) { r.insert("version", 2); }), "version 2; this editor reads version 1"},
        {bundleWith([](QJsonObject &r) { r.insert("presets", 3); }), "\"presets\" is not a list"},
        {value(-1), "Preset \"Lead\": the value of Low Pass is out of range"},
        {value(4294967296.0), "the value of Low Pass is out of range"},
        {value(1.5), "the value of Low Pass is out of range"},
        {value("12"), "the value of Low Pass is out of range"},
        {preset([](QJsonObject &p) {
             QJsonObject values = p.value("values").toObject();
             values.remove("Attack");
             p.insert("values", values);
         }),
         "has no value for Attack"},
        {preset([](QJsonObject &p) {
             QJsonObject values = p.value("values").toObject();
             values.insert("Volume", 1);
             p.insert("values", values);
         }),
         "does not know: \"Volume\""},
        {preset([](QJsonObject &p) { p.insert("name", "../escape"); }), "cannot be a preset name"},
        {preset([](QJsonObject &p) { p.insert("tags", QJsonArray{1}); }), "tags are not a list of texts"},
        {preset([](QJsonObject &p) { p.insert("star", "yes"); }), "star is not true or false"},
        {bundleWith([](QJsonObject &r) {
             QJsonArray list = r.value("presets").toArray();
             list.append(list[0]);
             r.insert("presets", list);
         }),
         "is in the bundle twice"},
    };
    for (const auto &[bytes, reason] : cases) {
        const Presets::BundleReading read = Presets::readBundle(bytes);
        EXPECT_TRUE(read.presets.isEmpty()) << reason;
        EXPECT_TRUE(read.error.contains(QString::fromUtf8(reason))) << reason << " | " << read.error.toStdString();
    }
    // The largest value a preset file holds is accepted.
    EXPECT_EQ(Presets::readBundle(value(4294967295.0)).error, QString());
}
