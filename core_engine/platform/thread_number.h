#pragma once

// Process-wide thread numbers: the main thread (the one that ran static
// initialisation) holds 0, and the counter hands out 1, 2, ... to the others.
// A thread that never received a number reads 0 too, so "number is 0" does
// not identify the main thread: ask is_main_thread.
int get_thread_number();
int assign_thread_number();
bool is_main_thread();
// Stores `number` as the calling thread's number (creating its slot).
void set_thread_number(int number);

int atomic_increment(int* value);
int atomic_decrement(int* value);
