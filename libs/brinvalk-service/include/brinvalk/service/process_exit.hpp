#pragma once
// What a program of the service does right before an exit that runs no
// destructors (`_exit`): the command line after Ctrl-C, the desktop after
// Quit. Renderers still open then (a crawl stopped but not yet wound down)
// would leave their browser's profile folder in the temporary folder, and a
// crawl being set up its placeholder and half-built file.

namespace brinvalk::service {

// Kills every browser this process launched, removes their profile folders
// and the crawl-file claims not yet settled. Launches asked for afterwards fail.
void end_process_work();

}  // namespace brinvalk::service
