/*
 * Builds the three small windows of network play and lists the addresses this machine can be
 * reached at. The constructors set up the frame, place labels from a table or text fields by hand,
 * then add the buttons and give them their OnClick handlers. The caller learns the outcome from
 * the window itself: the cancel buttons set cancelled_ before closing, and Address() gives what
 * the joiner typed. In the joiner's question, Ok hands that text to Check, and the answer either
 * closes the window or goes to ShowProblem for another try.
 */
#include "net/windows.h"

#include "dialogs/mDialogBau.h"
#include "toolkit/fonts.h"
#include "ui/definitions.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace net {

namespace {
// clang-format off
const ui::ControlDef kWartenLabels[] = {
    {"LbWarte", ui::Kind::Label, 16, 16, 436, 25, "", {"Sylfaen", 15, tk::fsBold}, true, false, true, nullptr},
    {"LbPort", ui::Kind::Label, 16, 56, 436, 20, "", {"MS Sans Serif", 13, 0}, true, false, true, nullptr},
    {"LbAdressen", ui::Kind::Label, 16, 84, 436, 20, "", {"MS Sans Serif", 13, 0}, true, false, true, nullptr},
};
// The button spans 170 to 299, which centres it to within a pixel in the 468 wide window.
const dialogbau::ButtonDef kWartenAbbruch = {
    "BitBtAbbruch", 170, 120, 129, 49, "Abbrechen", "MS Sans Serif", 13, tk::fsBold, "btn_abbruch.png"};

const ui::ControlDef kBeitretenLabels[] = {
    {"LbAdresseEingeben", ui::Kind::Label, 0, 24, 457, 25, "Wo wartet Ihr Mitspieler? Rechnername oder Adresse:",
     {"Sylfaen", 15, tk::fsBold}, true, false, true, nullptr},
};
// Ok spans 24 to 153 and the cancel button 304 to 433, so both keep a margin of 24 within the 457
// wide label above.
const dialogbau::ButtonDef kOk = {"BitBtOk", 24, 176, 129, 49, "Ok", "MS Sans Serif", 13, tk::fsBold, "btn_ok.png"};
const dialogbau::ButtonDef kAbbruch = {
    "BitBtAbbruch", 304, 176, 129, 49, "Abbruch", "MS Sans Serif", 13, tk::fsBold, "btn_abbruch.png"};

const dialogbau::ButtonDef kMeldungOk = {
    "BitBtOk", 170, 104, 129, 49, "Ok", "MS Sans Serif", 13, tk::fsBold, "btn_ok.png"};
// clang-format on
}  // namespace

TWarten::TWarten(QWidget* owner, const QString& headline, const QString& detail, const QString& detail2)
    : tk::TForm(owner) {
    setObjectName(QStringLiteral("Warten"));
    SetCaption(QStringLiteral("Netzwerkspiel"));
    dialogbau::SetWindowLook(*this, tk::ButtonFace(), tk::MakeFont(QStringLiteral("MS Sans Serif"), 11),
                             {"wexa_icon.png"});
    move(353, 255);
    SetOuterSize(468, 215);
    ui::BuildControls(Client(), kWartenLabels);
    // The labels are fetched by the names in kWartenLabels, so a name changed there has to change
    // here too.
    LbWarte = dialogbau::Child<tk::TLabel>(Client(), "LbWarte");
    LbPort = dialogbau::Child<tk::TLabel>(Client(), "LbPort");
    LbAdressen = dialogbau::Child<tk::TLabel>(Client(), "LbAdressen");
    LbWarte->SetCaption(headline);
    LbPort->SetCaption(detail);
    LbAdressen->SetCaption(detail2);
    BitBtAbbruch = dialogbau::BuildButton(Client(), kWartenAbbruch);
    // The flag is set before Close(), so whatever runs on closing already sees Cancelled() as
    // true.
    BitBtAbbruch->OnClick = [this] {
        cancelled_ = true;
        Close();
    };
    BitBtAbbruch->setFocus();
}

