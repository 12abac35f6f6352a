// The preset library: an entry activated to the last message handed to the
// driver (all twenty values changing every time), a folder of 10,000
// presets listed from the first show of the window until it is painted
// (bare, and with a star, tags and a note for each), the search narrowing
// those 10,000 a keystroke at a time, and a bundle of 1,000 exported and
// imported into an empty folder.
#include "BenchSupport.h"
#include "BenchTable.h"
#include "CountingBridge.h"
#include "Editor.h"
#include "PresetCatalog.h"
#include "PresetLibraryWindow.h"
#include "PresetListModel.h"
#include "Presets.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <vector>

namespace {

QString presetText(std::uint32_t base)
{
    std::array<std::uint32_t, Presets::kLines> values{};
    for (int k = 0; k < Presets::kLines; ++k)
        values[static_cast<std::size_t>(k)] = base + static_cast<std::uint32_t>(k) * 0x101u;
    return Presets::buildPresetText(values);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// count presets "Preset 00000" on, each with its own values.
void writePresets(const QString &folder, int count)
{
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        QFile file(QDir(folder).filePath(QStringLiteral("Preset %1.txt").arg(i, 5, 10, QLatin1Char('0'))));
        if (file.open(QIODevice::WriteOnly))
            file.write("\xEF\xBB\xBF" + presetText(0x00100000 + static_cast<std::uint32_t>(i)).toUtf8());
    }
}

} // namespace

