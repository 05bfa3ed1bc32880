// The whole chain a site runs: norvak-monitord against norvak-sim writes its metrics file,
// node exporter's textfile collector serves it, Prometheus scrapes it every second and
// evaluates the example alert rules. Everything listens on 127.0.0.1 only.
#include "support.h"

#include "common/simprocess.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

const char NODE_EXPORTER[] = "/usr/bin/prometheus-node-exporter";
const char PROMETHEUS[] = "/usr/bin/prometheus";

// Limits in milliseconds. Scrapes and rule evaluations come once a second in the configuration
// below, so 20 s leaves room for about twenty of each before a wait is given up.
constexpr int SERVER_START_MS = 20000;
constexpr int SCRAPE_MS = 20000;
constexpr int STOP_MS = 10000;
constexpr int PORT_TRIES = 3;

// True when the file opened and took the full text. The sizes compared are UTF-8 bytes, not
// characters: "°" is one character but two bytes. The destructor closes and so flushes the file on
// return, before a server is started on it.
bool WriteText(const QString& path, const QString& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(text.toUtf8()) == text.toUtf8().size();
}

// Starts a server with `args(port)` on a free port until `probe` answers 200 there; the port,
// or -1 (a port taken meanwhile by someone else is tried again with another).
int StartServer(CChildProcess& child, const QString& program,
                const std::function<QStringList(int port)>& args, const std::string& probe,
                std::string& failure) {
    for (int attempt = 0; attempt < PORT_TRIES; ++attempt) {
        const int port = FreePort();
        if (port <= 0 || !child.Start(program, args(port)))
            continue;
        std::string body;
        // The wait ends on either event, so a child that exits at once does not cost the full 20
        // s. The second look at Running tells the two apart: an early exit ends the wait too, but
        // must not return the port.
        if (WaitUntil([&] { return !child.Running() || HttpGet(port, probe, body); },
                      SERVER_START_MS) &&
            child.Running())
            return port;
        failure = child.Err().toStdString();
        child.Terminate(STOP_MS);
    }
    return -1;
}

// Prometheus' answer to an instant query, the "data" object of its JSON.
QJsonObject Query(int port, const QString& expr) {
    std::string body;
    // Selectors hold characters that may not stand in a request line: {com="1"} goes out as
    // %7Bcom%3D%221%22%7D. A failed request or an answer that is no JSON ends as an empty object,
    // which Value turns into an empty text, so a poll just goes round again.
    const QByteArray encoded = QUrl::toPercentEncoding(expr);
    if (!HttpGet(port, "/api/v1/query?query=" + encoded.toStdString(), body))
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(body))
        .object()
        .value(QStringLiteral("data"))
        .toObject();
}

// The value of the single series `expr` selects, or empty when it has none or several.
QString Value(int port, const QString& expr) {
    const QJsonArray result = Query(port, expr).value(QStringLiteral("result")).toArray();
    if (result.size() != 1)
        return {};
    // A sample is a pair of time and value, and Prometheus sends the value as text. Index 1 is
    // therefore compared with "25", not with a number.
    return result.at(0).toObject().value(QStringLiteral("value")).toArray().at(1).toString();
}

// The labels of the alerts named `name` in state `state`, as "com=1,..." texts.
QStringList Alerts(int port, const QString& name, const QString& state) {
    std::string body;
    if (!HttpGet(port, "/api/v1/alerts", body))
        return {};
    const QJsonArray alerts = QJsonDocument::fromJson(QByteArray::fromStdString(body))
                                  .object()
                                  .value(QStringLiteral("data"))
                                  .toObject()
                                  .value(QStringLiteral("alerts"))
                                  .toArray();
    QStringList found;
    for (const QJsonValue& alert : alerts) {
        const QJsonObject object = alert.toObject();
        const QJsonObject labels = object.value(QStringLiteral("labels")).toObject();
        // The name is one of the labels, but the state stands beside them. Asking for "firing"
        // leaves out alerts that are still pending.
        if (labels.value(QStringLiteral("alertname")).toString() != name ||
            object.value(QStringLiteral("state")).toString() != state)
            continue;
        // One entry per alert, so a list equal to {"com=1"} also shows that no second port raised
        // the same alert.
        found << QStringLiteral("com=") + labels.value(QStringLiteral("com")).toString();
    }
    return found;
}

