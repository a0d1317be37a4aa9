#pragma once

// Keeps the number of live chats bounded: every 60 s, and after every selection, it releases
// the chats that the sidebar folds away, that no window shows, that have been idle for an hour
// and that are not working, together with their cached views. GUI thread only.
namespace MemoryReaper {

// Creates the repeating timer once; later calls do nothing.
void start();
// One pass.
void run();

constexpr int IntervalMs = 60 * 1000;

} // namespace MemoryReaper
