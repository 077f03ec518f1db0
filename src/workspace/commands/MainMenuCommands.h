#pragma once

// The command ids of the main menus. Menu items, keyboard shortcuts, the Undo History window and
// the timeline clip context menu all name a command by one of these numbers, and the dispatcher
// turns it back into an action; the numbers are part of the program's vocabulary and never
// change meaning. Ranges: 1000s File, 2000s Edit, 3000-3099 View, 4000s Track, 5000s Transport,
// 6000s Tools, 7000s Help, 8000s Clip, 9000s tools and grid, 10000+ templates, 11000+ demos.
namespace quillvane::desktop::command
{
// File
inline constexpr int home = 1013;
inline constexpr int newProject = 1001;
inline constexpr int openProject = 1002;
inline constexpr int save = 1003;
inline constexpr int saveAs = 1004;
inline constexpr int importAudio = 1005;
inline constexpr int importMidi = 1006;
inline constexpr int exportSong = 1007;
inline constexpr int exportAiffMix = 1008;
inline constexpr int exportMidiFile = 1009;
inline constexpr int exportMidiStems = 1010;
inline constexpr int exportStems = 1011;
inline constexpr int quit = 1012;
inline constexpr int exportLoopOrSelection = 1050;
inline constexpr int exportAdvancedRouting = 1051;
inline constexpr int quickMp3Song = 1052;
inline constexpr int quickMp3AllStems = 1053;
inline constexpr int quickMp3SelectedStems = 1054;
inline constexpr int quickMp3PatternLoop = 1055;
inline constexpr int importAudioOrMidi = 1060;
inline constexpr int firstTemplate = 10000; // + position in the project template table
inline constexpr int firstDemo = 11000;     // + position in the same table

// Edit
inline constexpr int undo = 2001;
inline constexpr int redo = 2002;
inline constexpr int quantizeTrack = 2003;
inline constexpr int extendArrangement = 2004;
inline constexpr int cut = 2005;
inline constexpr int copy = 2006;
inline constexpr int paste = 2007;
inline constexpr int deleteSelection = 2008;
inline constexpr int selectAll = 2009;
inline constexpr int duplicate = 2010;
inline constexpr int undoHistory = 2060;

// View: 3000-3099, built and carried out by the Workspace's view commands.
inline constexpr int firstView = 3000;
inline constexpr int lastView = 3099;
inline constexpr int firstAppearance = 3060; // 3060-3064: the appearance commands
inline constexpr int lastAppearance = 3064;

// Track
inline constexpr int addMidiTrack = 4001;
inline constexpr int addAudioTrack = 4002;
inline constexpr int renameTrack = 4003;
inline constexpr int deleteTrack = 4004;
inline constexpr int loadSample = 4005;
inline constexpr int starterDrumRack = 4006;
inline constexpr int starter808 = 4007;
inline constexpr int chooseInstrument = 4008;
inline constexpr int addEffect = 4009;
inline constexpr int manageEffects = 4010;
inline constexpr int muteTrack = 4011;
inline constexpr int soloTrack = 4012;
inline constexpr int bounceTrack = 4013;
inline constexpr int freezeTrack = 4014;
inline constexpr int unfreezeTrack = 4015;
inline constexpr int duplicateTrack = 4050;
inline constexpr int trackFolders = 4060;

// Transport
inline constexpr int playPause = 5001;
inline constexpr int stop = 5002;
inline constexpr int recordOrFinish = 5003;
inline constexpr int quickAudioTake = 5004;
inline constexpr int goToStart = 5005;
inline constexpr int previousBar = 5006;
inline constexpr int nextBar = 5007;
inline constexpr int goToEnd = 5008;
inline constexpr int loopPlayback = 5009;
inline constexpr int metronome = 5010;
inline constexpr int playSong = 5011;
inline constexpr int playPattern = 5012;
inline constexpr int liveKeyboard = 5013;
inline constexpr int tempoAndMeter = 5014;
inline constexpr int tapTempo = 5015;
inline constexpr int markersAndLoop = 5016;
inline constexpr int allNotesOff = 5017;
inline constexpr int firstCountIn = 5300;         // + the count-in selector's id (1-3)
inline constexpr int firstPositionDisplay = 5400; // + the position-display selector's id (1-6)
inline constexpr int recordingSetup = 5501;
inline constexpr int takeLanes = 5502;
inline constexpr int saveRecordingRecovery = 5503;
inline constexpr int loopSelectedClips = 5510;
inline constexpr int fitSong = 5511; // no menu item: the Ctrl+0 shortcut only
inline constexpr int clearLoopRange = 5512;
inline constexpr int editLoopRange = 5513;
inline constexpr int recoverRecentMidi = 5560;

// Tools
inline constexpr int audioSettings = 6001;
inline constexpr int scanPlugins = 6002;
inline constexpr int addPluginFolder = 6003;
inline constexpr int cancelPluginScan = 6004;
inline constexpr int reconnectAudio = 6005;
inline constexpr int quantizePattern = 6006;
inline constexpr int patternSettings = 6007;
inline constexpr int tempoMapTools = 6008;
inline constexpr int midiGrooveTemplates = 8062;
inline constexpr int firstTimelineTool = 9000; // + the Workspace's tool number (1-10)
inline constexpr int firstPianoTool = 9100;    // + the piano tool id (1-6)
inline constexpr int firstGrid = 9200;         // + the grid selector's id (1-4)

// Help
inline constexpr int userGuide = 7001;
inline constexpr int startHere = 7002;
inline constexpr int keyboardShortcuts = 7003;
inline constexpr int about = 7004;

// Clip
inline constexpr int duplicateClips = 8001;
inline constexpr int splitClip = 8002;
inline constexpr int deleteClips = 8003;
inline constexpr int reverseAudio = 8004;
inline constexpr int fades = 8005;
inline constexpr int followTempo = 8006;
inline constexpr int makePatternUnique = 8007;
inline constexpr int joinClips = 8008;
inline constexpr int copyClips = 8009;
inline constexpr int cutClips = 8010;
inline constexpr int pasteClips = 8011;
inline constexpr int selectTrackClips = 8012;
inline constexpr int recordingCleanup = 8060;
inline constexpr int pitchEditing = 8061;
inline constexpr int audioGrooveTemplates = 8063;
inline constexpr int audioTiming = 8064;
inline constexpr int bounceClips = 8080;
inline constexpr int selectAllClips = 8081;
} // namespace quillvane::desktop::command
