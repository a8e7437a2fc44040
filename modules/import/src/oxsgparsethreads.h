// The threads with a large stack that the import module parses files on.
#pragma once

#include <cstddef>
#include <functional>

/// Runs `work` on a thread whose stack is `stack_bytes` and waits for it; what `work` throws is
/// thrown again on the calling thread. Threads are kept after their work, idle, for later calls
/// (creating a thread with a stack of this size, and unmapping it afterwards, costs more than
/// parsing a small file): one per call running at the same time, all of them ended and joined
/// when the module is unloaded or the process exits. Returns false, without running `work`, when
/// the system refuses a new thread. After a `large` piece of work, and after one that went deep
/// into the stack, the memory it freed is given back to the system, as an ended thread's would be.
bool oxsg_run_on_parse_thread(std::size_t stack_bytes, const std::function<void()>& work,
                              bool large);
