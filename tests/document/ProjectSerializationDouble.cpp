/*
 * Defines the test program's validateProjectSerialization, which counts every call and throws
 * std::invalid_argument while a refusal is set. Constructing a ProjectSerializationDouble resets
 * the count and sets the refusal. Destroying it clears only the refusal, so the count carries over
 * until the next one is constructed.
 */
#include "document/ProjectSerializationDouble.h"

#include <utility>

#include <stdexcept>

namespace quillvane
{
namespace
{

std::size_t checkCalls = 0;
std::string activeRefusal;

} // namespace

void validateProjectSerialization(const Song&)
{
    ++checkCalls;
    if (!activeRefusal.empty())
        throw std::invalid_argument(activeRefusal);
}

namespace tests
{

ProjectSerializationDouble::ProjectSerializationDouble(std::string refusal)
{
    checkCalls = 0;
    activeRefusal = std::move(refusal);
}

ProjectSerializationDouble::~ProjectSerializationDouble()
{
    activeRefusal.clear();
}

std::size_t ProjectSerializationDouble::calls() const noexcept
{
    return checkCalls;
}

} // namespace tests
} // namespace quillvane