int main(int argc, char **argv)
{
    offscreenUnlessChosen();
    QApplication app(argc, argv);

    // Activation to the last write.
    double loadMs = 0;
    int writesPerLoad = 0;
    {
        BenchServices services;
        CountingBridge bridge;
        Editor editor(services.over(bridge));
        const QString folder = Presets::PresetFolder(services.paths.documentsFolder());
        QDir().mkpath(folder);
        Presets::writePresetFile(QDir(folder).filePath("Lead.txt"), presetText(0x00300000));
        Presets::writePresetFile(QDir(folder).filePath("Clean.txt"), presetText(0x00100000));
        TformPresetLibrary &library = *editor.windows().formPresetLibrary;
        library.setLinked(true);
        library.show();
        app.processEvents();
        bridge.clock.start();
        std::vector<double> rounds;
        for (int round = 0; round < 40; ++round) {
            library.select(round % 2 ? QStringLiteral("Lead") : QStringLiteral("Clean"));
            const std::size_t before = bridge.writeTimes.size();
            const qint64 start = bridge.clock.nsecsElapsed();
            library.loadSelected();
            rounds.push_back((bridge.lastWriteNs - start) / 1e6);
            writesPerLoad = static_cast<int>(bridge.writeTimes.size() - before);
            app.processEvents();
        }
        loadMs = median(rounds);
    }

    // 10,000 presets listed.
    double listMs = 0, relistMs = 0;
    {
        BenchServices services;
        CountingBridge bridge;
        Editor editor(services.over(bridge));
        const QString folder = Presets::PresetFolder(services.paths.documentsFolder());
        QDir().mkpath(folder);
        const QByteArray bytes = "\xEF\xBB\xBF" + presetText(0x00200000).toUtf8();
        for (int i = 0; i < 10000; ++i) {
            QFile file(QDir(folder).filePath(QStringLiteral("Preset %1.txt").arg(i, 5, 10, QLatin1Char('0'))));
            if (file.open(QIODevice::WriteOnly))
                file.write(bytes);
        }
        TformPresetLibrary &library = *editor.windows().formPresetLibrary;
        QElapsedTimer t;
        t.start();
        library.show();
        app.processEvents();
        library.lstPresets->viewport()->repaint();
        listMs = t.nsecsElapsed() / 1e6;
        if (library.model().rowCount() != 10000)
            std::fprintf(stderr, "listed %d presets, not 10000\n", library.model().rowCount());
        t.restart();
        library.refresh();
        library.lstPresets->viewport()->repaint();
        relistMs = t.nsecsElapsed() / 1e6;
    }

    // 10,000 presets with a star, tags and a note each: listed, then searched.
    double taggedMs = 0, retaggedMs = 0, keyMedianMs = 0, keyMaxMs = 0, coreFilterMs = 0;
    int keystrokes = 0;
    QString lastCount;
    {
        BenchServices services;
        CountingBridge bridge;
        Editor editor(services.over(bridge));
        const QString folder = Presets::PresetFolder(services.paths.documentsFolder());
        writePresets(folder, 10000);
        PresetLibraryFile meta(folder);
        for (int i = 0; i < 10000; ++i) {
            const QString name = QStringLiteral("Preset %1").arg(i, 5, 10, QLatin1Char('0'));
            meta.setMeta(name, {i % 7 == 0,
                                {QStringLiteral("tag %1").arg(i % 40), i % 3 ? QStringLiteral("live") : QStringLiteral("home")},
                                QStringLiteral("Réglage %1 for the Sunday set").arg(i)});
        }
        {
            // As the library leaves its file: each record knows its file's values.
            PresetStore listed(folder);
            listed.scan();
            meta.reconcile(listed.entries(), QDateTime::currentDateTime());
        }
        meta.save();
        TformPresetLibrary &library = *editor.windows().formPresetLibrary;
        QElapsedTimer t;
        t.start();
        library.show();
        app.processEvents();
        library.lstPresets->viewport()->repaint();
        taggedMs = t.nsecsElapsed() / 1e6;
        t.restart();
        library.refresh();
        library.lstPresets->viewport()->repaint();
        retaggedMs = t.nsecsElapsed() / 1e6;

        // A player types, corrects and clears: each keystroke to the list painted.
        const QString typed = QStringLiteral("reglage 12");
        std::vector<double> keys;
        auto stroke = [&](const std::function<void()> &key) {
            t.restart();
            key();
            library.lstPresets->viewport()->repaint();
            keys.push_back(t.nsecsElapsed() / 1e6);
        };
        for (QChar c : typed)
            stroke([&] { library.edtSearch->insert(QString(c)); });
        lastCount = library.lblCount->text();
        for (int i = 0; i < 3; ++i)
            stroke([&] { library.edtSearch->backspace(); });
        stroke([&] { library.edtSearch->clear(); });
        keystrokes = static_cast<int>(keys.size());
        keyMedianMs = median(keys);
        keyMaxMs = *std::max_element(keys.begin(), keys.end());

        // The core's share: the index alone.
        PresetStore store(folder);
        store.scan();
        PresetLibraryFile file(folder);
        file.load();
        PresetIndex index;
        index.rebuild(store.entries(), file);
        std::vector<double> rounds;
        for (int i = 1; i <= typed.size(); ++i) {
            PresetQuery query;
            query.text = typed.left(i);
            t.restart();
            const QVector<int> rows = index.shown(query);
            rounds.push_back(t.nsecsElapsed() / 1e6);
        }
        coreFilterMs = median(rounds);
    }

    // 1,000 presets exported as one bundle, then imported into an empty folder.
    double exportMs = 0, importMs = 0;
    bool identical = true;
    {
        QTemporaryDir from, to, out;
        writePresets(from.path(), 1000);
        PresetStore source(from.path());
        source.scan();
        PresetLibraryFile sourceMeta(from.path());
        QStringList names;
        for (const PresetStore::Entry &e : source.entries()) {
            names << e.name;
            sourceMeta.setMeta(e.name, {true, {QStringLiteral("live")}, QStringLiteral("a note")});
        }
        const QString path = QDir(out.path()).filePath(QStringLiteral("set.json"));
        QElapsedTimer t;
        t.start();
        const Presets::Gathered gathered = Presets::gather(source, sourceMeta, names);
        const QByteArray bundle = Presets::bundleOf(gathered.presets, {QStringLiteral(THARNVIK_APP_VERSION), {}, {}});
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(bundle);
            file.commit();
        }
        exportMs = t.nsecsElapsed() / 1e6;

        PresetStore target(to.path());
        PresetLibraryFile targetMeta(to.path());
        t.restart();
        QFile in(path);
        in.open(QIODevice::ReadOnly);
        const Presets::BundleReading read = Presets::readBundle(in.readAll());
        const Presets::ImportOutcome outcome = Presets::importBundle(
            target, targetMeta, read.presets, [](const QString &, const QString &) { return Presets::Clash::Skip; });
        importMs = t.nsecsElapsed() / 1e6;
        if (outcome.added.size() != 1000 || !outcome.error.isEmpty())
            std::fprintf(stderr, "imported %d presets, not 1000: %s\n", int(outcome.added.size()),
                         qPrintable(outcome.error));
        for (const QString &name : names) {
            QFile a(QDir(from.path()).filePath(name + QStringLiteral(".txt"))),
                b(QDir(to.path()).filePath(name + QStringLiteral(".txt")));
            a.open(QIODevice::ReadOnly);
            b.open(QIODevice::ReadOnly);
            identical = identical && a.readAll() == b.readAll();
        }
    }

    tableHeader("library");
    tableRow("library: entry activated to the last message handed to the driver", fmt("%.3f ms", loadMs), "10 ms",
             loadMs / 10.0, fmt("median of 40 loads, %d writes each", writesPerLoad));
    tableRow("library: 10,000 presets listed", fmt("%.1f ms", listMs), "200 ms", listMs / 200.0,
             fmt("first show, every file read and checked; listed again: %.1f ms", relistMs));
    tableRow("library: 10,000 presets listed with their tags", fmt("%.1f ms", taggedMs), "200 ms", taggedMs / 200.0,
             fmt("first show, a star, two tags and a note each in the library file; listed again: %.1f ms", retaggedMs));
    tableRow("library: search of 10,000 presets, a keystroke", fmt("%.2f ms", keyMedianMs), "20 ms", keyMedianMs / 20.0,
             fmt("median of %d keystrokes to the list painted, slowest %.2f ms; the index alone %.2f ms; \"%s\"",
                 keystrokes, keyMaxMs, coreFilterMs, qPrintable(lastCount)));
    tableRow("library: 1,000 presets exported as a bundle", fmt("%.1f ms", exportMs), "1000 ms", exportMs / 1000.0,
             "each file read whole and checked, with its meta, written as one file");
    tableRow("library: 1,000 presets imported into an empty folder", fmt("%.1f ms", importMs), "1000 ms",
             importMs / 1000.0,
             fmt("bundle checked, each preset written whole and synced to disk (QSaveFile), meta saved; files %s",
                 identical ? "byte-identical" : "DIFFER"));
    return 0;
}
