#include "history/watchmetrics.h"

#include "model/deviceexport.h"
#include "model/modelnames.h"
#include "platform/safetext.h"
#include "platform/wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// How every metrics file this tool writes begins.
constexpr QByteArrayView metricsStart = "# HELP devicefinder_";

QString labelValue(const QString &text)
{
    return safeText(text, TextPlace::MetricsLabel);
}

} // namespace

QByteArray watchMetricsText(const QList<DeviceWatch::DeviceState> &devices, const LabelOf &labelOf,
                            const WatchRounds &rounds, const QString &site)
{
    const QString siteLabel = QStringLiteral("site=\"%1\"").arg(labelValue(site));
    QString text = QStringLiteral("# HELP devicefinder_device_up Whether the device answers (1) or is missing by the "
                                  "watch rule (0).\n# TYPE devicefinder_device_up gauge\n");
    for (const DeviceWatch::DeviceState &device : devices) {
        const DeviceRecord &record = *device.record;
        text += QStringLiteral("devicefinder_device_up{%1,mac=\"%2\",address=\"%3\",label=\"%4\"} %5\n")
                    .arg(siteLabel, labelValue(deviceMac(record).value_or(QString())), labelValue(deviceAddress(record)),
                         labelValue(labelOf ? labelOf(record) : QString()), device.up ? u"1" : u"0");
    }
    // What the device is, to join onto the other series by its MAC address: its serial number,
    // its model, its firmware's tag and the user's label.
    text += QStringLiteral("# HELP devicefinder_device_info What the device is (always 1).\n"
                           "# TYPE devicefinder_device_info gauge\n");
    for (const DeviceWatch::DeviceState &device : devices) {
        const DeviceRecord &record = *device.record;
        const QString type = record.text(DeviceKey::deviceType);
        text += QStringLiteral("devicefinder_device_info{%1,mac=\"%2\",serial=\"%3\",model=\"%4\",tag=\"%5\",label=\"%6\"} 1\n")
                    .arg(siteLabel, labelValue(deviceMac(record).value_or(QString())),
                         labelValue(record.text(DeviceKey::serialNumber)), labelValue(modelName(type).value_or(type)),
                         labelValue(record.text(DeviceKey::tag)), labelValue(labelOf ? labelOf(record) : QString()));
    }
    text += QStringLiteral("# HELP devicefinder_device_last_seen_timestamp_seconds When the device last answered "
                           "(0: not known).\n# TYPE devicefinder_device_last_seen_timestamp_seconds gauge\n");
    for (const DeviceWatch::DeviceState &device : devices) {
        const DeviceRecord &record = *device.record;
        text += QStringLiteral("devicefinder_device_last_seen_timestamp_seconds{%1,mac=\"%2\",address=\"%3\",label=\"%4\"} %5\n")
                    .arg(siteLabel, labelValue(deviceMac(record).value_or(QString())), labelValue(deviceAddress(record)),
                         labelValue(labelOf ? labelOf(record) : QString()),
                         QString::number(device.lastSeen.isValid() ? device.lastSeen.toSecsSinceEpoch() : 0));
    }
    // One text for every kind of watch: a round is its broadcasts, its ranges' walk, or both.
    text += QStringLiteral("# HELP devicefinder_round_timestamp_seconds When the latest watch round (the broadcasts, "
                           "the ranges, or both) that could ask ended (0: none yet).\n"
                           "# TYPE devicefinder_round_timestamp_seconds gauge\n"
                           "devicefinder_round_timestamp_seconds{%4} %1\n"
                           "# HELP devicefinder_round_duration_seconds How long that watch round took.\n"
                           "# TYPE devicefinder_round_duration_seconds gauge\n"
                           "devicefinder_round_duration_seconds{%4} %2\n"
                           "# HELP devicefinder_round_failures_total Watch rounds (the broadcasts, the ranges, or "
                           "both) that could ask no device.\n"
                           "# TYPE devicefinder_round_failures_total counter\n"
                           "devicefinder_round_failures_total{%4} %3\n")
                .arg(QString::number(rounds.lastAskedEnd.isValid() ? rounds.lastAskedEnd.toSecsSinceEpoch() : 0),
                     QString::number(double(rounds.lastAskedDuration.count()) / 1000.0, 'f', 3),
                     QString::number(rounds.failures), siteLabel);
    return text.toUtf8();
}

std::optional<QString> metricsPathProblem(QStringView path)
{
    if (path.isEmpty() || QDir::isAbsolutePath(path.toString()))
        return std::nullopt;
    return QStringLiteral("it is not an absolute path");
}

QString writeWatchMetrics(const QString &path, const QByteArray &text)
{
    // The path may come from a settings file: a file that holds anything else than this tool's
    // metrics is left as it is rather than replaced.
    if (const QFileInfo info(path); info.exists() && !info.isFile())
        return QStringLiteral("it is not a file");
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.size() > 0 && !existing.read(metricsStart.size()).startsWith(metricsStart))
        return QStringLiteral("it holds something other than this tool's metrics");
    existing.close();
    return writeWholeFile(path, text, FileOwner::User).reason();
}
