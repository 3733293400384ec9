# The distribution's usual hardening, for every target defined after this file is read:
# our code, the SQLCipher amalgamation, the web-process helper and the build's tools. The
# program holds passwords and keys, so the builds it ships and is tested as get it all:
#   -fstack-protector-strong      a canary in every function with an array or address-taken local
#   -fstack-clash-protection      large stack allocations probe each page on the way down
#   -fcf-protection               CET (x86): indirect branches land only on marked targets
#   -D_FORTIFY_SOURCE=3 (or 2)    bounded copies checked where the sizes are known; it
#                                 needs optimisation, so a Debug build goes without
#   -z relro -z now, PIE          the relocations are resolved at start and made read-only,
#                                 and the executable is loaded at a random address
# The sanitizer builds (TOVARELLE_FUZZ, TOVARELLE_TSAN, TOVARELLE_ASAN) keep all but _FORTIFY_SOURCE: its
# checked variants of memcpy and the like would take calls away from the sanitizers' own
# interceptors, which check the same accesses more closely.
option(TOVARELLE_HARDEN "Build with the distribution's hardening flags" ON)
if(NOT TOVARELLE_HARDEN)
  return()
endif()

include(CheckCSourceCompiles)

# Position-independent code for executables, as -fPIE: the static layers end in the
# executables only, and -fPIC would make their calls between functions go through the PLT
# and keep the compiler from inlining them. Shared modules, and targets that ask for it,
# get CMake's -fPIC.
set(type "$<TARGET_PROPERTY:TYPE>")
set(pic "$<BOOL:$<TARGET_PROPERTY:POSITION_INDEPENDENT_CODE>>")
add_compile_options("$<$<AND:$<IN_LIST:${type},EXECUTABLE;STATIC_LIBRARY;OBJECT_LIBRARY>,$<NOT:${pic}>>:-fPIE>")
add_link_options("$<$<STREQUAL:${type},EXECUTABLE>:-pie>")

add_compile_options(-fstack-protector-strong -fstack-clash-protection)
# Control-flow protection exists on x86 only. The objects are marked for it; the program
# is not: the linker marks an executable only when every object in it is, and Debian 12's
# C start files are not built for it (their _init has no landing pad), so forcing the mark
# (-z ibt) would claim what the program can't keep.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
  add_compile_options(-fcf-protection)
endif()
add_link_options(LINKER:-z,relro LINKER:-z,now)

if(NOT TOVARELLE_FUZZ AND NOT TOVARELLE_TSAN AND NOT TOVARELLE_ASAN)
  # Level 3 sizes objects whose length is known only at run time too (GCC 12, clang 16).
  check_c_source_compiles([=[
    #if !defined(__has_builtin) || !__has_builtin(__builtin_dynamic_object_size)
    #error no dynamic object size
    #endif
    int main(void) { return 0; }]=] TOVARELLE_HAS_DYNAMIC_OBJECT_SIZE)
  set(fortify 2)
  if(TOVARELLE_HAS_DYNAMIC_OBJECT_SIZE)
    set(fortify 3)
  endif()
  # A compiler that defines it already would warn of the redefinition.
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${fortify}>")
endif()
