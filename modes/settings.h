#pragma once
// What a person chose in the menu's dialogs, kept for the next time in the
// desktop's config folder ($XDG_CONFIG_HOME/wexa/wexa.conf). Plain play
// reads and writes nothing; a file that cannot be read, is no regular file
// or is bigger than any the game writes, or a value out of range in it,
// counts as not there.

#include <QString>

namespace modes {

struct Remembered {
    bool computerLeft = false;
    bool computerRight = true;
    int strength = 2;
    QString address;    // the last address typed in the join question
    QString logFolder;  // where the last log was saved or opened, while it is a writable folder
};

QString SettingsFile();
Remembered LoadSettings();
void SaveComputer(bool left, bool right, int strength);
void SaveAddress(const QString& address);
void SaveLogFolder(const QString& folder);

}  // namespace modes
