// MacAudioCaptureServiceTapTest.cpp - the capture service's input tap: bounded pool copies, drops
// instead of garbage or allocation, and the every-third-buffer level.
#include "CaptureServiceTestSupport.h"

#include "TavrinMac/Capture/CaptureEngine.h"

using namespace TavrinMac;
using namespace Tavrin::Testing;
using TavrinMac::Capture::CaptureItem;
using TavrinMac::Capture::CaptureTap;

TEST(CaptureTap, copiesIntoItsPoolUntilItIsExhaustedThenDropsAndCountsUntilBuffersReturn)
{
    auto channel = Platform::Async::makeChannel<CaptureItem>();
    auto dropped = std::make_shared<std::atomic<std::size_t>>(0);
    const AudioFormat format = AudioFormat::standard(48000, 2);
    CaptureTap tap(channel.sender, dropped);

    // No pool yet: nothing is copied, but the third buffer's level still travels.
    for (int i = 0; i < 3; ++i)
        tap.handle(*constantBuffer(format, 0.02f));
    EXPECT_EQ(dropped->load(), 3u);

    tap.preparePool(format, 8192);
    const std::size_t capacity = Capture::poolBufferCount(format, 8192);
    EXPECT_EQ(capacity, 59u); // about ten seconds at 48 kHz
    SharedAudioPCMBuffer source = constantBuffer(format, 0.5f);
    for (std::size_t i = 0; i < capacity + 2; ++i)
        tap.handle(*source);
    EXPECT_EQ(dropped->load(), 5u);
    // A larger buffer than the pool's does not fit and is not truncated.
    tap.handle(*constantBuffer(format, 0.5f, 8193));
    EXPECT_EQ(dropped->load(), 6u);
    channel.sender.finish();

    // Drain on a loop: every yielded copy holds the source's samples, in its own storage.
    Platform::Async::ManualLoop loop;
    std::vector<CaptureItem> items;
    auto drain = [](Platform::Async::ChannelReceiver<CaptureItem> receiver,
                     std::vector<CaptureItem>* out) -> Platform::Async::Task<void> {
        while (true) {
            std::optional<CaptureItem> item = co_await Platform::Async::next(receiver);
            if (!item)
                break;
            out->push_back(std::move(*item));
        }
    };
    Platform::Async::startTask(loop, drain(std::move(channel.receiver), &items));
    loop.runUntilIdle();
    std::size_t copies = 0, levels = 0;
    for (const auto& item : items) {
        copies += item.buffer ? 1 : 0;
        levels += item.level ? 1 : 0;
        if (item.buffer) {
            EXPECT_NE(item.buffer.get(), source.get());
            EXPECT_EQ(item.buffer->frameLength(), 8192u);
            EXPECT_EQ(item.buffer->floatChannel(1)[8191], -0.5f);
        }
    }
    EXPECT_EQ(copies, capacity);
    EXPECT_EQ(levels, (3 + capacity + 2 + 1) / 3);
    EXPECT_NEAR(*items.front().level, 0.5f, 1e-5f);

    // Once consumers let go, the pool serves again.
    items.clear();
    tap.handle(*source);
    EXPECT_EQ(dropped->load(), 6u);
}
