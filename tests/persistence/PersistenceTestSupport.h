#pragma once

#include "persistence/ProjectFileVersion.h"
#include "platform/Sha256.h"
#include "platform/WindowsFileIdentity.h"

#include "support/FileFaultScope.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace quillvane::testing
{

// A scratch folder with a real parent chain and no file-layer fault left armed afterwards.
class PersistenceTest : public ::testing::Test
{
protected:
    tests::TemporaryDirectory temporary;
    const tests::FileFaultScope faults;
    std::filesystem::path root = std::filesystem::canonical(temporary.path());

    static platform::WindowsFileIdentity identityOf(const std::filesystem::path& path)
    {
        platform::WindowsFileIdentity identity;
        if (platform::queryPathIdentity(path, identity) != 0)
            throw std::runtime_error("cannot inspect " + path.string());
        return identity;
    }

    static std::string longIdentity(const std::filesystem::path& path)
    {
        return fileIdentityText(identityOf(path), false);
    }

    static std::string shortIdentity(const std::filesystem::path& path)
    {
        return fileIdentityText(identityOf(path), true);
    }

    // The version text a regular file should have: its long identity and the digest of its bytes.
    static std::string expectedFileVersion(const std::filesystem::path& path)
    {
        return longIdentity(path) + ":" + platform::sha256Hex(tests::readTestFile(path));
    }

    // Gives the file new times without touching its bytes.
    static void touch(const std::filesystem::path& path, long seconds)
    {
        const struct timespec times[2] = { { seconds, 0 }, { seconds, 0 } };
        if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
            throw std::runtime_error("cannot touch " + path.string());
    }
};

} // namespace quillvane::testing
