#pragma once
// Whether a downloaded build can run on this machine: a program for another
// processor (an arm64 build on an x86-64 machine) would replace the program
// file with one that no longer starts.
#include <filesystem>

namespace brinvalk::updater {

// False only for an ELF file made for another processor, word size or byte
// order than the running program; anything else (no ELF header, a header
// that cannot be read) is left to the signed feed.
bool runs_on_this_machine(const std::filesystem::path& build);

}  // namespace brinvalk::updater
