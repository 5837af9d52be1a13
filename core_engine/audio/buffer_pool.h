#pragma once

#include <AL/al.h>

#include <cstddef>

// The process-wide pool of OpenAL buffer names that streams take their four
// buffers from and give back, so buffers are reused instead of made per
// stream. Safe from any thread.

// The most recently returned name; a new buffer when the pool is empty.
ALuint acquire_buffer();
void release_buffer(ALuint buffer);
// Deletes every pooled buffer. Only while no stream holds buffers and the
// context that made them is current.
void delete_pooled_buffers();
size_t pooled_buffer_count();
