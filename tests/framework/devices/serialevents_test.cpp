/*
 * Feeds byte blocks to a TComModule and checks what comes out: the raw event, the frames cut by
 * start and end codes, and the unfinished rest in ComPortBuffersRead. The first three tests hand
 * blocks straight to ProcessReadData and need no port; the last one reads through a socat pty pair
 * while the event loop runs. FrameCollector hooks both events, so it has to be attached before the
 * data it should see.
 */
#include "framework/devices/serialmodule.h"

#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "platform/serialport.h"
#include "platform/x11windows.h"
#include "support/eventwait.h"
#include "support/loggedcodes.h"
#include "support/ptypair.h"
#include "support/simserver.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A module whose frames and raw blocks are collected.
struct FrameCollector
{
    // Both handlers capture this, so the collector must stay where it was built and outlive the
    // last block the module handles.
    explicit FrameCollector(TComModule &Module)
    {
        Module.ComPortPars().OnDataEventObj = [this](uint8_t, const QString &Data) {
            frames.append(Data);
        };
        Module.ComPortPars().OnRawDataEventObj = [this](uint8_t, const QByteArray &Data) {
            raw.append(Data);
        };
    }
    QStringList frames;
    QList<QByteArray> raw;
};

} // namespace

TEST(SerialEvents, FramesByStartAndEndCodes)
{
    ensureCoreApplication();
    // Literals below are split after \x02 because a hex escape takes every hex digit that follows:
    // "\x02A" would be the one character 0x2A.
    const QString stx = u"\x02"_s;
    struct Case
    {
        QString start, end;
        TComPortParsOpts opts;
        QList<QByteArray> blocks;
        QStringList frames;
        // What ComPortBuffersRead must hold after the last block. With a start code only, the last
        // two starts stay here: after "junk", A, B, C and D the frames are A and B, and C and D
        // wait with their codes.
        QString rest;
        int32_t bufSize = 0; // 0: the default
    } cases[] = {
        {{}, u"\r"_s, {}, {"A\rB"}, {u"A"_s}, u"B"_s},
        {{}, u"\r"_s, {}, {"A", "\rB\rC\r"}, {u"A"_s, u"B"_s, u"C"_s}, {}},
        {stx,
         u"\r"_s,
         {},
         {"x\x02"
          "A\r"},
         {u"A"_s},
         {}},
        {stx,
         u"\r"_s,
         cppoIncludeStartAndEndCode,
         {"x\x02"
          "A\r"},
         {u"\x02"
          "A\r"_s},
         {}},
        {stx, u"\r"_s, {}, {"noStart\r"}, {}, {}},
        {stx, u"\r"_s, cppoAllowEmptyDataEvent, {"noStart\r"}, {u""_s}, {}},
        // Start code only: a frame goes once three start codes are in the buffer.
        {stx,
         {},
         {},
         {"\x02"
          "A"},
         {},
         u"\x02"
         "A"_s},
        {stx,
         {},
         {},
         {"\x02"
          "A\x02"
          "B"},
         {},
         u"\x02"
         "A\x02"
         "B"_s},
        {stx,
         {},
         {},
         {"\x02"
          "A\x02"
          "B\x02"
          "C"},
         {u"A"_s},
         u"\x02"
         "B\x02"
         "C"_s},
        {stx,
         {},
         {},
         {"junk\x02"
          "A\x02",
          "B\x02"
          "C\x02"
          "D"},
         {u"A"_s, u"B"_s},
         u"\x02"
         "C\x02"
         "D"_s},
        {stx,
         {},
         cppoIncludeStartAndEndCode,
         {"\x02"
          "A\x02\x02"},
         {u"\x02"
          "A"_s},
         u"\x02\x02"_s},
        // No codes: each block is a frame.
        {{}, {}, {}, {"ab", "cd"}, {u"ab"_s, u"cd"_s}, {}},
        {{}, {}, {}, {"\x8A\x9A"}, {u"Šš"_s}, {}},
        {{}, {}, cppoStdEventDataBinToHex, {QByteArray("\x8A\x00\x81", 3)}, {u"8A0081"_s}, {}},
        {{}, u"\r"_s, {}, {"\r\r"}, {}, {}},
        // A buffer past its size keeps its newest characters.
        {{}, u"\r"_s, {}, {"abcdef"}, {}, u"cdef"_s, 4},
        {{}, u"\r"_s, {}, {"abcdef", "gh\r"}, {u"fgh"_s}, {}, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringList(c.frames).join(u'|').toStdString() + " from " +
                     c.blocks.value(0).toStdString());
        // A new module for each case, so the rest of one case can't be put in front of the next
        // one's first block.
        TComModule module;
        FrameCollector got(module);
        TComPortPars &pars = module.ComPortPars();
        pars.StartCode = c.start;
        pars.EndCode = c.end;
        pars.ComPortParsOpts = c.opts;
        pars.HandleType = dhtStdDataEvent;
        // With size 4, "abcdef" leaves "cdef"; "gh\r" then makes "cdefgh\r", whose newest four
        // characters are "fgh\r", hence the frame "fgh".
        if (c.bufSize > 0)
            pars.ComReciveBufSize = c.bufSize;
        for (const QByteArray &block : c.blocks)
            module.ProcessReadData(block);
        EXPECT_EQ(got.frames, c.frames);
        EXPECT_EQ(module.ComPortBuffersRead, c.rest);
        // The raw event gets the blocks exactly as they came in, whatever the codes, options or
        // buffer size do to the frames.
        EXPECT_EQ(got.raw, c.blocks);
    }
}

