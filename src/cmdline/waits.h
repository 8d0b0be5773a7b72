// Holding the screen: the timed wait and the key wait with its key list.
#pragma once

void timed_wait();
void key_wait();
