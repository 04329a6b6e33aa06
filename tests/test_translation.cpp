// Qt's own dialogs in German: the file questions of "Partie aufzeichnen" and
// "Aufzeichnung abspielen" are Qt's, and must not be the one English window
// of a German game.

#include "toolkit/translation.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

namespace {

// Searches the whole widget tree below w, labels first and then buttons, and keeps each text raw,
// so a mnemonic's ampersand stays in the string.
QStringList Texts(const QWidget& w) {
    QStringList texts;
    for (const QLabel* l : w.findChildren<QLabel*>()) texts << l->text();
    for (const QPushButton* b : w.findChildren<QPushButton*>()) texts << b->text();
    return texts;
}

TEST(QtGerman, TheFileDialogsSpeakGerman) {
    // Stops the test here on failure, since without the translation every German text below would
    // be missed too.
    ASSERT_TRUE(tk::InstallQtGerman()) << "Qt's German translation is missing (Debian: qt6-translations-l10n)";
    EXPECT_TRUE(tk::InstallQtGerman()) << "a second call keeps the texts";
    const struct {
        QFileDialog::AcceptMode mode;
        const char* accept;
    } cases[] = {{QFileDialog::AcceptSave, "S&peichern"}, {QFileDialog::AcceptOpen, "&Öffnen"}};
    for (const auto& c : cases) {
        QFileDialog d(nullptr, QStringLiteral("Partie aufzeichnen"));
        // A native dialog is drawn by the platform, so findChildren could not reach its texts;
        // this option makes Qt build the widgets itself.
        d.setOption(QFileDialog::DontUseNativeDialog);
        d.setAcceptMode(c.mode);
        // Read after setAcceptMode, because the mode decides the accept button's text: AcceptSave
        // gives "S&peichern", AcceptOpen "&Öffnen".
        const QStringList texts = Texts(d);
        EXPECT_TRUE(texts.contains(QStringLiteral("Suchen in:"))) << texts.join(u'|').toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("Datei&name:"))) << texts.join(u'|').toStdString();
        EXPECT_TRUE(texts.contains(QString::fromUtf8(c.accept))) << texts.join(u'|').toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("Abbrechen"))) << texts.join(u'|').toStdString();
        // Compares whole strings, so an English text left beside its German counterpart fails as
        // well.
        for (const char* english : {"Look in:", "File &name:", "Cancel", "&Save", "&Open"})
            EXPECT_FALSE(texts.contains(QString::fromLatin1(english))) << english;
    }
}

}  // namespace
