#pragma once

#include "engine/render/RenderFixture.h"

#include <string>
#include <vector>

namespace quillvane::tests
{

// An engine under the control operations, driven by the deterministic hooks. Tracks carry no
// plug-in unless a test adds one.
class ControlFixture : public RenderFixture
{
protected:
    static Track plainTrack(const std::string& id, const std::string& name)
    {
        Track t = track(id, name, "");
        t.gain = 0.65f;
        t.pan = 0.0f;
        return t;
    }

    static RoutingNode bus(const std::string& id, std::int32_t type = 0)
    {
        RoutingNode node;
        node.id = id;
        node.name = id;
        node.type = type;
        return node;
    }

    static Send sendTo(const std::string& id, const std::string& target, float level = 0.5f)
    {
        Send send;
        send.id = id;
        send.targetId = target;
        send.level = level;
        return send;
    }

    static Note note(const std::string& id, std::int64_t start)
    {
        Note n;
        n.id = id;
        n.start = start;
        n.length = 480;
        n.pitch = 60;
        n.velocity = 100;
        return n;
    }

    // Two tracks into bus "B", a third into return "A", at 120 BPM in 4/4 over eight bars.
    static Song routedSong()
    {
        Song s = song(8);
        Track one = plainTrack("one", "One");
        one.outputTarget = "B";
        Track two = plainTrack("two", "Two");
        two.outputTarget = "B";
        Track three = plainTrack("three", "Three");
        three.outputTarget = "A";
        three.sends.push_back(sendTo("s1", "B"));
        one.notes.push_back(note("n1", 0));
        s.tracks = { one, two, three };
        s.routingNodes = { bus("B"), bus("A", 1) };
        return s;
    }

    // Runs the operation and checks that it throws exactly this exception with this text.
    template <typename Exception, typename Operation>
    static void expectRefusal(Operation&& operation, const std::string& text)
    {
        try
        {
            operation();
            ADD_FAILURE() << "no refusal, expected: " << text;
        }
        catch (const Exception& error)
        {
            EXPECT_EQ(std::string(error.what()), text);
        }
    }

    std::vector<float> scratchLeft = std::vector<float>(512);
    std::vector<float> scratchRight = std::vector<float>(512);

    // One block through the test hook, as a device thread would render it.
    void block(int frames = 512)
    {
        engine->processTestAudioBlock(scratchLeft.data(), scratchRight.data(), frames);
    }
};

} // namespace quillvane::tests