TEST(SerialEvents, NoHandlingKeepsNoBufferAndDeferredEventsComeLater)
{
    ensureCoreApplication();
    TComModule module;
    FrameCollector got(module);
    // HandleType is still the default here: the raw event fires, but no frame is made and nothing
    // is kept for later.
    module.ProcessReadData("A\r");
    EXPECT_EQ(got.raw.size(), 1);
    EXPECT_TRUE(got.frames.isEmpty());
    EXPECT_TRUE(module.ComPortBuffersRead.isEmpty());

    module.ComPortPars().HandleType = dhtStdDataEvent;
    module.ComModuleOpts = cmOverThreadSynchronizedEvents;
    module.ProcessReadData("B");
    // Still the one raw block from the first step: with synchronized events, both the raw block
    // and the frame "B" wait until messages are processed.
    EXPECT_EQ(got.raw.size(), 1);
    EXPECT_TRUE(got.frames.isEmpty());
    AppProcessMessages();
    EXPECT_EQ(got.raw.size(), 2);
    EXPECT_EQ(got.frames, QStringList{u"B"_s});
}

TEST(SerialEvents, KeysWithoutDisplayGoToTheDataEvents)
{
    ensureCoreApplication();
    // With a display the blocks would be typed as keys, and the fallback to the data events could
    // not be seen.
    if (x11DisplayAvailable())
        GTEST_SKIP() << "this program runs with a display";
    TComModule module;
    FrameCollector got(module);
    module.ComPortPars().HandleType = dhtKeyboardEvent;
    // Stands before the first block, so the error line is caught whichever block causes it; two
    // blocks must still log it only once.
    LoggedCodes codes;
    module.ProcessReadData("123");
    module.ProcessReadData("45");
    EXPECT_EQ(got.frames, (QStringList{u"123"_s, u"45"_s}));
    EXPECT_EQ(codes.codes.count(cErrCodeFileIO), 1) << "one line says why";
}

TEST(SerialEvents, PollTimerReadsFramesFromThePort)
{
    ensureCoreApplication();
    PtyPair pair;
    if (!pair.start())
        GTEST_SKIP() << "socat is not installed";
    // The module knows the port only by its number, so the path has to be set before it connects.
    setSerialDevicePath(3, pair.endA());
    QString error;
    std::unique_ptr<SerialDevice> peer = openSystemSerialDevice(pair.endB(), error);
    ASSERT_TRUE(peer) << error.toStdString();

    TComModule module;
    module.SetComPortNr(3);
    FrameCollector got(module);
    TComPortPars &pars = module.ComPortPars();
    pars.ComPortParsOpts = cppoOverTimer;
    pars.HandleType = dhtStdDataEvent;
    pars.EndCode = u"\r"_s;
    ASSERT_TRUE(module.ComSetParamsExAndConnect(true, true));
    peer->write("A\rB", 3, 100);
    processEventsUntil([&] { return !got.frames.isEmpty(); });
    EXPECT_EQ(got.frames, QStringList{u"A"_s});
    EXPECT_EQ(module.ComPortBuffersRead, u"B"_s);

    // The port closes and the timer opens it again (reconnect on timer was asked).
    module.ComDisconnect(false);
    processEventsUntil([&] { return module.ComConnected(); });
    peer->write("C\r", 2, 100);
    processEventsUntil([&] { return got.frames.size() >= 2; });
    // The "B" left from before the disconnect is gone: the frame is "C", not "BC".
    EXPECT_EQ(got.frames, (QStringList{u"A"_s, u"C"_s}));

    // Only the count is reported, nothing is read.
    module.ComPortPars().ComPortParsOpts = {};
    QList<int32_t> counts;
    module.ComPortPars().OnDataAvailable = [&counts](uint8_t Port, int32_t Count) {
        EXPECT_EQ(Port, 3);
        counts.append(Count);
    };
    ASSERT_TRUE(module.ComSetParamsExAndConnect(true, false));
    peer->write("12345", 5, 100);
    // Two reports are awaited because unread bytes are reported again; the last count has to be
    // the full 5, even if the first came while bytes were still arriving.
    processEventsUntil([&] { return counts.size() >= 2; });
    ASSERT_GE(counts.size(), 2);
    EXPECT_EQ(counts.last(), 5);
    EXPECT_EQ(module.AvailableToRead(), 5);
    clearSerialDevicePaths();
}
