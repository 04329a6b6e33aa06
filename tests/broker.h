#pragma once
// Debian's mosquitto on a free loopback port, for one test; where it is not
// installed the test skips, and where it is, a broker that does not come up
// fails the test.

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <map>

namespace testing_wexa {

class Broker {
public:
    // `settings`: the broker's own lines after the loopback listener, where
    // %DIR% is the broker's folder; `files` are put there first.
    explicit Broker(QByteArray settings = "allow_anonymous true\npersistence false\n",
                    const std::map<QString, QByteArray>& files = {}) {
        installed = QFile::exists(QStringLiteral("/usr/sbin/mosquitto"));
        if (!installed) return;
        // Started as root, mosquitto reads its access list as its own user.
        QFile::setPermissions(dir.path(),
                              QFile::permissions(dir.path()) | QFileDevice::ReadOther | QFileDevice::ExeOther);
        for (const auto& [name, contents] : files) Keep(name, contents);
        settings.replace("%DIR%", dir.path().toUtf8());
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        port = probe.serverPort();
        probe.close();
        QFile conf(dir.filePath(QStringLiteral("mosquitto.conf")));
        if (!conf.open(QIODevice::WriteOnly)) return;
        conf.write(QStringLiteral("listener %1 127.0.0.1\nlog_dest none\n").arg(port).toUtf8() + settings);
        conf.close();
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("/usr/sbin/mosquitto"), {QStringLiteral("-c"), conf.fileName()});
        if (!process.waitForStarted(5000)) return;
        up = QTest::qWaitFor(
            [this] {
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, port);
                return s.waitForConnected(50);
            },
            5000);
    }
    ~Broker() { Stop(); }
    // A file beside the broker's config, readable by the broker.
    void Keep(const QString& name, const QByteArray& contents) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::WriteOnly)) f.write(contents);
        f.setPermissions(f.permissions() | QFileDevice::ReadOther);
    }
    void Stop() {
        if (process.state() == QProcess::NotRunning) return;
        process.kill();
        process.waitForFinished(5000);
    }
    QTemporaryDir dir;
    QProcess process;
    std::uint16_t port = 0;
    bool installed = false;
    bool up = false;
};

}  // namespace testing_wexa