TBeitreten::TBeitreten(QWidget* owner) : tk::TForm(owner) {
    setObjectName(QStringLiteral("Beitreten"));
    SetCaption(QString(50, u' ') + QStringLiteral("Netzwerkspiel beitreten"));
    dialogbau::SetWindowLook(*this, tk::ButtonFace(), tk::MakeFont(QStringLiteral("MS Sans Serif"), 11),
                             {"wexa_icon.png"});
    move(353, 255);
    SetOuterSize(468, 258);
    ui::BuildControls(Client(), kBeitretenLabels);
    LbAdresseEingeben = dialogbau::Child<tk::TLabel>(Client(), "LbAdresseEingeben");
    LbAdresseEingeben->SetCentered(true);

    EdAdresse = new tk::TEdit(Client());
    EdAdresse->setObjectName(QStringLiteral("EdAdresse"));
    EdAdresse->SetBounds(72, 88, 313, 33);
    EdAdresse->setFont(tk::MakeFont(QStringLiteral("MS Sans Serif"), 19, tk::fsBold));
    // Leaves room for the longest DNS name, 253 characters, with a colon and a port behind it.
    EdAdresse->setMaxLength(300);
    EdAdresse->setAccessibleName(QStringLiteral("Adresse des Mitspielers"));
    tk::SetParentControl(EdAdresse, Client());

    BitBtOk = dialogbau::BuildButton(Client(), kOk);
    BitBtAbbruch = dialogbau::BuildButton(Client(), kAbbruch);
    // A memo, as in the messages: it runs over two lines, and what the
    // player typed stays plain text in it.
    MeProblem = new tk::TMemo(Client());
    MeProblem->setObjectName(QStringLiteral("MeProblem"));
    // Spans 126 to 170, between the edit's lower edge at 121 and the buttons at 176, so nothing
    // has to move when it appears.
    MeProblem->SetBounds(24, 126, 420, 44);
    MeProblem->setReadOnly(true);
    // Neither a click nor the Tab key takes the focus away from the address.
    MeProblem->setFocusPolicy(Qt::NoFocus);
    MeProblem->setFont(tk::MakeFont(QStringLiteral("MS Sans Serif"), 11, tk::fsBold));
    tk::SetParentControl(MeProblem, Client());
    MeProblem->hide();

    // An empty answer from Check means the address is accepted, and so does a Check that was not
    // set. Otherwise the window stays open with the old text selected, so that typing replaces it.
    BitBtOk->OnClick = [this] {
        const QString problem = Check ? Check(Address()) : QString();
        if (problem.isEmpty()) {
            Close();
            return;
        }
        ShowProblem(problem);
        EdAdresse->setFocus();
        EdAdresse->selectAll();
    };
    BitBtAbbruch->OnClick = [this] {
        cancelled_ = true;
        Close();
    };
    setTabOrder(EdAdresse, BitBtOk);
    setTabOrder(BitBtOk, BitBtAbbruch);
    EdAdresse->setFocus();
}

// Trimmed here, so Check and the window's caller get the same text: blanks around a name are
// dropped, blanks inside it stay.
QString TBeitreten::Address() const { return EdAdresse->Text().trimmed(); }

// An empty text hides the memo again.
void TBeitreten::ShowProblem(const QString& text) {
    MeProblem->SetLines({text});
    MeProblem->setVisible(!text.isEmpty());
}

TNetzMeldung::TNetzMeldung(QWidget* owner, const QString& text) : tk::TForm(owner) {
    setObjectName(QStringLiteral("NetzMeldung"));
    SetCaption(QStringLiteral("Netzwerkspiel"));
    dialogbau::SetWindowLook(*this, tk::ButtonFace(), tk::MakeFont(QStringLiteral("MS Sans Serif"), 11),
                             {"wexa_icon.png"});
    move(353, 255);
    SetOuterSize(468, 200);
    // A memo, not a label: a message runs over several lines, and a name
    // from the peer in it stays plain text.
    MeMeldung = new tk::TMemo(Client());
    MeMeldung->setObjectName(QStringLiteral("MeMeldung"));
    MeMeldung->SetBounds(16, 16, 436, 80);
    MeMeldung->setReadOnly(true);
    MeMeldung->setFont(tk::MakeFont(QStringLiteral("MS Sans Serif"), 13, tk::fsBold));
    MeMeldung->SetLines({text});
    tk::SetParentControl(MeMeldung, Client());
    BitBtOk = dialogbau::BuildButton(Client(), kMeldungOk);
    BitBtOk->OnClick = [this] { Close(); };
    BitBtOk->setFocus();
}

QStringList LocalAddresses(bool withIPv6) {
    // Kept apart because the system may mix the families: entries in the order IPv6 A, IPv4 B,
    // IPv6 C come out as B, A, C.
    QStringList out, six;
    ifaddrs* list = nullptr;
    // On failure there is no list to free, and the caller gets an empty result.
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // An interface can come without an address, so the pointer is tested before its family is
        // read.
        if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
        // Large enough for either family, as the IPv6 text form is the longer one.
        char text[INET6_ADDRSTRLEN] = {};
        if (i->ifa_addr->sa_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
            const QString a = QString::fromLatin1(text);
            if (!out.contains(a)) out << a;
        } else if (i->ifa_addr->sa_family == AF_INET6 && withIPv6) {
            const in6_addr& a6 = reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr;
            // A link-local address needs the other machine's name for the
            // network card after it, which this one cannot know.
            if (IN6_IS_ADDR_LINKLOCAL(&a6)) continue;
            inet_ntop(AF_INET6, &a6, text, sizeof text);
            const QString a = QString::fromLatin1(text);
            if (!six.contains(a)) six << a;
        }
    }
    // The strings are copies, so they outlive the list.
    freeifaddrs(list);
    // IPv4 first: the shorter ones to read out to the other player.
    return out + six;
}

}  // namespace net
