// Two programs in two homes behind two routers on a make-believe internet
// find a path with ICE and carry datagrams both ways over it, for every pair
// of routers the game meets, through the lab's relay where nothing direct
// gets through; a relay that goes away mid-way is a lost path on both sides.
// The lab (lab/nat_matrix.sh) makes its own namespaces and skips where it
// cannot; nothing leaves them.

#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>

namespace {

// Runs one case of the lab's table; its report is the failure message.
void RunCase(const char* name) {
    QProcess lab;
    lab.setProcessChannelMode(QProcess::MergedChannels);
    lab.start("bash",
              {WEXA_LAB_DIR "/nat_matrix.sh", WEXA_ICE_PROBE, QStringLiteral(WEXA_LAB_SCRATCH "/") + name, name});
    ASSERT_TRUE(lab.waitForFinished(120000)) << name << " did not end";
    const QString report = QString::fromLocal8Bit(lab.readAll());
    if (lab.exitCode() == 77) GTEST_SKIP() << report.toStdString();
    EXPECT_EQ(lab.exitCode(), 0) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("ok   %1").arg(name))) << report.toStdString();
}

class NatPair : public testing::TestWithParam<const char*> {};

TEST_P(NatPair, ConnectsAndCarriesDatagramsBothWays) { RunCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Lab, NatPair,
                         testing::Values("cone-cone", "cone-fullcone", "symmetric-cone", "symmetric-symmetric",
                                         "udp-blocked", "relay-forced"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string n = info.param;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

TEST(NatLab, ARelayThatGoesAwayIsALostPathOnBothSides) { RunCase("relay-lost"); }

// Over UDP and TCP, the relay's verdict on a right and a wrong account, and
// no relay at all; and a forced relay that refuses the account is told so.
TEST(NatLab, TheRelaysVerdictOnTheAccountIsToldApart) { RunCase("relay-check"); }
TEST(NatLab, ARefusedAccountIsSaidAsSuch) { RunCase("relay-refused"); }

}  // namespace
