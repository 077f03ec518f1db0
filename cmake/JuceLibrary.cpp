// The JUCE module sources are attached to the quillvane_juce library by CMake; this file
// only gives the library a source of its own.
