// Anonymous private mappings, all that is asked of mmap here: whole pages
// from the system, zero-filled, for large buffers.
#pragma once

#include <cstddef>
#include <sys/types.h>

#define PROT_READ 1
#define PROT_WRITE 2
#define MAP_PRIVATE 2
#define MAP_ANONYMOUS 0x20
#define MAP_FAILED (reinterpret_cast<void*>(-1))

extern "C" {
void* mmap(void* address, size_t length, int protection, int flags, int fd, off64_t offset);
int munmap(void* address, size_t length);
}
