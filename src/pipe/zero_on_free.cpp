// Memory the program gives back is zeroed first. Requests, answers and the JSON values
// built from them pass through many short-lived buffers (the reader's own among them)
// that can't all be wiped one by one, and some of them held a password or a new
// recovery key; freed memory keeps its bytes until it is reused.
#include <malloc.h>
#include <sodium.h>

#include <cstdlib>
#include <new>

namespace {

void release(void* p) noexcept {
  if (!p) return;
  sodium_memzero(p, malloc_usable_size(p));
  std::free(p);
}

}  // namespace

// The library's own operator new takes its memory from malloc, so free gives it back.
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  release(p);
}
