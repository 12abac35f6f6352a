// Preset bundles and the library file, as Import and the library window read
// them: a bundle that is accepted holds only names the folder can take, and
// comes back the same when written again; the library file, whatever it
// holds, is read or set aside without a crash.
#include "FuzzSupport.h"
#include "PresetCatalog.h"
#include "Presets.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const Presets::BundleReading read = Presets::readBundle(bytes);
    if (!read.error.isEmpty() && !read.presets.isEmpty())
        __builtin_trap();
    if (read.error.isEmpty()) {
        for (const Presets::BundlePreset &p : read.presets) {
            if (!Presets::nameProblem(p.name).isEmpty())
                __builtin_trap();
        }
        const Presets::BundleReading again = Presets::readBundle(Presets::bundleOf(read.presets, {"1", {}, {}}));
        if (!again.error.isEmpty() || again.presets.size() != read.presets.size())
            __builtin_trap();
        for (int i = 0; i < read.presets.size(); ++i) {
            const Presets::BundlePreset &a = read.presets[i], &b = again.presets[i];
            if (a.name != b.name || a.values != b.values || !(a.meta == b.meta))
                __builtin_trap();
        }
    }

    static QTemporaryDir folder(scratchTemplate());
    QFile file(QDir(folder.path()).filePath(PresetLibraryFile::kFileName));
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    file.write(bytes);
    file.close();
    PresetLibraryFile library(folder.path());
    const QString said = library.load();
    library.reconcile({}, QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
    (void)library.tagsInUse();
    // A file set aside is gone from its place; remove it so the folder stays small.
    if (!said.isEmpty()) {
        for (const QString &aside : QDir(folder.path()).entryList({QStringLiteral("library.damaged-*")}))
            QFile::remove(QDir(folder.path()).filePath(aside));
    }
    return 0;
}
