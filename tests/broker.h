#pragma once
// Debian's mosquitto on a free loopback port, for one test; where it is not
// installed, `up` stays false and the test skips.

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>

namespace testing_wexa {

class Broker {
public:
    // `settings`: the broker's own lines after the loopback listener.
    explicit Broker(const QByteArray& settings = "allow_anonymous true\npersistence false\n") {
        if (!QFile::exists(QStringLiteral("/usr/sbin/mosquitto"))) return;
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
    void Stop() {
        if (process.state() == QProcess::NotRunning) return;
        process.kill();
        process.waitForFinished(5000);
    }
    QTemporaryDir dir;
    QProcess process;
    std::uint16_t port = 0;
    bool up = false;
};

}  // namespace testing_wexa
