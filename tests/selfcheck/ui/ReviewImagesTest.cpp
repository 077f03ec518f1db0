/*
 * Tests the two helpers that put UI review images on disk. reviewImageFolder reads
 * QUILLVANE_REVIEW_OUTPUT and either returns an empty path, or creates and returns that folder, or
 * throws the text it was given. writeReviewImage renders a component to a PNG and throws its file
 * text or its render text. The fixture starts JUCE's GUI support, gives each test a scratch folder
 * and a 64 by 40 solid-colour component, and writeFails turns one write into its failure text or
 * "written".
 */
#include "selfcheck/harness/ReviewImages.h"

#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Fills with one solid colour everywhere, so any pixel of the written image can be compared
// exactly.
class Swatch final : public juce::Component
{
public:
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::darkcyan); }
};

// Reads the whole file as bytes; a missing file reads as empty.
std::string bytesOf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

class ReviewImagesTest : public ::testing::Test
{
protected:
    // swatch is given a size here; a Swatch left without one gets the render text in the last
    // test.
    ReviewImagesTest() { swatch.setSize(64, 40); }

    std::string writeFails(const std::filesystem::path& file)
    {
        try
        {
            writeReviewImage(swatch, file, "Could not write a UI review image.");
        }
        catch (const std::runtime_error& error)
        {
            return error.what();
        }
        return "written";
    }

    // Declared before swatch, so JUCE starts before the component is built and shuts down only
    // after it is destroyed, because members are destroyed in reverse order.
    juce::ScopedJuceInitialiser_GUI gui;
    tests::TemporaryDirectory scratch;
    Swatch swatch;
};

TEST_F(ReviewImagesTest, WithoutTheVariableNothingIsCreated)
{
    // With set true the variable exists but is empty; with set false it is removed after the
    // scoped variable was made. Both must give an empty path.
    for (const bool set : { true, false })
    {
        const tests::ScopedEnvironmentVariable output("QUILLVANE_REVIEW_OUTPUT", "");
        if (!set)
            ::unsetenv("QUILLVANE_REVIEW_OUTPUT");
        EXPECT_TRUE(reviewImageFolder("Cannot create the requested UI review directory.").empty());
    }
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

TEST_F(ReviewImagesTest, TheFolderIsMadeOrItsTextIsTheFailure)
{
    const std::filesystem::path nested = scratch / "shots" / "desktop";
    {
        const tests::ScopedEnvironmentVariable output("QUILLVANE_REVIEW_OUTPUT", nested.string());
        EXPECT_EQ(reviewImageFolder("folder text"), nested);
        // The second call finds the folder already there and must return it rather than fail.
        EXPECT_EQ(reviewImageFolder("folder text"), nested) << "an existing folder is fine";
    }
    std::ofstream(scratch / "file") << "x";
    const tests::ScopedEnvironmentVariable output("QUILLVANE_REVIEW_OUTPUT",
                                                  (scratch / "file" / "below").string());
    // The inner catch checks the text and rethrows, so EXPECT_THROW still sees the
    // std::runtime_error.
    EXPECT_THROW(
        {
            try
            {
                (void)reviewImageFolder("Cannot create the requested UI review directory.");
            }
            catch (const std::runtime_error& error)
            {
                EXPECT_STREQ(error.what(), "Cannot create the requested UI review directory.");
                throw;
            }
        },
        std::runtime_error);
}

TEST_F(ReviewImagesTest, ALargerOldFileIsReplacedByTheWholeImage)
{
    const std::filesystem::path file = scratch / "windows-home.png";
    // A million-byte file sits at the name. The new image must truncate it, so the result is under
    // a million bytes, starts with the PNG signature and decodes to the 64 by 40 swatch.
    std::ofstream(file, std::ios::binary) << std::string(1'000'000, 'z');
    ASSERT_EQ(writeFails(file), "written");
    const std::string bytes = bytesOf(file);
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_LT(bytes.size(), 1'000'000u);
    EXPECT_EQ(bytes.substr(0, 4), "\x89PNG");
    const juce::Image image = juce::ImageFileFormat::loadFrom(juce::File(file.string()));
    EXPECT_EQ(image.getWidth(), 64);
    EXPECT_EQ(image.getHeight(), 40);
    EXPECT_EQ(image.getPixelAt(10, 10).getARGB(), juce::Colours::darkcyan.getARGB());
}

TEST_F(ReviewImagesTest, APipeALinkOrAFolderAtTheNameIsNeverWrittenThrough)
{
    const std::filesystem::path target = scratch / "target.txt";
    std::ofstream(target) << "keep me";
    std::filesystem::create_symlink(target, scratch / "link.png");
    ASSERT_EQ(::mkfifo((scratch / "pipe.png").c_str(), 0600), 0);
    std::filesystem::create_directory(scratch / "folder.png");
    // A link, a pipe and a folder at the name each fail with the file text. The link's target
    // keeps its text, and the link stays a link.
    for (const char* name : { "link.png", "pipe.png", "folder.png" })
        EXPECT_EQ(writeFails(scratch / name), "Could not write a UI review image.") << name;
    EXPECT_EQ(bytesOf(target), "keep me");
    EXPECT_TRUE(std::filesystem::is_symlink(scratch / "link.png"));
    // A missing parent folder is not created, so the write fails.
    EXPECT_EQ(writeFails(scratch / "missing" / "x.png"), "Could not write a UI review image.");
}

TEST_F(ReviewImagesTest, AnImageThatCannotBeRenderedHasItsOwnText)
{
    Swatch empty;
    // The unsized Swatch gets the render text even though its path cannot be written either, so
    // rendering is tried before the file. swatch renders and then gets the file text.
    for (const auto& [component, expected] :
         { std::pair<juce::Component*, std::string> { &empty, "render text" }, { &swatch, "file text" } })
    {
        std::string text = "written";
        try
        {
            writeReviewImage(*component, scratch / "missing" / "x.png", "file text", "render text");
        }
        catch (const std::runtime_error& error)
        {
            text = error.what();
        }
        EXPECT_EQ(text, expected);
    }
    // Neither failing write created the missing folder.
    EXPECT_FALSE(std::filesystem::exists(scratch / "missing"));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
