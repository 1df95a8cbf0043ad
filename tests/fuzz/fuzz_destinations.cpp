// Bytes as a destinations file, perhaps one a settings file brought: read whole or refused with
// the reason and where; each destination read makes a message of a device whose host name holds
// line breaks, and no line break of the device's reaches the title.
#include "destinations/destinationmessage.h"
#include "destinations/destinationsfile.h"
#include "tests/fuzz/require.h"

#include <QDateTime>

#include <cstdint>

namespace {

qsizetype breaks(const QString &text)
{
    return text.count(QLatin1Char('\n')) + text.count(QLatin1Char('\r'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const DestinationsFile file = parseDestinations(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    require(file.status == DestinationsFile::Status::Read || file.status == DestinationsFile::Status::Refused,
            "bytes are read or refused");
    require((file.status == DestinationsFile::Status::Read) == file.problem.isEmpty(), "a refusal says why");
    require(file.status == DestinationsFile::Status::Read || file.destinations.isEmpty(), "nothing of a refused file");
    DeviceRecord record;
    record.setValue(DeviceKey::hostname, QStringLiteral("roof\r\nBcc: all@example.org\n<b>"));
    record.setValue(DeviceKey::macAddress, QStringLiteral("00:00:5e:00:53:01"));
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1796810280, Qt::UTC);
    const DestinationChange change{{WatchEvent::Kind::New, std::make_shared<const DeviceRecord>(record), {}, true}, now, now, {}};
    for (Destination destination : file.destinations) {
        destination.events = {WatchEvent::Kind::New};
        const std::optional<DestinationMessage> message = destinationMessage(destination, {change}, QStringLiteral("roof"));
        require(message.has_value(), "a destination that takes new devices has a message of one");
        require(breaks(message->title) <= breaks(destination.title), "a device's text brings no line break to a title");
    }
    return 0;
}
