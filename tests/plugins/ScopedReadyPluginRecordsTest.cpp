// Ready records a self-check admits for modules it scanned itself: they match under the catalog's
// rule (location and fingerprint) only while the scope lives, only when ready and fingerprinted,
// and an inner scope gives the outer one back when it ends.

#include "plugins/ReadyPluginRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

PluginCatalogEntry record(const std::string& location, const std::string& fingerprint, std::int32_t status)
{
    PluginCatalogEntry entry;
    entry.format = "VST3";
    entry.identifier = location;
    entry.location = location;
    entry.fingerprint = fingerprint;
    entry.status = status;
    return entry;
}

TEST(ScopedReadyPluginRecords, AdmitsReadyFingerprintedModulesOnlyWhileItLives)
{
    {
        const ScopedReadyPluginRecords outer({ record("/m/A.vst3", "aa", PluginCatalogStatus::ready),
                                               record("/m/B.vst3", "bb", PluginCatalogStatus::scanFailed),
                                               record("/m/C.vst3", "", PluginCatalogStatus::ready) });
        EXPECT_TRUE(readyPluginRecordMatches("/m/A.vst3", "aa"));
        EXPECT_FALSE(readyPluginRecordMatches("/m/A.vst3", "changed")) << "a module rewritten since its scan";
        EXPECT_FALSE(readyPluginRecordMatches("/m/B.vst3", "bb")) << "not ready";
        EXPECT_FALSE(readyPluginRecordMatches("/m/C.vst3", "")) << "no fingerprint";
        {
            const ScopedReadyPluginRecords inner({ record("/m/D.vst3", "dd", PluginCatalogStatus::ready) });
            EXPECT_TRUE(readyPluginRecordMatches("/m/D.vst3", "dd"));
            EXPECT_FALSE(readyPluginRecordMatches("/m/A.vst3", "aa"));
        }
        EXPECT_TRUE(readyPluginRecordMatches("/m/A.vst3", "aa")) << "the outer set is back";
        EXPECT_FALSE(readyPluginRecordMatches("/m/D.vst3", "dd"));
    }
    EXPECT_FALSE(readyPluginRecordMatches("/m/A.vst3", "aa"));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
