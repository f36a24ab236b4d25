// A serial device behind the termios wrapper's opener, for what pseudo-terminals cannot show:
// modem lines, a device that takes no bytes (CTS held low), configuration writes. Every device
// the opener makes shares one state, which the test reads and sets.
#pragma once

#include "platform/serialport.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

struct FakeSerialState
{
    int opens = 0;
    int open = 0;       // devices alive now
    bool exists = true; // false: opening fails
    int lines = 0;      // SerialLine bits the device shows
    bool hasLines = true;
    bool takesBytes = true; // false: writes take nothing (flow control holds the line)
    QByteArray written;
    QByteArray input; // what reads give
    SerialConfig config;
    int configWrites = 0;
    QList<QPair<int, bool>> lineCalls;
};

class FakeSerialDevice : public SerialDevice
{
public:
    explicit FakeSerialDevice(std::shared_ptr<FakeSerialState> state) : m_state(std::move(state))
    {
        ++m_state->open;
    }
    ~FakeSerialDevice() override { --m_state->open; }
    bool check() override { return m_state->exists; }
    bool readConfig(SerialConfig &config) override
    {
        config = m_state->config;
        return true;
    }
    bool writeConfig(const SerialConfig &config, QString &) override
    {
        m_state->config = config;
        ++m_state->configWrites;
        return true;
    }
    qint64 queued() override { return m_state->input.size(); }
    qint64 read(char *data, qint64 max) override
    {
        const qint64 n = qMin<qint64>(max, m_state->input.size());
        memcpy(data, m_state->input.constData(), size_t(n));
        m_state->input.remove(0, n);
        return n;
    }
    qint64 write(const char *data, qint64 size, int) override
    {
        if (!m_state->takesBytes)
            return 0;
        m_state->written.append(data, size);
        return size;
    }
    bool waitReadable(int) override { return !m_state->input.isEmpty(); }
    bool lines(int &state) override
    {
        state = m_state->lines;
        return m_state->hasLines;
    }
    bool setLine(SerialLine line, bool on) override
    {
        m_state->lineCalls.append({int(line), on});
        return m_state->hasLines;
    }

private:
    std::shared_ptr<FakeSerialState> m_state;
};

// Installs the fake opener for the object's life.
class FakeSerialOpener
{
public:
    FakeSerialOpener()
    {
        setSerialDeviceOpener(
            [state = state](const QString &, QString &error) -> std::unique_ptr<SerialDevice> {
                if (!state->exists) {
                    error = QStringLiteral("No such file or directory");
                    return nullptr;
                }
                ++state->opens;
                return std::make_unique<FakeSerialDevice>(state);
            });
    }
    ~FakeSerialOpener() { setSerialDeviceOpener({}); }
    FakeSerialOpener(const FakeSerialOpener &) = delete;
    FakeSerialOpener &operator=(const FakeSerialOpener &) = delete;

    std::shared_ptr<FakeSerialState> state = std::make_shared<FakeSerialState>();
};
