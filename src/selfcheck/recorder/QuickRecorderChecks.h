#pragma once

namespace quillvane::desktop
{

// Proves without audio hardware that the quick audio take recorder treats an interrupted take
// safely: it drives the recorder's device callbacks itself, on the message thread, with a
// stand-in device ("Synthetic quick recorder", 48,000 Hz, input 0) and 128-frame blocks, in five
// scenarios: interrupted takes keep their prefix in the file the refusal names (nine kinds of
// interruption), healthy silent, later-input mono and stereo takes are accepted, an empty
// interrupted take leaves nothing, a cancelled take leaves nothing, and impossible rates are
// refused before a file exists. Prints nothing; std::runtime_error at the first failure. Every
// take file lands in the temporary folder (TMPDIR).
void runQuickRecorderChecks();

} // namespace quillvane::desktop
