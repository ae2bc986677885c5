#pragma once
// Passwords given on the command line stay out of process lists: `ps` and
// /proc/PID/cmdline read the program's own argument memory, which is
// overwritten once the arguments have been copied.

namespace brinvalk::cli::util {

// Overwrites with 'x' every password in `argv`: the value of --http-password
// and --password (as the next argument, after '=' or inside a wget command
// text), of the wgetrc commands naming a password, and the password of a
// URL's login (scheme://user:password@host). Nothing else changes.
void hide_secret_arguments(int argc, char** argv);

}  // namespace brinvalk::cli::util
