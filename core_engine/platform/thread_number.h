#pragma once

// Process-wide thread numbers: the pool's creating thread holds 0 and
// workers count up from 1.
int get_thread_number();
int assign_thread_number();
bool is_main_thread();
// Stores `number` as the calling thread's number (creating its slot).
void set_thread_number(int number);

int atomic_increment(int* value);
int atomic_decrement(int* value);
