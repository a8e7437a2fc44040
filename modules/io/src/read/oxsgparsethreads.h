// The threads with a large stack that the io module parses files on.
#pragma once

#include <cstddef>
#include <functional>

/// Runs `work` on a thread whose stack is `stack_bytes` and waits for it; what `work` throws is
/// thrown again on the calling thread. After small work the thread is kept, idle, for later
/// calls (creating a thread with a stack of this size, and unmapping it afterwards, costs more
/// than parsing a small file): one per call running at the same time, all of them ended and
/// joined when the module is unloaded or the process exits. After `large` work, or work that
/// reached deep into the stack, the thread ends, so that what the work filled goes back to the
/// system. Returns false, without running `work`, when the system refuses a new thread.
bool oxsg_run_on_parse_thread(std::size_t stack_bytes, const std::function<void()>& work,
                              bool large);
