/*
 * Tests two services for plug-in modules. moduleFingerprint hashes a path together with the write
 * times, sizes and names beneath it, so any change to a file or bundle moves the value. The
 * architecture probes read ELF or PE headers from a file or from a bundle's binary. Local helpers
 * rebuild the expected hash with 64-bit FNV-1a, build VST3-style bundles around a copy of the
 * running test executable, and write bare ELF headers. A set cancel flag makes moduleFingerprint
 * return an empty string.
 */
#include "plugins/ModuleFingerprint.h"

#include "plugins/PluginTestSupport.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

// 64-bit FNV-1a: starting from the offset basis, each byte is XORed in and the result is
// multiplied by the prime. The result is printed as lowercase hex with no leading zeros, so it can
// be shorter than 16 digits.
std::string fnv1a(std::string_view bytes)
{
    std::uint64_t value = 14695981039346656037ull;
    for (const char byte : bytes)
        value = (value ^ static_cast<unsigned char>(byte)) * 1099511628211ull;
    // 17 characters hold 16 hex digits plus the terminator.
    char text[17] {};
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// Builds Name.vst3/Contents with an x86_64-linux binary copied from the running test program and a
// moduleinfo.json under Resources. The binary is therefore a real ELF image for the machine
// running the tests.
fs::path makeBundle(const fs::path& root, const std::string& stem)
{
    const fs::path bundle = root / (stem + ".vst3");
    fs::create_directories(bundle / "Contents" / "x86_64-linux");
    fs::create_directories(bundle / "Contents" / "Resources");
    tests::writeTestFile(bundle / "Contents" / "Resources" / "moduleinfo.json", "{}");
    fs::copy_file("/proc/self/exe", bundle / "Contents" / "x86_64-linux" / (stem + ".so"));
    return bundle;
}

// The first 64 bytes of an ELF header with the given class, byte order and machine.
std::string elfHeader(unsigned char elfClass, unsigned char byteOrder, std::uint16_t machine)
{
    // Byte 4 is the class (1 for 32-bit, 2 for 64-bit), byte 5 the byte order (1 little, 2 big),
    // byte 6 the version, and bytes 18-19 the machine field; every other byte stays zero.
    std::string header(64, '\0');
    header.replace(0, 4,
                   "\x7f"
                   "ELF");
    header[4] = static_cast<char>(elfClass);
    header[5] = static_cast<char>(byteOrder);
    header[6] = 1;
    const bool little = byteOrder == 1;
    // Big-endian puts the high byte first: machine 183 is written as 0x00 then 0xB7.
    header[18] = static_cast<char>(little ? machine & 0xff : machine >> 8);
    header[19] = static_cast<char>(little ? machine >> 8 : machine & 0xff);
    return header;
}

TEST(ModuleFingerprint, UnchangedBundleKeepsItsValueAndAnyChangeMovesIt)
{
    tests::TemporaryDirectory folder;
    const fs::path bundle = makeBundle(folder.path(), "Synth");
    const std::string original = moduleFingerprint(bundle, nullptr);
    ASSERT_FALSE(original.empty());
    EXPECT_EQ(moduleFingerprint(bundle, nullptr), original);
    // The value is lowercase hex digits only.
    EXPECT_EQ(original.find_first_not_of("0123456789abcdef"), std::string::npos);

    const fs::path info = bundle / "Contents" / "Resources" / "moduleinfo.json";
    const auto written = fs::last_write_time(info);
    // Moving moduleinfo.json's write time by three seconds changes the value, and restoring the
    // time restores the value. The hash therefore follows the stored time and nothing else that
    // changed in between.
    fs::last_write_time(info, written + std::chrono::seconds(3));
    const std::string touched = moduleFingerprint(bundle, nullptr);
    EXPECT_NE(touched, original);
    fs::last_write_time(info, written);
    EXPECT_EQ(moduleFingerprint(bundle, nullptr), original);

    // A rename also gives the folder a new write time; keep it so only the name differs.
    const fs::path resources = bundle / "Contents" / "Resources";
    const auto folderWritten = fs::last_write_time(resources);
    fs::rename(info, resources / "moduleinfo2.json");
    fs::last_write_time(resources, folderWritten);
    EXPECT_NE(moduleFingerprint(bundle, nullptr), original);

    // An added empty file also changes the value.
    tests::writeTestFile(bundle / "Contents" / "Resources" / "extra.txt", "");
    EXPECT_NE(moduleFingerprint(bundle, nullptr), original);
}

TEST(ModuleFingerprint, HashesPathWriteTimeAndSize)
{
    tests::TemporaryDirectory folder;
    const fs::path missing = folder / "Missing.vst3";
    // A missing path hashes to its own text alone.
    EXPECT_EQ(moduleFingerprint(missing, nullptr), fnv1a(missing.string()));

    // 2001-09-09 01:46:40 UTC plus 0.5 s: 100-ns units since 1601.
    const fs::path file = folder / "Effect.vst3";
    tests::writeTestFile(file, "12345");
    // Access and modification times both set to 1,000,000,000.5 seconds after the Unix epoch.
    const timespec times[2] = { { 1'000'000'000, 500'000'000 }, { 1'000'000'000, 500'000'000 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    // The hash input is the path, then the time as 100-ns units since 1601, then the size:
    // (1,000,000,000 + 11,644,473,600) × 10,000,000 + 5,000,000 = 126,444,736,005,000,000,
    // followed by "5" for the five bytes.
    EXPECT_EQ(moduleFingerprint(file, nullptr), fnv1a(file.string() + "126444736005000000" + "5"));
}

TEST(ModuleFingerprint, CancelReturnsNothing)
{
    tests::TemporaryDirectory folder;
    const fs::path bundle = makeBundle(folder.path(), "Synth");
    std::atomic<bool> cancel { true };
    // A set flag wins even for a missing path, which would otherwise hash to the path text.
    EXPECT_EQ(moduleFingerprint(bundle, &cancel), "");
    EXPECT_EQ(moduleFingerprint(folder / "Missing.vst3", &cancel), "");
    cancel = false;
    // Clearing the flag gives a normal value again.
    EXPECT_NE(moduleFingerprint(bundle, &cancel), "");
}

TEST(ModuleFingerprint, ElfMachinesNameTheirArchitecture)
{
    const struct
    {
        std::string header;
        const char* expected;
    } cases[] = {
        { elfHeader(2, 1, 62), "x86_64" },
        { elfHeader(1, 1, 3), "x86" },
        { elfHeader(2, 1, 183), "arm64" },
        { elfHeader(2, 2, 183), "arm64" },
        { elfHeader(2, 1, 40), "unknown" },
        { elfHeader(2, 3, 62), "unknown" },
        { elfHeader(2, 1, 62).substr(0, 63), "unknown" },
        { "MZ" + std::string(62, '\0'), "unknown" },
    };
    // x86-64, i386 and AArch64 machine values map to names, and AArch64 does so in either byte
    // order. An unmapped machine, a byte order of 3, a header one byte short and a PE-style start
    // all read as unknown.
    for (const auto& c : cases)
        EXPECT_EQ(elfArchitecture(c.header), c.expected);
}

TEST(ModuleFingerprint, ProbesRealBinariesAndBundles)
{
    tests::TemporaryDirectory folder;
    const fs::path payload = folder / "payload.bin";
    tests::writeTestFile(payload, std::string(200, 'x'));
    // objcopy (binutils) writes real ELF and PE images around the payload.
    tests::runTool("objcopy -I binary -O elf32-i386 -B i386 " + tests::quoted(payload) + " " +
                   tests::quoted(folder / "i386.vst3"));
    tests::runTool("objcopy -I binary -O elf64-x86-64 -B i386:x86-64 " + tests::quoted(payload) + " " +
                   tests::quoted(folder / "x64.vst3"));
    tests::runTool("objcopy -I binary -O pei-x86-64 -B i386:x86-64 " + tests::quoted(payload) + " " +
                   tests::quoted(folder / "windows.vst3"));
    // A bare AArch64 header followed by filler text is enough for the ELF probe.
    tests::writeTestFile(folder / "arm.vst3", elfHeader(2, 1, 183) + "rest of the binary");
    tests::writeTestFile(folder / "text.vst3", std::string(100, 't'));
    tests::writeTestFile(folder / "short.vst3", elfHeader(2, 1, 62).substr(0, 63));

    EXPECT_EQ(moduleArchitecture(folder / "i386.vst3"), "x86");
    EXPECT_EQ(moduleArchitecture(folder / "x64.vst3"), "x86_64");
    EXPECT_EQ(moduleArchitecture(folder / "arm.vst3"), "arm64");
    // moduleArchitecture reports unknown for the PE image objcopy wrote; the PE rule is checked
    // through portableExecutableArchitecture below.
    EXPECT_EQ(moduleArchitecture(folder / "windows.vst3"), "unknown");
    EXPECT_EQ(moduleArchitecture(folder / "text.vst3"), "unknown");
    EXPECT_EQ(moduleArchitecture(folder / "short.vst3"), "unknown");
    // A missing file reads as unknown rather than throwing.
    EXPECT_EQ(moduleArchitecture(folder / "missing.vst3"), "unknown");

    // A bundle is probed through its binary: the copied test executable gives x86_64.
    EXPECT_EQ(moduleArchitecture(makeBundle(folder.path(), "Synth")), "x86_64");
    const fs::path armOnly = folder / "Arm.vst3";
    fs::create_directories(armOnly / "Contents" / "aarch64-linux");
    fs::copy_file(folder / "arm.vst3", armOnly / "Contents" / "aarch64-linux" / "Arm.so");
    // A bundle whose only binary sits under aarch64-linux reads as unknown, even though that
    // binary is arm64.
    EXPECT_EQ(moduleArchitecture(armOnly), "unknown");

    // The Windows rule on the PE image objcopy wrote, and on edited copies of it.
    const std::string image = tests::readTestFile(folder / "windows.vst3");
    EXPECT_EQ(portableExecutableArchitecture(image), "x86_64");
    std::string edited = image;
    // Byte 60 holds the offset of the PE signature; the machine field sits 4 bytes after it,
    // little-endian.
    const auto peOffset = static_cast<std::size_t>(static_cast<unsigned char>(image[60]));
    for (const auto& [machine, expected] :
         { std::pair { 0x014C, "x86" }, { 0xAA64, "arm64" }, { 0x0200, "unknown" } })
    {
        edited[peOffset + 4] = static_cast<char>(machine & 0xff);
        edited[peOffset + 5] = static_cast<char>(machine >> 8);
        EXPECT_EQ(portableExecutableArchitecture(edited), expected);
    }
    // An image too short to hold the offset at byte 60 reads as unknown.
    EXPECT_EQ(portableExecutableArchitecture(image.substr(0, 63)), "unknown");
    edited = image;
    edited[60] = 0x01;
    edited[61] = 0x00;
    edited[62] = 0x00;
    edited[63] = 0x01; // 16,777,217
    // An offset far past the end of the image also reads as unknown.
    EXPECT_EQ(portableExecutableArchitecture(edited), "unknown");
}

TEST(ModuleFingerprint, UndeterminableTypeThrows)
{
    tests::TemporaryDirectory folder;
    fs::create_symlink(folder / "loop-a", folder / "loop-b");
    fs::create_symlink(folder / "loop-b", folder / "loop-a");
    // Two links pointing at each other form a loop, so the file type cannot be found and the probe
    // throws. The fingerprint still returns a value.
    EXPECT_THROW((void)moduleArchitecture(folder / "loop-a"), fs::filesystem_error);
    EXPECT_FALSE(moduleFingerprint(folder / "loop-a", nullptr).empty());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
