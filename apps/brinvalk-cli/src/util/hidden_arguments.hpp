#pragma once
// Passwords given on the command line stay out of process lists: `ps` and
// /proc/PID/cmdline read the program's own argument memory, which is
// overwritten once the arguments have been copied.
#include <string>

namespace brinvalk::cli::util {

// Overwrites with 'x' every password in `argv`: the value of --http-password
// and --password (as the next argument, after '=' or inside a wget command
// text), of the wgetrc commands naming a password, and the password of a
// URL's login (scheme://user:password@host). Nothing else changes.
void hide_secret_arguments(int argc, char** argv);

// The same, on one text that is the whole of an argument (`after_option`
// when the previous argument was a password option).
void hide_secrets_in(std::string& argument, bool after_option = false);

}  // namespace brinvalk::cli::util
