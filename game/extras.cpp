// Help, information and the clock display.

#include "dialogs/mEntwickler.h"
#include "dialogs/mHilfeFenster.h"
#include "game/mDremo.h"

#include <QEvent>
#include <QLocale>
#include <QRegularExpression>

using namespace mDremo;

void TWexa::Hilfe1Click() {
    // A fresh window each time, so it always opens on the rules; the hidden
    // one before is released rather than kept until the program ends.
    delete HilfeFenster.data();
    HilfeFenster = new THilfe(this);
    HilfeFenster->SetToolWindow();
    HilfeFenster->SetLeft(430);
    HilfeFenster->SetTop(200);
    HilfeFenster->ShowModal();
}

void TWexa::Informationen1Click() {
    delete InfoFenster.data();
    InfoFenster = new TEntwickler(this);
    InfoFenster->SetLeft(430);
    InfoFenster->SetTop(200);
    InfoFenster->ShowModal();
}

tk::TMenuItem* TWexa::AddExtrasItem(const char* name, const QString& caption, bool lineBefore) {
    if (lineBefore) Extras1->AddSeparator();
    return new tk::TMenuItem(MenuBar(), Extras1, QString::fromLatin1(name), caption);
}

void TWexa::Uhrzeitanzeigen1Click() {
    if (!Tm6Systemuhrzeit->Enabled() && LbUhrzeit->isHidden() && LbSystemuhrzeit->isHidden() && ImRahmen3->isHidden()) {
        Uhrzeitanzeigen1->SetCaption(QStringLiteral("Uhrzeit verbergen"));
        Tm6Systemuhrzeit->Start();
        LbUhrzeit->Show();
        LbSystemuhrzeit->Show();
        ImRahmen3->Show();
    } else {
        Uhrzeitanzeigen1->SetCaption(QStringLiteral("Uhrzeit anzeigen"));
        Tm6Systemuhrzeit->Stop();
        LbUhrzeit->Hide();
        LbSystemuhrzeit->Hide();
        ImRahmen3->Hide();
    }
}

void TWexa::TmUhrzeitTimer() {
    const QTime now = tk::CurrentClock().CurrentDateTime().toLocalTime().time();
    LbUhrzeit->SetCaption(QLocale().toString(now, longTimeFormat_));
}

void TWexa::ReadLongTimeFormat() {
    // Qt's long format ends in a time-zone name the classic format never
    // shows; the zone tokens are taken out, quoted text kept as it is.
    const QString qt = QLocale().timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (const QChar ch : qt) {
        if (ch == u'\'') quoted = !quoted;
        if (!quoted && ch == u't') continue;
        out += ch;
    }
    longTimeFormat_ = out.simplified();
}

bool TWexa::event(QEvent* e) {
    if (e->type() == QEvent::LocaleChange) ReadLongTimeFormat();
    return tk::TForm::event(e);
}