// Each stage is waited for before the next is started: metrics file, exporter, Prometheus, first
// sample. A step that the rest cannot do without uses ASSERT and ends the test; a check that
// nothing later depends on uses EXPECT, so one run can report several failures.
TEST(PrometheusChain, TheTemperatureAndTheAlertsReachPrometheus) {
    for (const char* tool : {NODE_EXPORTER, PROMETHEUS}) {
        if (!QFileInfo(QString::fromLatin1(tool)).isExecutable())
            GTEST_SKIP() << tool
                         << " is not installed (packages prometheus and "
                            "prometheus-node-exporter; scripts/setup.sh installs them)";
    }
    // Declared before the process objects and so destroyed after them: the directory holding their
    // files outlives them.
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString textfiles = work.filePath(QStringLiteral("textfile"));
    ASSERT_TRUE(QDir().mkpath(textfiles));

    SimProcess sim;
    ASSERT_TRUE(sim.Start({QStringLiteral("--temp"), QStringLiteral("25")}));
    CChildProcess daemon;
    // The textfile collector picks up files ending in .prom, so the suffix matters.
    const QString metricsFile = textfiles + QStringLiteral("/norvak.prom");
    ASSERT_TRUE(daemon.Start(QString::fromLocal8Bit(NORVAK_MONITORD),
                             {QStringLiteral("--metrics-file"), metricsFile},
                             ComEnvironment(sim.LinkPath())));
    ASSERT_TRUE(WaitUntil(
        [&] {
            return HasLine(ReadWholeFile(metricsFile.toStdString()),
                           "norvak_temperature_celsius{com=\"1\"} 25");
        },
        SCRAPE_MS))
        << daemon.Out().toStdString() << daemon.Err().toStdString();

    CChildProcess exporter;
    std::string failure;
    const int exporterPort = StartServer(
        exporter, QString::fromLatin1(NODE_EXPORTER),
        [&](int port) {
            // With the defaults off, the host's own processor, memory and disk figures stay out of
            // the scrape.
            return QStringList{
                QStringLiteral("--collector.disable-defaults"),
                QStringLiteral("--collector.textfile"),
                QStringLiteral("--collector.textfile.directory=") + textfiles,
                QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port),
            };
        },
        "/metrics", failure);
    ASSERT_GT(exporterPort, 0) << "node exporter did not start: " << failure;

    // The shipped rules as they are, only without their waiting times.
    QFile shipped(QStringLiteral(NORVAK_RULES));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    QString rules = QString::fromUtf8(shipped.readAll());
    // Turns a line such as "    for: 30s" into "    for: 0s". Group 1 keeps the line break and the
    // indentation, which YAML needs, and the leading line break keeps a "for:" in the middle of a
    // text from matching. An alert then fires at the evaluation that first finds its condition
    // true, instead of staying pending.
    rules.replace(QRegularExpression(QStringLiteral("(\\n\\s*for:)\\s*\\S+")),
                  QStringLiteral("\\1 0s"));
    const QString rulesFile = work.filePath(QStringLiteral("rules.yml"));
    ASSERT_TRUE(WriteText(rulesFile, rules));
    const QString config = work.filePath(QStringLiteral("prometheus.yml"));
    // By default Prometheus scrapes and evaluates once a minute, longer than SCRAPE_MS waits. The
    // job name becomes the label job="node" that the query below asks for. The target is the port
    // the exporter really got, which is why the exporter is started first.
    ASSERT_TRUE(WriteText(config, QStringLiteral("global:\n"
                                                 "  scrape_interval: 1s\n"
                                                 "  evaluation_interval: 1s\n"
                                                 "rule_files:\n"
                                                 "  - %1\n"
                                                 "scrape_configs:\n"
                                                 "  - job_name: node\n"
                                                 "    static_configs:\n"
                                                 "      - targets: ['127.0.0.1:%2']\n")
                                      .arg(rulesFile)
                                      .arg(exporterPort)));
    CChildProcess prometheus;
    const int port = StartServer(
        prometheus, QString::fromLatin1(PROMETHEUS),
        [&](int p) {
            // The storage lies in the temporary directory, so samples of an earlier run cannot
            // answer a query.
            return QStringList{
                QStringLiteral("--config.file=") + config,
                QStringLiteral("--storage.tsdb.path=") + work.filePath(QStringLiteral("data")),
                QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(p),
            };
        },
        "/-/ready", failure);
    ASSERT_GT(port, 0) << "Prometheus did not start: " << failure;

    const QString temperature =
        QStringLiteral("norvak_temperature_celsius{com=\"1\",job=\"node\"}");
    ASSERT_TRUE(
        WaitUntil([&] { return Value(port, temperature) == QStringLiteral("25"); }, SCRAPE_MS))
        << "last answer: " << Value(port, temperature).toStdString()
        << prometheus.Err().toStdString();
    EXPECT_EQ(Value(port, QStringLiteral("node_textfile_scrape_error")), QStringLiteral("0"));
    // Value gives a text only for a single series, so this also shows that exactly one port
    // reports.
    EXPECT_EQ(Value(port, QStringLiteral("norvak_read_ok")), QStringLiteral("1"));
    EXPECT_TRUE(
        Alerts(port, QStringLiteral("NorvakTemperatureAlarm"), QStringLiteral("firing")).isEmpty());

    // Over the maximum of 40: the series follows and the temperature alert fires.
    ASSERT_TRUE(sim.Control(QStringLiteral("temp 45"), QStringLiteral("temp 45")));
    EXPECT_TRUE(
        WaitUntil([&] { return Value(port, temperature) == QStringLiteral("45"); }, SCRAPE_MS))
        << Value(port, temperature).toStdString();
    const QStringList com1 = {QStringLiteral("com=1")};
    EXPECT_TRUE(WaitUntil(
        [&] {
            return Alerts(port, QStringLiteral("NorvakTemperatureAlarm"),
                          QStringLiteral("firing")) == com1;
        },
        SCRAPE_MS))
        << prometheus.Err().toStdString();

    // The module falls silent: the module alert fires, and the temperature alert gives way.
    ASSERT_TRUE(sim.Control(QStringLiteral("fault silence"), QStringLiteral("fault silence")));
    // The two alerts may change at different evaluations, so the wait goes on until one pass finds
    // both conditions met.
    EXPECT_TRUE(WaitUntil(
        [&] {
            return Alerts(port, QStringLiteral("NorvakModuleNotAnswering"),
                          QStringLiteral("firing")) == com1 &&
                   Alerts(port, QStringLiteral("NorvakTemperatureAlarm"), QStringLiteral("firing"))
                       .isEmpty();
        },
        SCRAPE_MS));
    EXPECT_EQ(Value(port, QStringLiteral("node_textfile_scrape_error")), QStringLiteral("0"));
    // The series still says 45, over the maximum of 40, while the temperature alert is gone: the
    // alert cannot depend on the temperature alone.
    EXPECT_EQ(Value(port, temperature), QStringLiteral("45")) << "the last good reading stays";

    EXPECT_EQ(daemon.Terminate(STOP_MS), 0) << daemon.Err().toStdString();
}

} // namespace
