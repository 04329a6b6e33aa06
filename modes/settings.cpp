#include "modes/settings.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace modes {

namespace {
// Far more than the few lines the game writes; anything bigger is not ours
// to hold in memory.
constexpr qint64 kMaxSettingsBytes = 64 << 10;

// A file that is there but is no regular file of a sane size is never read:
// a pipe would keep the game waiting, a huge file would fill its memory.
bool Readable(const QString& file) {
    const QFileInfo info(file);
    return !info.exists() || (info.isFile() && info.size() <= kMaxSettingsBytes);
}

QSettings Open() { return QSettings(SettingsFile(), QSettings::IniFormat); }

// Qt keeps a file it has read for the whole process and says that it could
// not read it to the end only the first time; whoever opens it again gets
// the half it read. So a file found broken counts as broken until it
// changes on disk.
bool Broken(const QSettings& s) {
    static QString brokenStamp;
    const QFileInfo file(SettingsFile());
    const QString stamp =
        QString::number(file.size()) + QLatin1Char(' ') + file.lastModified().toString(Qt::ISODateWithMs);
    if (s.status() != QSettings::NoError) brokenStamp = stamp;
    return s.status() != QSettings::NoError || (file.exists() && brokenStamp == stamp);
}

template <class F>
void Save(F f) {
    // A file we could not read is not written over with half of it.
    if (!Readable(SettingsFile())) return;
    QSettings s = Open();
    if (Broken(s)) return;
    f(s);
    s.sync();
}

// Only a folder the next log can go to is worth offering.
bool UsableFolder(const QString& folder) {
    const QFileInfo info(folder);
    return info.isAbsolute() && info.isDir() && info.isWritable();
}
}  // namespace

QString SettingsFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/wexa/wexa.conf");
}

Remembered LoadSettings() {
    Remembered r;
    if (!Readable(SettingsFile())) return r;
    QSettings s = Open();
    if (Broken(s)) return r;
    const QString side = s.value(QStringLiteral("computer/side")).toString();
    if (side == QLatin1String("left") || side == QLatin1String("right") || side == QLatin1String("both")) {
        r.computerLeft = side != QLatin1String("right");
        r.computerRight = side != QLatin1String("left");
    }
    bool ok = false;
    const int strength = s.value(QStringLiteral("computer/strength")).toInt(&ok);
    if (ok && strength >= 1 && strength <= 3) r.strength = strength;
    const QString address = s.value(QStringLiteral("network/address")).toString();
    if (address.size() <= 300) r.address = address;
    const QString folder = s.value(QStringLiteral("log/folder")).toString();
    if (folder.size() <= 4096 && UsableFolder(folder)) r.logFolder = folder;
    return r;
}

void SaveComputer(bool left, bool right, int strength) {
    Save([&](QSettings& s) {
        // "both" has to be tested first, since left alone is true in that case too.
        s.setValue(QStringLiteral("computer/side"), left && right ? QStringLiteral("both")
                                                    : left        ? QStringLiteral("left")
                                                                  : QStringLiteral("right"));
        s.setValue(QStringLiteral("computer/strength"), strength);
    });
}

void SaveAddress(const QString& address) {
    Save([&](QSettings& s) { s.setValue(QStringLiteral("network/address"), address); });
}

void SaveLogFolder(const QString& folder) {
    Save([&](QSettings& s) { s.setValue(QStringLiteral("log/folder"), folder); });
}

}  // namespace modes
