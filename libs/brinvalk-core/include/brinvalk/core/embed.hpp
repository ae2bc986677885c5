#pragma once
// Files assembled into the program at build time: BRINVALK_EMBED(name, path)
// in an __asm__ statement gives the symbols name_start and name_end (a NUL
// byte follows the bytes).
#define BRINVALK_EMBED(name, path) \
  ".section .rodata\n"             \
  ".balign 16\n"                   \
  ".global " #name "_start\n"      \
  ".hidden " #name "_start\n"      \
  #name "_start:\n"                \
  ".incbin \"" path "\"\n"         \
  ".global " #name "_end\n"        \
  ".hidden " #name "_end\n"        \
  #name "_end:\n"                  \
  ".byte 0\n"                      \
  ".previous\n"
