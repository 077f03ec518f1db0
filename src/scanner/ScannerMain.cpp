// The plug-in scanner: loads one VST3 module in a process of its own and reports what it
// holds. Until scanning is available every command line is refused as a usage error.

int main(int, char**)
{
    constexpr int usageError = 64;
    return usageError;
}
