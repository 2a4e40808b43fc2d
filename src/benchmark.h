// Kestrune, a gomoku engine.
// benchmark: the deterministic benchmark behind `pbrain-kestrune bench`.
#pragma once

// Searches fixed positions with one thread and a fresh table to a fixed depth
// (10 when depth is 0 or less) and prints the total node count, the time and
// the speed; each position's result goes to standard error.
void bench(int depth);
