#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace quillvane::tests
{

// Sets an environment variable for the lifetime of the scope and puts the old value back.
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable(const char* name, const std::string& value)
        : name_(name)
    {
        if (const char* current = std::getenv(name))
            previous_ = current;
        ::setenv(name, value.c_str(), 1);
    }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;
    ~ScopedEnvironmentVariable()
    {
        if (previous_.has_value())
            ::setenv(name_, previous_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> previous_;
};

} // namespace quillvane::tests
