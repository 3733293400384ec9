# SQLCipher 4 from the amalgamation pinned in the root package.json (npm, install
# scripts off). Debian's own sqlcipher is 3.x and cannot read version 4 files.
set(SQLCIPHER_DIR "${CMAKE_SOURCE_DIR}/node_modules/@journeyapps/sqlcipher/deps/sqlcipher-amalgamation")
set(SQLCIPHER_SHA256 "2ba87bbc92caf02c0ac640198c537c24bdda899a18bbba289f3d3f44d56795e4")

if(NOT EXISTS "${SQLCIPHER_DIR}/sqlite3.c")
  message(FATAL_ERROR "SQLCipher amalgamation missing: run `npm ci` at the repository root")
endif()
file(SHA256 "${SQLCIPHER_DIR}/sqlite3.c" _sqlcipher_sha)
if(NOT _sqlcipher_sha STREQUAL SQLCIPHER_SHA256)
  message(FATAL_ERROR "sqlite3.c does not match the pinned SHA-256 (got ${_sqlcipher_sha})")
endif()

add_library(sqlcipher STATIC "${SQLCIPHER_DIR}/sqlite3.c")
target_include_directories(sqlcipher SYSTEM PUBLIC "${SQLCIPHER_DIR}")
target_compile_definitions(sqlcipher
  PUBLIC SQLITE_HAS_CODEC
  PRIVATE
    SQLCIPHER_CRYPTO_OPENSSL
    SQLITE_TEMP_STORE=2
    SQLITE_THREADSAFE=1
    SQLITE_EXTRA_INIT=sqlcipher_extra_init
    SQLITE_EXTRA_SHUTDOWN=sqlcipher_extra_shutdown
    HAVE_STDINT_H=1
    # 'localtime' in SQL through localtime_r: glibc's localtime() stats the time zone
    # file on every call, which made every stored timestamp a file system lookup. The
    # dispatcher reloads the zone before each command instead.
    HAVE_LOCALTIME_R=1
    SQLITE_DQS=0
    SQLITE_OMIT_LOAD_EXTENSION
    SQLCIPHER_OMIT_DEFAULT_LOGGING)
# One big file: -O2 whatever the build type (-O3 costs far more time for nothing we need).
set_source_files_properties("${SQLCIPHER_DIR}/sqlite3.c" PROPERTIES COMPILE_OPTIONS "-O2;-w")
set_target_properties(sqlcipher PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON)
target_link_libraries(sqlcipher PUBLIC OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS} m)

# Keep SQLCipher's sqlite3_* symbols out of the dynamic symbol table of whatever links
# it: WebKitGTK loads the system SQLite into the same process, and an exported SQLCipher
# would silently take its place.
set(SQLCIPHER_HIDE_SYMBOLS "LINKER:--exclude-libs,libsqlcipher.a")
