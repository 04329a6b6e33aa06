/*
 * Builds the two small dialogs of network play at fixed pixel positions and lists this machine's
 * addresses. Each constructor sets the window's look and size, creates its controls, then ties its
 * button to Close. The wait window also remembers whether its own button closed it, which its
 * opener reads once the modal call returns.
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
// Centred in the 468 wide window: 170 on the left, 129 for the button, 169 on the right.
const dialogbau::ButtonDef kWartenAbbruch = {
    "BitBtAbbruch", 170, 120, 129, 49, "&Abbrechen", "MS Sans Serif", 13, tk::fsBold, "btn_abbruch.png"};

// The message's memo ends at 16 + 80 = 96, so this button starts 8 below it; making the memo
// taller means moving the button and the window's height as well.
const dialogbau::ButtonDef kMeldungOk = {
    "BitBtOk", 170, 104, 129, 49, "&Ok", "MS Sans Serif", 13, tk::fsBold, "btn_ok.png"};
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
    // Looked up by the names in `kWartenLabels`; a name changed there must change here too. The
    // table leaves the captions empty, and the three texts passed in fill them.
    LbWarte = dialogbau::Child<tk::TLabel>(Client(), "LbWarte");
    LbPort = dialogbau::Child<tk::TLabel>(Client(), "LbPort");
    LbAdressen = dialogbau::Child<tk::TLabel>(Client(), "LbAdressen");
    LbWarte->SetCaption(headline);
    LbPort->SetCaption(detail);
    LbAdressen->SetCaption(detail2);
    BitBtAbbruch = dialogbau::BuildButton(Client(), kWartenAbbruch);
    // Code outside may close this window as well, as when a match log has begun. Only the button
    // sets the flag, so Cancelled() tells the two apart.
    BitBtAbbruch->OnClick = [this] {
        cancelled_ = true;
        Close();
    };
    // No button in the first place: a wait has nothing to confirm.
    dialogbau::OwnDialogKeys(*this, nullptr, BitBtAbbruch);
    BitBtAbbruch->setFocus();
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
    // A message has one answer; Esc gives it as well.
    dialogbau::OwnDialogKeys(*this, BitBtOk, BitBtOk);
    BitBtOk->setFocus();
}

// An empty list means either that the query failed or that no interface qualified. Two lists are
// kept because the system may mix the families: IPv6, IPv4, IPv6 comes out as the IPv4 one, then
// both IPv6 ones in the order found.
QStringList LocalAddresses(bool withIPv6) {
    QStringList out, six;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // An interface without an address has a null `ifa_addr`, so this test must come before the
        // family is read.
        if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
        // Sized for the longest IPv6 text, which leaves room for IPv4 too.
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
    // `list` still points at the head, as the loop moved only `i`. The texts are copies and
    // outlast it.
    freeifaddrs(list);
    // IPv4 first: the shorter ones to read out to the other player.
    return out + six;
}

}  // namespace net
