/*
 * Tests the single-instance channel. The first SingleInstanceListener::tryListen in a folder wins,
 * and later tries get null while it lives. handOffToRunningInstance sends a working folder and a
 * command line to the listener's sink and returns true once they are delivered, or false with no
 * listener or an oversized message. singleInstanceFolder picks the channel folder from
 * XDG_RUNTIME_DIR or HOME and insists that it is private.
 */
#include "platform/SingleInstance.h"

#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace quillvane::platform
{
namespace QUILLVANE_FILE_LOCAL
{

// Collects hand-offs from the listener's sink. The test reads messages under the same mutex that
// the sink locks when it appends.
struct Received
{
    std::mutex mutex;
    std::vector<HandOff> messages;

    std::function<void(HandOff)> sink()
    {
        return [this](HandOff message)
        {
            const std::lock_guard lock(mutex);
            messages.push_back(std::move(message));
        };
    }
};

} // namespace QUILLVANE_FILE_LOCAL

TEST(SingleInstance, ASecondLaunchHandsItsCommandLineToTheRunningOne)
{
    const tests::TemporaryDirectory folder;
    QUILLVANE_FILE_LOCAL::Received received;
    auto running = SingleInstanceListener::tryListen(folder.path(), received.sink());
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(SingleInstanceListener::tryListen(folder.path(), {}), nullptr);

    const std::string commandLine = "\"my song.plv\" \xc3\xa9";
    // The messages are checked right after these calls return, so a true result means the sink has
    // already stored the message. Quotes, a space, non-ASCII bytes and an empty command line all
    // arrive unchanged.
    EXPECT_TRUE(
        handOffToRunningInstance(folder.path(), { "/home/u/music", commandLine }, std::chrono::seconds(30)));
    EXPECT_TRUE(handOffToRunningInstance(folder.path(), { "/", "" }, std::chrono::seconds(30)));
    {
        const std::lock_guard lock(received.mutex);
        ASSERT_EQ(received.messages.size(), 2u);
        EXPECT_EQ(received.messages[0].workingFolder, "/home/u/music");
        EXPECT_EQ(received.messages[0].commandLine, commandLine);
        EXPECT_EQ(received.messages[1].commandLine, "");
    }

    // Too large to hand over: refused without reaching the running instance.
    EXPECT_FALSE(handOffToRunningInstance(folder.path(), { "/", std::string(maxHandOffBytes, 'x') },
                                          std::chrono::seconds(30)));
    EXPECT_EQ(received.messages.size(), 2u);

    // Once it has gone, the next launch becomes the running instance.
    running.reset();
    EXPECT_NE(SingleInstanceListener::tryListen(folder.path(), received.sink()), nullptr);
}

TEST(SingleInstance, NoRunningInstanceMeansNoAnswer)
{
    const tests::TemporaryDirectory folder;
    // With no listener, the hand-off fails within its timeout instead of blocking.
    EXPECT_FALSE(handOffToRunningInstance(folder.path(), { "/", "x" }, std::chrono::milliseconds(200)));
}

TEST(SingleInstance, TheChannelFolderIsPrivateToTheUser)
{
    const tests::TemporaryDirectory runtime;
    {
        const tests::ScopedEnvironmentVariable variable("XDG_RUNTIME_DIR", runtime.path().string());
        const auto folder = singleInstanceFolder();
        EXPECT_EQ(folder, runtime / "quillvane");
        struct stat status
        {
        };
        ASSERT_EQ(::stat(folder.c_str(), &status), 0);
        // The folder is created with mode 0700. Once it is loosened to 0755, the call throws
        // rather than use it.
        EXPECT_EQ(status.st_mode & 0777, 0700u);

        ::chmod(folder.c_str(), 0755);
        EXPECT_THROW((void)singleInstanceFolder(), std::system_error);
    }
    const tests::TemporaryDirectory home;
    const tests::ScopedEnvironmentVariable noRuntime("XDG_RUNTIME_DIR", "");
    const tests::ScopedEnvironmentVariable variable("HOME", home.path().string());
    // An empty XDG_RUNTIME_DIR counts as unset, so the folder falls back to .cache under HOME.
    EXPECT_EQ(singleInstanceFolder(), home / ".cache" / "quillvane");
}

} // namespace quillvane::platform
