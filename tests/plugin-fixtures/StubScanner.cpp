// A stand-in for the scanner program that does what the test running it asks, through the
// environment it inherits: QUILLVANE_STUB_PLAN lists steps separated by spaces, run in order.
//
//   copy        copy the file named by QUILLVANE_STUB_RESULT to the result path (argument 4)
//   link        make the result path a symbolic link to QUILLVANE_STUB_RESULT
//   say         write QUILLVANE_STUB_TEXT to standard error
//   noise:N     write N bytes to standard output
//   grandchild  start a child that waits forever; its process id goes to QUILLVANE_STUB_PIDFILE
//   grow        write the result file past 16 MiB, then wait forever
//   report      describe the arguments, working folder and open descriptors into
//               QUILLVANE_STUB_REPORT
//   sleep:MS    sleep MS milliseconds
//   exit:N      end with code N (without a plan step, the code is 0)

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void writeAll(int descriptor, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size())
    {
        const ssize_t wrote = ::write(descriptor, text.data() + done, text.size() - done);
        if (wrote <= 0)
            return;
        done += static_cast<std::size_t>(wrote);
    }
}

void report(int argumentCount, char** arguments)
{
    std::ostringstream out;
    char folder[4096] = {};
    if (::getcwd(folder, sizeof folder) != nullptr)
    {
        struct stat status
        {
        };
        ::stat(folder, &status);
        out << "cwd " << folder << "\nmode " << std::oct << (status.st_mode & 07777) << std::dec << "\n";
    }
    for (int i = 0; i < argumentCount; ++i)
        out << "arg " << arguments[i] << "\n";
    char input[4096] = {};
    if (::readlink("/proc/self/fd/0", input, sizeof input - 1) > 0)
        out << "stdin " << input << "\n";
    if (DIR* descriptors = ::opendir("/proc/self/fd"))
    {
        out << "fds";
        while (const dirent* entry = ::readdir(descriptors))
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != ::dirfd(descriptors))
                out << " " << entry->d_name;
        out << "\n";
        ::closedir(descriptors);
    }
    std::ofstream(environment("QUILLVANE_STUB_REPORT"), std::ios::binary) << out.str();
}

} // namespace

int main(int argumentCount, char** arguments)
{
    const std::string resultPath = argumentCount > 4 ? arguments[4] : "";
    std::istringstream plan(environment("QUILLVANE_STUB_PLAN"));
    std::string step;
    while (plan >> step)
    {
        const auto colon = step.find(':');
        const std::string name = step.substr(0, colon);
        const long value = colon == std::string::npos ? 0 : std::atol(step.c_str() + colon + 1);
        if (name == "copy")
        {
            std::ifstream in(environment("QUILLVANE_STUB_RESULT"), std::ios::binary);
            std::ofstream(resultPath, std::ios::binary) << in.rdbuf();
        }
        else if (name == "link")
            (void)::symlink(environment("QUILLVANE_STUB_RESULT").c_str(), resultPath.c_str());
        else if (name == "say")
            writeAll(STDERR_FILENO, environment("QUILLVANE_STUB_TEXT"));
        else if (name == "noise")
            writeAll(STDOUT_FILENO, std::string(static_cast<std::size_t>(value), 'n'));
        else if (name == "grandchild")
        {
            const pid_t child = ::fork();
            if (child == 0)
                for (;;)
                    ::pause();
            std::ofstream(environment("QUILLVANE_STUB_PIDFILE")) << child << "\n";
        }
        else if (name == "grow")
        {
            std::ofstream out(resultPath, std::ios::binary);
            const std::string chunk(1 << 20, ' ');
            for (int i = 0; i < 17; ++i)
                out << chunk;
            out << ' ' << std::flush;
            for (;;)
                ::pause();
        }
        else if (name == "report")
            report(argumentCount, arguments);
        else if (name == "sleep")
            std::this_thread::sleep_for(std::chrono::milliseconds(value));
        else if (name == "exit")
            return static_cast<int>(value);
    }
    return 0;
}
