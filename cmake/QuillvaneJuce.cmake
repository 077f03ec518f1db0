# JUCE's modules are INTERFACE libraries whose sources travel to every target that links
# them. They are linked PRIVATE into this one static library, so they are compiled exactly
# once; their include folders and definitions are re-exported to users (as system headers,
# so our warning flags do not reach JUCE's code).

pkg_check_modules(QUILLVANE_JUCE_CODECS REQUIRED IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg)

add_library(quillvane_juce STATIC "${CMAKE_CURRENT_LIST_DIR}/JuceLibrary.cpp")

target_link_libraries(quillvane_juce
  PRIVATE
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra
    juce::juce_audio_basics
    juce::juce_audio_devices
    juce::juce_audio_formats
    juce::juce_audio_processors
    juce::juce_audio_utils
  PUBLIC
    PkgConfig::QUILLVANE_JUCE_CODECS
    juce::pkgconfig_JUCE_IMG_LINUX_DEPS
    Threads::Threads
    ${CMAKE_DL_LIBS})

# JUCE's own code keeps line tables and function names, so backtraces through it read as usual,
# but not the variable information, which is costly to produce for its large files.
target_compile_options(quillvane_juce PRIVATE -g1)

target_compile_definitions(quillvane_juce
  PRIVATE
    JUCE_STANDALONE_APPLICATION=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_VST=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_PLUGINHOST_AU=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_ALSA=1
    JUCE_JACK=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_USE_XRANDR=1
    JUCE_USE_XINERAMA=1
    JUCE_USE_XCURSOR=1
    # The self-checks and the Workspace's shutdown pump the message loop themselves.
    JUCE_MODAL_LOOPS_PERMITTED=1)

target_include_directories(quillvane_juce SYSTEM
  INTERFACE $<TARGET_PROPERTY:quillvane_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(quillvane_juce
  INTERFACE $<TARGET_PROPERTY:quillvane_juce,COMPILE_DEFINITIONS>)
