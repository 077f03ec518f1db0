#pragma once

#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace quillvane::tests
{

// Runs the edit and returns its refusal text ("" when it is accepted); checks that a refused edit
// left the song alone.
inline std::string refusalOf(Song& song, const std::function<void(Song&)>& edit)
{
    const Song before = song;
    try
    {
        edit(song);
    }
    catch (const std::invalid_argument& error)
    {
        EXPECT_EQ(song, before) << "a refused edit changed the song";
        return error.what();
    }
    return {};
}

} // namespace quillvane::tests
