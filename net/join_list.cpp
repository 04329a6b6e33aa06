/*
 * Fills a window with the games a Finder hears and lets the player pick one or type an address.
 * Choosing a row copies its target into the address field, and the answer is read from that field,
 * so picked and typed games take the same path through Answer. Refresh rebuilds the list on the
 * finder's signal and on a timer, keeping the selection. Each row carries its target and whether
 * its match runs, which Running later looks up. The window closes with an address only when no
 * problem is found; cancelling leaves it empty.
 */
#include "net/join_list.h"

#include "dialogs/mDialogBau.h"
#include "net/command_line.h"
#include "net/discovery.h"
#include "toolkit/fonts.h"
#include "ui/definitions.h"

#include <QTimer>

namespace net {

namespace {
// clang-format off
const ui::ControlDef kLabels[] = {
    {"LbGefunden", ui::Kind::Label, 16, 12, 436, 22, "Spiele im lokalen Netz:",
     {"Sylfaen", 15, tk::fsBold}, true, false, true, nullptr},
    {"LbAdresseEingeben", ui::Kind::Label, 16, 176, 436, 22, "Oder Rechnername bzw. Adresse:",
     {"Sylfaen", 15, tk::fsBold}, true, false, true, nullptr},
};
// The three buttons stand 140 apart with a width of 129: the first ends at 153 and the next begins
// at 164. The middle place stays empty until watching is offered.
const dialogbau::ButtonDef kOk = {"BitBtOk", 24, 296, 129, 49, "&Ok", "MS Sans Serif", 13, tk::fsBold, "btn_ok.png"};
const dialogbau::ButtonDef kZuschauen = {
    "BitBtZuschauen", 164, 296, 129, 49, "&Zuschauen", "MS Sans Serif", 13, tk::fsBold, "btn_ok.png"};
const dialogbau::ButtonDef kAbbruch = {
    "BitBtAbbruch", 304, 296, 129, 49, "&Abbrechen", "MS Sans Serif", 13, tk::fsBold, "btn_abbruch.png"};
// clang-format on

constexpr int kRunningRole = Qt::UserRole + 1;

QString Joinable(const QHostAddress& a, std::uint16_t port) {
    return a.protocol() == QAbstractSocket::IPv6Protocol ? QStringLiteral("[%1]:%2").arg(a.toString()).arg(port)
                                                         : QStringLiteral("%1:%2").arg(a.toString()).arg(port);
}
}  // namespace

// A finder made here is a child of the window and goes with it. One passed in still belongs to the
// caller and must outlive the window, as the timer keeps reading it through Refresh.
TBeitretenListe::TBeitretenListe(QWidget* owner, const QString& lastAddress, Finder* finder)
    : tk::TForm(owner), finder_(finder ? finder : new Finder(kAnnouncePort, this)), refresh_(new QTimer(this)) {
    setObjectName(QStringLiteral("BeitretenListe"));
    SetCaption(QStringLiteral("Netzwerkspiel beitreten"));
    dialogbau::SetWindowLook(*this, tk::ButtonFace(), tk::MakeFont(QStringLiteral("MS Sans Serif"), 11),
                             {"wexa_icon.png"});
    move(353, 180);
    SetOuterSize(468, 382);
    ui::BuildControls(Client(), kLabels);
    LbGefunden = dialogbau::Child<tk::TLabel>(Client(), "LbGefunden");
    LbAdresseEingeben = dialogbau::Child<tk::TLabel>(Client(), "LbAdresseEingeben");

    LbSpiele = new tk::Geometry<QListWidget>(Client());
    LbSpiele->setObjectName(QStringLiteral("LbSpiele"));
    LbSpiele->SetBounds(16, 40, 436, 124);
    LbSpiele->setFont(tk::MakeFont(QStringLiteral("MS Sans Serif"), 13));
    LbSpiele->setAccessibleName(QStringLiteral("Gefundene Spiele"));
    tk::SetParentControl(LbSpiele, Client());
    tk::MarkWindowed(LbSpiele);

    EdAdresse = new tk::TEdit(Client());
    EdAdresse->setObjectName(QStringLiteral("EdAdresse"));
    EdAdresse->SetBounds(16, 204, 436, 33);
    EdAdresse->setFont(tk::MakeFont(QStringLiteral("MS Sans Serif"), 19, tk::fsBold));
    EdAdresse->setMaxLength(300);
    EdAdresse->setAccessibleName(QStringLiteral("Adresse des Mitspielers"));
    EdAdresse->SetText(lastAddress);
    tk::SetParentControl(EdAdresse, Client());
    // A memo, as in the messages: it runs over two lines, and what the
    // player typed stays plain text in it.
    MeProblem = new tk::TMemo(Client());
    MeProblem->setObjectName(QStringLiteral("MeProblem"));
    MeProblem->SetBounds(16, 244, 436, 44);
    MeProblem->setFocusPolicy(Qt::NoFocus);
    MeProblem->setFont(tk::MakeFont(QStringLiteral("MS Sans Serif"), 11, tk::fsBold));
    tk::SetParentControl(MeProblem, Client());
    MeProblem->hide();

    BitBtOk = dialogbau::BuildButton(Client(), kOk);
    BitBtZuschauen = dialogbau::BuildButton(Client(), kZuschauen);
    BitBtZuschauen->hide();
    BitBtAbbruch = dialogbau::BuildButton(Client(), kAbbruch);
    // Only the default: a caller may put a stricter check here after construction, or clear it to
    // have none.
    Check = AddressProblem;
    BitBtOk->OnClick = [this] { Answer(false); };
    BitBtZuschauen->OnClick = [this] { Answer(true); };
    BitBtAbbruch->OnClick = [this] {
        // An empty address is how the caller sees a cancel, so an answer left from an earlier
        // showing must not survive.
        chosen_.clear();
        Close();
    };
    // A game chosen in the list fills the field; a double click joins it,
    // or watches it where its match runs.
    connect(LbSpiele, &QListWidget::currentRowChanged, this, [this](int row) {
        // The row is -1 when nothing is current; there is no item to read then, and the field
        // keeps its text.
        if (row >= 0) EdAdresse->SetText(LbSpiele->item(row)->data(Qt::UserRole).toString());
    });
    connect(LbSpiele, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { Answer(item->data(kRunningRole).toBool() && offered_); });
    connect(finder_, &Finder::Changed, this, &TBeitretenListe::Refresh);
    // Games that fall silent leave the list without a datagram to say so.
    refresh_->setInterval(500);
    connect(refresh_, &QTimer::timeout, this, &TBeitretenListe::Refresh);
    refresh_->start();
    setTabOrder(LbSpiele, EdAdresse);
    setTabOrder(EdAdresse, BitBtOk);
    setTabOrder(BitBtOk, BitBtZuschauen);
    setTabOrder(BitBtZuschauen, BitBtAbbruch);
    Refresh();
    dialogbau::OwnDialogKeys(*this, BitBtOk, BitBtAbbruch);
    // The address offered is selected: typing replaces it.
    EdAdresse->setFocus();
    EdAdresse->selectAll();
}

// Besides showing the button, this changes what activating a running match does and which message
// a refused join gets.
void TBeitretenListe::OfferWatching() {
    offered_ = true;
    BitBtZuschauen->show();
}

// The address check comes first, and the test for a running match applies only to joining. Both
// results are stored before Close, so the caller finds them once the window is gone. On a problem
// the window stays open and the earlier answer is untouched.
void TBeitretenListe::Answer(bool watch) {
    const QString address = EdAdresse->Text().trimmed();
    QString problem = Check ? Check(address) : QString();
    // A running match has its two players: it can only be watched.
    if (problem.isEmpty() && !watch && Running(address))
        problem = offered_ ? QStringLiteral("Dieses Spiel läuft schon – Sie können nur zuschauen.")
                           : QStringLiteral("Dieses Spiel läuft schon.");
    if (problem.isEmpty()) {
        chosen_ = address;
        watching_ = watch;
        Close();
        return;
    }
    ShowProblem(problem);
    // What is wrong is typed over at once.
    EdAdresse->selectAll();
    EdAdresse->setFocus();
}

// Compares exact text with the targets Joinable built, so an address that is not in the list
// counts as not running.
bool TBeitretenListe::Running(const QString& address) const {
    for (int i = 0; i < LbSpiele->count(); ++i)
        if (const QListWidgetItem* item = LbSpiele->item(i);
            item->data(kRunningRole).toBool() && item->data(Qt::UserRole).toString() == address)
            return true;
    return false;
}

void TBeitretenListe::ShowProblem(const QString& text) {
    MeProblem->SetLines({text});
    MeProblem->setVisible(!text.isEmpty());
}

void TBeitretenListe::Refresh() {
    // The selection is remembered by its target, because row numbers shift when games come and go.
    // If the game has left, no row is selected afterwards, but the address field keeps what it
    // holds.
    const QString current =
        LbSpiele->currentItem() ? LbSpiele->currentItem()->data(Qt::UserRole).toString() : QString();
    // These three lists run in parallel: index i is the same game in each.
    QStringList rows, targets;
    std::vector<bool> running;
    for (const Finder::Game& g : finder_->Games()) {
        // Names are shown as they came, as text: a list item reads no markup,
        // and one pass fills the line, so a "%1" in a name stays as typed.
        const QString at = g.address.toString(), port = QString::number(g.what.port);
        const bool runs = g.what.state == Announcement::State::Running;
        if (!runs)
            rows << QStringLiteral("%1 wartet – %2, Port %3").arg(g.what.name, at, port);
        else if (g.what.placeFree)
            rows << QStringLiteral("%1 gegen %2 – läuft, %3, Port %4").arg(g.what.name, g.what.opponent, at, port);
        else
            rows << QStringLiteral("%1 gegen %2 – läuft, kein Zuschauerplatz frei, %3, Port %4")
                        .arg(g.what.name, g.what.opponent, at, port);
        targets << Joinable(g.address, g.what.port);
        running.push_back(runs);
    }
    // The sizes are compared first and the loop stops at the first difference, so item(i) always
    // exists. An unchanged list is left alone, otherwise the timer would rebuild it twice a second
    // under the player's hands.
    bool same = rows.size() == LbSpiele->count();
    for (int i = 0; same && i < rows.size(); ++i) same = LbSpiele->item(i)->text() == rows[i];
    if (same) return;
    // Clearing and reselecting would otherwise emit currentRowChanged and write a row's address
    // over what the player is typing.
    const QSignalBlocker quiet(LbSpiele);
    LbSpiele->clear();
    for (int i = 0; i < rows.size(); ++i) {
        auto* item = new QListWidgetItem(rows[i], LbSpiele);
        item->setData(Qt::UserRole, targets[i]);
        // A std::vector<bool> hands out a proxy, not a bool; the cast gives QVariant a plain
        // value.
        item->setData(kRunningRole, bool(running[i]));
        if (targets[i] == current) LbSpiele->setCurrentItem(item);
    }
}

}  // namespace net
