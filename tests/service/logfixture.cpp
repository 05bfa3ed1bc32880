/*
 * Runs a program against a simulator set to 25 C: SetUp comes first because StartDaemon hands the
 * simulator's link path on as COM 1, and WaitReads watches the simulator's lines, so it counts
 * reads even while nobody reads the program's own output.
 */
#include "logfixture.h"

#include <QRegularExpression>

void LogDaemonTest::SetUp() {
    ASSERT_TRUE(m_sim.Start({QStringLiteral("--temp"), QStringLiteral("25")}))
        << "norvak-sim did not start (NORVAK_SIM=" << qgetenv("NORVAK_SIM").toStdString() << ")";
}

bool LogDaemonTest::StartDaemon(CChildProcess& daemon, const QStringList& args,
                                const CChildOptions& options, const QStringList& env,
                                const QString& program) {
    QProcessEnvironment childEnv = ComEnvironment(m_sim.LinkPath());
    // Splits at the first '=' only, so a value may hold more of them; an entry replaces a variable
    // of the same name.
    for (const QString& entry : env)
        childEnv.insert(entry.section('=', 0, 0), entry.section('=', 1));
    return daemon.Start(program, args, childEnv, options);
}

bool LogDaemonTest::WaitReads(int count) {
    for (int i = 0; i < count; ++i) {
        if (!m_sim.WaitForLine(QStringLiteral("rx ~0175"), LINE_WAIT_MS))
            return false;
    }
    return true;
}

std::string LogDaemonTest::Trace(CChildProcess& daemon) {
    return (daemon.Tail() + m_sim.Tail()).toStdString();
}

QString WithoutTimeStamp(const QString& line) {
    static const QRegularExpression stamp(
        QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "));
    QString rest = line;
    return rest.remove(stamp);
}
