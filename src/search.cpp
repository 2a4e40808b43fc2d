// Kestrune, a gomoku engine.
// search: search tables, alpha-beta, VCF, iterative deepening and reports.
#include "search.h"

#include <cmath>

#include "misc.h"
#include "movegen.h"
#include "thread.h"
#include "tt.h"

Depth Reduction[2][121][400];
int FutilityMoveCount[2][121];

// --- placeholders ---
void search_init() {}
void Thread::search() {}
void MainThread::search() {}
void Thread::print_message() const {}
void Thread::clear_history() {}
void Thread::update_history(Move) {}
void Thread::reset_alphabeta() {}
void Thread::reset_search() {}
