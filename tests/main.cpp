#include "net/discovery.h"
#include "net/rendezvous.h"
#include "toolkit/fonts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHostAddress>
#include <QNetworkInterface>

#include <cstdio>

namespace {
QtMessageHandler g_defaultHandler = nullptr;

// The offscreen platform cannot raise windows and says so at every modal
// opening; thousands of those lines would bury a real warning.
void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message == QLatin1String("This plugin does not support raise()")) return;
    if (g_defaultHandler)
        g_defaultHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}
}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    g_defaultHandler = qInstallMessageHandler(QuietOffscreen);
    QApplication app(argc, argv);
    tk::InstallFontSubstitutes();
    // A test that announces a game does so only where loopback is the only
    // network (a namespace of its own); anywhere else it fails, unheard.
    net::Announcer::Guard() = [] {
        for (const QNetworkInterface& i : QNetworkInterface::allInterfaces())
            if (!(i.flags() & QNetworkInterface::IsLoopBack)) {
                ADD_FAILURE() << "a game was announced outside a private network namespace (" << i.name().toStdString()
                              << " is there)";
                return false;
            }
        return true;
    };
    // No test reaches a rendezvous broker beyond this machine, such as the
    // public one the game uses by default.
    net::Rendezvous::Guard() = [](const QString& broker) {
        if (QHostAddress(broker).isLoopback()) return true;
        ADD_FAILURE() << "a test would have contacted the broker " << broker.toStdString();
        return false;
    };
    return RUN_ALL_TESTS();
}
