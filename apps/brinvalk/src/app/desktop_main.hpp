#pragma once
// The desktop program from process entry to the end of its event loop.
namespace brinvalk::desktop::app {

// Returns the process's exit status.
int desktop_main(int argc, char** argv);

}  // namespace brinvalk::desktop::app
